#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the maker's metered AI gateway is. Apart from the account manager, so that what needs only
// the address (the AI provider's default endpoint, and with it the mail settings) does not bring in
// the account, its keyring, browser sign-in and feedback.
namespace reruvaz::creditsgateway {

inline constexpr std::string_view defaultsKey = "com.davovav.creditsGatewayURL";
inline constexpr std::string_view environmentVariable = "DAVOVAV_API_URL";

// The first candidate that is not blank: `override`, $DAVOVAV_API_URL, the user default
// "com.davovav.creditsGatewayURL"; trimmed and stripped of leading and trailing "/". A candidate
// that is a URL for anything but https (http to a loopback host excepted) is skipped, so an
// override cannot send the account token in the clear. Read afresh on every call.
std::string resolvedURL(std::optional<std::string_view> override);

} // namespace reruvaz::creditsgateway
