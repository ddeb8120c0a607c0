#include <gtest/gtest.h>

#include <chrono>

#include "ZeveZaziCore/Engine/TriageCalendar.h"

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

} // namespace
} // namespace zevezazi
