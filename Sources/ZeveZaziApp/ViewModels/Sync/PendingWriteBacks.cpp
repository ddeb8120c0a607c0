#include "ZeveZaziApp/ViewModels/Sync/PendingWriteBacks.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "ZeveZaziCore/Models/MailFolderSyncMark.h"

namespace zevezazi {

PendingWriteBacks::PendingWriteBacks(std::shared_ptr<LocalFlagWrites> writes)
    : m_writes(std::move(writes))
{
}

std::shared_ptr<void> PendingWriteBacks::hold(const MailPendingWriteBack& change)
{
    std::vector<reruvaz::Uuid> ids;
    ids.reserve(change.messageCount());
    for (const MailPendingWriteBack::Folder& folder : change.folders) {
        for (const MailPendingWriteBack::Message& message : folder.messages)
            ids.push_back(message.messageID);
    }
    return m_writes->beginStored(std::move(ids), { change.isRead.has_value(), change.isStarred.has_value() });
}

void PendingWriteBacks::restore(std::vector<MailPendingWriteBack> stored)
{
    std::stable_sort(stored.begin(), stored.end(),
        [](const MailPendingWriteBack& a, const MailPendingWriteBack& b) { return a.sequence < b.sequence; });
    for (MailPendingWriteBack& change : stored) {
        m_nextSequence = std::max(m_nextSequence, change.sequence + 1);
        auto writing = hold(change);
        m_entries.push_back({ std::move(change), std::move(writing), 0, false, false, true, 0, 0 });
    }
    m_stored.reset();
}

void PendingWriteBacks::noteSaved(std::uint64_t generation) { m_saved = std::max(m_saved, generation); }

int PendingWriteBacks::noteRefusedForNow(std::uint64_t sequence)
{
    for (Entry& entry : m_entries) {
        if (entry.change.sequence == sequence)
            return ++entry.refusedForNow;
    }
    return 0;
}

const MailPendingWriteBack* PendingWriteBacks::find(std::uint64_t sequence) const
{
    for (const Entry& entry : m_entries) {
        if (entry.change.sequence == sequence)
            return &entry.change;
    }
    return nullptr;
}

void PendingWriteBacks::add(MailPendingWriteBack change)
{
    change.sequence = m_nextSequence++;
    auto writing = hold(change);
    // A click costs its own change, however many wait: the list as stored takes it in place
    // when no save holds that list any more (else it is made anew at the next save).
    if (m_stored && m_stored.use_count() == 1)
        m_stored->push_back(change);
    else
        m_stored.reset();
    m_entries.push_back({ std::move(change), std::move(writing), 0, false, false, false, 0, ++m_generation });
}

bool PendingWriteBacks::hasUntried() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& entry) { return !entry.tried; });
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
    std::vector<reruvaz::Uuid> busy;
    for (const Entry& entry : m_entries) {
        if (entry.round != 0 && (accountID || entry.bySync))
            busy.push_back(entry.change.accountID);
    }
    Round round;
    std::vector<reruvaz::Uuid> ids;
    for (Entry& entry : m_entries) {
        if (entry.round != 0 || (accountID && entry.change.accountID != *accountID)
            || std::find(busy.begin(), busy.end(), entry.change.accountID) != busy.end())
            continue;
        // Changes after one that waits for its save wait too: the order they were made in holds.
        if (entry.generation > m_saved)
            break;
        if (paused && paused(entry.change.accountID))
            continue;
        if (round.number == 0)
            round.number = ++m_rounds;
        entry.round = round.number;
        entry.bySync = accountID.has_value();
        entry.tried = true;
        round.changes.push_back(entry.change);
        round.mayHaveBeenSent.push_back(std::exchange(entry.mayHaveBeenSent, true));
        for (const MailPendingWriteBack::Folder& folder : entry.change.folders) {
            for (const MailPendingWriteBack::Message& message : folder.messages)
                ids.push_back(message.messageID);
        }
    }
    if (round.number != 0)
        round.sending = m_writes->beginWrite(std::move(ids), {});
    return round;
}

void PendingWriteBacks::endRounds(std::span<const std::uint64_t> numbers, const reruvaz::Uuid& accountID,
    const std::vector<std::uint64_t>& done, const std::vector<Move>& moved)
{
    const auto ofTheRounds = [&](const Entry& entry) {
        return entry.round != 0 && entry.change.accountID == accountID
            && std::find(numbers.begin(), numbers.end(), entry.round) != numbers.end();
    };
    // Lets go of the holds of the changes done (LocalFlagWrites notes when they ended).
    std::erase_if(m_entries, [&](Entry& entry) {
        const bool ended
            = ofTheRounds(entry) && std::find(done.begin(), done.end(), entry.change.sequence) != done.end();
        if (ended)
            m_leaving.push_back(std::move(entry.change));
        return ended;
    });
    for (Entry& entry : m_entries) {
        if (ofTheRounds(entry))
            entry.round = 0;
    }
    if (!moved.empty()) {
        // The changes left name the messages where they were when each was made; those the rounds
        // moved or found elsewhere are sent to their new places from now on, by the next start
        // too. Found by the message's id: a place may name it no longer (UID 0 where unknown).
        std::unordered_map<reruvaz::Uuid, const Move*> byMessage;
        for (const Move& move : moved)
            byMessage[move.messageID] = &move; // in the order told: the last place wins
        for (Entry& entry : m_entries) {
            MailPendingWriteBack& change = entry.change;
            if (change.accountID != accountID)
                continue;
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
                        into = followed.insert(followed.end(), { move.folder, move.uidValidity, folder.mailbox, {} });
                    into->messages.push_back({ move.uid, message.messageID, message.messageIDHeader });
                    relocated = true;
                    return true;
                });
            }
            for (MailPendingWriteBack::Folder& folder : followed)
                change.folders.push_back(std::move(folder));
            std::erase_if(change.folders, [](const MailPendingWriteBack::Folder& f) { return f.messages.empty(); });
            // A message without a UID and without a Message-ID cannot be found there.
            for (MailPendingWriteBack::Folder& folder : change.folders)
                std::erase_if(folder.messages, [](const MailPendingWriteBack::Message& message) {
                    return message.uid == 0 && message.messageIDHeader.empty();
                });
            std::erase_if(change.folders, [](const MailPendingWriteBack::Folder& f) { return f.messages.empty(); });
            if (relocated)
                entry.tried = false;
        }
        std::erase_if(m_entries, [](const Entry& entry) { return entry.change.folders.empty(); });
    }
    m_stored.reset();
}

std::shared_ptr<const std::vector<MailPendingWriteBack>> PendingWriteBacks::toStoreBefore()
{
    if (m_leaving.empty())
        return nullptr;
    auto before = std::make_shared<std::vector<MailPendingWriteBack>>(std::move(m_leaving));
    m_leaving.clear();
    for (const Entry& entry : m_entries)
        before->push_back(entry.change);
    std::stable_sort(before->begin(), before->end(),
        [](const MailPendingWriteBack& a, const MailPendingWriteBack& b) { return a.sequence < b.sequence; });
    return before;
}

std::shared_ptr<const std::vector<MailPendingWriteBack>> PendingWriteBacks::toStore()
{
    if (!m_stored) {
        std::vector<MailPendingWriteBack> changes;
        changes.reserve(m_entries.size());
        for (const Entry& entry : m_entries)
            changes.push_back(entry.change);
        m_stored = std::make_shared<std::vector<MailPendingWriteBack>>(std::move(changes));
    }
    return m_stored;
}

} // namespace zevezazi
