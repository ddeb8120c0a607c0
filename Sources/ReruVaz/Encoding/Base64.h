#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648, section 4) with "=" padding.
namespace reruvaz::base64 {

std::string encoded(std::string_view bytes);

// The value of one character of the alphabet, or -1 for any other character.
int sextetValue(char c);

// Strict: only the alphabet, with at most two "=" of padding at the end and a length that is a
// multiple of four; anything else gives none. Mail bodies need a lenient decoder of their own.
std::optional<std::string> decoded(std::string_view text);

} // namespace reruvaz::base64
