#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteApp.h"
#include "ReruVaz/Suite/ZirnSuiteCommandKind.h"

namespace reruvaz {

// One command between sibling applications; its JSON is the pending-command file.
struct ZirnSuiteCommandEnvelope {
    Uuid id;
    TimePoint timestamp;
    ZirnSuiteApp sourceApp = ZirnSuiteApp::zeveZazi;
    ZirnSuiteApp targetApp = ZirnSuiteApp::zeveZazi;
    ZirnSuiteCommandKind kind = ZirnSuiteCommandKind::mailCompose;
    // A process the command is about; meaningful only when 2 or more.
    std::optional<std::int32_t> targetPID;
    std::optional<std::string> targetName;
    std::optional<std::string> payload;

    friend bool operator==(const ZirnSuiteCommandEnvelope&, const ZirnSuiteCommandEnvelope&) = default;
};

// One compact JSON object: "id" (upper-case UUID), "timestamp" (whole seconds, UTC, "Z"),
// "sourceApp", "targetApp" (raw names), "kind" (raw value), and "targetPID", "targetName",
// "payload" only when set (never null).
std::string encodeCommandEnvelope(const ZirnSuiteCommandEnvelope& envelope);

// Keys in any order, unknown keys ignored, the UUID in either case, the three optional keys
// missing or null. None when the text is no JSON object, one of the first five is missing, a
// name or kind is not an exact raw value, the date is not an internet date-time in whole
// seconds, or "targetPID" is not a whole number in the signed 32-bit range.
std::optional<ZirnSuiteCommandEnvelope> decodeCommandEnvelope(std::string_view text);

} // namespace reruvaz
