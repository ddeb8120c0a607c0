// Writing local flag, archive and delete changes back to the mail servers.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/FilingWriteBack.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/PostToViewModel.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Sync/MovedMessage.h"
#include "ZeveZaziApp/ViewModels/Sync/WriteBackLane.h"
#include "ZeveZaziApp/ViewModels/Sync/WriteBackRefusalNotice.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

// What a round of write-back of one account ended with, shared by the main thread and the round
// on the lane: it waits here until the main thread lands it (posted, or at once when quitting).
struct DuruVuvezoViewModelSync::WriteBackOutcome {
    reruvaz::Uuid accountID;
    std::vector<std::uint64_t> done; // the sequences of the changes the server took
    std::vector<PendingWriteBacks::Move> moved;
    std::vector<MovedMessage> movedMessages;
    // Each flag change taken, with the places it was written to.
    struct Flags {
        std::vector<FlagsWritten> written;
        std::vector<reruvaz::Uuid> ids; // the message here of each place written
        std::optional<bool> isRead;
        std::optional<bool> isStarred;
    };
    std::vector<Flags> flags;
    std::vector<WriteBackRefusal> refused;
    std::vector<std::string> warnings; // one line for each part dropped
    // Changes that wait while a message of theirs cannot be told apart on the server, and why.
    std::vector<std::pair<std::uint64_t, std::string>> waiting;
    // Messages whose UID was unknown, looked for by their Message-ID and found nowhere.
    std::vector<reruvaz::Uuid> lost;
    // The server could not be reached, or the conversation ended before every change was
    // answered (a BYE, a cut line, a time bound): why; the changes left wait for a retry.
    std::optional<std::string> unfinished;
    std::string host;
};

// The rounds under way, shared by the main thread and the lanes: what they confirm waits here
// until the main thread lands it, and a quit waits for them.
struct DuruVuvezoViewModelSync::WriteBackRound {
    WriteBackRound(std::shared_ptr<MailWriteBackPlaces> held, std::shared_ptr<LocalFlagWrites> flagWrites)
        : places(std::move(held))
        , writes(std::move(flagWrites))
    {
    }

    // An account's part of a round begun on the main thread, waiting for the account's lane.
    struct Queued {
        std::uint64_t number = 0;
        std::vector<MailPendingWriteBackList::Record> changes;
        std::vector<bool> mayHaveBeenSent;
        std::shared_ptr<void> sending;
        std::vector<MailAccount> accounts; // as they stood when it began
    };

    std::mutex mutex;
    std::condition_variable ended;
    std::map<reruvaz::Uuid, std::vector<Queued>> queued; // by account
    std::set<reruvaz::Uuid> draining; // the accounts whose lane takes the parts queued, or is about to
    int running = 0; // parts queued or being sent
    // Being sent: what each has confirmed so far lands before it ends (see landWriteBackRound).
    std::vector<std::shared_ptr<AccountWriteBack>> sending;
    // Ended, not landed: the rounds sent together and what became of them.
    std::vector<std::pair<std::vector<std::uint64_t>, std::shared_ptr<AccountWriteBack>>> outcomes;
    const std::shared_ptr<MailWriteBackPlaces> places;
    const std::shared_ptr<LocalFlagWrites> writes;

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
    std::vector<WriteBackTarget> targets = writeBackTargetsOf(*m_viewModel.accounts, writeBackMarks(), changed);
    // A message of a server whose place there nothing names (no UID, no Message-ID) keeps the
    // change here only: said, never silently.
    std::size_t unnamed = 0;
    for (const SharedMailMessage& message : changed) {
        if (message->uid == 0 && message->messageIDHeader.empty() && message->remoteFolderName && !message->isSample)
            ++unnamed;
    }
    if (unnamed > 0)
        m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::warn, "imap",
            std::to_string(unnamed)
                + " changed message(s) have neither a UID nor a Message-ID to be found by on their server: the "
                  "change stays here only until a sync gives them their place");
    return targets;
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
        // A message whose UID is unknown where it lies (UID 0) is found there by its Message-ID.
        if (owner == accounts.end() || owner->isSampleAccount() || !message->remoteFolderName
            || (message->uid == 0 && message->messageIDHeader.empty()))
            continue;
        const auto found = std::find_if(syncMarks.begin(), syncMarks.end(), [&](const MailFolderSyncMark& mark) {
            return mark.accountID == owner->id
                && MailFolderSyncMark::sameFolder(mark.folder, *message->remoteFolderName);
        });
        if (found == syncMarks.end() || !found->uidValidity) {
            // The generation its UID belongs to is unknown (the folder's mark lost or never
            // read): the UID could name another message, so it is found again in its folder by
            // its Message-ID before the change goes.
            if (!message->messageIDHeader.empty())
                targets.push_back({ *owner, message->mailbox, 0, 0, *message->remoteFolderName, message->id, message });
            continue;
        }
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
        folder->messages.push_back(
            { target.uid, target.messageID, target.message ? target.message->messageIDHeader : std::string() });
    }
    // Held from here by the stored change; the caller's hold covered the time before it was made.
    for (MailPendingWriteBack& change : changes)
        m_pendingWriteBacks.add(std::move(change));
    writing.reset();
    m_viewModel.m_saving->markDirty(PersistedCollection::pendingWriteBacks);
    m_viewModel.persistAll();
    sendPendingWriteBacks();
}

// A change for the server is stored before the local change it carries, in the same save: a kill
// between the two files leaves the change without its local side. Made here again at the start,
// in the order made, so that the list and the server end the same.
void DuruVuvezoViewModelSync::redoStoredLocalChanges()
{
    const auto stored = m_pendingWriteBacks.toStore();
    if (stored->empty())
        return;
    // What the changes leave of each message they name, folded in the order made (a later value
    // stands), instead of the changes of each message listed: at every start with a day's changes
    // waiting, a list per message and a copy of every message named held the load's last turn for
    // a third of a second.
    struct Redo {
        std::optional<bool> isRead;
        std::optional<bool> isStarred;
        std::optional<MailMailboxKind> mailbox; // the last destination
        std::uint32_t destinations = 0; // each destination's bit: a move away unsnoozes
        bool unnamed = false; // a change names it without its Message-ID (an earlier version's)
    };
    std::unordered_map<reruvaz::Uuid, Redo> redos;
    redos.reserve(stored->size() * 2);
    for (const MailPendingWriteBack& change : *stored) {
        for (const MailPendingWriteBack::Folder& folder : change.folders) {
            for (const MailPendingWriteBack::Message& message : folder.messages) {
                Redo& redo = redos[message.messageID];
                if (change.isRead)
                    redo.isRead = change.isRead;
                if (change.isStarred)
                    redo.isStarred = change.isStarred;
                if (change.destination) {
                    redo.mailbox = change.destination;
                    redo.destinations |= 1U << static_cast<unsigned>(*change.destination);
                }
                redo.unnamed = redo.unnamed || message.messageIDHeader.empty();
            }
        }
    }
    const auto redo = [&](MailMessage& message) {
        const Redo& done = redos.at(message.id);
        message.isRead = done.isRead.value_or(message.isRead);
        message.isStarred = done.isStarred.value_or(message.isStarred);
        // Made one after the other, the moves took it from where it was whenever one named
        // another mailbox than the one it started in.
        if ((done.destinations & ~(1U << static_cast<unsigned>(message.mailbox))) != 0) {
            message.mailbox = *done.mailbox;
            message.snoozedUntil.reset();
        }
    };
    std::unordered_set<reruvaz::Uuid> differing;
    std::unordered_map<reruvaz::Uuid, std::string> headers;
    // One walk over the list: the ids are most of the list's messages.
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        const auto found = redos.find(message->id);
        if (found == redos.end())
            continue;
        const Redo& done = found->second;
        if (done.unnamed)
            headers.emplace(message->id, message->messageIDHeader);
        if (done.isRead.value_or(message->isRead) != message->isRead
            || done.isStarred.value_or(message->isStarred) != message->isStarred
            || done.mailbox.value_or(message->mailbox) != message->mailbox)
            differing.insert(message->id);
    }
    // A change stored by an earlier version names its messages without their Message-ID.
    if (!headers.empty() && m_pendingWriteBacks.nameMessages(headers))
        m_viewModel.m_saving->markDirty(PersistedCollection::pendingWriteBacks);
    if (differing.empty())
        return;
    m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::info, "storage",
        std::to_string(differing.size())
            + " message(s) get again the change stored for the server that the last run ended before saving");
    m_viewModel.m_messageList->editMessages(differing, redo);
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelSync::restorePendingWriteBacks(std::vector<MailPendingWriteBack> stored)
{
    m_pendingWriteBacks.restore(std::move(stored));
}

std::shared_ptr<const MailPendingWriteBackList> DuruVuvezoViewModelSync::pendingWriteBacksToStore()
{
    return m_pendingWriteBacks.toStore();
}

// One account's changes of a round as the client takes them, and what became of them. Made on
// the main thread, sent on the lane or by a sync of the account, landed on the main thread: what
// the server confirmed as it confirms it, so that a quit or a kill in the middle of a long round
// keeps every answer that arrived.
struct DuruVuvezoViewModelSync::AccountWriteBack {
    std::uint64_t round = 0;
    reruvaz::Uuid accountID;
    // Shared with the changes waiting: a change replaced meanwhile (a move followed, a message
    // left out) is a new record, and the one sent stays as it was sent.
    std::vector<MailPendingWriteBackList::Record> changes;
    std::vector<bool> mayHaveBeenSent; // per change
    std::vector<IMAPWriteBackChange> imap; // changes[i] as sent, then the look-ups of `unplaced`
    // For each message sent, the one it is here.
    std::vector<std::vector<const MailPendingWriteBack::Message*>> messages;
    // Messages of the account whose UID is unknown where they lie (UID 0): each is looked for by
    // its Message-ID, one change of `imap` each after the pending ones.
    std::vector<SharedMailMessage> unplaced;
    // Let go of once sent: a removal the server reports after that is not taken for our own move.
    std::shared_ptr<void> sending;
    std::shared_ptr<MailWriteBackPlaces> places;
    // Told on the thread that sends, whenever the server confirmed something not landed yet.
    std::function<void()> confirmedMore;

    AccountWriteBack(std::uint64_t roundNumber, const reruvaz::Uuid& account,
        std::vector<MailPendingWriteBackList::Record> taken, std::vector<bool> sentBefore,
        std::shared_ptr<void> holding, std::shared_ptr<MailWriteBackPlaces> held)
        : round(roundNumber)
        , accountID(account)
        , changes(std::move(taken))
        , mayHaveBeenSent(std::move(sentBefore))
        , sending(std::move(holding))
        , places(std::move(held))
    {
        m_outcome.accountID = account;
        mayHaveBeenSent.resize(changes.size(), true);
    }

    // Once sent, on the thread that sent: the copies of the changes and the commands made of them
    // go here, not with the part on the main thread, where freeing a day's changes after each
    // failed retry took a frame many times over. What the server told stays in the outcome.
    void letGoOfChanges()
    {
        std::vector<MailPendingWriteBackList::Record>().swap(changes);
        std::vector<bool>().swap(mayHaveBeenSent);
        std::vector<IMAPWriteBackChange>().swap(imap);
        std::vector<std::vector<const MailPendingWriteBack::Message*>>().swap(messages);
        std::vector<SharedMailMessage>().swap(unplaced);
    }

    // Right before they are sent, each message where the server holds it now (see
    // MailWriteBackPlaces): a change made before the answer to an earlier move arrived names the
    // message where it was.
    void prepare()
    {
        for (std::size_t index = 0; index < changes.size(); ++index) {
            const MailPendingWriteBack& change = *changes[index];
            IMAPWriteBackChange sent { change.isRead, change.isStarred, change.destination, {},
                mayHaveBeenSent[index] };
            std::vector<const MailPendingWriteBack::Message*> of;
            for (const MailPendingWriteBack::Folder& folder : change.folders) {
                for (const MailPendingWriteBack::Message& message : folder.messages) {
                    const MailWriteBackPlaces::Place place = places->placeOf(message.messageID)
                                                                 .value_or(MailWriteBackPlaces::Place { folder.name,
                                                                     folder.uidValidity, message.uid, folder.mailbox });
                    // Neither a UID nor a Message-ID: nothing names it on the server.
                    if (place.uid == 0 && message.messageIDHeader.empty())
                        continue;
                    sent.messages.push_back(
                        { place.mailbox, place.uid, place.uidValidity, place.folder, message.messageIDHeader });
                    of.push_back(&message);
                }
            }
            imap.push_back(std::move(sent));
            messages.push_back(std::move(of));
        }
        for (const SharedMailMessage& message : unplaced) {
            IMAPWriteBackChange lookUp;
            lookUp.messages.push_back({ message->mailbox, 0, 0, message->remoteFolderName, message->messageIDHeader });
            imap.push_back(std::move(lookUp));
        }
    }

    IMAPWriteBackReport report(const std::string& host)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_outcome.host = host;
        }
        IMAPWriteBackReport told;
        told.done = [this](std::size_t index) {
            if (index >= changes.size())
                return;
            const MailPendingWriteBack& change = *changes[index];
            {
                const std::lock_guard lock(m_mutex);
                m_outcome.done.push_back(change.sequence);
                m_doneWithFlags.push_back(!change.isMove());
                if (!change.isMove()) {
                    WriteBackOutcome::Flags flags { {}, {}, change.isRead, change.isStarred };
                    for (std::size_t at = 0; at < imap[index].messages.size(); ++at) {
                        const IMAPMessageLocation& location = imap[index].messages[at];
                        flags.written.push_back(
                            { accountID, location.remoteFolderName.value_or(""), location.uidValidity, location.uid });
                        flags.ids.push_back(messages[index][at]->messageID);
                    }
                    m_outcome.flags.push_back(std::move(flags));
                }
            }
            tellConfirmed();
        };
        told.moved = [this](std::size_t index, const IMAPMovedMessage& moved) {
            const IMAPMessageLocation& given = imap[index].messages[moved.index];
            const reruvaz::Uuid messageID = index < changes.size() ? messages[index][moved.index]->messageID
                                                                   : unplaced[index - changes.size()]->id;
            const MailMailboxKind mailbox = moved.mailbox.value_or(given.mailbox);
            // The place is the server's word from now on: the next command of the message, in
            // this round or a later one, is planned from it. Told here from where it really was:
            // a message moved twice in one round was moved the second time from the first's place.
            const auto before
                = places->confirm(messageID, { moved.folder, moved.uidValidity, moved.uid.value_or(0), mailbox });
            const std::string fromFolder = before ? before->folder : given.remoteFolderName.value_or("");
            const std::uint32_t fromValidity = before ? before->uidValidity : given.uidValidity;
            const std::uint32_t fromUID = before ? before->uid : given.uid;
            {
                const std::lock_guard lock(m_mutex);
                m_outcome.moved.push_back({ messageID, accountID, fromFolder, fromValidity, fromUID, moved.folder,
                    moved.uidValidity, moved.uid.value_or(0), moved.mailbox });
                m_outcome.movedMessages.push_back({ messageID, accountID, fromFolder, fromUID, moved.folder, moved.uid,
                    moved.uidValidity, {}, moved.mailbox });
                if (index < changes.size())
                    m_movedOf[index].push_back(messageID);
            }
            tellConfirmed();
        };
        told.dropped = [this, host](std::size_t index, const std::string& why) {
            const std::lock_guard lock(m_mutex);
            if (index >= changes.size()) {
                // Looked for everywhere and found nowhere: it is kept here only from now on.
                m_outcome.lost.push_back(unplaced[index - changes.size()]->id);
                return;
            }
            m_outcome.warnings.push_back("A change for " + host + " was dropped: " + why);
        };
        told.waiting = [this](std::size_t index, const std::string& why) {
            if (index >= changes.size())
                return;
            const std::lock_guard lock(m_mutex);
            m_outcome.waiting.emplace_back(changes[index]->sequence, why);
        };
        told.refused = [this](std::size_t index, const IMAPRefusal& refusal) {
            if (index >= changes.size())
                return;
            const std::lock_guard lock(m_mutex);
            m_outcome.refused.push_back({ changes[index]->sequence, refusal, m_movedOf[index] });
        };
        return told;
    }

    // What the server confirmed since the last call (see noteConfirmed), to land before the round
    // ends: the first `most` changes it took, with the flags they wrote, and every place it gave.
    WriteBackOutcome takeConfirmed(std::size_t most)
    {
        const std::lock_guard lock(m_mutex);
        m_confirmedTold = false;
        WriteBackOutcome taken;
        taken.accountID = accountID;
        taken.host = m_outcome.host;
        // Taken from the front by moving a mark, not by erasing it: a day's changes confirmed
        // faster than they land would be moved again at every step.
        const std::size_t count = std::min(most, m_outcome.done.size() - m_doneLanded);
        const auto from = static_cast<std::ptrdiff_t>(m_doneLanded);
        const auto to = from + static_cast<std::ptrdiff_t>(count);
        const auto flagged
            = static_cast<std::size_t>(std::count(m_doneWithFlags.begin() + from, m_doneWithFlags.begin() + to, true));
        taken.done.assign(m_outcome.done.begin() + from, m_outcome.done.begin() + to);
        const auto flagsFrom = m_outcome.flags.begin() + static_cast<std::ptrdiff_t>(m_flagsLanded);
        taken.flags.assign(std::make_move_iterator(flagsFrom),
            std::make_move_iterator(flagsFrom + static_cast<std::ptrdiff_t>(flagged)));
        m_doneLanded += count;
        m_flagsLanded += flagged;
        if (m_doneLanded == m_outcome.done.size()) {
            m_outcome.done.clear();
            m_doneWithFlags.clear();
            m_doneLanded = 0;
        }
        if (m_flagsLanded == m_outcome.flags.size()) {
            m_outcome.flags.clear();
            m_flagsLanded = 0;
        }
        taken.moved = std::exchange(m_outcome.moved, {});
        taken.movedMessages = std::exchange(m_outcome.movedMessages, {});
        taken.lost = std::exchange(m_outcome.lost, {});
        taken.warnings = std::exchange(m_outcome.warnings, {});
        taken.waiting = std::exchange(m_outcome.waiting, {});
        return taken;
    }
    // Whether changes it confirmed wait to land.
    bool hasConfirmed()
    {
        const std::lock_guard lock(m_mutex);
        return m_outcome.done.size() > m_doneLanded;
    }
    // Everything not landed yet, once the round ended.
    WriteBackOutcome takeOutcome()
    {
        const std::lock_guard lock(m_mutex);
        m_outcome.done.erase(
            m_outcome.done.begin(), m_outcome.done.begin() + static_cast<std::ptrdiff_t>(m_doneLanded));
        m_outcome.flags.erase(
            m_outcome.flags.begin(), m_outcome.flags.begin() + static_cast<std::ptrdiff_t>(m_flagsLanded));
        m_doneWithFlags.clear();
        m_doneLanded = 0;
        m_flagsLanded = 0;
        WriteBackOutcome next;
        next.accountID = accountID;
        next.host = m_outcome.host;
        return std::exchange(m_outcome, std::move(next));
    }
    std::optional<std::string> unfinished()
    {
        const std::lock_guard lock(m_mutex);
        return m_outcome.unfinished;
    }
    void noteUnfinished(std::string why)
    {
        const std::lock_guard lock(m_mutex);
        m_outcome.unfinished = std::move(why);
    }
    void noteHost(const std::string& host)
    {
        const std::lock_guard lock(m_mutex);
        m_outcome.host = host;
    }
    void noteEnded(std::vector<std::uint64_t> done, std::string warning)
    {
        const std::lock_guard lock(m_mutex);
        m_outcome.done.insert(m_outcome.done.end(), done.begin(), done.end());
        m_doneWithFlags.insert(m_doneWithFlags.end(), done.size(), false);
        m_outcome.warnings.push_back(std::move(warning));
    }

private:
    void tellConfirmed()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!confirmedMore || std::exchange(m_confirmedTold, true))
                return;
        }
        confirmedMore();
    }

    // Written by the thread that sends, taken by the main thread.
    std::mutex m_mutex;
    WriteBackOutcome m_outcome;
    // Per change of m_outcome.done: whether it wrote flags (one of m_outcome.flags, in order).
    std::vector<bool> m_doneWithFlags;
    // How many of m_outcome.done and m_outcome.flags have been taken to land already.
    std::size_t m_doneLanded = 0;
    std::size_t m_flagsLanded = 0;
    bool m_confirmedTold = false;
    // Per change: its messages the server moved before it refused the rest.
    std::map<std::size_t, std::vector<reruvaz::Uuid>> m_movedOf;
};

void DuruVuvezoViewModelSync::sendPendingWriteBacks()
{
    // A bulk edit's slices go as their saves land, while the edit records the next ones: the
    // rounds follow each other over the account's one kept conversation (see WriteBackLane), so
    // the server has the first slices before the last is recorded.
    PendingWriteBacks::Round round
        = m_pendingWriteBacks.beginRound([this](const reruvaz::Uuid& accountID) { return writeBackPaused(accountID); });
    if (round.changes.empty())
        return;
    const std::shared_ptr<WriteBackRound>& shared = writeBackRound();
    // Each account's part goes on the account's own lane.
    std::map<reruvaz::Uuid, WriteBackRound::Queued> parts;
    for (std::size_t index = 0; index < round.changes.size(); ++index) {
        WriteBackRound::Queued& part = parts[round.changes[index]->accountID];
        part.changes.push_back(std::move(round.changes[index]));
        part.mayHaveBeenSent.push_back(round.mayHaveBeenSent[index]);
    }
    std::vector<reruvaz::Uuid> start;
    {
        const std::lock_guard lock(shared->mutex);
        for (auto& [accountID, part] : parts) {
            part.number = round.number;
            part.sending = round.sending;
            part.accounts = *m_viewModel.accounts;
            shared->queued[accountID].push_back(std::move(part));
            ++shared->running;
            if (shared->draining.insert(accountID).second)
                start.push_back(accountID); // else the lane takes it with the others waiting
        }
    }
    for (const reruvaz::Uuid& accountID : start) {
        WriteBackLane::shared().post(accountID,
            [store = m_viewModel.m_store, shared, accountID, weak = m_viewModel.weak_from_this()](
                IMAPKeptSession& kept) { drainWriteBackRounds(*store, *shared, accountID, kept, weak); });
    }
}

// On the account's lane: the parts waiting go together, over one connection in the order made,
// so that the clicks of a quick hand cost a conversation, not one each; those queued meanwhile
// go next.
void DuruVuvezoViewModelSync::drainWriteBackRounds(MailStore& store, WriteBackRound& shared,
    const reruvaz::Uuid& accountID, IMAPKeptSession& kept, const std::weak_ptr<DuruVuvezoViewModel>& weak)
{
    // A round that ended without every answer leaves the outcome of its changes unknown: the
    // changes queued behind it of the same messages are not sent now, as a later change of a
    // message must not go before the earlier one is found out (a move sent again first looks
    // where the server put the message). They go with the account's retry, in the order made.
    std::unordered_set<reruvaz::Uuid> unresolved;
    std::string stoppedBy; // why the last round that ended without every answer did
    const auto names = [](const MailPendingWriteBack& change, const std::unordered_set<reruvaz::Uuid>& ids) {
        return std::any_of(change.folders.begin(), change.folders.end(), [&](const MailPendingWriteBack::Folder& f) {
            return std::any_of(f.messages.begin(), f.messages.end(),
                [&](const MailPendingWriteBack::Message& m) { return ids.contains(m.messageID); });
        });
    };
    const auto noteUnresolved = [&](const MailPendingWriteBack& change) {
        for (const MailPendingWriteBack::Folder& folder : change.folders) {
            for (const MailPendingWriteBack::Message& message : folder.messages)
                unresolved.insert(message.messageID);
        }
    };
    for (;;) {
        std::vector<WriteBackRound::Queued> rounds;
        {
            const std::lock_guard lock(shared.mutex);
            auto& queued = shared.queued[accountID];
            if (queued.empty()) {
                shared.draining.erase(accountID);
                return;
            }
            rounds = std::exchange(queued, {});
        }
        std::vector<std::uint64_t> numbers;
        std::vector<MailPendingWriteBackList::Record> changes;
        std::vector<bool> sentBefore;
        bool heldBack = false;
        for (WriteBackRound::Queued& round : rounds) {
            numbers.push_back(round.number);
            for (std::size_t index = 0; index < round.changes.size(); ++index) {
                if (!unresolved.empty() && names(*round.changes[index], unresolved)) {
                    noteUnresolved(*round.changes[index]);
                    heldBack = true;
                    continue;
                }
                changes.push_back(std::move(round.changes[index]));
                sentBefore.push_back(round.mayHaveBeenSent[index]);
            }
        }
        auto part = std::make_shared<AccountWriteBack>(
            0, accountID, std::move(changes), std::move(sentBefore), nullptr, shared.places);
        // What the server confirms lands as it comes (see landWriteBackRound).
        part->confirmedMore = [weak] {
            postToViewModel(weak, [](DuruVuvezoViewModel& self) { self.m_sync->landWriteBackRound(true); });
        };
        {
            const std::lock_guard lock(shared.mutex);
            shared.sending.push_back(part);
        }
        // The messages the rounds hold against a removal are named here, not on the main thread.
        shared.writes->listRunning();
        try {
            sendAccountWriteBack(store, rounds.back().accounts, *part, kept);
        } catch (const std::exception& error) {
            part->noteUnfinished(std::string("Write-back stopped: ") + error.what());
        }
        if (const auto why = part->unfinished()) {
            for (const MailPendingWriteBackList::Record& change : part->changes)
                noteUnresolved(*change);
            stoppedBy = *why;
        } else if (heldBack) {
            // Held back for the same outage: the retry and its one log line are that outage's.
            part->noteUnfinished(stoppedBy);
        }
        // Sent: a removal the server reports from now on is not taken for our own move.
        for (WriteBackRound::Queued& round : rounds)
            round.sending.reset();
        part->letGoOfChanges();
        {
            const std::lock_guard lock(shared.mutex);
            std::erase(shared.sending, part);
            shared.outcomes.emplace_back(std::move(numbers), std::move(part));
            shared.running -= static_cast<int>(rounds.size());
        }
        shared.ended.notify_all();
        postToViewModel(weak, [](DuruVuvezoViewModel& self) { self.m_sync->landWriteBackRound(true); });
    }
}

// On the lane: the account's changes over one connection, in the order they were made.
void DuruVuvezoViewModelSync::sendAccountWriteBack(
    MailStore& store, std::span<const MailAccount> accounts, AccountWriteBack& part, IMAPKeptSession& kept)
{
    const auto owner
        = std::find_if(accounts.begin(), accounts.end(), [&](const MailAccount& a) { return a.id == part.accountID; });
    if (owner == accounts.end()) {
        // The account was removed: its changes have nowhere to go.
        std::vector<std::uint64_t> done;
        for (const MailPendingWriteBackList::Record& change : part.changes)
            done.push_back(change->sequence);
        part.noteEnded(std::move(done),
            "Dropped " + std::to_string(part.changes.size()) + " changes for the server of a removed account.");
        return;
    }
    part.noteHost(owner->imapHost);
    const std::string password = store.loadPassword(part.accountID).value_or("");
    if (password.empty()) {
        part.noteUnfinished("the account's password is missing from the keyring");
        return;
    }
    part.prepare();
    try {
        // A round is bounded as a whole: a server that trickles its answers holds its account's
        // changes for this long at most, and they go again with the next retry.
        NativeIMAPClient().writeBackChanges(*owner, password, part.imap, part.report(owner->imapHost),
            std::chrono::steady_clock::now() + writeBackRoundLimit, &kept);
    } catch (const std::exception& error) {
        // Kept: the changes not told done go with the retry (or the next change, sync or start).
        part.noteUnfinished(std::string(error.what()));
    }
}

std::shared_ptr<DuruVuvezoViewModelSync::AccountWriteBack> DuruVuvezoViewModelSync::takeWriteBacksForSync(
    const reruvaz::Uuid& accountID)
{
    PendingWriteBacks::Round round = m_pendingWriteBacks.beginRound(accountID);
    auto part = std::make_shared<AccountWriteBack>(round.number, accountID, std::move(round.changes),
        std::move(round.mayHaveBeenSent), std::move(round.sending), m_pendingWriteBacks.places());
    // What the server confirms over the sync's conversation lands as it comes too.
    const std::shared_ptr<WriteBackRound>& shared = writeBackRound();
    part->confirmedMore = [weak = m_viewModel.weak_from_this()] {
        postToViewModel(weak, [](DuruVuvezoViewModel& self) { self.m_sync->landWriteBackRound(true); });
    };
    const std::lock_guard lock(shared->mutex);
    shared->sending.push_back(part);
    return part;
}

void DuruVuvezoViewModelSync::prepareSyncWriteBack(AccountWriteBack& part, const MailAccount& account,
    std::span<const SharedMailMessage> listed, IMAPAccountSyncSteps& steps)
{
    // The account's messages whose UID is unknown where they lie are found again by their
    // Message-ID, a bounded number a sync; one found nowhere is kept here only, so that it is not
    // looked for again and again. One a change holds is found by that change.
    for (const SharedMailMessage& message : listed) {
        if (part.unplaced.size() >= unplacedLookUpsPerSync)
            break;
        if (message->accountID == account.id && message->uid == 0 && message->remoteFolderName && !message->isSample
            && !message->messageIDHeader.empty() && !part.places->holds(message->id))
            part.unplaced.push_back(message);
    }
    part.noteHost(account.imapHost);
    part.prepare();
    if (part.imap.empty())
        return;
    steps.writeBackFirst = part.imap;
    steps.writeBackReport = part.report(account.imapHost);
}

void DuruVuvezoViewModelSync::noteSyncFailed(AccountWriteBack& part, const std::string& why)
{
    // What the conversation did not answer waits for the account's retry.
    part.noteUnfinished(why);
}

void DuruVuvezoViewModelSync::landSyncWriteBack(AccountWriteBack& part)
{
    part.sending.reset();
    {
        WriteBackRound& shared = *writeBackRound();
        const std::lock_guard lock(shared.mutex);
        std::erase_if(shared.sending, [&](const std::shared_ptr<AccountWriteBack>& one) { return one.get() == &part; });
    }
    const std::uint64_t rounds[] = { part.round };
    WriteBackOutcome outcome = part.takeOutcome();
    applyWriteBackOutcome(rounds, outcome, true);
}

bool DuruVuvezoViewModelSync::landWriteBackRound(bool sendMore, std::size_t most)
{
    std::vector<std::pair<std::vector<std::uint64_t>, std::shared_ptr<AccountWriteBack>>> outcomes;
    std::vector<std::shared_ptr<AccountWriteBack>> sending;
    WriteBackRound& shared = *writeBackRound();
    {
        const std::lock_guard lock(shared.mutex);
        outcomes = std::exchange(shared.outcomes, {});
        sending = shared.sending;
    }
    std::size_t left = most;
    bool more = false;
    // The rounds ended, in the order they ended: what each confirmed, a step at a time, then its
    // end. They began before the rounds still under way, whose answers are the newer word on
    // where a message lies: landed after theirs, an ended round's move would put a message back
    // where a later move took it from.
    for (std::size_t at = 0; at < outcomes.size(); ++at) {
        AccountWriteBack& part = *outcomes[at].second;
        WriteBackOutcome confirmed = part.takeConfirmed(left);
        left -= confirmed.done.size();
        landConfirmed(confirmed, {});
        if (part.hasConfirmed()) {
            // Its end, those after it and the rounds under way wait for the next step.
            const std::lock_guard lock(shared.mutex);
            shared.outcomes.insert(shared.outcomes.begin(),
                std::make_move_iterator(outcomes.begin() + static_cast<std::ptrdiff_t>(at)),
                std::make_move_iterator(outcomes.end()));
            more = true;
            break;
        }
        WriteBackOutcome outcome = part.takeOutcome();
        applyWriteBackOutcome(outcomes[at].first, outcome, sendMore);
    }
    // Then what the rounds still under way confirmed so far; their ends land after it.
    for (const std::shared_ptr<AccountWriteBack>& part : sending) {
        if (more)
            break;
        WriteBackOutcome confirmed = part->takeConfirmed(left);
        left -= confirmed.done.size();
        landConfirmed(confirmed, {});
        more = part->hasConfirmed();
    }
    if (more)
        postToViewModel(m_viewModel.weak_from_this(),
            [sendMore](DuruVuvezoViewModel& self) { self.m_sync->landWriteBackRound(sendMore); });
    return more;
}

// What the server confirmed goes into the list and the changes waiting, in one save: the places
// it gave, the flags it took, the changes it carried out (with `rounds`, those rounds end and
// what they did not carry out waits again).
void DuruVuvezoViewModelSync::landConfirmed(
    WriteBackOutcome& outcome, std::optional<std::span<const std::uint64_t>> rounds, std::vector<std::uint64_t> ended)
{
    for (const std::string& warning : outcome.warnings)
        m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::warn, "imap", warning);
    // Said once a change: it is tried again with every round until the message can be told apart.
    for (const auto& [sequence, why] : outcome.waiting) {
        if (m_waitingSaid.insert(sequence).second)
            m_viewModel.m_logger->log(
                reruvaz::ZirnLogLevel::warn, "imap", "A change for " + outcome.host + " waits: " + why);
    }
    const bool landsNothing = outcome.done.empty() && outcome.moved.empty() && outcome.flags.empty()
        && outcome.lost.empty() && ended.empty();
    if (!rounds && landsNothing)
        return;
    // The places the server gave go into the list in the same save that drops the changes (see
    // PendingWriteBacks::toStoreBefore): followed later, a kill in between would leave the list
    // naming places the server emptied, with nothing left to send that would find the messages.
    if (!outcome.movedMessages.empty()) {
        m_viewModel.followMovedMessages(outcome.movedMessages);
        followWaitingMovesNow();
    }
    ended.insert(ended.end(), outcome.done.begin(), outcome.done.end());
    if (rounds)
        m_pendingWriteBacks.endRounds(*rounds, outcome.accountID, ended, outcome.moved);
    else
        m_pendingWriteBacks.noteConfirmed(outcome.accountID, ended, outcome.moved);
    m_viewModel.m_saving->markDirty(PersistedCollection::pendingWriteBacks);
    writtenOfListed(outcome);
    noteFlagsWritten(outcome);
    keepLostHereOnly(outcome.lost, outcome.host);
    m_viewModel.persistAll();
}

void DuruVuvezoViewModelSync::applyWriteBackOutcome(
    std::span<const std::uint64_t> rounds, WriteBackOutcome& outcome, bool sendMore)
{
    std::vector<std::uint64_t> ended;
    std::vector<const WriteBackRefusal*> refusedForGood;
    bool refusedForNow = false;
    for (const WriteBackRefusal& refused : outcome.refused) {
        // Left out meanwhile: a later move of its messages was carried out.
        if (!m_pendingWriteBacks.find(refused.sequence))
            continue;
        // A refusal for now is tried again a few times, then taken as the server's last word.
        if (refused.refusal.temporary && m_pendingWriteBacks.noteRefusedForNow(refused.sequence) < refusalsForNow) {
            refusedForNow = true;
            m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::warn, "imap",
                "A change for " + outcome.host + " waits: the server answered " + refused.refusal.text);
            continue;
        }
        refusedForGood.push_back(&refused);
    }
    // The local changes the server will not take are undone, in the same save that drops them.
    backOutRefused(refusedForGood);
    for (const WriteBackRefusal* refused : refusedForGood)
        ended.push_back(refused->sequence);
    landConfirmed(outcome, rounds, std::move(ended));
    if (outcome.unfinished || refusedForNow)
        writeBackFailed(
            outcome.accountID, outcome.host, outcome.unfinished.value_or("the server refused a change for now"));
    else
        writeBackReached(outcome.accountID, outcome.host);
    // The changes made while the round ran, and those found in another place; those it could not
    // send wait for their account's retry.
    if (sendMore && m_pendingWriteBacks.hasUntried())
        sendPendingWriteBacks();
}

namespace {

// What a change does, as a person names it, for the notice of a refusal.
std::string describeChange(const MailPendingWriteBack& change, reruvaz::ZirnLanguage language)
{
    using reruvaz::zirnText;
    if (change.destination) {
        switch (*change.destination) {
        case MailMailboxKind::archive:
            return zirnText("archiving", "arşivleme", language);
        case MailMailboxKind::trash:
            return zirnText("moving to Trash", "Çöp Kutusuna taşıma", language);
        case MailMailboxKind::inbox:
            return zirnText("moving back to the Inbox", "Gelen Kutusuna geri taşıma", language);
        default:
            return zirnText("moving", "taşıma", language);
        }
    }
    if (change.isStarred)
        return *change.isStarred ? zirnText("starring", "yıldızlama", language)
                                 : zirnText("removing the star", "yıldızı kaldırma", language);
    if (change.isRead)
        return *change.isRead ? zirnText("marking read", "okundu olarak işaretleme", language)
                              : zirnText("marking unread", "okunmadı olarak işaretleme", language);
    return zirnText("a change", "bir değişiklik", language);
}

} // namespace

// A change the server will not take however often it is sent: the list shows what the server
// holds again (the change undone where nothing changed the messages since), and the person is
// told once which change and why.
void DuruVuvezoViewModelSync::backOutRefused(std::span<const WriteBackRefusal* const> refused)
{
    const reruvaz::ZirnLanguage language = *m_viewModel.language;
    std::string notice;
    std::size_t more = 0;
    for (const WriteBackRefusal* one : refused) {
        const MailPendingWriteBack* change = m_pendingWriteBacks.find(one->sequence);
        if (!change)
            continue;
        std::unordered_set<reruvaz::Uuid> ids;
        std::unordered_map<reruvaz::Uuid, MailMailboxKind> movedFrom;
        for (const MailPendingWriteBack::Folder& folder : change->folders) {
            for (const MailPendingWriteBack::Message& message : folder.messages) {
                // One the server moved before it refused the rest lies where the move put it.
                if (std::find(one->moved.begin(), one->moved.end(), message.messageID) != one->moved.end())
                    continue;
                ids.insert(message.messageID);
                movedFrom[message.messageID] = folder.mailbox;
            }
        }
        if (!ids.empty()) {
            m_viewModel.m_messageList->editMessages(ids, [&](MailMessage& message) {
                if (change->isRead && message.isRead == *change->isRead)
                    message.isRead = !*change->isRead;
                if (change->isStarred && message.isStarred == *change->isStarred)
                    message.isStarred = !*change->isStarred;
                if (change->destination && message.mailbox == *change->destination)
                    message.mailbox = movedFrom.at(message.id);
            });
        }
        m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::warn, "imap",
            "The server refused " + describeChange(*change, reruvaz::ZirnLanguage::en) + " of "
                + std::to_string(ids.size()) + " message(s) and it was undone here: " + one->refusal.text);
        if (!notice.empty()) {
            ++more;
            continue;
        }
        notice = writeBackRefusalNotice(*change, ids.size(), one->refusal.text, language);
    }
    if (notice.empty())
        return;
    if (more > 0)
        notice += moreWriteBackRefusalsNotice(more, language);
    m_viewModel.showToast(notice, true);
}

// Messages looked for by their Message-ID in their folder, the inbox, the archive and the trash
// and found in none: kept here only, so that no sync looks for them again.
void DuruVuvezoViewModelSync::keepLostHereOnly(const std::vector<reruvaz::Uuid>& lost, const std::string& host)
{
    if (lost.empty())
        return;
    const std::unordered_set<reruvaz::Uuid> ids(lost.begin(), lost.end());
    m_viewModel.m_messageList->editMessages(ids, [](MailMessage& message) {
        if (message.uid == 0)
            message.remoteFolderName.reset();
    });
    m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::warn, "imap",
        std::to_string(lost.size()) + " message(s) of " + host
            + " whose place on the server was unknown were found on it nowhere and are kept here only");
}

// The places written whose message the list still holds. One it lost meanwhile (damage in the
// journal, its mail fetched again under another record) does not have the flag the server now
// has: noted as our own, the next read would never bring it back. The ids of every flag change of
// the landing are looked for in one walk of the list: a walk for each change made the landing of
// a day's changes cost minutes.
void DuruVuvezoViewModelSync::writtenOfListed(WriteBackOutcome& outcome) const
{
    // Only a mark with the flags read takes the places written (noteFlagsWritten): where the
    // account has none, the walk would decide nothing.
    if (outcome.flags.empty()
        || std::none_of(m_syncMarks.begin(), m_syncMarks.end(),
            [&](const MailFolderSyncMark& mark) { return mark.serverFlags && mark.accountID == outcome.accountID; }))
        return;
    // A change whose places and ids do not pair up is kept whole.
    const auto paired = [](const WriteBackOutcome::Flags& flags) { return flags.written.size() == flags.ids.size(); };
    std::unordered_set<reruvaz::Uuid> wanted;
    for (const WriteBackOutcome::Flags& flags : outcome.flags) {
        if (paired(flags))
            wanted.insert(flags.ids.begin(), flags.ids.end());
    }
    if (wanted.empty())
        return;
    std::unordered_set<reruvaz::Uuid> listed;
    for (const std::size_t place : m_viewModel.m_messageList->placesOfIDs(wanted, {}))
        listed.insert((*m_viewModel.messages)[place]->id);
    if (listed.size() == wanted.size())
        return;
    for (WriteBackOutcome::Flags& flags : outcome.flags) {
        if (!paired(flags))
            continue;
        std::vector<FlagsWritten> kept;
        for (std::size_t at = 0; at < flags.written.size(); ++at) {
            if (listed.contains(flags.ids[at]))
                kept.push_back(std::move(flags.written[at]));
        }
        flags.written = std::move(kept);
    }
}

void DuruVuvezoViewModelSync::noteWriteBacksSaved(std::uint64_t generation)
{
    const bool waited = m_pendingWriteBacks.waitsForSave();
    m_pendingWriteBacks.noteSaved(generation);
    if (waited && !m_viewModel.m_terminated)
        sendPendingWriteBacks();
}

bool DuruVuvezoViewModelSync::writeBackPaused(const reruvaz::Uuid& accountID) const
{
    const auto found = m_writeBackRetries.find(accountID);
    return found != m_writeBackRetries.end() && found->second.timed;
}

// The account's changes wait: they go again by themselves, after 5 s, then twice as long each
// time up to the sync interval; a sync of the account tries at once. Said once an outage.
void DuruVuvezoViewModelSync::writeBackFailed(
    const reruvaz::Uuid& accountID, const std::string& host, const std::string& why)
{
    if (m_viewModel.m_terminated)
        return;
    RetryState& retry = m_writeBackRetries[accountID];
    retry.failing = true;
    // One line an outage: said again only when the reason changes (the server back, the password not).
    if (std::exchange(retry.said, why) != why)
        m_viewModel.m_logger->log(reruvaz::ZirnLogLevel::warn, "imap",
            "Changes for " + host + " wait for the next connection: " + why + " (tried again by themselves)");
    const auto longest = std::max<std::chrono::seconds>(firstWriteBackRetry,
        std::chrono::minutes(std::max<std::int64_t>(m_viewModel.settings->syncIntervalMinutes, 1)));
    retry.delay = retry.delay.count() == 0 ? firstWriteBackRetry : std::min(retry.delay * 2, longest);
    // A retry asked for while this round ran (the network came back) is not put off by it.
    if (m_retryAfterLanding.erase(accountID) > 0) {
        retry.delay = {};
        reruvaz::MainActor::post([weak = m_viewModel.weak_from_this()] {
            if (const auto self = weak.lock(); self && !self->m_terminated)
                self->m_sync->sendPendingWriteBacks();
        });
        return;
    }
    if (std::exchange(retry.timed, true))
        return;
    const std::uint64_t timer = ++retry.timer;
    reruvaz::MainActor::postAfter(retry.delay, [weak = m_viewModel.weak_from_this(), accountID, timer] {
        const auto self = weak.lock();
        if (!self || self->m_terminated)
            return;
        DuruVuvezoViewModelSync& sync = *self->m_sync;
        const auto found = sync.m_writeBackRetries.find(accountID);
        if (found == sync.m_writeBackRetries.end() || found->second.timer != timer)
            return;
        found->second.timed = false;
        sync.sendPendingWriteBacks();
    });
}

void DuruVuvezoViewModelSync::writeBackReached(const reruvaz::Uuid& accountID, const std::string& host)
{
    m_retryAfterLanding.erase(accountID);
    const auto found = m_writeBackRetries.find(accountID);
    if (found == m_writeBackRetries.end())
        return;
    if (found->second.failing)
        m_viewModel.m_logger->log(
            reruvaz::ZirnLogLevel::info, "imap", "Changes for " + host + " reach the server again");
    const bool wasTimed = found->second.timed;
    m_writeBackRetries.erase(found);
    // A sync got through while the retry was timed: what waited goes now.
    if (wasTimed)
        sendPendingWriteBacks();
}

void DuruVuvezoViewModelSync::retryWriteBacksNow()
{
    for (auto& [accountID, retry] : m_writeBackRetries) {
        retry.timed = false;
        retry.delay = {};
        ++retry.timer;
    }
    // A round of an account under way goes again as soon as it has landed, should it fail.
    {
        WriteBackRound& shared = *writeBackRound();
        const std::lock_guard lock(shared.mutex);
        for (const auto& [accountID, parts] : shared.queued)
            m_retryAfterLanding.insert(accountID);
        for (const reruvaz::Uuid& accountID : shared.draining)
            m_retryAfterLanding.insert(accountID);
        for (const auto& [rounds, part] : shared.outcomes)
            m_retryAfterLanding.insert(part->accountID);
    }
    sendPendingWriteBacks();
}

bool DuruVuvezoViewModelSync::sendWriteBacksBeforeQuit(std::chrono::steady_clock::time_point deadline)
{
    // The changes whose save has not landed yet are stored first: nothing goes before its save.
    m_viewModel.waitForPendingSaves();
    retryWriteBacksNow();
    const bool ended = writeBackRound()->waitUntilEnded(deadline);
    landWriteBackRound(false, std::numeric_limits<std::size_t>::max());
    return ended && m_pendingWriteBacks.empty();
}

const std::shared_ptr<DuruVuvezoViewModelSync::WriteBackRound>& DuruVuvezoViewModelSync::writeBackRound()
{
    if (!m_writeBackRound)
        m_writeBackRound = std::make_shared<WriteBackRound>(m_pendingWriteBacks.places(), m_localFlagWrites);
    return m_writeBackRound;
}

// The server's flags as last read whole take what we wrote once it is written: left as read, the
// next read would take our own change for one made elsewhere, and another program's undoing it
// (the phone marking unread what was read here) would never be seen.
void DuruVuvezoViewModelSync::noteFlagsWritten(const WriteBackOutcome& outcome)
{
    // The marks with flags read, by account and folder, found once for each place written: a
    // search of every mark for each would cost a landing of many changes marks times places.
    std::map<std::pair<reruvaz::Uuid, std::string>, std::vector<MailFolderSyncMark*>> marksOf;
    for (MailFolderSyncMark& mark : m_syncMarks) {
        if (mark.serverFlags)
            marksOf[{ mark.accountID, MailFolderSyncMark::canonicalFolder(mark.folder) }].push_back(&mark);
    }
    bool changed = false;
    // In the order confirmed: a later change of the same flag of a message is the one it keeps.
    for (const WriteBackOutcome::Flags& change : outcome.flags) {
        for (const FlagsWritten& flags : change.written) {
            const auto marks = marksOf.find({ flags.accountID, MailFolderSyncMark::canonicalFolder(flags.folder) });
            if (marks == marksOf.end())
                continue;
            for (MailFolderSyncMark* mark : marks->second) {
                if (mark->uidValidity != flags.uidValidity || !mark->serverFlags->covers(flags.uid))
                    continue;
                const auto [wasSeen, wasFlagged] = mark->serverFlags->at(flags.uid);
                const bool isSeen = change.isRead.value_or(wasSeen);
                const bool isFlagged = change.isStarred.value_or(wasFlagged);
                if (isSeen != wasSeen || isFlagged != wasFlagged) {
                    mark->serverFlags->set(flags.uid, isSeen, isFlagged);
                    changed = true;
                }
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

// The UID is kept only under the destination's known UIDVALIDITY: a COPYUID of another
// generation would make later write-back change whichever message holds that number now, so the
// message is then changed locally only.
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
        // The server's answer is the newest word on where the message lies, whatever place the
        // list showed (an answer of an earlier round lost, a sync that read it before the move).
        if (message.accountID != move.accountID)
            continue;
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
        // The mailbox follows the folder where the server holds it (another program filed it
        // meanwhile, found there by a change of ours), unless a move made here waits to take it
        // elsewhere: the list shows the person's last act until the server has it.
        const bool filedElsewhere = move.mailbox && *move.mailbox != message.mailbox
            && !m_pendingWriteBacks.moveWaits(move.accountID, move.messageID);
        m_viewModel.m_messageList->editMessages(
            { move.messageID },
            [&](MailMessage& edited) {
                edited.remoteFolderName = move.folder;
                edited.uid = uid.value_or(0);
                if (filedElsewhere) {
                    edited.mailbox = *move.mailbox;
                    edited.snoozedUntil.reset();
                }
            },
            false, std::span(&current, 1));
        changed = true;
    }
    if (changed)
        m_viewModel.persistAll();
}

} // namespace zevezazi
