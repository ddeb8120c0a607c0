#pragma once

#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"

namespace reruvaz::text {

// A moment as people of `locale` read it: the abbreviated date with the short time ("Mar 2, 2026,
// 10:00 AM"), or the short time alone. An empty locale is the process's default, an empty time
// zone the system's. Falls back to ISO 8601 when the locale's formatter cannot be made.
std::string formatLocalDateTime(TimePoint time, std::string_view locale, std::string_view timeZone, bool withDate);
// The abbreviated date with the time to the second ("Mar 2, 2026, 10:00:05 AM"), the same way.
std::string formatLocalDateTimeWithSeconds(TimePoint time, std::string_view locale, std::string_view timeZone);
// The abbreviated date alone ("Mar 2, 2026"), the same way.
std::string formatLocalDate(TimePoint time, std::string_view locale, std::string_view timeZone);

// The long date with the short time ("March 2, 2026 at 10:00 AM"), as printed headers show it.
std::string formatLongDateShortTime(TimePoint time, std::string_view locale, std::string_view timeZone);

// The moment written by the ICU pattern `pattern` ("d MMM") with the month and day names of
// `locale` ("15 Dec", "15 Ara"), the same way. Cheap to call again with the same three texts on
// one thread (a list writes a date per row): the formatter is kept.
std::string formatLocalPattern(
    TimePoint time, std::string_view pattern, std::string_view locale, std::string_view timeZone);

// The ICU pattern formatLocalDateTime writes a date and time with in `locale` ("MMM d, y, h:mm a"
// in English), for a field that shows its moment as the rest of the program does; empty when the
// locale's formatter cannot be made.
std::string localDateTimePattern(std::string_view locale);

} // namespace reruvaz::text
