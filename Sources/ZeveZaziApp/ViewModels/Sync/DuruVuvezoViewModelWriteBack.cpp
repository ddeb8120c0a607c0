// Writing local flag, archive and delete changes back to the mail servers.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/FilingWriteBack.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/PostToViewModel.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Sync/MovedMessage.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

// Write-back rounds run one after another, on the shared pool: however quickly changes follow
// each other, they hold one server connection per account at a time (Dovecot allows 10 per user
// and address, and the sync needs its own).
class WriteBackLane {
public:
    static WriteBackLane& shared()
    {
        // Never destroyed: a conversation may still run while the program exits.
        static auto* lane = new WriteBackLane();
        return *lane;
    }

    // Where a message moved by an earlier round lies now. A change made before the view model
    // heard of the move still names the old place; it follows the message here, so that a star
    // or read flag set right after trashing reaches the message in the trash.
    using Place = std::tuple<reruvaz::Uuid, std::string, std::uint32_t, std::uint32_t>; // folder, UIDVALIDITY, UID

    void recordMove(Place from, std::optional<Place> to)
    {
        const std::lock_guard lock(m_mutex);
        m_moves.emplace_back(std::move(from), std::move(to));
        // The view model follows a move within moments; a bounded memory of the latest is plenty.
        while (m_moves.size() > maximumRememberedMoves)
            m_moves.pop_front();
    }

    // Each place after the moves recorded since; none for a message that went where its UID is
    // unknown.
    std::vector<std::optional<Place>> follow(std::vector<Place> places) const
    {
        std::map<Place, std::optional<Place>> movedTo;
        {
            const std::lock_guard lock(m_mutex);
            // In the order made: a message moved twice ends where the second move put it.
            for (const auto& [from, to] : m_moves)
                movedTo[from] = to;
        }
        std::vector<std::optional<Place>> followed;
        followed.reserve(places.size());
        for (Place& place : places) {
            std::optional<Place> now = std::move(place);
            // Each step is a later move, and there are at most as many steps as moves remembered.
            for (std::size_t step = 0; now && step <= maximumRememberedMoves; ++step) {
                const auto found = movedTo.find(*now);
                if (found == movedTo.end())
                    break;
                now = found->second;
            }
            followed.push_back(std::move(now));
        }
        return followed;
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
            if (m_draining)
                return;
            m_draining = true;
        }
        reruvaz::WorkerPool::shared().post([this] { drain(); });
    }

private:
    void drain()
    {
        for (;;) {
            std::function<void()> job;
            {
                const std::lock_guard lock(m_mutex);
                if (m_jobs.empty()) {
                    m_draining = false;
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    static constexpr std::size_t maximumRememberedMoves = 4096;

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_draining = false;
    std::deque<std::pair<Place, std::optional<Place>>> m_moves;
};

} // namespace

// A round of write-back under way, shared by the main thread and the round on the lane: what it
// ends with waits here until the main thread lands it (posted, or at once when quitting), and the
// sync waits for it before it reads the server's flags.
struct DuruVuvezoViewModelSync::WriteBackOutcome {
    std::vector<std::uint64_t> done; // the sequences of the changes the servers took
    std::vector<PendingWriteBacks::Move> moved;
    std::vector<MovedMessage> movedMessages;
    // Each flag change taken, with the places it was written to.
    struct Flags {
        std::vector<FlagsWritten> written;
        std::optional<bool> isRead;
        std::optional<bool> isStarred;
    };
    std::vector<Flags> flags;
    std::vector<std::string> warnings; // one line for each part dropped, or a round failed

    void absorb(WriteBackOutcome&& later)
    {
        const auto append = [](auto& into, auto& from) {
            into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
        };
        append(done, later.done);
        append(moved, later.moved);
        append(movedMessages, later.movedMessages);
        append(flags, later.flags);
        append(warnings, later.warnings);
    }
};

// A round of write-back under way, shared by the main thread and the round on the lane: what it
// ends with waits here until the main thread lands it (posted, or at once when quitting), and the
// sync waits for it before it reads the server's flags.
struct DuruVuvezoViewModelSync::WriteBackRound {
    // A round begun on the main thread, waiting for the lane.
    struct Queued {
        std::uint64_t number = 0;
        std::vector<MailPendingWriteBack> changes;
        std::shared_ptr<void> sending;
        std::vector<MailAccount> accounts; // as they stood when it began
    };

    std::mutex mutex;
    std::condition_variable ended;
    std::vector<Queued> queued;
    bool draining = false; // the lane takes the rounds queued, or is about to
    int running = 0; // rounds queued or being sent
    // Ended, not landed: the rounds sent together and what became of them.
    std::vector<std::pair<std::vector<std::uint64_t>, WriteBackOutcome>> outcomes;

    // Returns once no round runs, or at `deadline`; whether none runs.
    bool waitUntilEnded(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex);
        return ended.wait_until(lock, deadline, [this] { return running == 0; });
    }
};

// The messages that can be written back: of a real account, with the server folder and UID they
// came from and the UIDVALIDITY that UID was read under. Anything else is local only: a UID
// applied to another folder, or one from before the folder was recreated, would change an
// unrelated message.
std::vector<DuruVuvezoViewModelSync::WriteBackTarget> DuruVuvezoViewModelSync::writeBackTargets(
    const std::vector<SharedMailMessage>& changed) const
{
    return writeBackTargetsOf(*m_viewModel.accounts, writeBackMarks(), changed);
}

std::vector<MailFolderSyncMark> DuruVuvezoViewModelSync::writeBackMarks() const
{
    std::vector<MailFolderSyncMark> marks = m_syncMarks;
    for (const auto& [landing, landingMark] : m_landingMarks) {
        const auto found = std::find_if(marks.begin(), marks.end(), [&](const MailFolderSyncMark& mark) {
            return mark.accountID == landingMark.accountID
                && MailFolderSyncMark::sameFolder(mark.folder, landingMark.folder);
        });
        if (found == marks.end())
            marks.push_back(landingMark);
        else
            found->uidValidity = landingMark.uidValidity;
    }
    return marks;
}

std::vector<DuruVuvezoViewModelSync::WriteBackTarget> DuruVuvezoViewModelSync::writeBackTargetsOf(
    std::span<const MailAccount> accounts, std::span<const MailFolderSyncMark> syncMarks,
    std::span<const SharedMailMessage> changed)
{
    std::vector<WriteBackTarget> targets;
    for (const SharedMailMessage& message : changed) {
        const auto owner = std::find_if(
            accounts.begin(), accounts.end(), [&](const MailAccount& a) { return a.id == message->accountID; });
        if (owner == accounts.end() || owner->isSampleAccount() || message->uid == 0 || !message->remoteFolderName)
            continue;
        const auto found = std::find_if(syncMarks.begin(), syncMarks.end(), [&](const MailFolderSyncMark& mark) {
            return mark.accountID == owner->id
                && MailFolderSyncMark::sameFolder(mark.folder, *message->remoteFolderName);
        });
        if (found == syncMarks.end() || !found->uidValidity)
            continue;
        targets.push_back({ *owner, message->mailbox, message->uid, *found->uidValidity, *message->remoteFolderName,
            message->id, message });
    }
    return targets;
}

void DuruVuvezoViewModelSync::syncFlagMutationToServer(
    const std::vector<SharedMailMessage>& changed, std::optional<bool> isRead, std::optional<bool> isStarred)
{
    std::vector<WriteBackTarget> targets = writeBackTargets(changed);
    auto writing = beginFlagWrites(*m_localFlagWrites, targets, isRead, isStarred);
    recordWriteBack(targets, std::move(writing), isRead, isStarred, std::nullopt);
}

std::shared_ptr<void> DuruVuvezoViewModelSync::beginFlagWrites(LocalFlagWrites& writes,
    std::span<const WriteBackTarget> targets, std::optional<bool> isRead, std::optional<bool> isStarred)
{
    std::vector<reruvaz::Uuid> ids;
    ids.reserve(targets.size());
    for (const WriteBackTarget& target : targets)
        ids.push_back(target.messageID);
    // Until the change is confirmed, flags a sync reads from the server do not overturn these.
    return writes.beginWrite(std::move(ids), { isRead.has_value(), isStarred.has_value() });
}

// The change is stored with the local change it carries (the save below takes both, the pending
// changes first) and stays stored until the server confirmed it: a quit, a kill or a server out of
// reach loses none of it.
void DuruVuvezoViewModelSync::recordWriteBack(std::span<const WriteBackTarget> targets, std::shared_ptr<void> writing,
    std::optional<bool> isRead, std::optional<bool> isStarred, std::optional<MailMailboxKind> destination)
{
    // Read marks landed a slice a turn are recorded as they land; a change made meanwhile (an
    // unread mark, a move) goes to the server after those landed before it, as it was made after them.
    writeLandedReadMarksBack();
    if (targets.empty())
        return;
    std::vector<MailPendingWriteBack> changes;
    for (const WriteBackTarget& target : targets) {
        auto change = std::find_if(changes.begin(), changes.end(),
            [&](const MailPendingWriteBack& c) { return c.accountID == target.account.id; });
        if (change == changes.end()) {
            change = changes.insert(changes.end(), MailPendingWriteBack {});
            change->accountID = target.account.id;
            change->isRead = isRead;
            change->isStarred = isStarred;
            change->destination = destination;
        }
        auto folder
            = std::find_if(change->folders.begin(), change->folders.end(), [&](const MailPendingWriteBack::Folder& f) {
                  return f.name == target.folder && f.uidValidity == target.uidValidity;
              });
        if (folder == change->folders.end())
            folder = change->folders.insert(
                change->folders.end(), { target.folder, target.uidValidity, target.mailbox, {} });
        folder->messages.push_back({ target.uid, target.messageID });
    }
    // Held from here by the stored change; the caller's hold covered the time before it was made.
    for (MailPendingWriteBack& change : changes)
        m_pendingWriteBacks.add(std::move(change));
    writing.reset();
    m_viewModel.m_saving->markDirty(PersistedCollection::pendingWriteBacks);
    m_viewModel.persistAll();
    sendPendingWriteBacks();
}

void DuruVuvezoViewModelSync::restorePendingWriteBacks(std::vector<MailPendingWriteBack> stored)
{
    m_pendingWriteBacks.restore(std::move(stored));
}

std::shared_ptr<const std::vector<MailPendingWriteBack>> DuruVuvezoViewModelSync::pendingWriteBacksToStore()
{
    return m_pendingWriteBacks.toStore();
}

// One account's changes of a round as the client takes them, and what became of them. Made on
// the main thread, sent on the lane or by a sync of the account, landed on the main thread.
struct DuruVuvezoViewModelSync::AccountWriteBack {
    std::uint64_t round = 0;
    reruvaz::Uuid accountID;
    std::vector<MailPendingWriteBack> changes;
    std::vector<IMAPWriteBackChange> imap; // changes[i] as sent
    // For each message sent, the one it is here.
    std::vector<std::vector<const MailPendingWriteBack::Message*>> messages;
    // Let go of once sent: a removal the server reports after that is not taken for our own move.
    std::shared_ptr<void> sending;
    WriteBackOutcome outcome;

    AccountWriteBack(std::uint64_t roundNumber, const reruvaz::Uuid& account, std::vector<MailPendingWriteBack> taken,
        std::shared_ptr<void> holding)
        : round(roundNumber)
        , accountID(account)
        , changes(std::move(taken))
        , sending(std::move(holding))
    {
    }

    // Right before they are sent, where the rounds before it left the messages: a change made
    // before the view model heard of a move names the message where it was.
    void prepare()
    {
        std::vector<WriteBackLane::Place> places;
        for (const MailPendingWriteBack& change : changes) {
            for (const MailPendingWriteBack::Folder& folder : change.folders) {
                for (const MailPendingWriteBack::Message& message : folder.messages)
                    places.emplace_back(accountID, folder.name, folder.uidValidity, message.uid);
            }
        }
        const auto followed = WriteBackLane::shared().follow(std::move(places));
        std::size_t next = 0;
        for (const MailPendingWriteBack& change : changes) {
            IMAPWriteBackChange sent { change.isRead, change.isStarred, change.destination, {} };
            std::vector<const MailPendingWriteBack::Message*> of;
            for (const MailPendingWriteBack::Folder& folder : change.folders) {
                for (const MailPendingWriteBack::Message& message : folder.messages) {
                    const std::optional<WriteBackLane::Place>& place = followed[next++];
                    if (!place)
                        continue; // moved where its UID is unknown: nothing names it there
                    sent.messages.push_back(
                        { folder.mailbox, std::get<3>(*place), std::get<2>(*place), std::get<1>(*place) });
                    of.push_back(&message);
                }
            }
            imap.push_back(std::move(sent));
            messages.push_back(std::move(of));
        }
    }

    IMAPWriteBackReport report(const std::string& host)
    {
        IMAPWriteBackReport told;
        told.done = [this](std::size_t index) {
            const MailPendingWriteBack& change = changes[index];
            outcome.done.push_back(change.sequence);
            if (change.isMove())
                return;
            WriteBackOutcome::Flags flags { {}, change.isRead, change.isStarred };
            for (const IMAPMessageLocation& location : imap[index].messages)
                flags.written.push_back(
                    { accountID, location.remoteFolderName.value_or(""), location.uidValidity, location.uid });
            outcome.flags.push_back(std::move(flags));
        };
        told.moved = [this](std::size_t index, const IMAPMovedMessage& moved) {
            const IMAPMessageLocation& from = imap[index].messages[moved.index];
            const std::string fromFolder = from.remoteFolderName.value_or("");
            const std::optional<WriteBackLane::Place> to = moved.uid
                ? std::optional(WriteBackLane::Place { accountID, moved.folder, moved.uidValidity, *moved.uid })
                : std::nullopt;
            WriteBackLane::shared().recordMove({ accountID, fromFolder, from.uidValidity, from.uid }, to);
            outcome.moved.push_back({ accountID, fromFolder, from.uidValidity, from.uid,
                moved.uid ? std::optional(moved.folder) : std::nullopt, moved.uidValidity, moved.uid.value_or(0) });
            outcome.movedMessages.push_back({ messages[index][moved.index]->messageID, accountID, fromFolder, from.uid,
                moved.folder, moved.uid, moved.uidValidity, {} });
        };
        told.dropped = [this, host](std::size_t, const std::string& why) {
            outcome.warnings.push_back("A change for " + host + " was dropped: " + why);
        };
        return told;
    }
};

void DuruVuvezoViewModelSync::sendPendingWriteBacks()
{
    PendingWriteBacks::Round round = m_pendingWriteBacks.beginRound();
    if (round.changes.empty())
        return;
    const std::shared_ptr<WriteBackRound>& shared = writeBackRound();
    {
        const std::lock_guard lock(shared->mutex);
        shared->queued.push_back(
            { round.number, std::move(round.changes), std::move(round.sending), *m_viewModel.accounts });
        ++shared->running;
        if (std::exchange(shared->draining, true))
            return; // the lane takes it with the others waiting
    }
    WriteBackLane::shared().post([store = m_viewModel.m_store, shared, weak = m_viewModel.weak_from_this()] {
        drainWriteBackRounds(*store, *shared, weak);
    });
}

// On the lane: the rounds waiting go together, each account's changes of all of them over one
// connection in the order made, so that the clicks of a quick hand cost a conversation, not one
// each; those queued meanwhile go next.
void DuruVuvezoViewModelSync::drainWriteBackRounds(
    MailStore& store, WriteBackRound& shared, const std::weak_ptr<DuruVuvezoViewModel>& weak)
{
    for (;;) {
        std::vector<WriteBackRound::Queued> rounds;
        {
            const std::lock_guard lock(shared.mutex);
            if (shared.queued.empty()) {
                shared.draining = false;
                return;
            }
            rounds = std::exchange(shared.queued, {});
        }
        std::vector<std::uint64_t> numbers;
        std::vector<std::pair<reruvaz::Uuid, std::vector<MailPendingWriteBack>>> byAccount;
        for (WriteBackRound::Queued& round : rounds) {
            numbers.push_back(round.number);
            for (MailPendingWriteBack& change : round.changes) {
                auto account = std::find_if(byAccount.begin(), byAccount.end(),
                    [&](const auto& entry) { return entry.first == change.accountID; });
                if (account == byAccount.end())
                    account = byAccount.insert(byAccount.end(), { change.accountID, {} });
                account->second.push_back(std::move(change));
            }
        }
        WriteBackOutcome outcome;
        for (auto& [accountID, changes] : byAccount) {
            AccountWriteBack part(0, accountID, std::move(changes), {});
            try {
                sendAccountWriteBack(store, rounds.back().accounts, part);
            } catch (const std::exception& error) {
                part.outcome.warnings.push_back(std::string("Write-back stopped: ") + error.what());
            }
            outcome.absorb(std::move(part.outcome));
        }
        // Sent: a removal the server reports from now on is not taken for our own move.
        for (WriteBackRound::Queued& round : rounds)
            round.sending.reset();
        {
            const std::lock_guard lock(shared.mutex);
            shared.outcomes.emplace_back(std::move(numbers), std::move(outcome));
            shared.running -= static_cast<int>(rounds.size());
        }
        shared.ended.notify_all();
        postToViewModel(weak, [](DuruVuvezoViewModel& self) { self.m_sync->landWriteBackRound(true); });
    }
}

// On the lane: the account's changes over one connection, in the order they were made.
void DuruVuvezoViewModelSync::sendAccountWriteBack(
    MailStore& store, std::span<const MailAccount> accounts, AccountWriteBack& part)
{
    WriteBackOutcome& outcome = part.outcome;
    const auto owner
        = std::find_if(accounts.begin(), accounts.end(), [&](const MailAccount& a) { return a.id == part.accountID; });
    if (owner == accounts.end()) {
        // The account was removed: its changes have nowhere to go.
        for (const MailPendingWriteBack& change : part.changes)
            outcome.done.push_back(change.sequence);
        outcome.warnings.push_back(
            "Dropped " + std::to_string(part.changes.size()) + " changes for the server of a removed account.");
        return;
    }
    const std::string password = store.loadPassword(part.accountID).value_or("");
    if (password.empty()) {
        outcome.warnings.push_back(
            "Changes for " + owner->imapHost + " wait: the account's password is missing from the keyring.");
        return;
    }
    part.prepare();
    try {
        NativeIMAPClient().writeBackChanges(*owner, password, part.imap, part.report(owner->imapHost));
    } catch (const std::exception& error) {
        // Kept: the changes not told done go with the next round (the next change, sync or start).
        outcome.warnings.push_back(
            "Changes for " + owner->imapHost + " wait for the next connection: " + std::string(error.what()));
    }
}

std::shared_ptr<DuruVuvezoViewModelSync::AccountWriteBack> DuruVuvezoViewModelSync::takeWriteBacksForSync(
    const reruvaz::Uuid& accountID)
{
    PendingWriteBacks::Round round = m_pendingWriteBacks.beginRound(accountID);
    if (round.changes.empty())
        return nullptr;
    return std::make_shared<AccountWriteBack>(
        round.number, accountID, std::move(round.changes), std::move(round.sending));
}

void DuruVuvezoViewModelSync::prepareSyncWriteBack(
    AccountWriteBack& part, const MailAccount& account, IMAPAccountSyncSteps& steps)
{
    part.prepare();
    steps.writeBackFirst = part.imap;
    steps.writeBackReport = part.report(account.imapHost);
}

void DuruVuvezoViewModelSync::landSyncWriteBack(AccountWriteBack& part)
{
    part.sending.reset();
    const std::uint64_t rounds[] = { part.round };
    applyWriteBackOutcome(rounds, part.outcome, true);
}

void DuruVuvezoViewModelSync::landWriteBackRound(bool sendMore)
{
    std::vector<std::pair<std::vector<std::uint64_t>, WriteBackOutcome>> outcomes;
    {
        WriteBackRound& shared = *writeBackRound();
        const std::lock_guard lock(shared.mutex);
        outcomes = std::exchange(shared.outcomes, {});
    }
    for (auto& [rounds, outcome] : outcomes)
        applyWriteBackOutcome(rounds, outcome, sendMore);
}

void DuruVuvezoViewModelSync::applyWriteBackOutcome(
    std::span<const std::uint64_t> rounds, WriteBackOutcome& outcome, bool sendMore)
{
    for (const std::string& warning : outcome.warnings)
        m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::warn, "imap", warning);
    m_pendingWriteBacks.endRounds(rounds, outcome.done, outcome.moved);
    m_viewModel.m_saving->markDirty(PersistedCollection::pendingWriteBacks);
    for (const WriteBackOutcome::Flags& flags : outcome.flags)
        noteFlagsWritten(flags.written, flags.isRead, flags.isStarred);
    if (!outcome.movedMessages.empty()) {
        if (sendMore)
            m_viewModel.followMovedMessages(outcome.movedMessages);
        else
            applyMovedMessages(outcome.movedMessages,
                foldersWithStoredUIDs(*m_viewModel.messages, unmarkedDestinations(outcome.movedMessages)));
    }
    m_viewModel.persistAll();
    // The changes made while the round ran; those it could not send wait for the next change,
    // sync or start, so that a server out of reach is not asked again and again.
    if (sendMore && m_pendingWriteBacks.hasUntried())
        sendPendingWriteBacks();
}

bool DuruVuvezoViewModelSync::sendWriteBacksBeforeQuit(std::chrono::steady_clock::time_point deadline)
{
    sendPendingWriteBacks();
    const bool ended = writeBackRound()->waitUntilEnded(deadline);
    landWriteBackRound(false);
    return ended && m_pendingWriteBacks.empty();
}

const std::shared_ptr<DuruVuvezoViewModelSync::WriteBackRound>& DuruVuvezoViewModelSync::writeBackRound()
{
    if (!m_writeBackRound)
        m_writeBackRound = std::make_shared<WriteBackRound>();
    return m_writeBackRound;
}

// The server's flags as last read whole take what we wrote once it is written: left as read, the
// next read would take our own change for one made elsewhere, and another program's undoing it
// (the phone marking unread what was read here) would never be seen.
void DuruVuvezoViewModelSync::noteFlagsWritten(
    const std::vector<FlagsWritten>& written, std::optional<bool> isRead, std::optional<bool> isStarred)
{
    bool changed = false;
    for (const FlagsWritten& flags : written) {
        for (MailFolderSyncMark& mark : m_syncMarks) {
            if (mark.accountID != flags.accountID || mark.uidValidity != flags.uidValidity || !mark.serverFlags
                || !mark.serverFlags->covers(flags.uid) || !MailFolderSyncMark::sameFolder(mark.folder, flags.folder))
                continue;
            const auto [wasSeen, wasFlagged] = mark.serverFlags->at(flags.uid);
            const bool isSeen = isRead.value_or(wasSeen);
            const bool isFlagged = isStarred.value_or(wasFlagged);
            if (isSeen != wasSeen || isFlagged != wasFlagged) {
                mark.serverFlags->set(flags.uid, isSeen, isFlagged);
                changed = true;
            }
        }
    }
    if (changed) {
        m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
        m_viewModel.persistAll();
    }
}

void DuruVuvezoViewModelSync::syncMoveToServer(
    const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& moved, MailMailboxKind destination)
{
    std::vector<SharedMailMessage> changed;
    changed.reserve(moved.size());
    for (const auto& [before, after] : moved)
        changed.push_back(before);
    std::vector<WriteBackTarget> targets = writeBackTargets(changed);
    // The server's answer finds the message by the version the move made. Looked up by id: a bulk
    // move of thousands searched the pairs once per target.
    std::unordered_map<reruvaz::Uuid, const SharedMailMessage*> after;
    after.reserve(moved.size());
    for (const auto& [before, version] : moved)
        after.emplace(before->id, &version);
    for (WriteBackTarget& target : targets) {
        if (const auto found = after.find(target.messageID); found != after.end())
            target.message = *found->second;
    }
    // Mail already in the trash stays on the server: trashing it again must never expunge it.
    // (The client also leaves alone what already lies in the server's trash folder.)
    std::erase_if(targets, [destination](const WriteBackTarget& target) {
        return destination == MailMailboxKind::trash && target.mailbox == MailMailboxKind::trash;
    });
    std::vector<reruvaz::Uuid> ids;
    for (const WriteBackTarget& target : targets)
        ids.push_back(target.messageID);
    // Until the server confirmed the move (and its moves are posted to be followed), a sync that
    // finds their UIDs gone from the folders they leave does not take that for a removal elsewhere.
    auto moving = m_localFlagWrites->beginWrite(std::move(ids), {});
    recordWriteBack(targets, std::move(moving), std::nullopt, std::nullopt, destination);
}

void DuruVuvezoViewModelSync::syncFilingToServer(const FilingWriteBack& filing)
{
    if (!filing.read.empty())
        syncFlagMutationToServer(filing.read, true, std::nullopt);
    if (!filing.starred.empty())
        syncFlagMutationToServer(filing.starred, std::nullopt, true);
    if (!filing.archived.empty())
        syncMoveToServer(filing.archived, MailMailboxKind::archive);
    if (!filing.trashed.empty())
        syncMoveToServer(filing.trashed, MailMailboxKind::trash);
}

bool DuruVuvezoViewModelSync::movePending(const reruvaz::Uuid& messageID) const
{
    return std::any_of(m_movesToFollow.begin(), m_movesToFollow.end(), [&](const std::vector<MovedMessage>& moves) {
        return std::any_of(
            moves.begin(), moves.end(), [&](const MovedMessage& move) { return move.messageID == messageID; });
    });
}

void DuruVuvezoViewModelSync::followMovedMessages(const std::vector<MovedMessage>& moves)
{
    m_movesToFollow.push_back(moves);
    // Behind a confirmation still waiting: a message moved on from where that one put it must
    // find it there.
    if (m_movesToFollow.size() == 1)
        followWaitingMoves();
}

std::vector<std::pair<reruvaz::Uuid, std::string>> DuruVuvezoViewModelSync::unmarkedDestinations(
    const std::vector<MovedMessage>& moves) const
{
    std::vector<std::pair<reruvaz::Uuid, std::string>> unmarked;
    for (const MovedMessage& move : moves) {
        const auto known = [&](const MailFolderSyncMark& mark) {
            return mark.accountID == move.accountID && MailFolderSyncMark::sameFolder(mark.folder, move.folder);
        };
        if (move.uid && std::none_of(m_syncMarks.begin(), m_syncMarks.end(), known))
            unmarked.emplace_back(move.accountID, move.folder);
    }
    return unmarked;
}

void DuruVuvezoViewModelSync::followWaitingMoves()
{
    while (!m_movesToFollow.empty()) {
        std::vector<std::pair<reruvaz::Uuid, std::string>> unmarked = unmarkedDestinations(m_movesToFollow.front());
        if (!unmarked.empty()) {
            // Read here, every message once, a million held the window a quarter of a second:
            // the worker reads a copy of the list's pointers, made a slice per turn, which it
            // lets go of itself.
            const auto followed = [](const std::shared_ptr<DuruVuvezoViewModel>& self, std::uint64_t look) {
                // A quit followed the moves meanwhile (see followWaitingMovesNow).
                return !self || self->m_sync->m_movesLook != look || self->m_sync->m_movesToFollow.empty();
            };
            m_viewModel.m_messageList->copyMessagesInSlices(
                [weak = m_viewModel.weak_from_this(), unmarked = std::move(unmarked), look = ++m_movesLook, followed](
                    std::vector<SharedMailMessage>&& copy, std::uint64_t) mutable {
                    if (followed(weak.lock(), look))
                        return;
                    reruvaz::WorkerPool::shared().post(
                        [weak, listed = std::make_shared<std::vector<SharedMailMessage>>(std::move(copy)),
                            unmarked = std::move(unmarked), look, followed]() mutable {
                            auto stored = foldersWithStoredUIDs(*listed, std::move(unmarked));
                            listed.reset();
                            reruvaz::MainActor::post([weak, stored = std::move(stored), look, followed] {
                                const auto self = weak.lock();
                                if (followed(self, look))
                                    return;
                                DuruVuvezoViewModelSync& sync = *self->m_sync;
                                const std::vector<MovedMessage> moves = std::move(sync.m_movesToFollow.front());
                                sync.m_movesToFollow.pop_front();
                                sync.applyMovedMessages(moves, stored);
                                sync.followWaitingMoves();
                            });
                        });
                });
            return;
        }
        const std::vector<MovedMessage> moves = std::move(m_movesToFollow.front());
        m_movesToFollow.pop_front();
        applyMovedMessages(moves, {});
    }
}

void DuruVuvezoViewModelSync::followWaitingMovesNow()
{
    // Quitting: the worker's answer would come after the last save, and later write-back would
    // miss the moved messages. The look is made here.
    ++m_movesLook;
    while (!m_movesToFollow.empty()) {
        const std::vector<MovedMessage> moves = std::move(m_movesToFollow.front());
        m_movesToFollow.pop_front();
        applyMovedMessages(moves, foldersWithStoredUIDs(*m_viewModel.messages, unmarkedDestinations(moves)));
    }
}

std::vector<std::pair<reruvaz::Uuid, std::string>> DuruVuvezoViewModelSync::foldersWithStoredUIDs(
    std::span<const SharedMailMessage> messages, std::vector<std::pair<reruvaz::Uuid, std::string>> folders)
{
    std::vector<std::pair<reruvaz::Uuid, std::string>> found;
    for (const SharedMailMessage& message : messages) {
        if (folders.empty())
            break;
        if (message->uid == 0 || !message->remoteFolderName)
            continue;
        const auto holds = [&](const std::pair<reruvaz::Uuid, std::string>& folder) {
            return folder.first == message->accountID
                && MailFolderSyncMark::sameFolder(*message->remoteFolderName, folder.second);
        };
        for (auto at = std::find_if(folders.begin(), folders.end(), holds); at != folders.end();
             at = std::find_if(folders.begin(), folders.end(), holds)) {
            found.push_back(std::move(*at));
            folders.erase(at);
        }
    }
    return found;
}

// Applied only to a message still where the move found it. The UID is kept only under the
// destination's known UIDVALIDITY: a COPYUID of another generation would make later write-back
// change whichever message holds that number now, so the message is then changed locally only.
// A folder without a mark gets one with this UIDVALIDITY and no highest UID, unless messages
// stored before marks existed lie there (their UIDs' generation is unknown).
void DuruVuvezoViewModelSync::applyMovedMessages(
    const std::vector<MovedMessage>& moves, const std::vector<std::pair<reruvaz::Uuid, std::string>>& storedBeforeMarks)
{
    bool changed = false;
    for (const MovedMessage& move : moves) {
        // The version write-back moved is looked for by its address, which reads no message;
        // one changed since (a star after the move) by its id, which reads every message.
        const std::vector<SharedMailMessage>& messages = *m_viewModel.messages;
        auto found = std::find(messages.begin(), messages.end(), move.version);
        if (found == messages.end() || !move.version) {
            found = std::find_if(messages.begin(), messages.end(),
                [&](const SharedMailMessage& message) { return message->id == move.messageID; });
        }
        if (found == messages.end())
            continue;
        const SharedMailMessage current = *found;
        const MailMessage& message = *current;
        if (message.accountID != move.accountID || message.uid != move.fromUID || !message.remoteFolderName
            || !MailFolderSyncMark::sameFolder(*message.remoteFolderName, move.fromFolder))
            continue; // changed again meanwhile (a sync after the folder was recreated, say)
        std::optional<std::uint32_t> uid = move.uid;
        if (uid) {
            std::vector<MailFolderSyncMark>& syncMarks = m_syncMarks;
            const auto mark = std::find_if(syncMarks.begin(), syncMarks.end(), [&](const MailFolderSyncMark& m) {
                return m.accountID == move.accountID && MailFolderSyncMark::sameFolder(m.folder, move.folder);
            });
            if (mark != syncMarks.end()) {
                if (mark->uidValidity != move.uidValidity)
                    uid.reset();
            } else if (std::any_of(storedBeforeMarks.begin(), storedBeforeMarks.end(), [&](const auto& folder) {
                           return folder.first == move.accountID
                               && MailFolderSyncMark::sameFolder(folder.second, move.folder);
                       })) {
                uid.reset();
            } else {
                syncMarks.push_back({ move.accountID, move.folder, move.uidValidity, 0, 0, false });
                m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
            }
        }
        m_viewModel.m_messageList->editMessages(
            { move.messageID },
            [&](MailMessage& edited) {
                edited.remoteFolderName = move.folder;
                edited.uid = uid.value_or(0);
            },
            false, std::span(&current, 1));
        changed = true;
    }
    if (changed)
        m_viewModel.persistAll();
}

} // namespace zevezazi
