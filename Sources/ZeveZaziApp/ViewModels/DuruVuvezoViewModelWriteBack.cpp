// Writing local flag, archive and delete changes back to the mail servers.

#include <algorithm>
#include <exception>
#include <map>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

constexpr double imapTimeoutSeconds = 25;

} // namespace

// The messages that can be written back: of a real account, with the server folder and UID they
// came from and the UIDVALIDITY that UID was read under. Anything else is local only: a UID
// applied to another folder, or one from before the folder was recreated, would change an
// unrelated message.
std::vector<DuruVuvezoViewModel::WriteBackTarget> DuruVuvezoViewModel::writeBackTargets(
    const std::vector<SharedMailMessage>& changed) const
{
    std::vector<WriteBackTarget> targets;
    for (const SharedMailMessage& message : changed) {
        const MailAccount* owner = account(message->accountID);
        if (!owner || owner->isSampleAccount() || message->uid == 0 || !message->remoteFolderName)
            continue;
        const auto found = std::find_if(m_syncMarks.begin(), m_syncMarks.end(), [&](const MailFolderSyncMark& mark) {
            return mark.accountID == owner->id && MailFolderSyncMark::sameFolder(mark.folder, *message->remoteFolderName);
        });
        if (found == m_syncMarks.end() || !found->uidValidity)
            continue;
        targets.push_back({ *owner, message->mailbox, message->uid, *found->uidValidity, *message->remoteFolderName });
    }
    return targets;
}

// One connection at a time, whatever the number of messages, so a long conversation stays within
// the server's connection limits. Failures are dropped: the local change stands.
void DuruVuvezoViewModel::writeBack(
    std::vector<WriteBackTarget> targets, const std::function<void(const WriteBackTarget&, const std::string&)>& apply)
{
    if (targets.empty())
        return;
    reruvaz::WorkerPool::shared().post([store = m_store, targets = std::move(targets), apply] {
        std::map<reruvaz::Uuid, std::string> passwords;
        for (const WriteBackTarget& target : targets) {
            auto [entry, fresh] = passwords.try_emplace(target.account.id);
            if (fresh)
                entry->second = store->loadPassword(target.account.id).value_or("");
            if (entry->second.empty())
                continue;
            try {
                apply(target, entry->second);
            } catch (const std::exception&) {
            }
        }
    });
}

void DuruVuvezoViewModel::syncFlagMutationToServer(
    const std::vector<SharedMailMessage>& changed, std::optional<bool> isRead, std::optional<bool> isStarred)
{
    writeBack(writeBackTargets(changed), [isRead, isStarred](const WriteBackTarget& target, const std::string& password) {
        NativeIMAPClient(imapTimeoutSeconds)
            .updateFlags(target.account, password, target.mailbox, target.uid, target.uidValidity, isRead, isStarred,
                target.folder);
    });
}

void DuruVuvezoViewModel::syncDeleteOrArchiveToServer(const std::vector<SharedMailMessage>& changed, bool archive)
{
    std::vector<WriteBackTarget> targets = writeBackTargets(changed);
    // Mail already in the trash stays on the server: trashing it again must never expunge it.
    std::erase_if(targets, [archive](const WriteBackTarget& target) {
        return !archive && target.mailbox == MailMailboxKind::trash;
    });
    writeBack(std::move(targets), [archive](const WriteBackTarget& target, const std::string& password) {
        NativeIMAPClient(imapTimeoutSeconds)
            .deleteOrArchive(target.account, password, target.mailbox, target.uid, target.uidValidity, archive,
                target.folder);
    });
}

} // namespace zevezazi
