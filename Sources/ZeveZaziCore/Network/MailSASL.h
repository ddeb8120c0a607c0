#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zevezazi {
class MailNetworkError;
}

namespace zevezazi::sasl {

// MailNetworkError (unsafe input) when `text` holds CR, LF or NUL: a command parameter must stay
// on its command line.
void requireSingleLineParameter(std::string_view text);

// The initial client response of the XOAUTH2 mechanism, base64-encoded, as IMAP AUTHENTICATE and
// SMTP AUTH send it: "user=" user ^A "auth=Bearer " token ^A ^A. MailNetworkError (unsafe input)
// when either part holds CR, LF or NUL, which would end the command line early.
std::string xoauth2InitialResponse(std::string_view username, std::string_view accessToken);

// What stands in a sign-in's error for the part of the server's words that repeats the exchange.
inline constexpr std::string_view exchangeLeftOut = "[authentication exchange left out]";

// The server's words about a sign-in as an error carries them on to the screen and the log: each
// place where they repeat one of `sent` (the secret and each form it went out in: quoted, base64,
// inside a SASL response) becomes exchangeLeftOut: a server may quote in its refusal what it was
// sent, a broken or hostile one the whole command line with the password.
std::string withoutExchange(std::string_view words, std::initializer_list<std::string_view> sent);
// A sign-in's error with its detail so.
MailNetworkError withoutExchange(const MailNetworkError& error, std::initializer_list<std::string_view> sent);

} // namespace zevezazi::sasl
