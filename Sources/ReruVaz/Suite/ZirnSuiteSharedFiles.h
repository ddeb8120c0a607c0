#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"

// The suite telemetry folder that every sibling of the same user shares, and the rules all its
// files follow. No lock guards the folder: writers replace whole files atomically, readers treat a
// missing, unreadable or stale file as absent.
//
// The folder and its subfolders are created 0700 and every file 0600: tiles and commands carry
// links, message bodies and names that other users of the machine have no business reading. A
// reader opens only regular files of its own user without following a link, so a file another
// account planted (or a FIFO that would block the reader) is never taken for a sibling's.
namespace reruvaz::suitefiles {

// $XDG_DATA_HOME/Davovav/SuiteTelemetry.
std::filesystem::path defaultTelemetryDirectory();

// Bounds on what a reader takes in; a larger file is treated as unreadable.
inline constexpr std::size_t maxCommandFileBytes = 64 * 1024;
inline constexpr std::size_t maxTelemetryFileBytes = 1024 * 1024;

// True when `pid` is 1 or more and a signal-0 probe succeeds or fails with EPERM (the process
// exists under another user).
bool isPIDAlive(std::int32_t pid);

// Whether `timestamp` lies within `maxAgeSeconds` of `now` in either direction; a limit that is
// not a number (or is negative) never holds.
bool isWithinAge(TimePoint timestamp, TimePoint now, double maxAgeSeconds);

// The freshness rule of tiles and live-status records: within the age and the sender alive.
bool isFresh(TimePoint timestamp, std::int32_t senderPID, TimePoint now, double maxAgeSeconds);

// The whole file, when it is a regular file of this user, not a link, and at most `maxBytes`.
std::optional<std::string> readSharedFile(const std::filesystem::path& path, std::size_t maxBytes);

// Creates `folder` (0700, with missing parents) and replaces `folder/name` atomically with a 0600
// file. False when either step failed.
bool writeSharedFile(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

} // namespace reruvaz::suitefiles
