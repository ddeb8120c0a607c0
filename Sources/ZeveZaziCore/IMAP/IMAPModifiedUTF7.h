#pragma once

#include <optional>
#include <string>
#include <string_view>

// Mailbox names on the wire (RFC 3501, section 5.1.3): printable US-ASCII stands for itself, "&"
// is written "&-", and every other run of characters is "&", the modified base64 of its UTF-16
// form ("," instead of "/", no padding) and "-". Servers such as Dovecot and Gmail list
// non-ASCII folder names this way, so the Turkish Gmail folders only match after decoding.
namespace zevezazi::IMAPModifiedUTF7 {

// The wire form of a UTF-8 name. Ill-formed UTF-8 sequences are sent as U+FFFD.
std::string encode(std::string_view utf8);

// The UTF-8 form of a wire name, or none when `wire` is not the canonical modified UTF-7 form of
// any name (8-bit bytes, a stray "&", bad base64, broken surrogates, printable ASCII or runs
// split in two inside a base64 run). Only canonical forms are decoded, so that encode(decoded)
// gives back exactly the listed name.
std::optional<std::string> decode(std::string_view wire);

// decode(), keeping the listed name as it is when it is not modified UTF-7.
std::string decodeOrKeep(std::string_view wire);

// A name to show for a listed name that decode() refuses (servers list such names: a run
// without its closing "-", plain letters written as a run, a base64 run of odd length): each
// base64 run that still gives whole, paired, printable UTF-16 units is decoded (the end of the
// name may close a run; zero bits left over are dropped), "&-" is "&", and everything else
// stands as it came. For canonical names it gives what decode() gives. The listed name itself
// must still be what goes back to the server: encode() of this text is another name.
std::string readable(std::string_view wire);

} // namespace zevezazi::IMAPModifiedUTF7
