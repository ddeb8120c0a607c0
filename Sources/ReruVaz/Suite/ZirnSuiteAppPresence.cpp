#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"

#include <dirent.h>
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::suitepresence {

namespace {

std::vector<std::filesystem::path> applicationFolders()
{
    std::vector<std::filesystem::path> folders { xdg::dataHome() / "applications" };
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path entry(rest.substr(0, colon));
        // A relative entry would name a folder relative to wherever the process happens to be.
        if (entry.is_absolute())
            folders.push_back(entry / "applications");
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

// The first text of a small /proc file, up to a NUL or a line end.
std::string readProcText(const std::filesystem::path& path)
{
    auto bytes = readFile(path, 4096);
    if (!bytes)
        return {};
    std::string text = std::move(*bytes);
    if (const auto end = text.find_first_of(std::string_view("\0\n", 2)); end != std::string::npos)
        text.resize(end);
    return text;
}

bool hasProcessNamed(std::string_view raw)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    const uid_t user = ::geteuid();
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        struct stat info { };
        if (::fstatat(::dirfd(proc), entry->d_name, &info, 0) != 0 || info.st_uid != user)
            continue;
        const std::filesystem::path folder = std::filesystem::path("/proc") / name;
        // The kernel's command name is cut to 15 bytes; the program file name from the command
        // line is whole.
        const auto command = readProcText(folder / "comm");
        const auto program = std::filesystem::path(readProcText(folder / "cmdline")).filename().string();
        found = text::equalsIgnoringCase(command, raw) || text::equalsIgnoringCase(program, raw);
    }
    ::closedir(proc);
    return found;
}

bool startDesktopEntry(const std::filesystem::path& entry)
{
    GDesktopAppInfo* info = ::g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info)
        return false;
    GError* error = nullptr;
    const gboolean started = ::g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    if (error)
        ::g_error_free(error);
    ::g_object_unref(info);
    return started != FALSE;
}

} // namespace

std::optional<std::filesystem::path> installedURL(ZirnSuiteApp app)
{
    const std::string fileName = bundleIdentifier(app) + ".desktop";
    for (const auto& folder : applicationFolders()) {
        std::error_code error;
        const auto candidate = folder / fileName;
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error)))
            return candidate;
    }
    return std::nullopt;
}

bool isInstalled(ZirnSuiteApp app)
{
    return installedURL(app).has_value();
}

bool isRunning(ZirnSuiteApp app)
{
    return ZirnSuiteNotificationCenter::shared().nameHasOwner(bundleIdentifier(app)) || hasProcessNamed(toRaw(app));
}

bool launch(ZirnSuiteApp app)
{
    auto& center = ZirnSuiteNotificationCenter::shared();
    if (center.nameHasOwner(bundleIdentifier(app))) {
        center.activateApplication(bundleIdentifier(app), applicationObjectPath(app));
        return true;
    }
    if (hasProcessNamed(toRaw(app)))
        return true;
    const auto entry = installedURL(app);
    return entry && startDesktopEntry(*entry);
}

} // namespace reruvaz::suitepresence
