#include "ReruVaz/Text/ZirnByteFormatter.h"

#include <array>
#include <cmath>
#include <limits>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::ZirnByteFormatter {

namespace {

// 2^63: the first double that no longer fits a signed 64-bit integer. Converting such a value
// (or NaN) is undefined, so callers clamp against it first.
constexpr double int64Limit = 9223372036854775808.0;

// Rounded half away from zero; NaN and negative values give 0, values past the 64-bit range
// stay at its top.
std::int64_t roundedNonNegative(double value)
{
    const double rounded = std::round(value);
    if (!(rounded > 0))
        return 0;
    if (rounded >= int64Limit)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

std::string twoDigits(std::int64_t value)
{
    auto digits = number::formatInteger(value);
    return digits.size() < 2 ? "0" + digits : digits;
}

} // namespace

std::string format(std::int64_t bytes)
{
    const std::int64_t n = bytes < 0 ? 0 : bytes;
    const double value = static_cast<double>(n);
    if (n < 1'000)
        return number::formatInteger(n) + " B";
    if (n < 1'000'000)
        return number::formatFixed(value / 1e3, 1) + " KB";
    if (n < 1'000'000'000)
        return number::formatFixed(value / 1e6, 1) + " MB";
    if (n < 1'000'000'000'000)
        return number::formatFixed(value / 1e9, 2) + " GB";
    return number::formatFixed(value / 1e12, 2) + " TB";
}

double savingsPercent(std::int64_t original, std::int64_t optimized)
{
    if (original < 1)
        return 0;
    // In double arithmetic from the start: original - optimized can overflow 64 bits.
    const double first = static_cast<double>(original);
    return (first - static_cast<double>(optimized)) / first * 100;
}

std::string formatDuration(double seconds)
{
    const std::int64_t s = roundedNonNegative(seconds);
    const std::int64_t hours = s / 3600;
    const std::int64_t minutes = (s - hours * 3600) / 60;
    const std::int64_t secs = s % 60;
    if (s < 3600)
        return twoDigits(minutes) + ":" + twoDigits(secs);
    return number::formatInteger(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs);
}

std::string formatRate(double bytesPerSecond)
{
    const double r = (std::isnan(bytesPerSecond) || bytesPerSecond < 0) ? 0 : bytesPerSecond;
    if (r < 1e3)
        return number::formatInteger(roundedNonNegative(r)) + " B/s";
    if (r < 1e6)
        return number::formatFixed(r / 1e3, 1) + " KB/s";
    if (r < 1e9)
        return number::formatFixed(r / 1e6, 1) + " MB/s";
    if (std::isinf(r))
        return "inf GB/s"; // what the C-style "%.2f" writes for infinity
    return number::formatFixed(r / 1e9, 2) + " GB/s";
}

std::string csvSafeField(std::string_view text)
{
    // Compared as whole characters: "\r\n" at the start is one character, not a lone carriage
    // return, and is left alone.
    static constexpr std::array<std::string_view, 6> formulaStarts { "=", "+", "-", "@", "\t", "\r" };
    const std::string first = text::graphemePrefix(text, 1);
    std::string cell = "\"";
    for (const auto start : formulaStarts) {
        if (first == start) {
            cell += '\'';
            break;
        }
    }
    for (const char c : text) {
        if (c == '"')
            cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

} // namespace reruvaz::ZirnByteFormatter
