#pragma once

#include <string>
#include <string_view>

namespace zevezazi::sasl {

// MailNetworkError (unsafe input) when `text` holds CR, LF or NUL: a command parameter must stay
// on its command line.
void requireSingleLineParameter(std::string_view text);

// The initial client response of the XOAUTH2 mechanism, base64-encoded, as IMAP AUTHENTICATE and
// SMTP AUTH send it: "user=" user ^A "auth=Bearer " token ^A ^A. MailNetworkError (unsafe input)
// when either part holds CR, LF or NUL, which would end the command line early.
std::string xoauth2InitialResponse(std::string_view username, std::string_view accessToken);

} // namespace zevezazi::sasl
