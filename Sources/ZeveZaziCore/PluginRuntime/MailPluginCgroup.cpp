#include "ZeveZaziCore/PluginRuntime/MailPluginCgroup.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "ReruVaz/Files/FileIO.h"

namespace zevezazi::MailPluginCgroup {

namespace {

// cgroup.controllers names a handful of controllers.
constexpr std::size_t maxControllersBytes = 4096;

// The next line of `text`, which is moved past it.
std::string_view nextLine(std::string_view& text)
{
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    return line;
}

// The next field of `line` (fields are parted by blanks and line breaks), which is moved past it.
std::string_view nextField(std::string_view& line)
{
    const std::size_t start = std::min(line.find_first_not_of(" \n"), line.size());
    const std::size_t end = std::min(line.find_first_of(" \n", start), line.size());
    const std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
    return field;
}

// A mount point as mountinfo writes it: blanks, tabs, line breaks and backslashes as three octal
// digits after a backslash ("\040").
std::string unescapedMountPoint(std::string_view field)
{
    std::string path;
    for (std::size_t at = 0; at < field.size(); ++at) {
        const auto isOctal = [&](std::size_t k, char highest) { return field[k] >= '0' && field[k] <= highest; };
        const bool octal = field[at] == '\\' && at + 3 < field.size() && isOctal(at + 1, '3') && isOctal(at + 2, '7')
            && isOctal(at + 3, '7');
        if (octal) {
            path += static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
            at += 3;
        } else {
            path += field[at];
        }
    }
    return path;
}

// Where the unified hierarchy is mounted (proc(5): "36 35 98:0 / /sys/fs/cgroup rw,… - cgroup2
// cgroup2 rw"), the first such mount.
std::optional<std::string> unifiedMountPoint(std::string_view mountInfo)
{
    while (!mountInfo.empty()) {
        const std::string_view line = nextLine(mountInfo);
        const std::size_t separator = line.find(" - ");
        if (separator == std::string_view::npos)
            continue;
        std::string_view after = line.substr(separator + 3);
        if (nextField(after) != "cgroup2")
            continue;
        std::string_view fields = line.substr(0, separator);
        for (int skipped = 0; skipped < 4; ++skipped)
            nextField(fields); // mount id, parent id, device, root
        const std::string_view mountPoint = nextField(fields);
        if (!mountPoint.starts_with('/'))
            return std::nullopt;
        return unescapedMountPoint(mountPoint);
    }
    return std::nullopt;
}

// The process's cgroup in the unified hierarchy: the path of the "0::" line.
std::optional<std::string_view> unifiedCgroup(std::string_view processCgroup)
{
    while (!processCgroup.empty()) {
        const std::string_view line = nextLine(processCgroup);
        if (line.starts_with("0::/"))
            return line.substr(3);
    }
    return std::nullopt;
}

} // namespace

bool limitsMemory(std::string_view processCgroup, std::string_view mountInfo)
{
    const auto mountPoint = unifiedMountPoint(mountInfo);
    const auto cgroup = unifiedCgroup(processCgroup);
    if (!mountPoint || !cgroup)
        return false;
    const std::filesystem::path path(*cgroup);
    const std::filesystem::path parent = path.parent_path();
    // The root cgroup has no parent to hand anything down; ".." would leave the hierarchy.
    if (path == parent || std::any_of(path.begin(), path.end(), [](const auto& part) { return part == ".."; }))
        return false;
    const auto controllers = reruvaz::readFile(
        std::filesystem::path(*mountPoint) / parent.relative_path() / "cgroup.controllers", maxControllersBytes);
    if (!controllers)
        return false;
    std::string_view words = *controllers;
    for (std::string_view word = nextField(words); !word.empty(); word = nextField(words))
        if (word == "memory")
            return true;
    return false;
}

} // namespace zevezazi::MailPluginCgroup
