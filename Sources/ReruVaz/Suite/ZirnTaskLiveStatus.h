#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

namespace reruvaz {

// A rectangle in screen points.
struct ZirnScreenRect {
    double x = 0;
    double y = 0;
    // At least 0 when made by make(); a file may hold a negative size.
    double width = 0;
    double height = 0;

    static ZirnScreenRect make(double x, double y, double width, double height);

    friend bool operator==(const ZirnScreenRect&, const ZirnScreenRect&) = default;
};

// The task planner ZirnTask's day ("zirntask-live.json"). Read leniently like the focus record;
// the two frames inside read strictly and unclamped.
struct ZirnTaskLiveStatus {
    TimePoint timestamp;
    std::int32_t senderPID = 0;
    std::int64_t openTodayCount = 0; // at least 0, as are the next four
    std::int64_t completedTodayCount = 0;
    std::int64_t overdueCount = 0;
    std::int64_t inProgressCount = 0;
    std::int64_t plannedMinutesToday = 0;
    std::int64_t dailyCapacityMinutes = 360; // at least 30
    std::optional<std::string> nextBestTaskID;
    std::optional<std::string> nextBestTaskTitle;
    std::int64_t nextBestTaskMinutes = 25; // at least 5
    std::optional<ZirnScreenRect> miniPanelFrame;
    std::optional<ZirnScreenRect> studioWindowFrame;
    bool isFocusDockedInside = false;

    static ZirnTaskLiveStatus make(ZirnTaskLiveStatus fields);

    bool isFresh(TimePoint now, double maxAgeSeconds) const
    {
        return suitefiles::isFresh(timestamp, senderPID, now, maxAgeSeconds);
    }

    friend bool operator==(const ZirnTaskLiveStatus&, const ZirnTaskLiveStatus&) = default;
};

std::optional<std::string> encodeLiveStatus(const ZirnTaskLiveStatus& status);
std::optional<ZirnTaskLiveStatus> decodeTaskLiveStatus(std::string_view text);

} // namespace reruvaz
