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

} // namespace reruvaz::text
