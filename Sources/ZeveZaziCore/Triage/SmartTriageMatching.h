#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Text/RegularExpression.h"

// Matching helpers shared by the triage engine's classification and extractions.
namespace zevezazi::SmartTriageEngine::detail {

// The first `count` user-perceived characters of `text`, as a view into `text`.
std::string_view characterPrefix(std::string_view text, std::size_t count);

bool containsAny(std::string_view text, std::span<const std::string_view> entries);
// Where the first ASCII digit at or after `from` is in `text`; its size when there is none.
std::size_t findDigit(std::string_view text, std::size_t from);
bool startsWithAny(std::string_view text, std::span<const std::string_view> entries);

// The compiled pattern, or none when it does not compile; meant to initialise a function-local
// static so that each pattern is compiled once per process.
std::optional<reruvaz::RegularExpression> compileOrNone(std::string_view pattern, unsigned options = 0);

// The ASCII characters the patterns' \s accepts; every other blank \s accepts is not ASCII.
inline bool isAsciiBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// A-Z as a-z; every other byte as it is.
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace zevezazi::SmartTriageEngine::detail
