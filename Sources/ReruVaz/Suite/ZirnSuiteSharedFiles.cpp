#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cmath>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"

namespace reruvaz::suitefiles {

std::filesystem::path defaultTelemetryDirectory() { return xdg::dataHome() / "Davovav" / "SuiteTelemetry"; }

bool isPIDAlive(std::int32_t pid)
{
    if (pid < 1)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool isWithinAge(TimePoint timestamp, TimePoint now, double maxAgeSeconds)
{
    if (!(maxAgeSeconds >= 0))
        return false;
    // In double seconds: TimePoint differences of dates read from files could overflow the
    // nanosecond count, a double cannot.
    const auto seconds = [](TimePoint time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); };
    return std::fabs(seconds(timestamp) - seconds(now)) <= maxAgeSeconds;
}

bool isFresh(TimePoint timestamp, std::int32_t senderPID, TimePoint now, double maxAgeSeconds)
{
    return isWithinAge(timestamp, now, maxAgeSeconds) && isPIDAlive(senderPID);
}

std::optional<std::string> readSharedFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    auto bytes = readFile(path, maxBytes, { .refuseSymbolicLink = true, .requireOwnedByUser = true });
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

bool writeSharedFile(const std::filesystem::path& folder, std::string_view name, std::string_view bytes)
{
    if (createPrivateDirectory(folder))
        return false;
    // Commands, tiles and live status only matter while their programs run: no flush to disk,
    // which would cost a sender milliseconds per command.
    return !writeFileAtomically(folder / name, bytes, privateFilePerms, false);
}

} // namespace reruvaz::suitefiles
