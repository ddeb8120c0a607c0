#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The kernel's side of the virtual-memory summary and the memory sibling's mounted sparse disks.
// Every failure falls back to a value; nothing throws. The roots are parameters so that a test
// can lay out a machine of its own.
namespace reruvaz::memoryreading {

struct KernelMemory {
    std::int64_t physicalTotal = 0;
    // MemTotal − MemAvailable: what programs hold and the kernel cannot simply drop.
    std::int64_t physicalUsed = 0;
    // Pages of the compressed RAM store (zswap and zram pools: nr_zspages).
    std::int64_t compressed = 0;
    std::int64_t swapTotal = 0;
    std::int64_t swapUsed = 0;
    // True only when there is swap and every swap area is a dm-crypt device; an unreadable
    // swap list is not taken for an encrypted one.
    bool swapEncrypted = false;
    // "normal", "warning" or "critical"; "normal" when the kernel reports no pressure.
    std::string pressureLevel = "normal";
};

// Reads meminfo, vmstat, swaps and pressure/memory under `procRoot`, and the device-mapper
// names and kinds under `sysRoot` (block/dm-*/dm/name and uuid).
KernelMemory readKernelMemoryAndSwap(
    const std::filesystem::path& procRoot = "/proc", const std::filesystem::path& sysRoot = "/sys");

struct SparseDisks {
    std::int64_t count = 0;
    std::int64_t totalCapacityBytes = 0;
    std::int64_t usedBytes = 0;
    std::vector<std::string> names;
};

// Where removable and image volumes of this user are mounted: /run/media/<user>.
std::filesystem::path defaultMountRoot();

// The memory sibling's sparse bundles ("<name>.sparsebundle", extension in any case) in its pool
// folder ($XDG_CACHE_HOME/ZirnRAM/Pools) and in the "customPoolDirectory" of its configuration
// ($XDG_DATA_HOME/ZirnRAM/config.json), counted when `mountRoot`/<name> is a mounted volume with
// a capacity (a different file system from `mountRoot`'s own); a name met before is not looked at
// again.
SparseDisks detectMountedSparseDisks(const std::filesystem::path& mountRoot = defaultMountRoot());

} // namespace reruvaz::memoryreading
