#include "ZeveZaziApp/ViewModels/Sync/PendingWriteBacks.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ZeveZaziCore/Models/MailFolderSyncMark.h"

namespace zevezazi {

PendingWriteBacks::PendingWriteBacks(std::shared_ptr<LocalFlagWrites> writes)
    : m_writes(std::move(writes))
{
}

std::shared_ptr<void> PendingWriteBacks::hold(const MailPendingWriteBack& change, bool& replaced)
{
    std::vector<reruvaz::Uuid> ids;
    ids.reserve(change.messageCount());
    for (const MailPendingWriteBack::Folder& folder : change.folders) {
        for (const MailPendingWriteBack::Message& message : folder.messages) {
            ids.push_back(message.messageID);
            // The place the change names counts only for a message no change holds yet: one an
            // earlier change moves lies where the server's answer to that put it.
            m_places->hold(message.messageID, { folder.name, folder.uidValidity, message.uid, folder.mailbox });
        }
    }
    replaced = noteNewest(change);
    auto writing = m_writes->beginStored(ids, { change.isRead.has_value(), change.isStarred.has_value() });
    // Let go of with the change: the last change of a message lets go of its place.
    return std::shared_ptr<void>(writing.get(), [writing, places = m_places, ids = std::move(ids)](void*) mutable {
        writing.reset();
        for (const reruvaz::Uuid& id : ids)
            places->release(id);
    });
}

bool PendingWriteBacks::noteNewest(const MailPendingWriteBack& change)
{
    // Each change a message's newest was so far, of a flag or a move this one carries too, is
    // marked by the next: so every change that a later one may replace is marked.
    bool replaced = false;
    const auto follows = [&](std::uint64_t& newest) {
        if (newest > change.sequence) {
            replaced = true;
            return;
        }
        if (newest != 0 && newest != change.sequence) {
            if (Entry* before = entry(newest))
                before->mayBeReplaced = true;
        }
        newest = change.sequence;
    };
    for (const MailPendingWriteBack::Folder& folder : change.folders) {
        for (const MailPendingWriteBack::Message& message : folder.messages) {
            Newest& newest = m_newest[{ change.accountID, message.messageID }];
            if (change.isRead)
                follows(newest.read);
            if (change.isStarred)
                follows(newest.starred);
            if (change.destination)
                follows(newest.moved);
        }
    }
    return replaced;
}

void PendingWriteBacks::noteMoveDone(const MailPendingWriteBack& change, std::unordered_set<reruvaz::Uuid>& placed)
{
    if (!change.destination)
        return;
    for (const MailPendingWriteBack::Folder& folder : change.folders) {
        for (const MailPendingWriteBack::Message& message : folder.messages) {
            Newest& newest = m_newest[{ change.accountID, message.messageID }];
            newest.place = std::max(newest.place, change.sequence);
            placed.insert(message.messageID);
        }
    }
}

std::optional<MailPendingWriteBack> PendingWriteBacks::leaveOutSuperseded(const MailPendingWriteBack& change) const
{
    const auto replaced = [&](const MailPendingWriteBack::Message& message) {
        const auto found = m_newest.find({ change.accountID, message.messageID });
        if (found == m_newest.end())
            return false;
        const Newest& newest = found->second;
        return (!change.isRead || newest.read > change.sequence)
            && (!change.isStarred || newest.starred > change.sequence)
            && (!change.destination || newest.place > change.sequence);
    };
    // Looked at before it is copied: every change of a round is, and most have no later one.
    const bool any
        = std::any_of(change.folders.begin(), change.folders.end(), [&](const MailPendingWriteBack::Folder& f) {
              return std::any_of(f.messages.begin(), f.messages.end(), replaced);
          });
    if (!any)
        return std::nullopt;
    MailPendingWriteBack left = change;
    for (MailPendingWriteBack::Folder& folder : left.folders)
        std::erase_if(folder.messages, replaced);
    std::erase_if(left.folders, [](const MailPendingWriteBack::Folder& f) { return f.messages.empty(); });
    return left;
}

PendingWriteBacks::Entry* PendingWriteBacks::entry(std::uint64_t sequence)
{
    const auto found = m_entries.find(sequence);
    return found == m_entries.end() ? nullptr : &found->second;
}

void PendingWriteBacks::setTried(Entry& entry, bool tried)
{
    if (entry.tried != tried)
        tried ? --m_untried : ++m_untried;
    entry.tried = tried;
}

void PendingWriteBacks::restore(std::vector<MailPendingWriteBack> stored)
{
    std::stable_sort(stored.begin(), stored.end(),
        [](const MailPendingWriteBack& a, const MailPendingWriteBack& b) { return a.sequence < b.sequence; });
    for (const MailPendingWriteBack& change : stored)
        m_nextSequence = std::max(m_nextSequence, change.sequence + 1);
    std::vector<Record> records;
    records.reserve(stored.size());
    for (MailPendingWriteBack& change : stored) {
        // A file that names a sequence twice (damaged) keeps both changes: the second goes after
        // every other one.
        if (m_entries.contains(change.sequence))
            change.sequence = m_nextSequence++;
        bool replaced = false;
        auto writing = hold(change, replaced);
        Record record = std::make_shared<const MailPendingWriteBack>(std::move(change));
        const auto [at, added] = m_entries.emplace(
            record->sequence, Entry { record, std::move(writing), 0, false, false, true, replaced, 0, 0 });
        m_accounts[record->accountID].idle.emplace(record->sequence, &at->second);
        ++m_untried;
        records.push_back(std::move(record));
    }
    m_stored.reset();
    m_list.put(std::move(records));
}

bool PendingWriteBacks::nameMessages(const std::unordered_map<reruvaz::Uuid, std::string>& headers)
{
    std::vector<Record> changed;
    const auto namable = [&](const MailPendingWriteBack::Message& message) {
        if (!message.messageIDHeader.empty())
            return false;
        const auto found = headers.find(message.messageID);
        return found != headers.end() && !found->second.empty();
    };
    for (auto& [sequence, waiting] : m_entries) {
        // Looked at before it is copied: at every start each change is, and nearly all are named.
        const bool any = std::any_of(
            waiting.change->folders.begin(), waiting.change->folders.end(), [&](const MailPendingWriteBack::Folder& f) {
                return std::any_of(f.messages.begin(), f.messages.end(), namable);
            });
        if (!any)
            continue;
        MailPendingWriteBack change = *waiting.change;
        bool named = false;
        for (MailPendingWriteBack::Folder& folder : change.folders) {
            for (MailPendingWriteBack::Message& message : folder.messages) {
                const auto found = message.messageIDHeader.empty() ? headers.find(message.messageID) : headers.end();
                if (found != headers.end() && !found->second.empty()) {
                    message.messageIDHeader = found->second;
                    named = true;
                }
            }
        }
        if (!named)
            continue;
        waiting.change = std::make_shared<const MailPendingWriteBack>(std::move(change));
        changed.push_back(waiting.change);
    }
    const bool named = !changed.empty();
    storeEnded({}, std::move(changed));
    return named;
}

void PendingWriteBacks::noteSaved(std::uint64_t generation) { m_saved = std::max(m_saved, generation); }

int PendingWriteBacks::noteRefusedForNow(std::uint64_t sequence)
{
    Entry* found = entry(sequence);
    return found ? ++found->refusedForNow : 0;
}

const MailPendingWriteBack* PendingWriteBacks::find(std::uint64_t sequence) const
{
    const auto found = m_entries.find(sequence);
    return found == m_entries.end() ? nullptr : found->second.change.get();
}

void PendingWriteBacks::add(MailPendingWriteBack change)
{
    change.sequence = m_nextSequence++;
    bool replaced = false;
    auto writing = hold(change, replaced);
    Record record = std::make_shared<const MailPendingWriteBack>(std::move(change));
    Account& account = m_accounts[record->accountID];
    account.unsaved.push_back(record->sequence);
    ++m_untried;
    // Let go of first: where no save holds the list any more, its last chunk takes the change in place.
    m_stored.reset();
    m_list.append(record);
    const auto [at, added] = m_entries.emplace(
        record->sequence, Entry { record, std::move(writing), 0, false, false, false, replaced, 0, ++m_generation });
    account.idle.emplace_hint(account.idle.end(), record->sequence, &at->second);
}

std::optional<std::uint64_t> PendingWriteBacks::firstUnsaved(Account& account)
{
    // Generations grow with the sequences, so the ones saved leave from the front.
    while (!account.unsaved.empty()) {
        const Entry* found = entry(account.unsaved.front());
        if (found && found->generation > m_saved)
            return account.unsaved.front();
        account.unsaved.pop_front();
    }
    return std::nullopt;
}

PendingWriteBacks::Round PendingWriteBacks::beginRound(const std::function<bool(const reruvaz::Uuid&)>& paused)
{
    return beginRound(std::nullopt, paused);
}

PendingWriteBacks::Round PendingWriteBacks::beginRound(const reruvaz::Uuid& accountID)
{
    return beginRound(std::optional(accountID), {});
}

PendingWriteBacks::Round PendingWriteBacks::beginRound(
    const std::optional<reruvaz::Uuid>& accountID, const std::function<bool(const reruvaz::Uuid&)>& paused)
{
    // An account's changes reach its server in the order they were made: a sync's round runs
    // beside the lane, so none of the account's changes goes while another round sends some.
    const auto busy = [&](const Account& account) { return accountID ? !account.rounds.empty() : account.bySync > 0; };
    // Changes after one that waits for its save wait too, of every account the round may take:
    // the order they were made in holds.
    std::optional<std::uint64_t> bound;
    for (auto& [id, account] : m_accounts) {
        if ((accountID && id != *accountID) || busy(account))
            continue;
        if (const auto first = firstUnsaved(account))
            bound = bound ? std::min(*bound, *first) : *first;
    }
    std::vector<std::pair<std::uint64_t, Entry*>> taken;
    std::size_t accounts = 0;
    for (auto& [id, account] : m_accounts) {
        if ((accountID && id != *accountID) || busy(account) || account.idle.empty())
            continue;
        // A change put back waits while a later one is under way: sent now, it would reach the
        // server after it (a move refused for now undoing the move to the inbox made since);
        // once that one has landed, a later change that replaces it leaves it out.
        std::uint64_t laterUnderWay = 0;
        for (auto& [number, sequences] : account.rounds) {
            // The changes that went stay in their round's list until it ends.
            while (!sequences.empty() && !m_entries.contains(sequences.back()))
                sequences.pop_back();
            if (!sequences.empty())
                laterUnderWay = std::max(laterUnderWay, sequences.back());
        }
        const auto begin = account.idle.upper_bound(laterUnderWay);
        const auto end = bound ? account.idle.lower_bound(*bound) : account.idle.end();
        if (begin == account.idle.end() || (bound && begin->first >= *bound) || (paused && paused(id)))
            continue;
        taken.insert(taken.end(), begin, end);
        account.idle.erase(begin, end);
        ++accounts;
    }
    Round round;
    // A change a later one replaces is never sent after it: what a later change of the same flag,
    // or a later move the server carried out, replaces is left out here too (it may have waited
    // idle since before that one was made).
    std::vector<std::uint64_t> ended;
    std::vector<Record> changed;
    std::erase_if(taken, [&](const std::pair<std::uint64_t, Entry*>& one) {
        std::optional<MailPendingWriteBack> left = leaveOutSuperseded(*one.second);
        if (!left)
            return false;
        if (left->folders.empty()) {
            ended.push_back(one.first);
            drop(one.first);
            return true;
        }
        one.second->change = std::make_shared<const MailPendingWriteBack>(std::move(*left));
        changed.push_back(one.second->change);
        return false;
    });
    storeEnded(std::move(ended), std::move(changed));
    if (taken.empty())
        return round;
    // Each account's in the order made already; the round goes in the order made across them.
    if (accounts > 1)
        std::sort(taken.begin(), taken.end());
    round.number = ++m_rounds;
    round.changes.reserve(taken.size());
    round.mayHaveBeenSent.reserve(taken.size());
    const reruvaz::Uuid* accountOf = nullptr;
    std::vector<std::uint64_t>* underWay = nullptr;
    Account* account = nullptr;
    for (const auto& [sequence, at] : taken) {
        Entry& taking = *at;
        if (!accountOf || *accountOf != taking.change->accountID) {
            accountOf = &taking.change->accountID;
            account = &m_accounts[*accountOf];
            underWay = &account->rounds[round.number];
        }
        underWay->push_back(sequence);
        taking.round = round.number;
        taking.bySync = accountID.has_value();
        account->bySync += taking.bySync ? 1 : 0;
        setTried(taking, true);
        round.changes.push_back(taking.change);
        round.mayHaveBeenSent.push_back(std::exchange(taking.mayHaveBeenSent, true));
    }
    round.sending = m_writes->beginWriteOf([changes = round.changes] {
        std::vector<reruvaz::Uuid> ids;
        for (const Record& change : changes) {
            for (const MailPendingWriteBack::Folder& folder : change->folders) {
                for (const MailPendingWriteBack::Message& message : folder.messages)
                    ids.push_back(message.messageID);
            }
        }
        return ids;
    });
    return round;
}

bool PendingWriteBacks::moveWaits(const reruvaz::Uuid& accountID, const reruvaz::Uuid& messageID) const
{
    const auto found = m_newest.find({ accountID, messageID });
    if (found == m_newest.end())
        return false;
    const Newest& newest = found->second;
    return newest.moved > newest.place && m_entries.contains(newest.moved);
}

void PendingWriteBacks::drop(std::uint64_t sequence)
{
    const auto found = m_entries.find(sequence);
    if (found == m_entries.end())
        return;
    Entry& dropped = found->second;
    Account& account = m_accounts[dropped.change->accountID];
    account.idle.erase(sequence);
    // Still under way in a round not ended (a move followed elsewhere): that round's end passes it over.
    account.bySync -= dropped.round != 0 && dropped.bySync ? 1 : 0;
    if (!dropped.tried)
        --m_untried;
    const Record change = dropped.change;
    // Lets go of its hold (LocalFlagWrites notes when it ended) and of its messages' places.
    m_entries.erase(found);
    for (const MailPendingWriteBack::Folder& folder : change->folders) {
        for (const MailPendingWriteBack::Message& message : folder.messages) {
            if (!m_places->holds(message.messageID))
                m_newest.erase({ change->accountID, message.messageID });
        }
    }
}

bool PendingWriteBacks::followMoves(
    MailPendingWriteBack& change, const std::unordered_map<reruvaz::Uuid, const Move*>& byMessage)
{
    std::vector<MailPendingWriteBack::Folder> followed;
    bool relocated = false;
    for (MailPendingWriteBack::Folder& folder : change.folders) {
        std::erase_if(folder.messages, [&](const MailPendingWriteBack::Message& message) {
            const auto found = byMessage.find(message.messageID);
            if (found == byMessage.end())
                return false;
            const Move& move = *found->second;
            if (move.folder == folder.name && move.uidValidity == folder.uidValidity && move.uid == message.uid)
                return false;
            auto into = std::find_if(followed.begin(), followed.end(),
                [&](const auto& f) { return f.name == move.folder && f.uidValidity == move.uidValidity; });
            if (into == followed.end())
                into = followed.insert(
                    followed.end(), { move.folder, move.uidValidity, move.mailbox.value_or(folder.mailbox), {} });
            into->messages.push_back({ move.uid, message.messageID, message.messageIDHeader });
            relocated = true;
            return true;
        });
    }
    for (MailPendingWriteBack::Folder& folder : followed)
        change.folders.push_back(std::move(folder));
    // A message without a UID and without a Message-ID cannot be found there.
    for (MailPendingWriteBack::Folder& folder : change.folders)
        std::erase_if(folder.messages, [](const MailPendingWriteBack::Message& message) {
            return message.uid == 0 && message.messageIDHeader.empty();
        });
    std::erase_if(change.folders, [](const MailPendingWriteBack::Folder& f) { return f.messages.empty(); });
    return relocated;
}

void PendingWriteBacks::endRounds(std::span<const std::uint64_t> numbers, const reruvaz::Uuid& accountID,
    const std::vector<std::uint64_t>& done, const std::vector<Move>& moved)
{
    Account& account = m_accounts[accountID];
    const std::unordered_set<std::uint64_t> confirmed(done.begin(), done.end());
    std::unordered_set<reruvaz::Uuid> placed;
    for (const std::uint64_t sequence : done) {
        const Entry* under = entry(sequence);
        if (under && under->change->accountID == accountID
            && std::find(numbers.begin(), numbers.end(), under->round) != numbers.end())
            noteMoveDone(*under->change, placed);
    }
    std::vector<std::uint64_t> ended;
    std::vector<Record> relocatedChanges;
    for (const std::uint64_t number : numbers) {
        const auto round = account.rounds.find(number);
        if (round == account.rounds.end())
            continue;
        // The round's changes in the order made: each one not taken goes back among the idle
        // ones next to the one before.
        auto idleAt = account.idle.end();
        for (const std::uint64_t sequence : round->second) {
            Entry* under = entry(sequence);
            if (!under)
                continue;
            account.bySync -= under->bySync ? 1 : 0;
            under->round = 0;
            under->bySync = false;
            if (confirmed.contains(sequence)) {
                m_leaving.push_back(under->change);
                ended.push_back(sequence);
                drop(sequence);
                continue;
            }
            // Made again after this one went, for the same flag or place: sent now, it would
            // undo the later change.
            if (std::optional<MailPendingWriteBack> left = leaveOutSuperseded(*under)) {
                if (left->folders.empty()) {
                    ended.push_back(sequence);
                    drop(sequence);
                    continue;
                }
                under->change = std::make_shared<const MailPendingWriteBack>(std::move(*left));
                relocatedChanges.push_back(under->change);
            }
            if (idleAt == account.idle.end() || idleAt->first < sequence)
                idleAt = account.idle.lower_bound(sequence);
            idleAt = std::next(account.idle.emplace_hint(idleAt, sequence, under));
        }
        account.rounds.erase(round);
    }
    followConfirmedMoves(accountID, moved, placed, ended, relocatedChanges);
    storeEnded(std::move(ended), std::move(relocatedChanges));
}

void PendingWriteBacks::storeEnded(std::vector<std::uint64_t> ended, std::vector<Record> changed)
{
    if (ended.empty() && changed.empty())
        return; // the list as stored stands: a round that failed costs no copy for the next save
    // A change changed twice is stored as it stands now; one that ended, not at all.
    std::unordered_set<std::uint64_t> gone(ended.begin(), ended.end());
    std::vector<Record> kept;
    for (auto at = changed.rbegin(); at != changed.rend(); ++at) {
        if (gone.insert((*at)->sequence).second)
            kept.push_back(*at);
    }
    m_stored.reset();
    m_list.erase(std::move(ended));
    m_list.put(std::move(kept));
}

void PendingWriteBacks::noteConfirmed(
    const reruvaz::Uuid& accountID, const std::vector<std::uint64_t>& done, const std::vector<Move>& moved)
{
    std::vector<std::uint64_t> ended;
    std::unordered_set<reruvaz::Uuid> placed;
    for (const std::uint64_t sequence : done) {
        Entry* under = entry(sequence);
        if (!under || under->round == 0 || under->change->accountID != accountID)
            continue;
        noteMoveDone(*under->change, placed);
        // Stays in its round's list, which passes over a change that went (see endRounds and
        // laterUnderWay): taken out of it, each change confirmed of a day's round cost a pass
        // over the round.
        m_leaving.push_back(under->change);
        ended.push_back(sequence);
        drop(sequence);
    }
    std::vector<Record> relocatedChanges;
    followConfirmedMoves(accountID, moved, placed, ended, relocatedChanges);
    storeEnded(std::move(ended), std::move(relocatedChanges));
}

void PendingWriteBacks::followConfirmedMoves(const reruvaz::Uuid& accountID, const std::vector<Move>& moved,
    const std::unordered_set<reruvaz::Uuid>& placed, std::vector<std::uint64_t>& ended,
    std::vector<Record>& relocatedChanges)
{
    if (moved.empty() && placed.empty())
        return;
    // The changes left name the messages where they were when each was made; those the rounds
    // moved or found elsewhere are sent to their new places from now on, by the next start
    // too. Found by the message's id: a place may name it no longer (UID 0 where unknown).
    std::unordered_map<reruvaz::Uuid, const Move*> byMessage;
    for (const Move& move : moved)
        byMessage[move.messageID] = &move; // in the order told: the last place wins
    std::vector<std::uint64_t> emptied;
    for (auto& [sequence, left] : m_entries) {
        if (left.change->accountID != accountID)
            continue;
        const bool names = std::any_of(left.change->folders.begin(), left.change->folders.end(), [&](const auto& f) {
            return std::any_of(f.messages.begin(), f.messages.end(), [&](const MailPendingWriteBack::Message& m) {
                return byMessage.contains(m.messageID) || placed.contains(m.messageID);
            });
        });
        if (!names)
            continue;
        MailPendingWriteBack change = *left.change;
        const bool relocated = followMoves(change, byMessage);
        if (relocated)
            setTried(left, false);
        // An older move of a message a later move has put in its place is left out here, in the
        // same save: the next start knows nothing of the later one, and would send the older
        // after it.
        if (std::optional<MailPendingWriteBack> kept = leaveOutSuperseded(change))
            change = std::move(*kept);
        if (change.folders.empty())
            emptied.push_back(sequence);
        else if (!(change == *left.change)) {
            left.change = std::make_shared<const MailPendingWriteBack>(std::move(change));
            relocatedChanges.push_back(left.change);
        }
    }
    for (const std::uint64_t sequence : emptied) {
        // A change whose round runs on is passed over by the round's end.
        drop(sequence);
        ended.push_back(sequence);
    }
}

std::shared_ptr<const MailPendingWriteBackList> PendingWriteBacks::toStoreBefore()
{
    if (m_leaving.empty())
        return nullptr;
    auto before = std::make_shared<MailPendingWriteBackList>(m_list);
    before->put(std::exchange(m_leaving, {}));
    return before;
}

std::shared_ptr<const MailPendingWriteBackList> PendingWriteBacks::toStore()
{
    if (!m_stored)
        m_stored = std::make_shared<const MailPendingWriteBackList>(m_list);
    return m_stored;
}

} // namespace zevezazi
