// The sync object's construction, and the view model's sync and write-back operations, kept for
// the screens, forwarded to it.

#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"

#include <utility>

#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"
#include "ZeveZaziApp/ViewModels/SyncWindowQueue.h"

namespace zevezazi {

DuruVuvezoViewModelSync::DuruVuvezoViewModelSync(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

void DuruVuvezoViewModelSync::closeSyncWindowRoutes()
{
    for (const std::weak_ptr<SyncWindowQueue>& queue : m_syncWindowQueues) {
        if (const auto open = queue.lock())
            open->close();
    }
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::syncAllAccounts(bool userStarted) { m_sync->syncAllAccounts(userStarted); }
void DuruVuvezoViewModel::syncAccount(const MailAccount& account, bool userStarted, std::function<void()> then)
{
    m_sync->syncAccount(account, userStarted, std::move(then));
}
std::int64_t DuruVuvezoViewModel::ingestSyncedMessages(
    std::vector<MailMessage> incoming, const reruvaz::Uuid& accountID)
{
    return m_sync->ingestSyncedMessages(std::move(incoming), accountID);
}
void DuruVuvezoViewModel::applyServerFlags(const reruvaz::Uuid& accountID, ServerFlagsRead read)
{
    m_sync->applyServerFlags(accountID, std::move(read));
}
void DuruVuvezoViewModel::selectRemoteFolder(const MailAccount& account, const std::string& folderName)
{
    m_sync->selectRemoteFolder(account, folderName);
}
void DuruVuvezoViewModel::syncRemoteFolder(
    const MailAccount& account, const std::string& folderName, std::function<void()> then)
{
    m_sync->syncRemoteFolder(account, folderName, std::move(then));
}
void DuruVuvezoViewModel::discoverFolders(const MailAccount& account, std::function<void()> then)
{
    m_sync->discoverFolders(account, std::move(then));
}
MailMailboxKind DuruVuvezoViewModel::inferMailboxKind(std::string_view folderName)
{
    return DuruVuvezoViewModelSync::inferMailboxKind(folderName);
}

void DuruVuvezoViewModel::followMovedMessages(const std::vector<MovedMessage>& moves)
{
    m_sync->followMovedMessages(moves);
}
bool DuruVuvezoViewModel::isFollowingMoves() const { return m_sync->isFollowingMoves(); }
void DuruVuvezoViewModel::markAllVisibleAsRead() { m_sync->markAllVisibleAsRead(); }
bool DuruVuvezoViewModel::isMarkingRead() const { return m_sync->isMarkingRead(); }

} // namespace zevezazi
