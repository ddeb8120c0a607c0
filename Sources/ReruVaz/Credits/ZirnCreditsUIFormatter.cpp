#include "ReruVaz/Credits/ZirnCreditsUIFormatter.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cmath>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::ZirnCreditsUIFormatter {

namespace {

bool isNearWhole(double value, double tolerance) { return std::fabs(value - std::round(value)) < tolerance; }

// The locale's digits for `credits`, or none when ICU cannot format them.
std::optional<std::string> localized(double credits, ZirnLanguage language)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto locale = icu::Locale::forLanguageTag(std::string(toRaw(language)), status);
    if (U_FAILURE(status))
        return std::nullopt;
    auto precision = icu::number::Precision::integer();
    if (credits < 100)
        precision = isNearWhole(credits, 0.005) ? icu::number::Precision::minMaxFraction(0, 1)
                                                : icu::number::Precision::minMaxFraction(1, 2);
    const auto formatted = icu::number::NumberFormatter::withLocale(locale)
                               .precision(precision)
                               .roundingMode(UNUM_ROUND_HALFEVEN)
                               .formatDouble(credits, status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::string text;
    formatted.toString(status).toUTF8String(text);
    if (U_FAILURE(status) || text.empty())
        return std::nullopt;
    return text;
}

} // namespace

std::string formatCredits(double credits, ZirnLanguage language)
{
    if (!std::isfinite(credits) || credits < 0)
        credits = 0;
    if (auto text = localized(credits, language))
        return std::move(*text);
    return number::formatFixed(credits, 1);
}

LimitInput parseLimitInput(std::string_view text)
{
    const auto trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return { true, std::nullopt };
    std::string digits;
    digits.reserve(trimmed.size());
    for (const char c : trimmed) {
        if (c == ' ')
            continue;
        digits += c == ',' ? '.' : c;
    }
    const auto value = number::parseDouble(digits);
    if (!value || *value < 0)
        return { false, std::nullopt };
    if (*value == 0)
        return { true, std::nullopt };
    return { true, *value };
}

std::string editableNumberText(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || *value <= 0)
        return {};
    if (isNearWhole(*value, 0.005))
        return number::formatFixed(std::round(*value), 0);
    return number::formatFixed(*value, 2);
}

std::string formatContextWindow(std::int64_t tokens)
{
    if (tokens < 1)
        return {};
    if (tokens < 1000)
        return number::formatInteger(tokens) + " ctx";
    if (tokens < 1'000'000)
        return number::formatInteger(tokens / 1000) + "K ctx";
    const double millions = static_cast<double>(tokens) / 1'000'000.0;
    if (isNearWhole(millions, 0.05))
        return number::formatFixed(std::round(millions), 0) + "M ctx";
    return number::formatFixed(millions, 1) + "M ctx";
}

std::string formatBytes(std::int64_t bytes)
{
    if (bytes < 1)
        return {};
    constexpr double mebibyte = 1024.0 * 1024.0;
    constexpr double gibibyte = 1024.0 * mebibyte;
    const auto size = static_cast<double>(bytes);
    if (size >= gibibyte)
        return number::formatFixed(size / gibibyte, 1) + " GB";
    return number::formatFixed(size / mebibyte, 0) + " MB";
}

} // namespace reruvaz::ZirnCreditsUIFormatter
