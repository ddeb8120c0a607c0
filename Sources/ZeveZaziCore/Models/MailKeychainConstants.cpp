#include "ZeveZaziCore/Models/MailKeychainConstants.h"

namespace zevezazi {

std::string MailKeychainConstants::passwordAccountKey(const reruvaz::Uuid& accountID)
{
    return "zevezazi.account." + accountID.string() + ".password";
}

} // namespace zevezazi
