#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "ReruVaz/Text/LocalDateFormat.h"

namespace reruvaz::text {
namespace {

// 2026-12-15 09:05:00 UTC.
const TimePoint kMoment = TimePoint(std::chrono::seconds(1797325500));

// One thread asks for the same pattern in several languages and zones, in turn: each answer is
// its own, not the one kept from the question before.
TEST(LocalDateFormat, APatternIsWrittenInTheLanguageAndZoneAsked)
{
    const struct {
        const char* name;
        std::string_view pattern;
        std::string_view locale;
        std::string_view timeZone;
        std::string_view written;
    } rows[] = {
        { "day-and-month-english", "d MMM", "en", "UTC", "15 Dec" },
        { "day-and-month-turkish", "d MMM", "tr", "UTC", "15 Ara" },
        { "day-and-month-german", "d MMM", "de", "UTC", "15 Dez." },
        { "clock", "HH:mm", "tr", "UTC", "09:05" },
        { "clock-in-istanbul", "HH:mm", "tr", "Europe/Istanbul", "12:05" },
        { "day-and-month-english-again", "d MMM", "en", "UTC", "15 Dec" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formatLocalPattern(kMoment, row.pattern, row.locale, row.timeZone), row.written);
    }
}

// A field shown with the pattern of a language's dates writes what the program's other dates
// write in it.
TEST(LocalDateFormat, TheDateAndTimePatternWritesAsTheDatesDo)
{
    for (const std::string_view locale : { "en", "tr", "ko", "ar", "pt-BR" }) {
        SCOPED_TRACE(std::string(locale));
        const std::string pattern = localDateTimePattern(locale);
        ASSERT_FALSE(pattern.empty());
        EXPECT_EQ(
            formatLocalPattern(kMoment, pattern, locale, "UTC"), formatLocalDateTime(kMoment, locale, "UTC", true));
    }
    EXPECT_EQ(localDateTimePattern("tr"), "d MMM y HH:mm");
}

} // namespace
} // namespace reruvaz::text
