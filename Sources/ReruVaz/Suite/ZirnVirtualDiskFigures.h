#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reruvaz {

// What the memory sibling adds to the machine's memory: disk pools, mounted sparse disks,
// RAM disks and frozen applications. Its live status reports these figures and the memory
// summary carries them on unchanged.
struct ZirnVirtualDiskFigures {
    std::int64_t activeDiskPoolCount = 0;
    std::int64_t diskPoolVirtualBytes = 0;
    std::int64_t diskPoolActualDiskBytes = 0;
    std::vector<std::string> diskPoolNames;
    std::int64_t mountedSparseDiskCount = 0;
    std::int64_t sparseDiskVirtualBytes = 0;
    std::int64_t sparseDiskActualBytes = 0;
    std::vector<std::string> sparseDiskNames;
    std::int64_t mountedRAMDiskCount = 0;
    std::int64_t ramDiskTotalBytes = 0;
    std::vector<std::string> ramDiskNames;
    std::int64_t frozenAppCount = 0;
    std::vector<std::int32_t> frozenPIDs;
    std::int64_t reclaimedFromFrozenBytes = 0;

    friend bool operator==(const ZirnVirtualDiskFigures&, const ZirnVirtualDiskFigures&) = default;
};

} // namespace reruvaz
