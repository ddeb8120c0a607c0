#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailDateSection.h"
#include "ZeveZaziCore/Models/MailThread.h"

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

// The first moment of the day `reference` falls in, on the calendar of `timeZoneID`: the heading
// of a date depends on the reference only through it, so headings worked out once hold until it
// changes. None where the calendar cannot tell.
std::optional<reruvaz::TimePoint> referenceDay(reruvaz::TimePoint reference, std::string_view timeZoneID);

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
