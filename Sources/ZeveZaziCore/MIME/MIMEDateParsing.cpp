#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi::MIMEParserEngine {

namespace {

struct ZoneName {
    std::string_view name; // lower-case
    int minutes;
};

constexpr std::array<ZoneName, 16> zoneNames = { {
    { "gmt", 0 },
    { "utc", 0 },
    { "ut", 0 },
    { "z", 0 },
    { "est", -300 },
    { "edt", -240 },
    { "cst", -360 },
    { "cdt", -300 },
    { "mst", -420 },
    { "mdt", -360 },
    { "pst", -480 },
    { "pdt", -420 },
    { "cet", 60 },
    { "cest", 120 },
    { "eet", 120 },
    { "eest", 180 },
} };

constexpr std::array<std::string_view, 12> monthNames = { "january", "february", "march", "april", "may", "june",
    "july", "august", "september", "october", "november", "december" };
constexpr std::array<std::string_view, 7> dayNames = { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };
constexpr std::array<std::string_view, 7> fullDayNames
    = { "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday" };

// Dates that a 64-bit count of nanoseconds holds (years 1678 to 2261), with room for the offset.
constexpr std::int64_t secondsLimit = 9'200'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A run of 1 to `maxDigits` digits making up the whole token.
std::optional<int> number(std::string_view token, std::size_t minDigits, std::size_t maxDigits)
{
    if (token.size() < minDigits || token.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const char c : token) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The value with its comments removed (they nest, and a backslash quotes the next character)
// and cut into words at blanks and commas: one pass, whatever the input.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::string word;
    int depth = 0;
    const auto close = [&] {
        if (!word.empty())
            out.push_back(std::move(word));
        word.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (depth > 0) {
            if (c == '\\')
                ++i;
            else if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            continue;
        }
        if (c == '(') {
            close();
            depth = 1;
        } else if (detail::isBlank(c) || c == ',') {
            close();
        } else {
            word.push_back(c);
        }
    }
    close();
    return out;
}

struct Clock {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// HH:MM or HH:MM:SS (RFC 5322 section 3.3); a leap second reads as the second before it, so the
// message stays on its day. `rest` receives what follows the time in the same word.
std::optional<Clock> timeOfDay(std::string_view word, std::string_view& rest)
{
    const std::size_t colon = word.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto hour = number(word.substr(0, colon), 1, 2);
    const auto minute = number(word.substr(colon + 1, 2), 2, 2);
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return std::nullopt;
    Clock clock { *hour, *minute, 0 };
    rest = word.substr(std::min(word.size(), colon + 3));
    if (rest.starts_with(':')) {
        const auto second = number(rest.substr(1, 2), 2, 2);
        if (!second || *second > 60)
            return std::nullopt;
        clock.second = std::min(*second, 59);
        rest.remove_prefix(std::min(rest.size(), std::size_t { 3 }));
    }
    return clock;
}

bool isAlphabetic(std::string_view word) { return !word.empty() && std::all_of(word.begin(), word.end(), isLetter); }

// A zone's abbreviation as mailers write it after the number: two to five capital letters
// ("BST", "CEST"); "+0300 extra" is no date.
bool isZoneAbbreviation(std::string_view word)
{
    return word.size() >= 2 && word.size() <= 5
        && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// "+hhmm", "-hhmm", "+hh:mm", "-hmm" (some senders drop the leading zero) or a zone name.
// Military letters other than "Z" and names not known here ("MEZ", "IST") carry no reliable
// offset and read as -0000 (RFC 5322 section 4.3).
std::optional<int> zoneMinutes(std::string_view word)
{
    if (word.starts_with('+') || word.starts_with('-')) {
        const int sign = word.front() == '-' ? -1 : 1;
        std::string digits;
        for (const char c : word.substr(1))
            if (c != ':')
                digits.push_back(c);
        const auto value = number(digits, 3, 4);
        if (!value || *value % 100 > 59)
            return std::nullopt;
        return sign * (*value / 100 * 60 + *value % 100);
    }
    const std::string lower = detail::asciiLowercased(word);
    for (const ZoneName& zone : zoneNames)
        if (zone.name == lower)
            return zone.minutes;
    if (lower == "trt")
        return 180;
    if (lower.size() == 1 && lower != "j")
        return isLetter(lower.front()) ? std::optional<int>(0) : std::nullopt;
    if (isAlphabetic(lower))
        return 0;
    return std::nullopt;
}

std::optional<int> monthNumber(std::string_view word)
{
    const std::string lower = detail::asciiLowercased(word);
    // "Dec", "December" and the "Sept" some senders write.
    for (std::size_t i = 0; i < monthNames.size(); ++i)
        if (lower.size() >= 3 && monthNames[i].starts_with(lower))
            return static_cast<int>(i) + 1;
    return std::nullopt;
}

bool isDayName(std::string_view word)
{
    const std::string lower = detail::asciiLowercased(word);
    for (std::size_t i = 0; i < dayNames.size(); ++i)
        if (lower == dayNames[i] || lower == fullDayNames[i])
            return true;
    return false;
}

std::optional<reruvaz::TimePoint> timePoint(int year, int month, int day, Clock clock, int offsetMinutes)
{
    const std::chrono::year_month_day date { std::chrono::year { year },
        std::chrono::month { static_cast<unsigned>(month) }, std::chrono::day { static_cast<unsigned>(day) } };
    if (!date.ok())
        return std::nullopt;
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    const std::int64_t seconds = days * 86'400 + clock.hour * 3'600 + clock.minute * 60 + clock.second
        - static_cast<std::int64_t>(offsetMinutes) * 60;
    if (seconds > secondsLimit || seconds < -secondsLimit)
        return std::nullopt;
    return reruvaz::TimePoint(std::chrono::seconds(seconds));
}

// "2024-12-10T14:30:00+0300", "2024-12-10 14:30:00 +0100".
std::optional<reruvaz::TimePoint> isoDate(const std::vector<std::string>& parts)
{
    const std::string_view first = parts.front();
    if (first.size() < 10 || first[4] != '-' || first[7] != '-')
        return std::nullopt;
    const auto year = number(first.substr(0, 4), 4, 4);
    const auto month = number(first.substr(5, 2), 2, 2);
    const auto day = number(first.substr(8, 2), 2, 2);
    if (!year || !month || !day || *year < 1000)
        return std::nullopt;
    std::size_t next = 1;
    std::string_view timeWord;
    if (first.size() > 10) {
        if (first[10] != 'T' && first[10] != 't')
            return std::nullopt;
        timeWord = first.substr(11);
    } else if (next < parts.size()) {
        timeWord = parts[next++];
    } else {
        return std::nullopt;
    }
    std::string_view rest;
    const auto clock = timeOfDay(timeWord, rest);
    if (!clock)
        return std::nullopt;
    std::optional<int> zone;
    if (!rest.empty())
        zone = zoneMinutes(rest);
    else if (next < parts.size())
        zone = zoneMinutes(parts[next++]);
    if (!zone || next != parts.size())
        return std::nullopt;
    return timePoint(*year, *month, *day, *clock, *zone);
}

} // namespace

// date-time = [ day-of-week "," ] date time [CFWS] (RFC 5322 section 3.3), with the obsolete
// forms of section 4.3: comments and folding anywhere, two- and three-digit years, zone names.
// Hand-written rather than a pattern so that it reads any value in one pass.
std::optional<reruvaz::TimePoint> parseRFC5322Date(std::string_view text)
{
    std::vector<std::string> parts = words(text);
    if (parts.empty())
        return std::nullopt;
    if (isDigit(parts.front().front()) && parts.front().find('-') != std::string::npos)
        return isoDate(parts);
    std::size_t at = 0;
    if (isDayName(parts[at]))
        ++at;
    // A zone name may take more than one word ("MET DST"); the words after the first say nothing
    // a reader could rely on. A numeric zone may be followed by its name without the parentheses
    // of a comment ("+0100 BST"); the number holds.
    if (parts.size() - at < 5)
        return std::nullopt;
    const bool numericZone = parts[at + 4].starts_with('+') || parts[at + 4].starts_with('-');
    for (std::size_t extra = at + 5; extra < parts.size(); ++extra) {
        const bool nameAfterName = isAlphabetic(parts[at + 4]) && isAlphabetic(parts[extra]);
        if (!nameAfterName && !(numericZone && isZoneAbbreviation(parts[extra])))
            return std::nullopt;
    }
    const auto day = number(parts[at], 1, 2);
    const auto month = monthNumber(parts[at + 1]);
    const std::string& yearWord = parts[at + 2];
    auto year = number(yearWord, 2, 4);
    if (!day || !month || !year)
        return std::nullopt;
    if (yearWord.size() == 2)
        *year += *year < 50 ? 2000 : 1900;
    else if (yearWord.size() == 3)
        *year += 1900;
    else if (*year < 1000)
        return std::nullopt;
    std::string_view rest;
    const auto clock = timeOfDay(parts[at + 3], rest);
    if (!clock || !rest.empty())
        return std::nullopt;
    const auto zone = zoneMinutes(parts[at + 4]);
    if (!zone)
        return std::nullopt;
    return timePoint(*year, *month, *day, *clock, *zone);
}

} // namespace zevezazi::MIMEParserEngine
