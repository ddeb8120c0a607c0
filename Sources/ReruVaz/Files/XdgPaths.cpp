#include "ReruVaz/Files/XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace reruvaz::xdg {

namespace {

std::filesystem::path absoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path {};
}

std::filesystem::path underHome(const char* name, const char* fallback)
{
    auto path = absoluteFromEnvironment(name);
    return path.empty() ? homeDirectory() / fallback : path;
}

} // namespace

std::filesystem::path homeDirectory()
{
    if (auto home = absoluteFromEnvironment("HOME"); !home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

std::filesystem::path dataHome() { return underHome("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path configHome() { return underHome("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path cacheHome() { return underHome("XDG_CACHE_HOME", ".cache"); }
std::filesystem::path runtimeDirectory() { return absoluteFromEnvironment("XDG_RUNTIME_DIR"); }

} // namespace reruvaz::xdg
