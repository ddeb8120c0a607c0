#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"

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

// Raw names are ASCII, so plain ASCII folding compares them; this runs once per process of the
// machine on every query, where ICU's full case folding would be the main cost.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// The first text of a small /proc file (up to a NUL or a line end), read with plain system calls.
std::string readProcText(int folder, const char* name)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[512];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (count <= 0)
        return {};
    std::string_view text(buffer, static_cast<std::size_t>(count));
    return std::string(text.substr(0, text.find_first_of(std::string_view("\0\n", 2))));
}

// The kernel keeps a command name of at most 15 bytes: the program file's name, cut.
constexpr std::size_t commandNameBytes = 15;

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
        // One open per process: the command name through the process's folder path.
        const std::string pid(name);
        const auto command = readProcText(::dirfd(proc), (pid + "/comm").c_str());
        bool matches = equalsIgnoringAsciiCase(command, raw.substr(0, commandNameBytes));
        if (matches && raw.size() > commandNameBytes) {
            // The cut name matched; the whole one is in the command line.
            const auto program
                = std::filesystem::path(readProcText(::dirfd(proc), (pid + "/cmdline").c_str())).filename().string();
            matches = equalsIgnoringAsciiCase(program, raw);
        }
        struct stat info { };
        found = matches && ::fstatat(::dirfd(proc), entry->d_name, &info, 0) == 0 && info.st_uid == user;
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

bool isInstalled(ZirnSuiteApp app) { return installedURL(app).has_value(); }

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
