#include "ZeveZaziCore/Triage/TriageCalendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zevezazi {

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// Whole milliseconds toward the past: ICU works in milliseconds and a date 0.5 ms before
// midnight belongs to the day before.
UDate toUDate(reruvaz::TimePoint date)
{
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch());
    return static_cast<UDate>(ms.count());
}

std::optional<reruvaz::TimePoint> fromUDate(UDate ms)
{
    // TimePoint counts nanoseconds in 64 bits (about ±292 years around 1970).
    constexpr double limit = 9.2e12;
    if (!std::isfinite(ms) || std::fabs(ms) > limit)
        return std::nullopt;
    return reruvaz::TimePoint(std::chrono::duration_cast<reruvaz::TimePoint::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(ms)))));
}

} // namespace

struct TriageCalendar::Impl {
    std::unique_ptr<icu::Calendar> calendar;

    bool set(reruvaz::TimePoint date)
    {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        return U_SUCCESS(status);
    }

    std::optional<std::int32_t> field(UCalendarDateFields which)
    {
        UErrorCode status = U_ZERO_ERROR;
        const std::int32_t value = calendar->get(which, status);
        if (U_FAILURE(status))
            return std::nullopt;
        return value;
    }

    std::optional<reruvaz::TimePoint> time()
    {
        UErrorCode status = U_ZERO_ERROR;
        const UDate ms = calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return fromUDate(ms);
    }

    // Moves the calendar to the start of its current day.
    void clearTimeOfDay()
    {
        calendar->set(UCAL_HOUR_OF_DAY, 0);
        calendar->set(UCAL_MINUTE, 0);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
    }
};

TriageCalendar::TriageCalendar(std::string_view timeZoneID)
    : m_impl(std::make_unique<Impl>())
{
    // Zone ids are short ("America/Argentina/ComodRivadavia" is among the longest); a longer
    // text is no zone and must not reach ICU's 32-bit lengths.
    constexpr std::size_t maxZoneIDBytes = 256;
    if (timeZoneID.size() > maxZoneIDBytes)
        timeZoneID = {};
    const auto id = icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZoneID.data(), static_cast<std::int32_t>(timeZoneID.size())));
    UErrorCode status = U_ZERO_ERROR;
    // Gregorian with the POSIX locale: headings and "yyyy-MM-dd" days must not follow the
    // process's locale (a Thai or Japanese locale would pick another calendar).
    m_impl->calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(id), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("calendar: ") + u_errorName(status));
    m_impl->calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
}

TriageCalendar::TriageCalendar(TriageCalendar&&) noexcept = default;
TriageCalendar& TriageCalendar::operator=(TriageCalendar&&) noexcept = default;
TriageCalendar::~TriageCalendar() = default;

std::optional<std::int32_t> TriageCalendar::dayNumber(reruvaz::TimePoint date)
{
    if (!m_impl->set(date))
        return std::nullopt;
    return m_impl->field(UCAL_JULIAN_DAY);
}

std::optional<std::int32_t> TriageCalendar::monthNumber(reruvaz::TimePoint date)
{
    if (!m_impl->set(date))
        return std::nullopt;
    const auto year = m_impl->field(UCAL_EXTENDED_YEAR);
    const auto month = m_impl->field(UCAL_MONTH);
    if (!year || !month)
        return std::nullopt;
    return *year * 12 + *month;
}

std::optional<reruvaz::TimePoint> TriageCalendar::startOfDay(reruvaz::TimePoint date)
{
    if (!m_impl->set(date))
        return std::nullopt;
    m_impl->clearTimeOfDay();
    return m_impl->time();
}

std::optional<reruvaz::TimePoint> TriageCalendar::atTimeOfDay(
    reruvaz::TimePoint date, std::int32_t hour, std::int32_t minute)
{
    if (!m_impl->set(date))
        return std::nullopt;
    icu::Calendar& calendar = *m_impl->calendar;
    // ICU resolves the fields when the time is read, so the option must hold until then.
    const auto repeated = calendar.getRepeatedWallTimeOption();
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.set(UCAL_HOUR_OF_DAY, hour);
    calendar.set(UCAL_MINUTE, minute);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const auto result = m_impl->time();
    calendar.setRepeatedWallTimeOption(repeated);
    return result;
}

std::optional<reruvaz::TimePoint> TriageCalendar::addingDays(reruvaz::TimePoint date, std::int32_t days)
{
    if (!m_impl->set(date))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_impl->calendar->add(UCAL_DATE, days, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return m_impl->time();
}

std::optional<reruvaz::TimePoint> TriageCalendar::parseDay(std::string_view text)
{
    constexpr std::size_t maxDayBytes = 64;
    if (text.size() > maxDayBytes)
        return std::nullopt;
    const auto input
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status))
        return std::nullopt;
    format.setCalendar(*m_impl->calendar);
    format.setLenient(false);
    icu::ParsePosition position(0);
    const UDate parsed = format.parse(input, position);
    // The whole text must be the date: "2026-01-05x" is not a day.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    const auto date = fromUDate(parsed);
    if (!date)
        return std::nullopt;
    return startOfDay(*date);
}

} // namespace zevezazi
