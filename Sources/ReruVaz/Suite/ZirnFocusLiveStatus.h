#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

namespace reruvaz {

// The focus timer ZirnFocus's session ("zirnfocus-live.json"). Read leniently: only the time and
// sender are required, every other key may be missing or null and then takes the default below,
// and present values pass through the same limits as make().
struct ZirnFocusLiveStatus {
    TimePoint timestamp;
    std::int32_t senderPID = 0;
    bool isRunning = false;
    bool isBreak = false;
    std::string sessionModeRaw = "pomodoro25";
    std::int64_t remainingSeconds = 1500; // at least 0
    std::int64_t totalSeconds = 1500; // at least 1
    std::string currentIntention;
    std::optional<std::string> activeTaskID;
    std::optional<std::string> activeTaskTitle;
    std::optional<std::string> activeProjectName;
    bool isShieldActive = false;
    std::int64_t lockedAppsCount = 0; // at least 0
    std::int64_t blockedDomainsCount = 0; // at least 0
    bool isStrictMode = false;
    bool isAmbientPlaying = false;
    std::int64_t focusScorePercent = 0; // 0 to 100
    std::int64_t completedSessionsToday = 0; // at least 0
    std::int64_t currentStreakDays = 0; // at least 0
    double todayProductiveSeconds = 0; // at least 0; not a number becomes 0
    bool isDockedInsideZirnTask = false;

    static ZirnFocusLiveStatus make(ZirnFocusLiveStatus fields);

    bool isFresh(TimePoint now, double maxAgeSeconds) const
    {
        return suitefiles::isFresh(timestamp, senderPID, now, maxAgeSeconds);
    }
    // 1 − remaining / total, in [0, 1]: 0 when a session has just begun.
    double progress() const;

    friend bool operator==(const ZirnFocusLiveStatus&, const ZirnFocusLiveStatus&) = default;
};

std::optional<std::string> encodeLiveStatus(const ZirnFocusLiveStatus& status);
std::optional<ZirnFocusLiveStatus> decodeFocusLiveStatus(std::string_view text);

} // namespace reruvaz
