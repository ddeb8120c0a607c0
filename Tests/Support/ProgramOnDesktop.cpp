#include "Support/ProgramOnDesktop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

namespace {

PeerProcess startOn(const DesktopSession& desktop, const std::filesystem::path& executable,
    const std::filesystem::path& folder, const std::filesystem::path& trace,
    const std::function<void(const std::filesystem::path&)>& prepare = {})
{
    if (prepare)
        prepare(folder / "data");
    auto environment = desktop.environment();
    environment.insert({
        { "PATH", "/usr/local/bin:/usr/bin:/bin" },
        { "HOME", (folder / "home").string() },
        { "XDG_DATA_HOME", (folder / "data").string() },
        { "XDG_CONFIG_HOME", (folder / "config").string() },
        { "XDG_CACHE_HOME", (folder / "cache").string() },
        { "LANGUAGE", "en" },
        { "LC_ALL", "C.UTF-8" },
        { "ZEVEZAZI_STARTUP_TRACE", trace.string() },
    });
    // Chromium's own sandbox cannot start as root (CI); the mail view's sandbox is its profile.
    if (::geteuid() == 0)
        environment["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    std::vector<std::string> command { "-i" };
    for (const auto& [name, value] : environment)
        command.push_back(name + "=" + value);
    command.push_back(executable.string());
    return PeerProcess("/usr/bin/env", command, { .terminationGrace = std::chrono::seconds(5) });
}

} // namespace

ProgramOnDesktop::ProgramOnDesktop(const std::filesystem::path& executable, const std::filesystem::path& artifacts)
    : ProgramOnDesktop(executable, artifacts, {})
{
}

ProgramOnDesktop::ProgramOnDesktop(const std::filesystem::path& executable, const std::filesystem::path& artifacts,
    const std::function<void(const std::filesystem::path& dataHome)>& prepare)
    : program(startOn(desktop, executable, folder.path(), trace, prepare))
    , person(desktop, "ZeveZazi", artifacts)
{
}

int ProgramOnDesktop::windowProcess(const std::string& title) const
{
    // Asked again until a window of the title answers: a search walks every window of the desktop
    // and gives up on one that went away meanwhile (the program makes and drops windows as it
    // starts), and the first window it finds may not name its process yet.
    int pid = 0;
    waitUntil([&] {
        const auto windows = desktop.run("/usr/bin/xdotool", { "search", "--name", title }).stdoutString();
        for (std::size_t at = 0; at < windows.size();) {
            const std::size_t end = std::min(windows.find('\n', at), windows.size());
            const auto answer = desktop.run("/usr/bin/xdotool", { "getwindowpid", windows.substr(at, end - at) });
            const auto said = answer.stdoutString();
            pid = static_cast<int>(number::parseInteger(said.substr(0, said.find('\n'))).value_or(0));
            if (pid > 0)
                return true;
            at = end + 1;
        }
        return false;
    });
    return pid;
}

std::string ProgramOnDesktop::mappedFiles(const std::string& title) const
{
    return readAll("/proc/" + std::to_string(windowProcess(title)) + "/maps");
}

std::string ProgramOnDesktop::said() const
{
    return "\nThe program " + (program.ended() ? program.failure() : std::string("runs")) + ":\n" + program.output();
}

} // namespace reruvaz::test
