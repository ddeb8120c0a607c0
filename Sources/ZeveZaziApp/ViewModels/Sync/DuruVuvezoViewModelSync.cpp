// The sync object's construction, and the view model's write-back operations, kept for the
// screens, forwarded to it.

#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"

namespace zevezazi {

DuruVuvezoViewModelSync::DuruVuvezoViewModelSync(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::followMovedMessages(const std::vector<MovedMessage>& moves)
{
    m_sync->followMovedMessages(moves);
}
bool DuruVuvezoViewModel::isFollowingMoves() const { return m_sync->isFollowingMoves(); }
void DuruVuvezoViewModel::markAllVisibleAsRead() { m_sync->markAllVisibleAsRead(); }
bool DuruVuvezoViewModel::isMarkingRead() const { return m_sync->isMarkingRead(); }

} // namespace zevezazi
