#include "ReruVaz/Text/LocalDateFormat.h"

#include <chrono>
#include <memory>
#include <unordered_map>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "ReruVaz/Text/Iso8601.h"

namespace reruvaz::text {

namespace {

// Formatters kept per thread: a few patterns in a few languages, so the bound is never reached
// in use; it only stops a caller with ever new texts from growing the map without end.
constexpr std::size_t maxKeptPatternFormats = 64;

icu::Locale icuLocaleOf(std::string_view locale)
{
    return locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
}

// A date style of none gives the time alone, a time style of none the date alone.
std::unique_ptr<icu::DateFormat> makeStyleFormat(
    std::string_view locale, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle)
{
    const icu::Locale icuLocale = icuLocaleOf(locale);
    return std::unique_ptr<icu::DateFormat>(dateStyle == icu::DateFormat::kNone
            ? icu::DateFormat::createTimeInstance(timeStyle, icuLocale)
            : timeStyle == icu::DateFormat::kNone
            ? icu::DateFormat::createDateInstance(dateStyle, icuLocale)
            : icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icuLocale));
}

std::string formatWith(icu::DateFormat& format, TimePoint time)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString formatted;
    format.format(static_cast<UDate>(millis), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

std::string formatWithStyles(TimePoint time, std::string_view locale, std::string_view timeZone,
    icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle = icu::DateFormat::kShort)
{
    const auto format = makeStyleFormat(locale, dateStyle, timeStyle);
    if (!format)
        return reruvaz::formatIso8601(time);
    if (!timeZone.empty())
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    return formatWith(*format, time);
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

std::string formatLocalPattern(
    TimePoint time, std::string_view pattern, std::string_view locale, std::string_view timeZone)
{
    thread_local std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> kept;
    std::string key;
    key.reserve(pattern.size() + locale.size() + timeZone.size() + 2);
    key.append(pattern).append(1, '\0').append(locale).append(1, '\0').append(timeZone);
    auto found = kept.find(key);
    if (found == kept.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(pattern), icuLocaleOf(locale), status);
        if (U_FAILURE(status))
            return reruvaz::formatIso8601(time);
        if (!timeZone.empty())
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
        if (kept.size() >= maxKeptPatternFormats)
            kept.clear();
        found = kept.emplace(std::move(key), std::move(format)).first;
    }
    return formatWith(*found->second, time);
}

std::string localDateTimePattern(std::string_view locale)
{
    const auto format = makeStyleFormat(locale, icu::DateFormat::kMedium, icu::DateFormat::kShort);
    // ICU makes every style formatter a SimpleDateFormat.
    const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get());
    if (!simple)
        return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    std::string out;
    pattern.toUTF8String(out);
    return out;
}

} // namespace reruvaz::text
