#include <gtest/gtest.h>

#include <chrono>

#include "ReruVaz/Text/Iso8601.h"
#include "ZeveZaziCore/Triage/TriageCalendar.h"

namespace zevezazi {
namespace {

using namespace std::chrono_literals;

TEST(TriageCalendar, DatesBeyondWhatATimePointHoldsGiveNone)
{
    TriageCalendar calendar("Europe/Istanbul");
    // A time point counts nanoseconds in 64 bits, up to the year 2262; a day past that must not
    // wrap around to a date in 1677.
    const auto nearEnd = reruvaz::TimePoint::max() - 24h;
    EXPECT_EQ(calendar.addingDays(nearEnd, 3), std::nullopt);
    EXPECT_EQ(calendar.parseDay("9999-01-01"), std::nullopt);

    const auto day = calendar.parseDay("2026-03-29");
    ASSERT_TRUE(day.has_value());
    const auto next = calendar.addingDays(*day, 1);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next - *day, 24h);
}

TEST(TriageCalendar, AtTimeOfDayKeepsTheLocalDayAndSettlesGapsAndRepeats)
{
    const auto at = [](const char* iso) { return reruvaz::parseIso8601(iso).value(); };
    struct Row {
        const char* name;
        const char* date;
        int hour;
        int minute;
        const char* expected;
    };
    const Row rows[] = {
        { "same-day", "2026-11-16T23:30:00-05:00", 9, 0, "2026-11-16T09:00:00-05:00" },
        // 03:30 UTC is still the 15th in New York.
        { "local-day-not-utc-day", "2026-11-16T03:30:00Z", 9, 15, "2026-11-15T09:15:00-05:00" },
        // 02:30 does not exist on the night of the spring change: the first moment after the gap.
        { "spring-gap", "2026-03-08T12:00:00-04:00", 2, 30, "2026-03-08T03:00:00-04:00" },
        // 01:30 comes twice on the night of the autumn change: the first, still on summer time.
        { "autumn-repeat", "2026-11-01T12:00:00-05:00", 1, 30, "2026-11-01T01:30:00-04:00" },
    };
    TriageCalendar calendar("America/New_York");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(calendar.atTimeOfDay(at(row.date), row.hour, row.minute), at(row.expected));
    }
}

} // namespace
} // namespace zevezazi
