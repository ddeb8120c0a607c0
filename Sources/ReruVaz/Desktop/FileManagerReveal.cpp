#include "ReruVaz/Desktop/FileManagerReveal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "ReruVaz/Concurrency/MainActor.h"

extern char** environ;

namespace reruvaz {

namespace {

// A file manager being started by bus activation takes a moment; a hung one must not freeze
// the window that asked.
constexpr std::uint64_t busCallTimeoutMicroseconds = 5'000'000;

// RFC 8089 file URI: every byte outside the unreserved set and "/" is percent-encoded, so
// blanks, "#", "%" and non-ASCII names survive.
std::string fileUri(const std::filesystem::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char byte : path.native()) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (unreserved) {
            uri += static_cast<char>(byte);
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    return uri;
}

bool askFileManager(sd_bus* bus, const char* method, const std::filesystem::path& item)
{
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const std::string uri = fileUri(item);
    int result = ::sd_bus_message_new_method_call(bus, &call, "org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", method);
    if (result >= 0)
        result = ::sd_bus_message_append(call, "as", 1, uri.c_str());
    // The startup-notification id: none.
    if (result >= 0)
        result = ::sd_bus_message_append(call, "s", "");
    if (result >= 0)
        result = ::sd_bus_call(bus, call, busCallTimeoutMicroseconds, &error, &reply);
    ::sd_bus_error_free(&error);
    ::sd_bus_message_unref(reply);
    ::sd_bus_message_unref(call);
    return result >= 0;
}

// The xdg-open that PATH names, if any.
std::optional<std::filesystem::path> findXdgOpen()
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            std::filesystem::path candidate = std::filesystem::path(folder) / "xdg-open";
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// xdg-open through posix_spawn with an argument vector (no shell, so no name in the path is
// ever interpreted), waited for; true when it ended well.
bool openWithXdgOpen(const std::filesystem::path& xdgOpen, const std::filesystem::path& folder)
{
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // The calling thread may block signals (worker threads often do); the child must not
    // inherit that.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    ::posix_spawnattr_setsigmask(&attributes, &noSignals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::string program = "xdg-open";
    std::string argument = folder.native();
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, xdgOpen.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void tell(const std::function<void()>& nothingShowedIt)
{
    if (!nothingShowedIt)
        return;
    try {
        MainActor::post(nothingShowedIt);
    } catch (const std::exception&) {
        // The main loop is gone (or no memory is left to post with): no one is left to tell.
    }
}

} // namespace

void showInFileManager(const std::optional<std::filesystem::path>& file, const std::filesystem::path& folder,
    std::function<void()> nothingShowedIt) noexcept
{
    // The session bus and xdg-open as they are now, when the person asked: connecting is local
    // and quick, the call is what may take long.
    sd_bus* bus = nullptr;
    if (::sd_bus_open_user(&bus) < 0)
        bus = nullptr;
    try {
        std::thread([bus, file, folder, xdgOpen = findXdgOpen(), nothingShowedIt] {
            bool shown = false;
            try {
                shown = bus
                    && (file ? askFileManager(bus, "ShowItems", *file) : askFileManager(bus, "ShowFolders", folder));
            } catch (const std::exception&) {
                // Out of memory building the URI: xdg-open is tried still.
            }
            ::sd_bus_flush_close_unref(bus);
            try {
                shown = shown || (xdgOpen && openWithXdgOpen(*xdgOpen, folder));
            } catch (const std::exception&) {
                // Out of memory copying the argument.
            }
            if (!shown)
                tell(nothingShowedIt);
        }).detach();
    } catch (const std::exception&) {
        // No thread to spare, or out of memory copying the paths.
        ::sd_bus_flush_close_unref(bus);
        tell(nothingShowedIt);
    }
}

} // namespace reruvaz
