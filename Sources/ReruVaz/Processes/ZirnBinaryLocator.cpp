#include "ReruVaz/Processes/ZirnBinaryLocator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace reruvaz {

namespace {

constexpr std::array<std::string_view, 3> systemFolders { "/usr/local/bin", "/usr/bin", "/bin" };

bool isExecutableFile(const std::filesystem::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::filesystem::path> candidates(
    std::string_view name, const ZirnBundle& bundle, const std::vector<std::filesystem::path>& extraSearchDirectories)
{
    std::vector<std::filesystem::path> list;
    if (bundle.resourceDirectory) {
        list.push_back(*bundle.resourceDirectory / "bin" / name);
        list.push_back(*bundle.resourceDirectory / name);
    }
    for (const auto& folder : extraSearchDirectories)
        list.push_back(folder / name);
    for (const auto folder : systemFolders)
        list.push_back(std::filesystem::path(folder) / name);
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (!entry.empty() && entry.front() == '/')
                list.push_back(std::filesystem::path(entry) / name);
        }
    }
    return list;
}

} // namespace

std::optional<std::filesystem::path> ZirnBinaryLocator::locate(
    std::string_view name, const ZirnBundle& bundle, const std::vector<std::filesystem::path>& extraSearchDirectories)
{
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    for (const auto& candidate : candidates(name, bundle, extraSearchDirectories)) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace reruvaz
