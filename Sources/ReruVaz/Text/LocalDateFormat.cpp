#include "ReruVaz/Text/LocalDateFormat.h"

#include <chrono>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "ReruVaz/Text/Iso8601.h"

namespace reruvaz::text {

namespace {

// A date style of none gives the time alone, a time style of none the date alone.
std::string formatWithStyles(TimePoint time, std::string_view locale, std::string_view timeZone,
    icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle = icu::DateFormat::kShort)
{
    const icu::Locale icuLocale = locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    std::unique_ptr<icu::DateFormat> format(dateStyle == icu::DateFormat::kNone
            ? icu::DateFormat::createTimeInstance(timeStyle, icuLocale)
            : timeStyle == icu::DateFormat::kNone
            ? icu::DateFormat::createDateInstance(dateStyle, icuLocale)
            : icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icuLocale));
    if (!format)
        return reruvaz::formatIso8601(time);
    if (!timeZone.empty())
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString formatted;
    format->format(static_cast<UDate>(millis), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

} // namespace

std::string formatLocalDateTime(TimePoint time, std::string_view locale, std::string_view timeZone, bool withDate)
{
    return formatWithStyles(time, locale, timeZone, withDate ? icu::DateFormat::kMedium : icu::DateFormat::kNone);
}

std::string formatLocalDateTimeWithSeconds(TimePoint time, std::string_view locale, std::string_view timeZone)
{
    return formatWithStyles(time, locale, timeZone, icu::DateFormat::kMedium, icu::DateFormat::kMedium);
}

std::string formatLocalDate(TimePoint time, std::string_view locale, std::string_view timeZone)
{
    return formatWithStyles(time, locale, timeZone, icu::DateFormat::kMedium, icu::DateFormat::kNone);
}

std::string formatLongDateShortTime(TimePoint time, std::string_view locale, std::string_view timeZone)
{
    return formatWithStyles(time, locale, timeZone, icu::DateFormat::kLong);
}

} // namespace reruvaz::text
