// The virtual-memory summary: its figures and texts, the kernel reading from a machine laid out
// under a fake /proc and /sys, the merge with the memory sibling's status, and the real machine
// against free(1).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Suite/ZirnSuiteTelemetryBus.h"
#include "ReruVaz/Suite/ZirnVirtualMemoryReading.h"
#include "ReruVaz/Text/Iso8601.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using test::TempDir;
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

TEST(ZirnVirtualMemorySummary, FiguresAndTexts)
{
    struct Case {
        const char* name;
        ZirnVirtualMemorySummary summary;
        std::string badge;
        std::string usage;
        std::string token;
        double virtualPercent;
    };
    const auto make = [](auto&& edit) {
        ZirnVirtualMemorySummary summary;
        edit(summary);
        return summary;
    };
    const Case cases[] = {
        { "pool-and-swap", make([](auto& s) {
             s.activeDiskPoolCount = 1;
             s.diskPoolVirtualBytes = 12'000'000'000;
             s.swapUsedBytes = 1'500'000'000;
             s.swapTotalBytes = 4'000'000'000;
         }),
            "Pool 12.00 GB + Swap 1.50 GB", "1.50 GB / 16.00 GB", "1.5G", 1.5 / 16 * 100 },
        { "pool-without-swap-in-use", make([](auto& s) {
             s.activeDiskPoolCount = 1;
             s.diskPoolVirtualBytes = 12'000'000'000;
             s.swapTotalBytes = 4'000'000'000;
         }),
            "Pool 12.00 GB", "0 B / 16.00 GB", "16G", 0 },
        { "swap-allocated-only", make([](auto& s) { s.swapTotalBytes = 2'147'483'648; }), "Swap 0 B / 2.15 GB",
            "0 B / 2.15 GB", "2.1G", 0 },
        { "nothing", ZirnVirtualMemorySummary {}, "", "0 B", "0G", 0 },
        { "sparse-and-ram-disk", make([](auto& s) {
             s.mountedSparseDiskCount = 2;
             s.sparseDiskVirtualBytes = 64'000'000'000;
             s.mountedRAMDiskCount = 1;
             s.ramDiskTotalBytes = 8'000'000'000;
         }),
            "vDisk 64.00 GB + RAMDisk 8.00 GB", "8.00 GB / 72.00 GB", "8.0G", 8.0 / 72 * 100 },
        { "megabytes", make([](auto& s) {
             s.swapUsedBytes = 250'000'000;
             s.swapTotalBytes = 1'000'000'000;
         }),
            "Swap 250.0 MB", "250.0 MB / 1.00 GB", "250M", 25 },
        { "hundreds-of-gigabytes", make([](auto& s) {
             s.swapUsedBytes = 123'000'000'000;
             s.swapTotalBytes = 200'000'000'000;
         }),
            "Swap 123.00 GB", "123.00 GB / 200.00 GB", "123G", 61.5 },
        { "allocated-64-gigabytes", make([](auto& s) { s.swapTotalBytes = 64'000'000'000; }), "Swap 0 B / 64.00 GB",
            "0 B / 64.00 GB", "64G", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.summary.compactBadgeText(), c.badge);
        EXPECT_EQ(c.summary.virtualSpaceUsageText(), c.usage);
        EXPECT_EQ(c.summary.compactVirtualUsedToken(), c.token);
        EXPECT_NEAR(c.summary.virtualUsedPercent(), c.virtualPercent, 1e-9);
    }

    ZirnVirtualMemorySummary physical;
    physical.physicalUsedBytes = 5;
    EXPECT_EQ(physical.physicalUsedPercent(), 0); // no total
    physical.physicalTotalBytes = 4;
    EXPECT_EQ(physical.physicalUsedPercent(), 100);

    // Figures from another program's file cannot overflow the sums.
    ZirnVirtualMemorySummary hostile;
    hostile.swapUsedBytes = max64;
    hostile.diskPoolActualDiskBytes = max64;
    hostile.ramDiskTotalBytes = max64;
    hostile.physicalTotalBytes = max64;
    EXPECT_EQ(hostile.totalVirtualUsedBytes(), max64);
    EXPECT_EQ(hostile.totalEffectiveMemoryCapacityBytes(), max64);
    EXPECT_EQ(hostile.virtualUsedPercent(), 100);
}

// A machine under `root`: /proc files and device-mapper entries.
struct FakeMachine {
    TempDir root;
    std::filesystem::path proc() const { return root.path() / "proc"; }
    std::filesystem::path sys() const { return root.path() / "sys"; }
};

TEST(ZirnVirtualMemoryReading, ReadsTheKernelsFigures)
{
    const auto page = number::formatInteger(::sysconf(_SC_PAGESIZE));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        memoryreading::KernelMemory expected;
    };
    const std::string meminfo = "MemTotal:       16000000 kB\nMemFree:  1000 kB\nMemAvailable:    6000000 kB\n";
    const std::string swapHeader = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    const Case cases[] = {
        { "nothing-readable", {}, { 0, 0, 0, 0, 0, false, "normal" } },
        { "plain-swap-partition",
            {
                { "proc/meminfo", meminfo },
                { "proc/vmstat", "nr_free_pages 10\nnr_zspages 3\n" },
                { "proc/swaps", swapHeader + "/dev/sda3  partition\t2097148\t1024\t-2\n" },
                { "proc/pressure/memory",
                    "some avg10=0.50 avg60=0.10 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 "
                    "total=0\n" },
            },
            { 16'384'000'000, 10'240'000'000, 3 * number::parseInteger(page).value(), 2'147'479'552, 1'048'576, false,
                "normal" } },
        { "every-area-encrypted",
            {
                { "proc/swaps",
                    swapHeader + "/dev/dm-1 partition 100 0 -2\n/dev/mapper/cryptswap partition 100 0 -3\n" },
                { "sys/block/dm-1/dm/uuid", "CRYPT-LUKS2-abc-swap1\n" },
                { "sys/block/dm-1/dm/name", "swap1\n" },
                { "sys/block/dm-2/dm/uuid", "CRYPT-PLAIN-cryptswap\n" },
                { "sys/block/dm-2/dm/name", "cryptswap\n" },
                { "proc/pressure/memory",
                    "some avg10=12.00 avg60=1 avg300=0 total=1\nfull avg10=0.00 avg60=0 avg300=0 total=0\n" },
            },
            { 0, 0, 0, 204'800, 0, true, "warning" } },
        { "one-plain-area-among-encrypted",
            {
                { "proc/swaps", swapHeader + "/dev/dm-1 partition 100 0 -2\n/swapfile file 100 0 -3\n" },
                { "sys/block/dm-1/dm/uuid", "CRYPT-LUKS2-abc-swap1\n" },
                { "proc/pressure/memory", "some avg10=50.00 avg60=1 avg300=0 total=1\n" },
            },
            { 0, 0, 0, 204'800, 0, false, "critical" } },
        { "lvm-volume-is-not-encryption",
            {
                { "proc/swaps", swapHeader + "/dev/dm-0 partition 100 0 -2\n" },
                { "sys/block/dm-0/dm/uuid", "LVM-abcdef\n" },
                { "proc/pressure/memory",
                    "some avg10=1.00 avg60=1 avg300=0 total=1\nfull avg10=12.5 avg60=0 avg300=0 total=0\n" },
            },
            { 0, 0, 0, 102'400, 0, false, "critical" } },
        { "garbage-and-available-above-total",
            {
                { "proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 900 kB\n" },
                { "proc/vmstat", "nr_zspages -4\n" },
                { "proc/swaps", swapHeader + "/dev/sda2 partition lots 12 -2\n" },
                { "proc/pressure/memory", "some avg10=abc\n" },
            },
            { 102'400, 0, 0, 0, 0, false, "normal" } },
        { "sums-saturate",
            {
                { "proc/swaps",
                    swapHeader
                        + "/a file 9000000000000000000 9000000000000000000 -2\n/b file 9000000000000000000 1 -3\n" },
            },
            { 0, 0, 0, max64, max64, false, "normal" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        for (const auto& [path, content] : c.files)
            machine.root.write(path, content);
        const auto memory = memoryreading::readKernelMemoryAndSwap(machine.proc(), machine.sys());
        EXPECT_EQ(memory.physicalTotal, c.expected.physicalTotal);
        EXPECT_EQ(memory.physicalUsed, c.expected.physicalUsed);
        EXPECT_EQ(memory.compressed, c.expected.compressed);
        EXPECT_EQ(memory.swapTotal, c.expected.swapTotal);
        EXPECT_EQ(memory.swapUsed, c.expected.swapUsed);
        EXPECT_EQ(memory.swapEncrypted, c.expected.swapEncrypted);
        EXPECT_EQ(memory.pressureLevel, c.expected.pressureLevel);
    }
}

// free -b's "Mem:" line: total used free shared buff/cache available.
TEST(ZirnVirtualMemoryReading, MatchesFreeOnThisMachine)
{
    const auto free = ZirnProcessRunner::run("/usr/bin/free", { "-b" });
    ASSERT_EQ(free.exitCode, 0);
    const auto out = free.stdoutString();
    const auto line = out.substr(out.find("Mem:"));
    std::vector<std::int64_t> values;
    std::size_t position = 4;
    while (values.size() < 6) {
        const auto start = line.find_first_not_of(' ', position);
        const auto end = line.find_first_of(" \n", start);
        values.push_back(number::parseInteger(line.substr(start, end - start)).value());
        position = end;
    }
    const auto memory = memoryreading::readKernelMemoryAndSwap();
    const double total = static_cast<double>(values[0]);
    const double usedByFree = total - static_cast<double>(values[5]);
    EXPECT_NEAR(static_cast<double>(memory.physicalTotal), total, total * 0.05);
    EXPECT_NEAR(static_cast<double>(memory.physicalUsed), usedByFree, total * 0.05);
}

TEST(ZirnSuiteTelemetryBus, SummaryMergesAFreshMemorySiblingStatus)
{
    FakeMachine machine;
    machine.root.write("proc/meminfo", "MemTotal: 8000000 kB\nMemAvailable: 2000000 kB\n");
    machine.root.write("proc/swaps", "Filename Type Size Used Priority\n/dev/sda3 partition 2097152 0 -2\n");
    TempDir base;
    TempDir mounts;
    const ZirnSuiteTelemetryBus bus(
        base.path(), nullptr, { .procRoot = machine.proc(), .sysRoot = machine.sys(), .mountRoot = mounts.path() });
    const auto now = *parseIso8601("2026-12-12T10:20:30Z");

    ZirnRAMLiveStatus ram;
    ram.senderPID = static_cast<std::int32_t>(::getpid());
    ram.physicalTotalBytes = 0; // the kernel's figure stays
    ram.physicalUsedBytes = 7'000'000'000;
    ram.swapTotalBytes = 1'073'741'824;
    ram.swapFileCount = 3;
    ram.pressureLevel = "warning";
    ram.activeDiskPoolCount = 1;
    ram.diskPoolVirtualBytes = 12'000'000'000;
    ram.frozenPIDs = { 4 };
    struct Case {
        const char* name;
        TimePoint written;
        bool merged;
    };
    const Case cases[] = {
        { "17-seconds-old", now - 17s, true },
        { "18-seconds-old", now - 18s, true },
        { "19-seconds-old", now - 19s, false },
        { "19-seconds-ahead", now + 19s, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ram.timestamp = c.written;
        bus.publishRAMStatus(ram, false);
        const auto summary = bus.readVirtualMemorySummary(now);
        EXPECT_EQ(summary.isZirnRAMRunning, c.merged);
        EXPECT_EQ(summary.physicalTotalBytes, 8'192'000'000);
        EXPECT_EQ(summary.swapTotalBytes, 2'147'483'648); // the larger of the two
        EXPECT_EQ(summary.physicalUsedBytes, c.merged ? 7'000'000'000 : 6'144'000'000);
        EXPECT_EQ(summary.swapFileCount, c.merged ? 3 : 0);
        EXPECT_EQ(summary.pressureLevel, c.merged ? "warning" : "normal");
        EXPECT_EQ(summary.compactBadgeText(), c.merged ? "Pool 12.00 GB" : "Swap 0 B / 2.15 GB");
        EXPECT_EQ(summary.frozenPIDs.size(), c.merged ? 1u : 0u);
    }
}

TEST(ZirnVirtualMemoryReading, CountsOnlyMountedSparseBundlesOnce)
{
    TempDir mounts;
    const auto pools = xdg::cacheHome() / "ZirnRAM" / "Pools";
    TempDir custom;
    std::filesystem::create_directories(pools / "Work.sparsebundle");
    std::filesystem::create_directories(pools / "Media.SPARSEBUNDLE");
    std::filesystem::create_directories(pools / "Left.sparsebundle");
    std::filesystem::create_directories(pools / ".Hidden.sparsebundle");
    std::filesystem::create_directories(pools / "Other.dmg");
    std::filesystem::create_directories(custom.path() / "Work.sparsebundle"); // a name met before
    std::filesystem::create_directories(custom.path() / "Extra.sparsebundle");
    // Mounted volumes are another file system than the mount root: tmpfs here.
    std::filesystem::create_directory_symlink("/dev/shm", mounts.path() / "Work");
    std::filesystem::create_directory_symlink("/dev/shm", mounts.path() / "Media");
    std::filesystem::create_directory_symlink("/dev/shm", mounts.path() / "Extra");
    std::filesystem::create_directory(mounts.path() / "Left"); // a folder left behind, not a mount
    std::filesystem::create_directory_symlink("/dev/shm", mounts.path() / "Hidden");

    const auto configPath = xdg::dataHome() / "ZirnRAM" / "config.json";
    std::filesystem::create_directories(configPath.parent_path());
    struct Case {
        const char* name;
        std::string config;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        { "no-custom-folder", "{}", { "Media", "Work" } },
        { "blank-custom-folder", R"({"customPoolDirectory":"  \n"})", { "Media", "Work" } },
        { "custom-folder", R"({"customPoolDirectory":" )" + custom.path().string() + R"( "})",
            { "Extra", "Media", "Work" } },
        { "config-not-json", "customPoolDirectory=/x", { "Media", "Work" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(writeFileAtomically(configPath, c.config));
        auto disks = memoryreading::detectMountedSparseDisks(mounts.path());
        auto names = disks.names;
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(disks.count, static_cast<std::int64_t>(c.names.size()));
        EXPECT_GT(disks.totalCapacityBytes, 0);
        EXPECT_GE(disks.totalCapacityBytes, disks.usedBytes);
    }
}

} // namespace
} // namespace reruvaz
