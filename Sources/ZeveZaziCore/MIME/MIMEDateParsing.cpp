#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/MIME/MIMEDecodingSupport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi::MIMEParserEngine {

namespace {

constexpr std::array<const char16_t*, 9> datePatterns = {
    u"EEE, d MMM yyyy HH:mm:ss Z",
    u"EEE, dd MMM yyyy HH:mm:ss Z",
    u"d MMM yyyy HH:mm:ss Z",
    u"dd MMM yyyy HH:mm:ss Z",
    u"EEE, d MMM yyyy HH:mm Z",
    u"d MMM yyyy HH:mm Z",
    u"EEE, d MMM yy HH:mm:ss Z",
    u"yyyy-MM-dd'T'HH:mm:ssZ",
    u"yyyy-MM-dd HH:mm:ss Z",
};

struct ZoneName {
    std::string_view suffix;
    std::string_view offset;
};

// Longer names come before their prefixes (" UTC" before " UT").
constexpr std::array<ZoneName, 16> zoneNames = { {
    { " GMT", " +0000" },
    { " UTC", " +0000" },
    { " UT", " +0000" },
    { " EST", " -0500" },
    { " EDT", " -0400" },
    { " CST", " -0600" },
    { " CDT", " -0500" },
    { " MST", " -0700" },
    { " MDT", " -0600" },
    { " PST", " -0800" },
    { " PDT", " -0700" },
    { " CET", " +0100" },
    { " CEST", " +0200" },
    { " EET", " +0200" },
    { " EEST", " +0300" },
    { " TRT", " +0300" },
} };

struct Formatters {
    std::array<std::unique_ptr<icu::SimpleDateFormat>, datePatterns.size()> patterns;
    // Years written with three or more pattern letters are read literally, so a two-digit year
    // must not pass through them as the year 24 AD: the two-digit pattern exists for it.
    std::array<bool, datePatterns.size()> fourDigitYear {};
};

// Building nine formatters costs far more than parsing one date, so each thread keeps its own
// set (ICU formatters keep a mutable calendar and may not be shared between threads).
Formatters& formatters()
{
    thread_local Formatters cache = [] {
        Formatters built;
        const icu::Locale posix("en_US_POSIX");
        // RFC 5322 section 4.3: two-digit years 00-49 are 2000-2049 and 50-99 are 1950-1999; this
        // also keeps the result from depending on today's date.
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> pivot(
            icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), posix, status));
        if (U_SUCCESS(status)) {
            pivot->clear();
            pivot->set(1950, 0, 1);
        }
        const UDate centuryStart = U_SUCCESS(status) ? pivot->getTime(status) : 0.0;
        for (std::size_t i = 0; i < datePatterns.size(); ++i) {
            status = U_ZERO_ERROR;
            auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(datePatterns[i]), posix, status);
            if (U_FAILURE(status))
                continue;
            format->setLenient(false);
            format->setTimeZone(*icu::TimeZone::getGMT());
            format->set2DigitYearStart(centuryStart, status);
            built.patterns[i] = std::move(format);
            built.fourDigitYear[i] = icu::UnicodeString(datePatterns[i]).indexOf(u"yyyy") >= 0;
        }
        return built;
    }();
    return cache;
}

std::optional<reruvaz::TimePoint> toTimePoint(UDate ms)
{
    // TimePoint counts nanoseconds in 64 bits: about ±9.2e12 ms (years 1677 to 2262) around 1970.
    constexpr double limit = 9.2e12;
    if (!std::isfinite(ms) || std::fabs(ms) > limit)
        return std::nullopt;
    return reruvaz::TimePoint(
        std::chrono::duration_cast<reruvaz::TimePoint::duration>(std::chrono::milliseconds(std::llround(ms))));
}

} // namespace

std::optional<reruvaz::TimePoint> parseRFC5322Date(std::string_view text)
{
    std::string value = reruvaz::text::trimWhitespaceAndNewlines(text);
    if (value.empty())
        return std::nullopt;
    static const reruvaz::RegularExpression comment = detail::compiledPattern(R"(\s*\([^)]*\)\s*$)");
    static const reruvaz::RegularExpression spaces = detail::compiledPattern(R"(\s+)");
    value = comment.replaceAll(value, "");
    for (const ZoneName& zone : zoneNames) {
        if (value.ends_with(zone.suffix)) {
            value.replace(value.size() - zone.suffix.size(), zone.suffix.size(), zone.offset);
            break;
        }
    }
    value = spaces.replaceAll(value, " ");

    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(value);
    Formatters& cache = formatters();
    for (std::size_t i = 0; i < cache.patterns.size(); ++i) {
        icu::SimpleDateFormat* format = cache.patterns[i].get();
        if (format == nullptr)
            continue;
        icu::ParsePosition position(0);
        const UDate ms = format->parse(unicode, position);
        if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length())
            continue;
        if (cache.fourDigitYear[i]) {
            UErrorCode status = U_ZERO_ERROR;
            const std::unique_ptr<icu::Calendar> calendar(format->getCalendar()->clone());
            calendar->setTime(ms, status);
            const int32_t year = calendar->get(UCAL_EXTENDED_YEAR, status);
            if (U_FAILURE(status) || year < 100)
                continue;
        }
        return toTimePoint(ms);
    }
    return std::nullopt;
}

} // namespace zevezazi::MIMEParserEngine
