#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Query strings for URLs the kit builds itself (web pages opened in the browser, form posts).
namespace reruvaz::urlquery {

// Every byte outside RFC 3986's unreserved set (letters, digits, "-", ".", "_", "~") becomes
// %XX with upper-case hex, so a value can never add a parameter, a fragment or a blank.
std::string percentEncoded(std::string_view text);

// The bytes of a percent-encoded text. Every "%" must begin a two-digit hexadecimal escape, else
// none; "+" stays a plus sign (form encoding does not apply to URLs). The result may be any bytes.
std::optional<std::string> percentDecoded(std::string_view text);

// "a=1&b=x%20y": names and values percent-encoded, in the order given.
std::string encoded(const std::vector<std::pair<std::string, std::string>>& items);

} // namespace reruvaz::urlquery
