#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ReruVaz/Suite/ZirnVirtualDiskFigures.h"

namespace reruvaz {

// The machine's memory in one value: physical memory, swap, and what the memory sibling adds
// (disk pools, sparse disks, RAM disks, frozen applications), with the totals, percentages and
// short texts the suite widgets show. Sums saturate at the 64-bit limits (the figures may come
// from another program's file); percentages are clamped to 0…100.
struct ZirnVirtualMemorySummary : ZirnVirtualDiskFigures {
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    // "normal", "warning" or "critical".
    std::string pressureLevel = "normal";
    bool isZirnRAMRunning = false;

    bool isZirnRAMVirtualExpansionActive() const;
    bool isAnyVirtualMemoryActive() const;
    bool isSwapActive() const;

    std::int64_t totalZirnRAMVirtualCapacityBytes() const;
    std::int64_t totalVirtualAllocatedBytes() const;
    // A RAM disk counts as wholly used.
    std::int64_t totalVirtualUsedBytes() const;
    std::int64_t totalEffectiveMemoryCapacityBytes() const;
    std::int64_t totalEffectiveUsedBytes() const;

    double physicalUsedPercent() const;
    double swapUsedPercent() const;
    double virtualUsedPercent() const;

    // "Pool 12.00 GB + Swap 1.50 GB"; "Swap 0 B / 2.15 GB" only when nothing else shows; else "".
    std::string compactBadgeText() const;
    // "1.50 GB / 16.00 GB", or "0 B" when nothing is allocated.
    std::string virtualSpaceUsageText() const;
    // "1.5G", "250M", "123G"; with nothing used the allocated size ("64G"), or "0G".
    std::string compactVirtualUsedToken() const;

    friend bool operator==(const ZirnVirtualMemorySummary&, const ZirnVirtualMemorySummary&) = default;
};

} // namespace reruvaz
