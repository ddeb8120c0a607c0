#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Localization/ZirnLanguage.h"

namespace zevezazi {

// How an account logs in. Either way the secret sits in the same keyring item; only the way the
// protocol clients present it differs. The raw value is the case name (identity and JSON form).
enum class MailAuthMethod {
    password,
    // The secret is an OAuth 2 bearer access token, presented with SASL XOAUTH2.
    oauth2XOAUTH2,
};

std::string_view toRaw(MailAuthMethod method);
// Exact and case-sensitive.
std::optional<MailAuthMethod> mailAuthMethodFromRaw(std::string_view raw);
std::span<const MailAuthMethod> allMailAuthMethods();
std::string title(MailAuthMethod method, reruvaz::ZirnLanguage language);

} // namespace zevezazi
