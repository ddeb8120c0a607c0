// Writing local flag, archive and delete changes back to the mail servers.

#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

// FIXME: write-back to the server folder and UID each message came from comes with the mail flow.
void DuruVuvezoViewModel::syncFlagMutationToServer(
    const std::vector<SharedMailMessage>&, std::optional<bool>, std::optional<bool>)
{
}

void DuruVuvezoViewModel::syncDeleteOrArchiveToServer(const std::vector<SharedMailMessage>&, bool) { }

} // namespace zevezazi
