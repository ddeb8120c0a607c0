#include "ReruVaz/Suite/ZirnVirtualMemoryReading.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Suite/MemoryPressureThresholds.h"
#include "ReruVaz/Suite/SaturatingSum.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::memoryreading {

namespace {

// /proc files are small; the bound only stops a strange mount from feeding us without end.
constexpr std::size_t maxProcFileBytes = 1024 * 1024;
constexpr std::size_t maxConfigBytes = 1024 * 1024;

std::optional<std::string> readSmall(const std::filesystem::path& path, std::size_t maxBytes = maxProcFileBytes)
{
    auto bytes = readFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

// The lines of a text, each split at runs of blanks.
std::vector<std::vector<std::string_view>> fieldsByLine(std::string_view text)
{
    std::vector<std::vector<std::string_view>> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::vector<std::string_view> fields;
        while (!line.empty()) {
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos)
                break;
            line.remove_prefix(start);
            const auto stop = line.find_first_of(" \t");
            fields.push_back(line.substr(0, stop));
            line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
        }
        lines.push_back(std::move(fields));
    }
    return lines;
}

std::int64_t multiplySaturating(std::int64_t value, std::int64_t factor)
{
    std::int64_t product = 0;
    if (__builtin_mul_overflow(value, factor, &product))
        return std::numeric_limits<std::int64_t>::max();
    return product;
}

std::optional<std::int64_t> nonNegative(std::string_view text)
{
    const auto value = number::parseInteger(text);
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

// "MemTotal:       16318912 kB" → bytes.
std::optional<std::int64_t> meminfoBytes(const std::vector<std::vector<std::string_view>>& lines, std::string_view key)
{
    for (const auto& fields : lines) {
        if (fields.size() >= 2 && fields[0].size() == key.size() + 1 && fields[0].starts_with(key)
            && fields[0].back() == ':') {
            const auto value = nonNegative(fields[1]);
            if (!value)
                return std::nullopt;
            return fields.size() >= 3 && fields[2] == "kB" ? multiplySaturating(*value, 1024) : *value;
        }
    }
    return std::nullopt;
}

// Whether the swap area is a dm-crypt device: its device-mapper uuid starts with "CRYPT-".
bool isCryptDevice(std::string_view device, const std::filesystem::path& sysRoot)
{
    const std::filesystem::path path(device);
    std::string mapperName;
    std::string kernelName;
    if (path.parent_path() == "/dev/mapper")
        mapperName = path.filename().string();
    else if (path.parent_path() == "/dev" && path.filename().string().starts_with("dm-"))
        kernelName = path.filename().string();
    else
        return false;
    std::error_code error;
    for (std::filesystem::directory_iterator it(sysRoot / "block", error), end; !error && it != end;
         it.increment(error)) {
        const auto name = it->path().filename().string();
        if (!name.starts_with("dm-"))
            continue;
        const auto dmName = readSmall(it->path() / "dm" / "name", 4096);
        const bool matches = kernelName.empty() ? dmName && text::trimWhitespaceAndNewlines(*dmName) == mapperName
                                                : name == kernelName;
        if (!matches)
            continue;
        const auto uuid = readSmall(it->path() / "dm" / "uuid", 4096);
        return uuid && uuid->starts_with("CRYPT-");
    }
    return false;
}

// "some avg10=1.23 avg60=… total=…" → 1.23 for "some".
std::optional<double> pressureAvg10(const std::vector<std::vector<std::string_view>>& lines, std::string_view kind)
{
    for (const auto& fields : lines) {
        if (fields.size() < 2 || fields[0] != kind)
            continue;
        for (const auto field : fields) {
            if (field.starts_with("avg10="))
                return number::parseDouble(field.substr(6));
        }
    }
    return std::nullopt;
}

std::string pressureLevel(const std::filesystem::path& procRoot)
{
    const auto text = readSmall(procRoot / "pressure" / "memory");
    if (!text)
        return "normal";
    const auto lines = fieldsByLine(*text);
    const double some = pressureAvg10(lines, "some").value_or(0);
    const double full = pressureAvg10(lines, "full").value_or(0);
    using namespace memorypressure;
    if (some >= criticalSomeAvg10Percent || full >= criticalFullAvg10Percent)
        return "critical";
    if (some >= warningSomeAvg10Percent || full >= warningFullAvg10Percent)
        return "warning";
    return "normal";
}

std::vector<std::filesystem::path> poolFolders()
{
    std::vector<std::filesystem::path> folders { xdg::cacheHome() / "ZirnRAM" / "Pools" };
    const auto config = readSmall(xdg::dataHome() / "ZirnRAM" / "config.json", maxConfigBytes);
    if (!config)
        return folders;
    const auto json = readJsonOrDiscarded(*config);
    if (!json.is_object())
        return folders;
    const auto custom = json.find("customPoolDirectory");
    if (custom == json.end() || !custom->is_string())
        return folders;
    const auto trimmed = text::trimWhitespaceAndNewlines(custom->get_ref<const std::string&>());
    if (!trimmed.empty())
        folders.emplace_back(trimmed);
    return folders;
}

} // namespace

KernelMemory readKernelMemoryAndSwap(const std::filesystem::path& procRoot, const std::filesystem::path& sysRoot)
{
    KernelMemory memory;
    if (const auto meminfo = readSmall(procRoot / "meminfo")) {
        const auto lines = fieldsByLine(*meminfo);
        memory.physicalTotal = meminfoBytes(lines, "MemTotal").value_or(0);
        if (const auto available = meminfoBytes(lines, "MemAvailable"))
            memory.physicalUsed = std::clamp<std::int64_t>(memory.physicalTotal - *available, 0, memory.physicalTotal);
    }
    if (const auto vmstat = readSmall(procRoot / "vmstat")) {
        const auto pageSize = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
        for (const auto& fields : fieldsByLine(*vmstat)) {
            if (fields.size() >= 2 && fields[0] == "nr_zspages")
                memory.compressed = multiplySaturating(nonNegative(fields[1]).value_or(0), pageSize);
        }
    }
    if (const auto swaps = readSmall(procRoot / "swaps")) {
        bool allEncrypted = true;
        int areas = 0;
        const auto lines = fieldsByLine(*swaps);
        // The first line is the header: Filename Type Size Used Priority (sizes in KiB).
        for (std::size_t index = 1; index < lines.size(); ++index) {
            const auto& fields = lines[index];
            if (fields.size() < 4)
                continue;
            const auto size = nonNegative(fields[2]);
            const auto used = nonNegative(fields[3]);
            if (!size || !used)
                continue;
            ++areas;
            memory.swapTotal = saturatingSum({ memory.swapTotal, multiplySaturating(*size, 1024) });
            memory.swapUsed = saturatingSum({ memory.swapUsed, multiplySaturating(*used, 1024) });
            allEncrypted = allEncrypted && isCryptDevice(fields[0], sysRoot);
        }
        memory.swapEncrypted = areas > 0 && allEncrypted;
    }
    memory.pressureLevel = pressureLevel(procRoot);
    return memory;
}

std::filesystem::path defaultMountRoot()
{
    std::string user;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        user = entry->pw_name;
    return std::filesystem::path("/run/media") / user;
}

SparseDisks detectMountedSparseDisks(const std::filesystem::path& mountRoot)
{
    SparseDisks disks;
    std::set<std::string> seen;
    for (const auto& folder : poolFolders()) {
        std::error_code error;
        std::vector<std::filesystem::path> entries;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        for (const auto& entry : entries) {
            const auto fileName = entry.filename().string();
            if (fileName.starts_with(".") || text::lowercased(entry.extension().string()) != ".sparsebundle")
                continue;
            const auto name = entry.stem().string();
            if (!seen.insert(name).second)
                continue;
            // Only a volume mounted there counts: the folder itself may be left over from an
            // earlier mount, and its capacity would be that of the disk it sits on.
            const auto mountPoint = mountRoot / name;
            struct stat point { };
            struct stat root { };
            struct statvfs volume { };
            if (::stat(mountPoint.c_str(), &point) != 0 || ::stat(mountRoot.c_str(), &root) != 0
                || point.st_dev == root.st_dev || ::statvfs(mountPoint.c_str(), &volume) != 0)
                continue;
            const auto total = multiplySaturating(
                static_cast<std::int64_t>(volume.f_blocks), static_cast<std::int64_t>(volume.f_frsize));
            const auto available = multiplySaturating(
                static_cast<std::int64_t>(volume.f_bavail), static_cast<std::int64_t>(volume.f_frsize));
            if (total <= 0)
                continue;
            ++disks.count;
            disks.totalCapacityBytes = saturatingSum({ disks.totalCapacityBytes, total });
            disks.usedBytes = saturatingSum({ disks.usedBytes, std::max<std::int64_t>(0, total - available) });
            disks.names.push_back(name);
        }
    }
    return disks;
}

} // namespace reruvaz::memoryreading
