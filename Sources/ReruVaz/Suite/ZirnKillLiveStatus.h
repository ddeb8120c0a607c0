#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

namespace reruvaz {

// The process sibling ZirnKill's counts ("zirnkill-live.json"); values as they stand.
struct ZirnKillLiveStatus {
    TimePoint timestamp;
    std::int32_t senderPID = 0;
    std::int64_t totalProcessCount = 0;
    std::int64_t unresponsiveCount = 0;
    std::int64_t problematicCount = 0;
    std::vector<std::string> unresponsiveAppNames;
    std::int64_t memoryLeakCount = 0;
    std::vector<std::int32_t> autoFrozenPIDs;
    std::optional<std::string> activeFocusProfileName;
    std::int64_t reclaimedFocusBytes = 0;
    std::int64_t listeningPortCount = 0;

    bool isFresh(TimePoint now, double maxAgeSeconds) const
    {
        return suitefiles::isFresh(timestamp, senderPID, now, maxAgeSeconds);
    }

    friend bool operator==(const ZirnKillLiveStatus&, const ZirnKillLiveStatus&) = default;
};

std::optional<std::string> encodeLiveStatus(const ZirnKillLiveStatus& status);
std::optional<ZirnKillLiveStatus> decodeKillLiveStatus(std::string_view text);

} // namespace reruvaz
