#include "ReruVaz/Text/Iso8601.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <ratio>
#include <type_traits>

namespace reruvaz {

namespace {

using namespace std::chrono;

static_assert(std::is_same_v<TimePoint::period, std::nano>, "conversions below assume nanosecond time points");

void appendPadded(std::string& out, long long value, int width)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<int>(result.ptr - digits);
    out.append(static_cast<std::size_t>(width > length ? width - length : 0), '0');
    out.append(digits, result.ptr);
}

struct Civil {
    year_month_day date;
    long long hour = 0;
    long long minute = 0;
    long long second = 0;
};

// Calendar arithmetic through std::chrono rather than gmtime: no locale, no time zone
// database, and time points before 1970 need no special case.
Civil civilFrom(sys_seconds seconds)
{
    const auto day = floor<days>(seconds);
    const hh_mm_ss clock { seconds - day };
    return { year_month_day { day }, clock.hours().count(), clock.minutes().count(), clock.seconds().count() };
}

void appendDate(std::string& out, const year_month_day& date, bool separated)
{
    appendPadded(out, static_cast<int>(date.year()), 4);
    if (separated)
        out.push_back('-');
    appendPadded(out, static_cast<unsigned>(date.month()), 2);
    if (separated)
        out.push_back('-');
    appendPadded(out, static_cast<unsigned>(date.day()), 2);
}

void appendTime(std::string& out, const Civil& civil, bool separated)
{
    appendPadded(out, civil.hour, 2);
    if (separated)
        out.push_back(':');
    appendPadded(out, civil.minute, 2);
    if (separated)
        out.push_back(':');
    appendPadded(out, civil.second, 2);
}

bool readDigits(std::string_view text, std::size_t position, std::size_t count, long long& value)
{
    if (position + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool expect(std::string_view text, std::size_t position, char c)
{
    return position < text.size() && text[position] == c;
}

constexpr long long nanosPerSecond = 1'000'000'000;

std::optional<TimePoint> parse(std::string_view text, bool fractional)
{
    long long yearValue = 0, monthValue = 0, dayValue = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, 0, 4, yearValue) || !expect(text, 4, '-') || !readDigits(text, 5, 2, monthValue)
        || !expect(text, 7, '-') || !readDigits(text, 8, 2, dayValue) || !expect(text, 10, 'T')
        || !readDigits(text, 11, 2, hour) || !expect(text, 13, ':') || !readDigits(text, 14, 2, minute)
        || !expect(text, 16, ':') || !readDigits(text, 17, 2, second))
        return std::nullopt;
    std::size_t position = 19;

    long long fraction = 0;
    if (fractional) {
        if (!expect(text, position, '.'))
            return std::nullopt;
        ++position;
        std::size_t count = 0;
        while (position + count < text.size() && text[position + count] >= '0' && text[position + count] <= '9')
            ++count;
        if (count < 1 || count > 9 || !readDigits(text, position, count, fraction))
            return std::nullopt;
        for (std::size_t i = count; i < 9; ++i)
            fraction *= 10;
        position += count;
    }

    long long offsetSeconds = 0;
    if (expect(text, position, 'Z')) {
        ++position;
    } else if (expect(text, position, '+') || expect(text, position, '-')) {
        const bool east = text[position] == '+';
        long long offsetHour = 0, offsetMinute = 0;
        if (!readDigits(text, position + 1, 2, offsetHour) || !expect(text, position + 3, ':')
            || !readDigits(text, position + 4, 2, offsetMinute) || offsetHour > 23 || offsetMinute > 59)
            return std::nullopt;
        offsetSeconds = (offsetHour * 3600 + offsetMinute * 60) * (east ? 1 : -1);
        position += 6;
    } else {
        return std::nullopt;
    }
    if (position != text.size())
        return std::nullopt;

    const year_month_day date { year { static_cast<int>(yearValue) }, month { static_cast<unsigned>(monthValue) },
        day { static_cast<unsigned>(dayValue) } };
    if (yearValue < 1 || !date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    const long long wholeSeconds
        = sys_days(date).time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 + second - offsetSeconds;
    const long long minSeconds = floor<seconds>(TimePoint::min()).time_since_epoch().count();
    const long long maxSeconds = floor<seconds>(TimePoint::max()).time_since_epoch().count();
    if (wholeSeconds < minSeconds || wholeSeconds > maxSeconds)
        return std::nullopt;
    // The second holding TimePoint::min() starts before it; 128 bits keep that one step exact
    // before it is pinned to the end of the range.
    const __int128 nanos = static_cast<__int128>(wholeSeconds) * nanosPerSecond + fraction;
    const auto lowest = TimePoint::min().time_since_epoch().count();
    const auto highest = TimePoint::max().time_since_epoch().count();
    if (nanos < lowest)
        return TimePoint::min();
    if (nanos > highest)
        return TimePoint::max();
    return TimePoint(TimePoint::duration(static_cast<TimePoint::rep>(nanos)));
}

} // namespace

std::string formatIso8601(TimePoint time)
{
    const auto civil = civilFrom(floor<seconds>(time));
    std::string out;
    out.reserve(20);
    appendDate(out, civil.date, true);
    out.push_back('T');
    appendTime(out, civil, true);
    out.push_back('Z');
    return out;
}

std::string formatIso8601Fractional(TimePoint time)
{
    const auto millis = floor<milliseconds>(time);
    const auto wholeSeconds = floor<seconds>(millis);
    const auto civil = civilFrom(wholeSeconds);
    std::string out;
    out.reserve(24);
    appendDate(out, civil.date, true);
    out.push_back('T');
    appendTime(out, civil, true);
    out.push_back('.');
    appendPadded(out, (millis - wholeSeconds).count(), 3);
    out.push_back('Z');
    return out;
}

std::string formatIso8601Basic(TimePoint time)
{
    const auto civil = civilFrom(floor<seconds>(time));
    std::string out;
    out.reserve(16);
    appendDate(out, civil.date, false);
    out.push_back('T');
    appendTime(out, civil, false);
    out.push_back('Z');
    return out;
}

std::optional<TimePoint> parseIso8601(std::string_view text) { return parse(text, false); }

std::optional<TimePoint> parseIso8601Fractional(std::string_view text) { return parse(text, true); }

} // namespace reruvaz
