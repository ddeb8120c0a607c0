#include "ZeveZaziCore/Triage/SmartTriageDateSections.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "ZeveZaziCore/Triage/TriageCalendar.h"

namespace zevezazi::SmartTriageEngine {

namespace {

using SectionBounds = DateSectionDay::Bounds;

std::optional<SectionBounds::Instants> instantsFor(
    TriageCalendar& calendar, reruvaz::TimePoint reference, std::optional<std::int32_t> month)
{
    const auto today = calendar.startOfDay(reference);
    const auto nextDay = calendar.addingDays(reference, 1);
    const auto previousDay = calendar.addingDays(reference, -1);
    const auto tomorrow = nextDay ? calendar.startOfDay(*nextDay) : std::nullopt;
    const auto yesterday = previousDay ? calendar.startOfDay(*previousDay) : std::nullopt;
    if (!today || !tomorrow || !yesterday || !month)
        return std::nullopt;
    // Back from today, one day at a time, to the first day of the month.
    reruvaz::TimePoint first = *today;
    for (int step = 0; step < 31; ++step) {
        const auto before = calendar.addingDays(first, -1);
        const auto start = before ? calendar.startOfDay(*before) : std::nullopt;
        if (!start)
            return std::nullopt;
        if (calendar.monthNumber(*start) != month)
            return SectionBounds::Instants { *yesterday, *today, *tomorrow, first };
        first = *start;
    }
    return std::nullopt;
}

SectionBounds boundsFor(TriageCalendar& calendar, reruvaz::TimePoint reference)
{
    SectionBounds bounds;
    bounds.today = calendar.dayNumber(reference);
    if (const auto start = calendar.startOfDay(reference))
        bounds.weekStart = calendar.addingDays(*start, -7);
    bounds.month = calendar.monthNumber(reference);
    if (bounds.today && bounds.weekStart)
        bounds.instants = instantsFor(calendar, reference, bounds.month);
    return bounds;
}

MailDateSection sectionOf(TriageCalendar& calendar, const SectionBounds& bounds, reruvaz::TimePoint date)
{
    if (const auto& at = bounds.instants) {
        if (date >= at->today && date < at->tomorrow)
            return MailDateSection::today;
        if (date >= at->yesterday && date < at->today)
            return MailDateSection::yesterday;
        // Dates after today (a sender's clock running ahead) are shown with this week's mail.
        if (date >= *bounds.weekStart)
            return MailDateSection::thisWeek;
        // Earlier than this week, so never in a later month than the reference.
        return date >= at->month ? MailDateSection::thisMonth : MailDateSection::older;
    }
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

DateSectionDay::DateSectionDay(reruvaz::TimePoint reference, std::string_view timeZoneID)
    : m_calendar(std::make_unique<TriageCalendar>(timeZoneID))
    , m_bounds(boundsFor(*m_calendar, reference))
    , m_start(m_calendar->startOfDay(reference))
{
}

DateSectionDay::DateSectionDay(DateSectionDay&&) noexcept = default;
DateSectionDay& DateSectionDay::operator=(DateSectionDay&&) noexcept = default;
DateSectionDay::~DateSectionDay() = default;

bool DateSectionDay::holds(reruvaz::TimePoint reference) const
{
    const auto& at = m_bounds.instants;
    return at && reference >= at->today && reference < at->tomorrow;
}

MailDateSection DateSectionDay::sectionOf(reruvaz::TimePoint date)
{
    return SmartTriageEngine::sectionOf(*m_calendar, m_bounds, date);
}

std::vector<MailDateSection> DateSectionDay::sectionsOf(std::span<const reruvaz::TimePoint> dates)
{
    std::vector<MailDateSection> sections;
    sections.reserve(dates.size());
    for (const reruvaz::TimePoint date : dates)
        sections.push_back(sectionOf(date));
    return sections;
}

MailDateSection dateSection(reruvaz::TimePoint date, reruvaz::TimePoint reference, std::string_view timeZoneID)
{
    return DateSectionDay(reference, timeZoneID).sectionOf(date);
}

std::vector<MailDateSection> dateSections(
    std::span<const reruvaz::TimePoint> dates, reruvaz::TimePoint reference, std::string_view timeZoneID)
{
    if (dates.empty())
        return {};
    return DateSectionDay(reference, timeZoneID).sectionsOf(dates);
}

std::vector<MailDateSection> dateSections(
    std::span<const MailThread> threads, reruvaz::TimePoint reference, std::string_view timeZoneID)
{
    std::vector<reruvaz::TimePoint> dates;
    dates.reserve(threads.size());
    for (const MailThread& thread : threads)
        dates.push_back(thread.latestDate);
    return dateSections(dates, reference, timeZoneID);
}

std::vector<DateSectionThreads> groupByDateSection(
    std::vector<MailThread> threads, reruvaz::TimePoint reference, std::string_view timeZoneID)
{
    const std::vector<MailDateSection> sections = dateSections(threads, reference, timeZoneID);
    std::vector<DateSectionThreads> result;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        auto it = result.begin();
        while (it != result.end() && it->section != sections[i])
            ++it;
        if (it == result.end())
            it = result.insert(result.end(), DateSectionThreads { sections[i], {} });
        it->threads.push_back(std::move(threads[i]));
    }
    return result;
}

} // namespace zevezazi::SmartTriageEngine
