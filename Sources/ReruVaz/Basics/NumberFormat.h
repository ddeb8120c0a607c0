#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Locale-independent number texts (the decimal separator is always "."), through
// std::to_chars / std::from_chars so that a process locale set by Qt changes nothing.
namespace reruvaz::number {

// As printf's "%.Nf" would write it in the C locale (round half to even on the binary value).
std::string formatFixed(double value, int decimals);
std::string formatInteger(std::int64_t value);
// Shortest text that reads back to the same double.
std::string formatShortest(double value);

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The whole text must be a decimal integer with an optional leading "+" or "-"; no blanks;
// overflow gives none.
std::optional<std::int64_t> parseInteger(std::string_view text);
// The whole text must be a decimal number ("1.5", "-2", "3e4"); no blanks, no hex, no inf/nan.
std::optional<double> parseDouble(std::string_view text);

} // namespace reruvaz::number
