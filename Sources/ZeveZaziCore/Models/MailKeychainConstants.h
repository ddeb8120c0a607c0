#pragma once

#include <string>
#include <string_view>

#include "ReruVaz/Basics/Uuid.h"

namespace zevezazi {

// Names of the mail secrets in the system keyring (service and account of each item). They are
// part of the stored data: renaming one orphans every secret saved under the old name.
struct MailKeychainConstants {
    static constexpr std::string_view service = "com.davovav.zevezazi";
    static constexpr std::string_view aiAPIKeyAccount = "zevezazi.ai.apiKey";

    // "zevezazi.account.<UUID>.password" with the canonical upper-case UUID, so an id read from
    // lower-case text still finds its secret.
    static std::string passwordAccountKey(const reruvaz::Uuid& accountID);
};

} // namespace zevezazi
