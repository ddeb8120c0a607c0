#include "ZeveZaziApp/Views/MailReaderCommands.h"

#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"

namespace zevezazi {

MailReaderCommands mailReaderCommands(DuruVuvezoViewModel&)
{
    // None of these operations is offered by the view model yet.
    return {};
}

} // namespace zevezazi
