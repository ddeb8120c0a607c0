#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"

namespace zevezazi {

// Gregorian calendar arithmetic in one explicit time zone for the thread list's date headings and
// the search's day filters. The zone is always the caller's (an IANA id such as "Europe/Istanbul"),
// never the process's: the engines read no global state. An id ICU does not know gives ICU's
// unknown zone, which keeps UTC, so a bad setting shifts headings instead of failing.
// Each computation that ICU cannot carry out (or whose result leaves the TimePoint range) gives
// none. Not thread-safe: one calendar per call.
class TriageCalendar {
public:
    explicit TriageCalendar(std::string_view timeZoneID);
    TriageCalendar(TriageCalendar&&) noexcept;
    TriageCalendar& operator=(TriageCalendar&&) noexcept;
    ~TriageCalendar();

    // A number that grows by one per local calendar day (the Julian day of the local date).
    std::optional<std::int32_t> dayNumber(reruvaz::TimePoint date);
    // Local year (extended, so no era wrap) times 12 plus the month.
    std::optional<std::int32_t> monthNumber(reruvaz::TimePoint date);
    // The first moment of the local day; when midnight falls in a daylight-saving gap, the first
    // moment after the gap.
    std::optional<reruvaz::TimePoint> startOfDay(reruvaz::TimePoint date);
    // The moment the local day of `date` shows `hour`:`minute`:00; in a daylight-saving gap the
    // first moment after the gap, and when that wall time comes twice, the first of the two.
    std::optional<reruvaz::TimePoint> atTimeOfDay(reruvaz::TimePoint date, std::int32_t hour, std::int32_t minute);
    // Calendar days, keeping the wall-clock time (so across a daylight-saving change a day is
    // 23 or 25 hours).
    std::optional<reruvaz::TimePoint> addingDays(reruvaz::TimePoint date, std::int32_t days);
    // The start of the day a "yyyy-MM-dd" text names (en_US_POSIX, strict, the whole text);
    // none when the text does not fit.
    std::optional<reruvaz::TimePoint> parseDay(std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zevezazi
