#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"

namespace reruvaz {

// Whole seconds in UTC with "Z", the form of stored records: "2026-01-31T09:15:02Z".
// Sub-second parts are dropped (rounded toward the past).
std::string formatIso8601(TimePoint time);

// Milliseconds in UTC with "Z", the form of log lines: "2026-01-31T09:15:02.123Z".
std::string formatIso8601Fractional(TimePoint time);

// Whole seconds in UTC in the basic form without separators, for file names:
// "20260131T091502Z". Sub-second parts are dropped like formatIso8601's.
std::string formatIso8601Basic(TimePoint time);

// Strict internet date-time without fractional seconds: "YYYY-MM-DDTHH:MM:SS" followed by
// "Z" or a "+HH:MM"/"-HH:MM" offset. Anything else (fractions, blanks, out-of-range fields,
// a missing zone) gives none.
std::optional<TimePoint> parseIso8601(std::string_view text);

// The same with a required fractional part of 1 to 9 digits after the seconds.
std::optional<TimePoint> parseIso8601Fractional(std::string_view text);

// TimePoint counts nanoseconds in 64 bits, so it spans only about 1677-09-21 to 2262-04-11.
// Parsing gives none for a valid text outside that span; a text less than a second outside
// it (what formatting TimePoint::min() writes) reads back as the nearest end.

} // namespace reruvaz
