// The read and starred state that other mail programs gave the stored messages, brought back by
// the sync.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

namespace zevezazi {

using reruvaz::zirnText;

namespace {

// Whether the message was moved here out of the server folder its UID is of (the read covers
// the inbox and the Sent folder): its kind lies in another server folder.
bool isMovedHere(const MailMessage& message, std::string_view folder)
{
    const MailMailboxKind folderKind
        = reruvaz::text::equalsIgnoringCase(folder, "INBOX") ? MailMailboxKind::inbox : MailMailboxKind::sent;
    return imapFolderName(message.mailbox) != imapFolderName(folderKind);
}

} // namespace

std::shared_ptr<ServerFlagsRead> DuruVuvezoViewModelSync::readServerFlags(
    const std::shared_ptr<DuruVuvezoViewModel>& self, const std::shared_ptr<SyncWindowRoute>& route,
    const IMAPStoredFlagsReader& read, const MailAccount& account, std::span<const MailFolderSyncMark> marks,
    std::span<const SharedMailMessage> messages, SyncedFlags synced, LocalFlagWrites& localWrites)
{
    try {
        return std::make_shared<ServerFlagsRead>(
            ServerFlagsRead::fetch(read, account, marks, messages, std::move(synced), localWrites));
    } catch (const std::exception& error) {
        // The stored state stays as it is and the catch-up goes on; the next sync reads again.
        sendStep(self, route, [self, host = account.imapHost, what = std::string(error.what())] {
            self->m_logger->log(reruvaz::ZirnLogLevel::warn, "imap", "IMAP flags read failed (" + host + "): " + what);
        });
        return nullptr;
    }
}

void DuruVuvezoViewModelSync::applyServerFlags(const reruvaz::Uuid& accountID, ServerFlagsRead read)
{
    if (!m_viewModel.account(accountID))
        return;
    // Each edit with the flags of it held back (a change of ours of that flag on its way).
    std::unordered_map<reruvaz::Uuid, std::pair<const ServerFlagEdit*, LocalFlagWrites::Flags>> edits;
    std::unordered_map<reruvaz::Uuid, VanishedAt> vanished;
    std::vector<SharedMailMessage> vanishedSeen;
    std::vector<SharedMailMessage> seen;
    bool readChanges = false;
    bool starChanges = false;
    for (const ServerFolderFlags& folder : read.folders) {
        const auto mark = std::find_if(m_syncMarks.begin(), m_syncMarks.end(), [&](const MailFolderSyncMark& m) {
            return m.accountID == accountID && MailFolderSyncMark::sameFolder(m.folder, folder.folder);
        });
        // Recreated since the read: its UIDs named other messages.
        if (mark == m_syncMarks.end() || mark->uidValidity != folder.uidValidity)
            continue;
        std::vector<HeldServerFlagEdit> heldBack;
        for (const ServerFlagEdit& edit : folder.edits) {
            if (!folder.onlyChanged && !folder.takesServerState)
                break; // the server's state, not its changes (see ServerFolderFlags)
            // A change of the user's stands until the server has it: the flag it changes is held
            // back, the other is the server's word now (another program's unread of a message
            // starred here comes through at once).
            const LocalFlagWrites::Flags held = m_localFlagWrites->writing(edit.id, read.read);
            if (held.read || held.starred)
                heldBack.push_back({ edit.uid, held, edit.wasRead, edit.wasStarred });
            const bool readChanged = !held.read && edit.isRead != edit.wasRead;
            const bool starChanged = !held.starred && edit.isStarred != edit.wasStarred;
            if (!readChanged && !starChanged)
                continue;
            edits.emplace(edit.id, std::pair(&edit, held));
            if (edit.stored)
                seen.push_back(edit.stored);
            readChanges = readChanges || readChanged;
            starChanges = starChanges || starChanged;
        }
        if (keepServerFlagsRead(*mark, folder, heldBack))
            m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
        std::size_t removing = 0;
        for (const ServerVanishedMessage& gone : folder.vanished) {
            // Our own move or change of it still on its way: its UID leaving is ours, or the
            // server may not have it yet. The next sync asks again.
            if (m_localFlagWrites->keepsLocal(gone.id, read.read) || movePending(gone.id))
                continue;
            vanished.emplace(gone.id, VanishedAt { &folder.folder, gone.uid });
            if (gone.stored)
                vanishedSeen.push_back(gone.stored);
            ++removing;
        }
        if (removing > 0) {
            // The server holds the mail, so even most of a folder going is applied; a person
            // looking for it later finds why in the log.
            const bool most = removing * 2 > folder.storedCount;
            m_viewModel.m_logger->log(most ? reruvaz::ZirnLogLevel::warn : reruvaz::ZirnLogLevel::info, "imap",
                "IMAP " + folder.folder + ": " + std::to_string(removing) + " of " + std::to_string(folder.storedCount)
                    + " stored message(s) are no longer on the server and are removed here");
        }
    }
    if (!edits.empty()) {
        std::unordered_set<reruvaz::Uuid> ids;
        for (const auto& [id, edit] : edits)
            ids.insert(id);
        m_viewModel.m_messageList->editReadOrStarred(
            ids, seen, readChanges, starChanges,
            [&](MailMessage& message) {
                const auto& [edit, held] = edits.at(message.id);
                // Each flag only as the sync found it: one changed here since (a bulk action whose
                // write-back has not reached the server yet) is the user's newer word.
                if (!held.read && message.isRead == edit->wasRead)
                    message.isRead = edit->isRead;
                if (!held.starred && message.isStarred == edit->wasStarred)
                    message.isStarred = edit->isStarred;
            },
            read.listRevision);
    }
    if (vanished.empty())
        return;
    // One moved to another folder may have been passed over there, as a copy of this one by its
    // Message-ID, when that folder was fetched first; so may the same mail delivered to another
    // account, or to oneself (its Sent copy): with this one gone it would be nowhere here. Every
    // folder, of every account, fetches again, once, what it holds of those Message-IDs.
    const std::vector<std::string> removedIDs
        = removeVanishedMessages(accountID, vanished, vanishedSeen, read.listRevision);
    if (!removedIDs.empty()) {
        for (MailFolderSyncMark& mark : m_syncMarks) {
            if (!mark.uidValidity || mark.highestUID == 0)
                continue;
            // A fetch of every message not stored already waits: a list would narrow it.
            if (mark.refetchMissing && mark.refetchMessageIDs.empty())
                continue;
            mark.refetchMissing = true;
            m_viewModel.m_saving->markDirty(PersistedCollection::syncMarks);
            // Past the bound the list is dropped for a fetch of everything not stored: checked
            // before each id, so that most of a folder removed costs no search of a long list.
            for (const std::string& id : removedIDs) {
                if (std::find(mark.refetchMessageIDs.begin(), mark.refetchMessageIDs.end(), id)
                    != mark.refetchMessageIDs.end())
                    continue;
                if (mark.refetchMessageIDs.size() == MailFolderSyncMark::maxRefetchMessageIDs) {
                    mark.refetchMessageIDs.clear();
                    break;
                }
                mark.refetchMessageIDs.push_back(id);
            }
        }
    }
    // One save for the removal and the marks: a kill between two would lose the fetch again.
    m_viewModel.persistAll();
}

std::vector<std::string> DuruVuvezoViewModelSync::removeVanishedMessages(const reruvaz::Uuid& accountID,
    const std::unordered_map<reruvaz::Uuid, VanishedAt>& vanished, std::span<const SharedMailMessage> seen,
    std::optional<std::uint64_t> seenAt)
{
    // Only a message still where the server lost it: moved or made local since (a recreated
    // folder forgets its UIDs), it is another matter.
    const auto stillThere = [&](const MailMessage& message) {
        const auto found = vanished.find(message.id);
        return found != vanished.end() && message.accountID == accountID && !message.isSample
            && message.uid == found->second.uid && message.remoteFolderName
            && MailFolderSyncMark::sameFolder(*message.remoteFolderName, *found->second.folder);
    };
    // Found by address, not by reading every message's id (see placesOfIDs).
    std::unordered_set<reruvaz::Uuid> ids;
    ids.reserve(vanished.size());
    for (const auto& [id, at] : vanished)
        ids.insert(id);
    const std::vector<std::size_t> places = m_viewModel.m_messageList->placesOfIDs(ids, seen, seenAt);
    std::vector<SharedMailMessage> candidates;
    for (const std::size_t place : places)
        candidates.push_back((*m_viewModel.messages)[place]);
    std::unordered_set<const MailMessage*> removed;
    std::vector<std::size_t> removedPlaces; // handed on, so that the list is not looked over again
    std::vector<SharedMailMessage> movedHere;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const SharedMailMessage& message = candidates[k];
        if (!stillThere(*message))
            continue;
        if (isMovedHere(*message, *vanished.at(message->id).folder)) {
            movedHere.push_back(message);
        } else {
            removed.insert(message.get());
            removedPlaces.push_back(places[k]);
        }
    }
    // Our own move whose confirmation was lost (the connection dropped after the move, or a quit
    // while it ran): the server holds the message in the folder it went to, under a UID not
    // known here. It stays, local only, as after a move that brought no new UID.
    if (!movedHere.empty()) {
        std::unordered_set<reruvaz::Uuid> ids;
        for (const SharedMailMessage& message : movedHere)
            ids.insert(message->id);
        m_viewModel.m_messageList->editMessages(
            ids, [](MailMessage& message) { message.uid = 0; }, false, movedHere);
    }
    if (removed.empty())
        return {};
    std::vector<std::string> removedIDs;
    for (const MailMessage* message : removed) {
        if (!message->messageIDHeader.empty())
            removedIDs.push_back(message->messageIDHeader);
    }
    // The conversation being read: what is left of it stays open; gone whole, the reader closes
    // rather than open another one, which would mark it read. Looked for among the threads of the
    // list shown that hold a removed message, which its table of places names: a look by id would
    // read the id of every thread (at a million messages some 150 ms).
    std::optional<MailThread> open;
    if (m_viewModel.selectedThreadID->has_value()) {
        const VisibleThreadList visible = m_viewModel.visibleThreads();
        const DuruVuvezoViewModelThreads& lists = *m_viewModel.m_threadCaches;
        if (lists.placesThreadsOf(visible)) {
            for (const MailMessage* message : removed) {
                const MailThread* holder = lists.listedThreadOf(message);
                if (holder && holder->id == **m_viewModel.selectedThreadID) {
                    open = *holder;
                    break;
                }
            }
        } else {
            open = m_viewModel.selectedThread();
        }
    }
    const auto isRemoved = [&](const SharedMailMessage& message) { return removed.contains(message.get()); };
    const bool openTouched = open && std::any_of(open->messages.begin(), open->messages.end(), isRemoved);
    const bool openGone = openTouched && std::all_of(open->messages.begin(), open->messages.end(), isRemoved);
    m_viewModel.m_messageList->takeOutMessages(removed, std::move(removedPlaces));
    if (openGone)
        m_viewModel.selectedThreadID.set(std::nullopt);
    // Said once the sync's own toast is shown, which would hide it.
    if (openTouched && m_syncingAccounts.contains(accountID))
        m_syncsThatClosedTheReader.insert(accountID);
    else if (openTouched)
        showOpenMessageVanished();
    return removedIDs;
}

void DuruVuvezoViewModelSync::showOpenMessageVanished()
{
    m_viewModel.showToast(zirnText("The open message was deleted or moved on the server",
                              "Açık e-posta sunucuda silindi ya da taşındı", *m_viewModel.language),
        false);
}

} // namespace zevezazi
