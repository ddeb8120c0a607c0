// Writing local flag, archive and delete changes back to the mail servers.

#include <algorithm>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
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

// Write-back conversations run one after another, on the shared pool: however quickly changes
// follow each other, they hold one server connection at a time (Dovecot allows 10 per user and
// address, and the sync needs its own).
class WriteBackLane {
public:
    static WriteBackLane& shared()
    {
        // Never destroyed: a conversation may still run while the program exits.
        static auto* lane = new WriteBackLane();
        return *lane;
    }

    // Where a message moved by an earlier conversation lies now. A change made before the view
    // model heard of the move still names the old place; it follows the message here, so that a
    // star or read flag set right after trashing reaches the message in the trash.
    struct Place {
        reruvaz::Uuid accountID;
        std::string folder;
        std::uint32_t uidValidity = 0;
        std::uint32_t uid = 0;
        bool operator==(const Place&) const = default;
    };

    void recordMove(Place from, std::optional<Place> to)
    {
        const std::lock_guard lock(m_mutex);
        m_moves.emplace_back(std::move(from), std::move(to));
        // The view model follows a move within moments; a bounded memory of the latest is plenty.
        while (m_moves.size() > maximumRememberedMoves)
            m_moves.pop_front();
    }

    // `place` after the moves recorded since; none when the message went where its UID is unknown.
    std::optional<Place> follow(Place place) const
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [from, to] : m_moves) {
            if (!(from == place))
                continue;
            if (!to)
                return std::nullopt;
            place = *to;
        }
        return place;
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
            try {
                job();
            } catch (const std::exception&) {
                // Dropped: the local change stands.
            }
        }
    }

    static constexpr std::size_t maximumRememberedMoves = 4096;

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_draining = false;
    std::deque<std::pair<Place, std::optional<Place>>> m_moves;
};

// A target's place (its type is private to the view model).
template <class Target> WriteBackLane::Place placeOf(const Target& target)
{
    return { target.account.id, target.folder, target.uidValidity, target.uid };
}

// The view model's targets (their type is private to it) as the client takes them.
template <class Targets> std::vector<IMAPMessageLocation> locations(const Targets& targets)
{
    std::vector<IMAPMessageLocation> result;
    result.reserve(targets.size());
    for (const auto& target : targets)
        result.push_back({ target.mailbox, target.uid, target.uidValidity, target.folder });
    return result;
}

} // namespace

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

// Each account's messages go over one connection, whatever their number. Failures are dropped:
// the local change stands.
void DuruVuvezoViewModelSync::writeBack(std::vector<WriteBackTarget> targets, WriteBackApply apply)
{
    if (targets.empty())
        return;
    writeBack([targets = std::move(targets)]() mutable { return std::move(targets); }, std::move(apply));
}

void DuruVuvezoViewModelSync::writeBack(WriteBackTargetsMaker make, WriteBackApply apply)
{
    // Read marks landed a slice a turn are written back once the last is in; a change made
    // meanwhile (an unread mark, a move) goes to the server after those landed before it, as it
    // was made after them.
    writeLandedReadMarksBack();
    WriteBackLane::shared().post(
        [store = m_viewModel.m_store, make = std::move(make), apply = std::move(apply)]() mutable {
            std::vector<WriteBackTarget> targets = make();
            std::erase_if(targets, [](WriteBackTarget& target) {
                const auto place = WriteBackLane::shared().follow(placeOf(target));
                if (place) {
                    target.folder = place->folder;
                    target.uidValidity = place->uidValidity;
                    target.uid = place->uid;
                }
                return !place;
            });
            std::vector<reruvaz::Uuid> done;
            for (const WriteBackTarget& first : targets) {
                if (std::find(done.begin(), done.end(), first.account.id) != done.end())
                    continue;
                done.push_back(first.account.id);
                std::vector<WriteBackTarget> ofAccount;
                std::copy_if(targets.begin(), targets.end(), std::back_inserter(ofAccount),
                    [&](const WriteBackTarget& target) { return target.account.id == first.account.id; });
                const std::string password = store->loadPassword(first.account.id).value_or("");
                if (password.empty())
                    continue;
                try {
                    apply(first.account, password, ofAccount);
                } catch (const std::exception&) {
                }
            }
        });
}

void DuruVuvezoViewModelSync::syncFlagMutationToServer(
    const std::vector<SharedMailMessage>& changed, std::optional<bool> isRead, std::optional<bool> isStarred)
{
    std::vector<WriteBackTarget> targets = writeBackTargets(changed);
    auto writing = beginFlagWrites(*m_localFlagWrites, targets, isRead, isStarred);
    writeFlagsBack(std::move(targets), std::move(writing), isRead, isStarred);
}

std::shared_ptr<void> DuruVuvezoViewModelSync::beginFlagWrites(LocalFlagWrites& writes,
    std::span<const WriteBackTarget> targets, std::optional<bool> isRead, std::optional<bool> isStarred)
{
    std::vector<reruvaz::Uuid> ids;
    ids.reserve(targets.size());
    for (const WriteBackTarget& target : targets)
        ids.push_back(target.messageID);
    // Until the job is done, flags a sync reads from the server do not overturn these.
    return writes.beginWrite(std::move(ids), { isRead.has_value(), isStarred.has_value() });
}

void DuruVuvezoViewModelSync::writeFlagsBack(std::vector<WriteBackTarget> targets, std::shared_ptr<void> writing,
    std::optional<bool> isRead, std::optional<bool> isStarred)
{
    if (targets.empty())
        return;
    writeFlagsBack(
        [targets = std::move(targets)]() mutable { return std::move(targets); }, std::move(writing), isRead, isStarred);
}

void DuruVuvezoViewModelSync::writeFlagsBack(WriteBackTargetsMaker make, std::shared_ptr<void> writing,
    std::optional<bool> isRead, std::optional<bool> isStarred)
{
    writeBack(std::move(make),
        [isRead, isStarred, writing, weak = m_viewModel.weak_from_this()](
            const MailAccount& account, const std::string& password, const std::vector<WriteBackTarget>& targets) {
            NativeIMAPClient().updateFlagsOfMessages(account, password, locations(targets), isRead, isStarred);
            std::vector<FlagsWritten> written;
            written.reserve(targets.size());
            for (const WriteBackTarget& target : targets)
                written.push_back({ account.id, target.folder, target.uidValidity, target.uid });
            postToViewModel(weak, [written = std::move(written), isRead, isStarred](DuruVuvezoViewModel& self) {
                self.m_sync->noteFlagsWritten(written, isRead, isStarred);
            });
        });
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
    // Until the job is done (and its moves are posted to be followed), a sync that finds their
    // UIDs gone from the folders they leave does not take that for a removal elsewhere.
    auto moving = m_localFlagWrites->beginWrite(std::move(ids), {});
    writeBack(std::move(targets),
        [destination, moving, weak = m_viewModel.weak_from_this()](
            const MailAccount& account, const std::string& password, const std::vector<WriteBackTarget>& targets) {
            std::vector<MovedMessage> moves;
            const auto publish = [&] {
                if (!moves.empty())
                    postToViewModel(weak, [moves](DuruVuvezoViewModel& self) { self.followMovedMessages(moves); });
            };
            try {
                NativeIMAPClient().moveMessagesTo(
                    account, password, locations(targets), destination, [&](const IMAPMovedMessage& moved) {
                        const WriteBackTarget& from = targets[moved.index];
                        WriteBackLane::shared().recordMove(placeOf(from),
                            moved.uid ? std::optional(
                                WriteBackLane::Place { account.id, moved.folder, moved.uidValidity, *moved.uid })
                                      : std::nullopt);
                        moves.push_back({ from.messageID, account.id, from.folder, from.uid, moved.folder, moved.uid,
                            moved.uidValidity, from.message });
                    });
            } catch (...) {
                // The messages moved before the failure still lie in their new folders.
                publish();
                throw;
            }
            publish();
        });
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
