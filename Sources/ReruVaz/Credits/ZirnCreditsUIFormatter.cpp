#include "ReruVaz/Credits/ZirnCreditsUIFormatter.h"

#include <unicode/dcfmtsym.h>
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

// The language's decimal mark as people type it: "," or ".".
char decimalMark(ZirnLanguage language)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto locale = icu::Locale::forLanguageTag(std::string(toRaw(language)), status);
    if (U_FAILURE(status))
        return '.';
    const icu::DecimalFormatSymbols symbols(locale, status);
    if (U_FAILURE(status))
        return '.';
    return symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol) == icu::UnicodeString(u",") ? ','
                                                                                                                  : '.';
}

bool isDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `integerPart` reads as digits grouped by `separator`: 1 to 3 digits that do not begin
// with 0 (a grouped number never does: "0.004" is a fraction in every language), then groups of 3.
bool isGrouped(std::string_view integerPart, char separator)
{
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = integerPart.find(separator, start);
        const std::string_view group = integerPart.substr(start, end == std::string_view::npos ? end : end - start);
        if (!isDigits(group) || (first ? group.size() > 3 || group.front() == '0' : group.size() != 3))
            return false;
        if (end == std::string_view::npos)
            return !first;
        first = false;
        start = end + 1;
    }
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

LimitInput parseLimitInput(std::string_view text, ZirnLanguage language)
{
    const auto trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return { true, std::nullopt };
    std::string typed;
    typed.reserve(trimmed.size());
    for (const char c : trimmed) {
        if (c != ' ')
            typed += c;
    }
    const char decimal = decimalMark(language);
    const char grouping = decimal == ',' ? '.' : ',';
    const std::size_t point = typed.find(decimal);
    const std::string integerPart = typed.substr(0, point);
    const bool grouped = typed.find(grouping) != std::string::npos && point == typed.rfind(decimal)
        && isGrouped(integerPart, grouping) && typed.find(grouping, integerPart.size()) == std::string::npos;
    std::string digits;
    digits.reserve(typed.size());
    for (const char c : typed) {
        if (grouped && c == grouping)
            continue;
        // Without grouping either mark is the decimal point.
        digits += (c == ',' || c == decimal) ? '.' : c;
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
    if (isNearWhole(*value, 0.005)) {
        if (*value < 0.5)
            return number::formatShortest(*value); // "0" would save back as no limit
        return number::formatFixed(std::round(*value), 0);
    }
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
