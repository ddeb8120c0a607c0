// The read and starred state that other mail programs gave the stored messages, brought back by
// the sync.

#include <algorithm>
#include <unordered_map>

#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

namespace zevezazi {

std::shared_ptr<ServerFlagsRead> DuruVuvezoViewModel::readServerFlags(const std::shared_ptr<DuruVuvezoViewModel>& self,
    const std::shared_ptr<SyncWindowRoute>& route, const MailAccount& account, const std::string& password,
    std::span<const MailFolderSyncMark> marks, std::span<const SharedMailMessage> messages, SyncedFlags synced,
    LocalFlagWrites& localWrites)
{
    try {
        return std::make_shared<ServerFlagsRead>(ServerFlagsRead::fetch(
            NativeIMAPClient(), account, password, marks, messages, std::move(synced), localWrites));
    } catch (const std::exception& error) {
        // The stored state stays as it is and the catch-up goes on; the next sync reads again.
        sendStep(self, route, [self, host = account.imapHost, what = std::string(error.what())] {
            self->m_logger->log(reruvaz::ZirnLogLevel::warn, "imap", "IMAP flags read failed (" + host + "): " + what);
        });
        return nullptr;
    }
}

void DuruVuvezoViewModel::applyServerFlags(const reruvaz::Uuid& accountID, ServerFlagsRead read)
{
    if (!account(accountID))
        return;
    std::unordered_map<reruvaz::Uuid, const ServerFlagEdit*> edits;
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
        bool heldBack = false;
        for (const ServerFlagEdit& edit : folder.edits) {
            if (!folder.onlyChanged)
                break; // the server's state, not its changes (see ServerFolderFlags)
            // A change of the user's stands until the server has it.
            if (m_localFlagWrites->keepsLocal(edit.id, read.read)) {
                heldBack = true;
                continue;
            }
            edits.emplace(edit.id, &edit);
            if (edit.stored)
                seen.push_back(edit.stored);
            readChanges = readChanges || edit.isRead != edit.wasRead;
            starChanges = starChanges || edit.isStarred != edit.wasStarred;
        }
        // A change held back for the user's is read again next time: the mod-sequence stays, or
        // the server's change (made beside the user's) would never be named again.
        if (!heldBack && mark->highestModSeq != folder.highestModSeq) {
            mark->highestModSeq = folder.highestModSeq;
            markDirty(PersistedCollection::syncMarks);
        }
    }
    if (edits.empty())
        return;
    std::unordered_set<reruvaz::Uuid> ids;
    for (const auto& [id, edit] : edits)
        ids.insert(id);
    editReadOrStarred(ids, seen, readChanges, starChanges, [&](MailMessage& message) {
        const ServerFlagEdit& edit = *edits.at(message.id);
        // Each flag only as the sync found it: one changed here since (a bulk action, which is
        // never written back) is the user's newer word.
        if (message.isRead == edit.wasRead)
            message.isRead = edit.isRead;
        if (message.isStarred == edit.wasStarred)
            message.isStarred = edit.isStarred;
    });
}

} // namespace zevezazi
