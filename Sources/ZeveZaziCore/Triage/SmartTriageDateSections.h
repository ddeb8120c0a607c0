#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDateSection.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {
class TriageCalendar;
} // namespace zevezazi

namespace zevezazi::SmartTriageEngine {

// The threads of one heading, in the order they were given.
struct DateSectionThreads {
    MailDateSection section = MailDateSection::today;
    std::vector<MailThread> threads;

    friend bool operator==(const DateSectionThreads&, const DateSectionThreads&) = default;
};

// The heading of `date` seen from `reference` (the caller's "now") on the Gregorian calendar of
// the time zone `timeZoneID` (an IANA id; an unknown id counts as UTC). Dates after the reference
// day fall under `thisWeek`.
MailDateSection dateSection(reruvaz::TimePoint date, reruvaz::TimePoint reference, std::string_view timeZoneID);

// The headings seen from the day `reference` falls in, on the calendar of `timeZoneID` (as
// dateSection), worked out once: the heading of a date depends on the reference only through its
// day. Making a calendar reads the time zone's and the locale's data, which a full memory had
// dropped from the cache: at a million messages, reading them back held the thread list's turn at
// a load's end some 40-60 ms. A list made again and again keeps one while "now" stays in its day.
class DateSectionDay {
public:
    DateSectionDay(reruvaz::TimePoint reference, std::string_view timeZoneID);
    DateSectionDay(DateSectionDay&&) noexcept;
    DateSectionDay& operator=(DateSectionDay&&) noexcept;
    ~DateSectionDay();

    // The first moment of the day; none where the calendar cannot tell.
    std::optional<reruvaz::TimePoint> start() const { return m_start; }
    // Whether `reference` falls in the same day, so that its headings are these. Never where the
    // day's bounds are not known.
    bool holds(reruvaz::TimePoint reference) const;
    MailDateSection sectionOf(reruvaz::TimePoint date);
    std::vector<MailDateSection> sectionsOf(std::span<const reruvaz::TimePoint> dates);

    // What the rules compare every date with. A rule whose calendar computation failed keeps its
    // value empty and never applies.
    struct Bounds {
        std::optional<std::int32_t> today;
        std::optional<reruvaz::TimePoint> weekStart;
        std::optional<std::int32_t> month;
        // The same rules as instants, so a long list needs no calendar work per date: the first
        // moments of yesterday, today, tomorrow and of the reference month's first day. Set only
        // when every one of them could be worked out.
        struct Instants {
            reruvaz::TimePoint yesterday, today, tomorrow, month;
        };
        std::optional<Instants> instants;
    };

private:
    // Kept for the dates the instants cannot place (where the calendar failed for them).
    std::unique_ptr<TriageCalendar> m_calendar;
    Bounds m_bounds;
    std::optional<reruvaz::TimePoint> m_start;
};

// The heading of each thread's latest date, in the list's order, worked out with one calendar.
std::vector<MailDateSection> dateSections(
    std::span<const MailThread> threads, reruvaz::TimePoint reference, std::string_view timeZoneID);

// The heading of each date, in order, worked out with one calendar.
std::vector<MailDateSection> dateSections(
    std::span<const reruvaz::TimePoint> dates, reruvaz::TimePoint reference, std::string_view timeZoneID);

// Cuts a thread list into headings by each thread's latest date, keeping the list's order: the
// headings come in the order in which each first occurs, and only those that received a thread.
// The threads move into the result: pass a list you no longer need with std::move.
std::vector<DateSectionThreads> groupByDateSection(
    std::vector<MailThread> threads, reruvaz::TimePoint reference, std::string_view timeZoneID);

} // namespace zevezazi::SmartTriageEngine
