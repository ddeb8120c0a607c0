#pragma once

// The parameter text of IMAP commands, below the session that sends them and the client that
// builds on it (the SMTP client uses the XOAUTH2 response too).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zevezazi::imapcommand {

// Returns `text` unchanged, or throws MailNetworkError::unsafeInput when it holds CR, LF or
// NUL. Text is never stripped or repaired.
std::string sanitizeSingleLine(std::string_view text);
// `text` as an IMAP quoted string: backslashes doubled, double quotes escaped, wrapped in
// double quotes. unsafeInput as above.
std::string quoteIMAPString(std::string_view text);
// The SASL XOAUTH2 initial response: base64 of "user=" name ^A "auth=Bearer " token ^A^A.
// unsafeInput when either text holds CR, LF or NUL.
std::string buildXOAUTH2Token(std::string_view username, std::string_view accessToken);
// "UID SEARCH ALL" without a known UID (or 0), else "UID SEARCH UID <n+1>:*" (the largest
// UID is written unchanged).
std::string buildIncrementalUIDSearchCommand(std::optional<std::uint32_t> sinceUID);

} // namespace zevezazi::imapcommand
