#include "ZeveZaziCore/Triage/SmartTriageDateSections.h"

#include <gtest/gtest.h>

#include "TriageTestMessages.h"

using namespace zevezazi;
using namespace zevezazi::SmartTriageEngine;
using triagetest::at;

namespace {

struct SectionCase {
    const char* name;
    std::string_view zone;
    std::string_view reference;
    std::string_view date;
    MailDateSection expected;
};

// Istanbul keeps UTC+3 all year; New York changes on 2026-03-08 and 2026-11-01. The rows that
// cross midnight or a change would land in another section if days were counted in UTC or as
// fixed 24-hour steps.
constexpr SectionCase kSectionCases[] = {
    { "same-local-day-other-utc-day", "Europe/Istanbul", "2026-06-15T00:05:00+03:00", "2026-06-15T00:00:00+03:00",
        MailDateSection::today },
    { "before-local-midnight-is-yesterday", "Europe/Istanbul", "2026-06-15T00:05:00+03:00", "2026-06-14T23:55:00+03:00",
        MailDateSection::yesterday },
    { "two-days-back", "Europe/Istanbul", "2026-06-15T00:05:00+03:00", "2026-06-13T23:55:00+03:00",
        MailDateSection::thisWeek },
    { "tomorrow-is-this-week", "Europe/Istanbul", "2026-06-15T10:00:00+03:00", "2026-06-16T09:00:00+03:00",
        MailDateSection::thisWeek },
    { "far-future-is-this-week", "Europe/Istanbul", "2026-06-15T10:00:00+03:00", "2027-01-01T09:00:00+03:00",
        MailDateSection::thisWeek },
    { "week-starts-at-midnight-seven-days-back", "Europe/Istanbul", "2026-06-20T12:00:00+03:00",
        "2026-06-13T00:00:00+03:00", MailDateSection::thisWeek },
    { "just-before-the-week", "Europe/Istanbul", "2026-06-20T12:00:00+03:00", "2026-06-12T23:59:59+03:00",
        MailDateSection::thisMonth },
    { "eight-days-back-same-month", "Europe/Istanbul", "2026-06-20T12:00:00+03:00", "2026-06-12T09:00:00+03:00",
        MailDateSection::thisMonth },
    { "three-days-back-previous-month", "Europe/Istanbul", "2026-06-02T12:00:00+03:00", "2026-05-30T12:00:00+03:00",
        MailDateSection::thisWeek },
    { "previous-month", "Europe/Istanbul", "2026-06-20T12:00:00+03:00", "2026-05-20T12:00:00+03:00",
        MailDateSection::older },
    { "same-month-last-year", "Europe/Istanbul", "2026-06-20T12:00:00+03:00", "2025-06-20T12:00:00+03:00",
        MailDateSection::older },
    { "month-starts-at-local-midnight", "Europe/Istanbul", "2026-06-30T12:00:00+03:00", "2026-06-01T00:30:00+03:00",
        MailDateSection::thisMonth },
    { "week-start-after-spring-forward", "America/New_York", "2026-03-10T10:00:00-04:00", "2026-03-03T00:30:00-05:00",
        MailDateSection::thisWeek },
    { "hour-before-week-start-after-spring-forward", "America/New_York", "2026-03-10T10:00:00-04:00",
        "2026-03-02T23:30:00-05:00", MailDateSection::thisMonth },
    { "yesterday-across-spring-forward", "America/New_York", "2026-03-09T00:30:00-04:00", "2026-03-08T00:10:00-05:00",
        MailDateSection::yesterday },
    { "day-before-yesterday-across-spring-forward", "America/New_York", "2026-03-09T00:30:00-04:00",
        "2026-03-07T23:50:00-05:00", MailDateSection::thisWeek },
    { "twenty-five-hour-day-is-one-day", "America/New_York", "2026-11-01T23:30:00-05:00", "2026-11-01T00:30:00-04:00",
        MailDateSection::today },
    { "unknown-zone-counts-as-utc", "Not/AZone", "2026-06-15T00:05:00Z", "2026-06-14T23:55:00Z",
        MailDateSection::yesterday },
};

} // namespace

TEST(SmartTriageDateSections, PlacesDatesInLocalCalendarDays)
{
    for (const auto& c : kSectionCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dateSection(at(c.date), at(c.reference), c.zone), c.expected);
    }
}

TEST(SmartTriageDateSections, GroupsInTheGivenOrderWithoutSorting)
{
    EXPECT_TRUE(groupByDateSection({}, at("2026-06-20T12:00:00Z"), "Europe/Istanbul").empty());

    const auto thread = [](std::string id, std::string_view date) {
        MailThread t;
        t.id = std::move(id);
        t.latestDate = at(date);
        return t;
    };
    // Oldest first, as the oldest-first sort leaves the list.
    const std::vector<MailThread> threads {
        thread("old-1", "2026-04-01T10:00:00+03:00"),
        thread("old-2", "2026-05-01T10:00:00+03:00"),
        thread("month", "2026-06-02T10:00:00+03:00"),
        thread("today-1", "2026-06-20T08:00:00+03:00"),
        thread("today-2", "2026-06-20T09:00:00+03:00"),
    };
    const auto sections = groupByDateSection(threads, at("2026-06-20T12:00:00+03:00"), "Europe/Istanbul");
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].section, MailDateSection::older);
    EXPECT_EQ(sections[1].section, MailDateSection::thisMonth);
    EXPECT_EQ(sections[2].section, MailDateSection::today);
    ASSERT_EQ(sections[0].threads.size(), 2u);
    EXPECT_EQ(sections[0].threads[0].id, "old-1");
    EXPECT_EQ(sections[0].threads[1].id, "old-2");
    ASSERT_EQ(sections[2].threads.size(), 2u);
    EXPECT_EQ(sections[2].threads[0].id, "today-1");

    // A section seen again later collects there; it is not listed twice.
    const std::vector<MailThread> interleaved { threads[3], threads[0], threads[4] };
    const auto again = groupByDateSection(interleaved, at("2026-06-20T12:00:00+03:00"), "Europe/Istanbul");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].section, MailDateSection::today);
    EXPECT_EQ(again[0].threads.size(), 2u);
    EXPECT_EQ(again[1].section, MailDateSection::older);
}

TEST(SmartTriageDateSections, AKeptDayPlacesDatesAsAFreshCalendarWhileNowStaysInIt)
{
    struct KeptCase {
        const char* name;
        std::string_view zone;
        std::string_view made;
        std::string_view now;
        bool holds;
    };
    // New York's 2026-03-08 has 23 hours and 2026-11-01 25: a day kept as 24 hours from its
    // start would hold past its end or end before it.
    constexpr KeptCase cases[] = {
        { "later-same-day", "Europe/Istanbul", "2026-06-15T00:05:00+03:00", "2026-06-15T23:59:59+03:00", true },
        { "at-its-start", "Europe/Istanbul", "2026-06-15T12:00:00+03:00", "2026-06-15T00:00:00+03:00", true },
        { "next-midnight", "Europe/Istanbul", "2026-06-15T12:00:00+03:00", "2026-06-16T00:00:00+03:00", false },
        { "clock-set-back", "Europe/Istanbul", "2026-06-15T12:00:00+03:00", "2026-06-14T23:59:00+03:00", false },
        { "short-day-ends-at-its-midnight", "America/New_York", "2026-03-08T12:00:00-04:00",
            "2026-03-09T00:00:00-04:00", false },
        { "long-day-holds-its-last-hour", "America/New_York", "2026-11-01T00:30:00-04:00", "2026-11-01T23:30:00-05:00",
            true },
        { "unknown-zone-counts-as-utc", "Not/AZone", "2026-06-15T00:05:00Z", "2026-06-15T23:00:00Z", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmartTriageEngine::DateSectionDay day(at(c.made), c.zone);
        EXPECT_EQ(day.holds(at(c.now)), c.holds);
        if (!c.holds)
            continue;
        // Every heading's edge seen from the kept day and from a calendar made at "now".
        std::vector<reruvaz::TimePoint> dates;
        for (const auto& sectionCase : kSectionCases) {
            if (sectionCase.zone == c.zone)
                dates.push_back(at(sectionCase.date));
        }
        dates.push_back(at(c.now));
        dates.push_back(at(c.made));
        EXPECT_EQ(day.sectionsOf(dates), dateSections(std::span<const reruvaz::TimePoint>(dates), at(c.now), c.zone));
        EXPECT_EQ(day.start(), DateSectionDay(at(c.now), c.zone).start());
    }
}
