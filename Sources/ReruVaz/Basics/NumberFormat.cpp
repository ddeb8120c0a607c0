#include "ReruVaz/Basics/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace reruvaz::number {

namespace {

// from_chars, unlike the strto* functions, takes no leading "+"; a caller's "+5" is still a number.
// Returns the text after the sign, or none when what follows could not start a number at all
// (a second sign, nothing).
std::optional<std::string_view> stripPlus(std::string_view text)
{
    if (text.empty() || text.front() != '+')
        return text;
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    return text;
}

} // namespace

std::string formatFixed(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    // DBL_MAX has 309 integer digits; the fraction never needs more than the requested digits.
    std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
    const auto result = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, decimals);
    out.resize(static_cast<std::size_t>(result.ptr - out.data()));
    return out;
}

std::string formatInteger(std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return { buffer, result.ptr };
}

std::string formatShortest(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return { buffer, result.ptr };
}

std::optional<std::int64_t> parseInteger(std::string_view text)
{
    const auto digits = stripPlus(text);
    if (!digits)
        return std::nullopt;
    std::int64_t value = 0;
    const char* end = digits->data() + digits->size();
    const auto result = std::from_chars(digits->data(), end, value, 10);
    if (result.ec != std::errc {} || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text)
{
    const auto digits = stripPlus(text);
    if (!digits)
        return std::nullopt;
    double value = 0;
    const char* end = digits->data() + digits->size();
    const auto result = std::from_chars(digits->data(), end, value, std::chars_format::general);
    if (result.ec != std::errc {} || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace reruvaz::number
