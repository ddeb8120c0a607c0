#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers of the IMAP session's response reading; ASCII only, no locale.
namespace zevezazi::imapText {

bool startsWith(std::string_view text, std::string_view prefix);
// `prefix` compared without regard to ASCII letter case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// The pieces between blanks, empty pieces dropped.
std::vector<std::string_view> splitBlanks(std::string_view text);
// The whole text as an unsigned 64-bit or 32-bit decimal number.
std::optional<std::uint64_t> parseUInt64(std::string_view digits);
std::optional<std::uint32_t> parseUInt32(std::string_view digits);
// A tagged line without its tag ("NO [AUTHENTICATIONFAILED] Authentication failed."), for
// messages a person reads.
std::string withoutTag(std::string_view taggedLine);
// What a status response says in words, for a person (RFC 3501, section 7.1): the status ("NO",
// "BAD") and the response code in brackets left out, and the time Dovecot adds to its answers,
// so "NO [NOPERM] Permission denied (0.001 + 0.000 secs)." gives "Permission denied.". The code
// alone when no words follow it ("NO [NOPERM]" gives "NOPERM"). Bytes are kept as they are: the
// text still needs the cleaning of any outside text before it is shown.
std::string spokenText(std::string_view statusResponse);
// The number of the response code `code` in an untagged OK line, e.g. "* OK [UIDVALIDITY 7] x".
std::optional<std::uint32_t> responseCodeNumber(std::string_view line, std::string_view code);
// The same for a 64-bit number ("* OK [HIGHESTMODSEQ 715194045007] x").
std::optional<std::uint64_t> responseCodeNumber64(std::string_view line, std::string_view code);
// Whether an untagged OK line carries the response code `code` without a value ("* OK [NOMODSEQ] x").
bool hasResponseCode(std::string_view line, std::string_view code);

} // namespace zevezazi::imapText
