#include "Support/ProgramOnDesktop.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"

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
    const auto pid = desktop.run("/usr/bin/xdotool", { "search", "--name", title, "getwindowpid" }).stdoutString();
    return static_cast<int>(number::parseInteger(pid.substr(0, pid.find('\n'))).value_or(0));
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
