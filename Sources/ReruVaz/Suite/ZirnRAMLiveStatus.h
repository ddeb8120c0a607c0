#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"
#include "ReruVaz/Suite/ZirnVirtualDiskFigures.h"

namespace reruvaz {

// Progress of a memory offload of the memory sibling; only inside its status record.
struct ZirnRAMOffloadLiveProgress {
    TimePoint timestamp;
    bool isRunning = false;
    bool isCompletedSummary = false;
    std::int64_t stepIndex = 0;
    // At least 1 when made by make().
    std::int64_t totalSteps = 1;
    // In [0, 1] when made by make() (not a number becomes 0); a file may hold anything.
    double fractionCompleted = 0;
    std::string phaseTitleEN;
    std::string phaseTitleTR;
    std::string detailEN;
    std::string detailTR;
    std::int64_t allocatedBytes = 0;
    std::int64_t targetBytes = 0;
    std::vector<std::string> frozenAppNames;
    std::string livePressure;

    // The record as its maker builds it: the limits above applied.
    static ZirnRAMOffloadLiveProgress make(ZirnRAMOffloadLiveProgress fields);

    friend bool operator==(const ZirnRAMOffloadLiveProgress&, const ZirnRAMOffloadLiveProgress&) = default;
};

// The memory sibling ZirnRAM's view of the machine's memory ("zirnram-live.json"). Values are
// taken as they stand, from the maker and from files alike.
struct ZirnRAMLiveStatus : ZirnVirtualDiskFigures {
    TimePoint timestamp;
    std::int32_t senderPID = 0;
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    double usedPercent = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    std::string pressureLevel;
    std::int64_t healthScore = 0;
    std::optional<ZirnRAMOffloadLiveProgress> offloadProgress;

    bool isFresh(TimePoint now, double maxAgeSeconds) const
    {
        return suitefiles::isFresh(timestamp, senderPID, now, maxAgeSeconds);
    }
    // A disk pool, sparse disk or RAM disk is in use.
    bool hasVirtualDiskExpansion() const;
    // Sums saturate at the 64-bit limits: the figures come from another program's file.
    std::int64_t totalVirtualPoolCapacityBytes() const;
    std::int64_t totalVirtualDiskActualBytes() const;

    friend bool operator==(const ZirnRAMLiveStatus&, const ZirnRAMLiveStatus&) = default;
};

// Compact JSON with the field names as keys; none when a number is not finite.
std::optional<std::string> encodeLiveStatus(const ZirnRAMLiveStatus& status);
// Strict: every key but "offloadProgress" required, values as they stand.
std::optional<ZirnRAMLiveStatus> decodeRAMLiveStatus(std::string_view text);

} // namespace reruvaz
