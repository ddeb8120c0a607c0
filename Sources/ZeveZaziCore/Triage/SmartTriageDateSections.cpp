#include "ZeveZaziCore/Triage/SmartTriageDateSections.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "ZeveZaziCore/Triage/TriageCalendar.h"

namespace zevezazi::SmartTriageEngine {

namespace {

// What the rules compare every date with, worked out once per reference date. A rule whose
// calendar computation failed keeps its value empty and never applies.
struct SectionBounds {
    std::optional<std::int32_t> today;
    std::optional<reruvaz::TimePoint> weekStart;
    std::optional<std::int32_t> month;
};

SectionBounds boundsFor(TriageCalendar& calendar, reruvaz::TimePoint reference)
{
    SectionBounds bounds;
    bounds.today = calendar.dayNumber(reference);
    if (const auto start = calendar.startOfDay(reference))
        bounds.weekStart = calendar.addingDays(*start, -7);
    bounds.month = calendar.monthNumber(reference);
    return bounds;
}

MailDateSection sectionOf(TriageCalendar& calendar, const SectionBounds& bounds, reruvaz::TimePoint date)
{
    const auto day = calendar.dayNumber(date);
    if (day && bounds.today) {
        if (*day == *bounds.today)
            return MailDateSection::today;
        // "The reference date minus one day" is the previous calendar day, whatever its length.
        if (*day == *bounds.today - 1)
            return MailDateSection::yesterday;
    }
    // Not bounded above: a date after the reference day (a sender's clock running ahead) is
    // shown with this week's mail.
    if (bounds.weekStart && date >= *bounds.weekStart)
        return MailDateSection::thisWeek;
    const auto month = calendar.monthNumber(date);
    if (month && bounds.month && *month == *bounds.month)
        return MailDateSection::thisMonth;
    return MailDateSection::older;
}

} // namespace

MailDateSection dateSection(reruvaz::TimePoint date, reruvaz::TimePoint reference, std::string_view timeZoneID)
{
    TriageCalendar calendar(timeZoneID);
    return sectionOf(calendar, boundsFor(calendar, reference), date);
}

std::vector<DateSectionThreads> groupByDateSection(
    std::vector<MailThread> threads, reruvaz::TimePoint reference, std::string_view timeZoneID)
{
    std::vector<DateSectionThreads> result;
    if (threads.empty())
        return result;
    TriageCalendar calendar(timeZoneID);
    const SectionBounds bounds = boundsFor(calendar, reference);
    for (MailThread& thread : threads) {
        const MailDateSection section = sectionOf(calendar, bounds, thread.latestDate);
        auto it = result.begin();
        while (it != result.end() && it->section != section)
            ++it;
        if (it == result.end())
            it = result.insert(result.end(), DateSectionThreads { section, {} });
        it->threads.push_back(std::move(thread));
    }
    return result;
}

} // namespace zevezazi::SmartTriageEngine
