#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Files/UniqueFd.h"

// The launching half of ZirnProcessRunner: starting a child with posix_spawn and owning it until
// it has been reaped.
namespace reruvaz::process {

// Owns a started child until it has been reaped. Dropping it earlier (a run left by an exception)
// kills the child's whole process group and reaps the child, so no child outlives its run
// unobserved and no zombie is left behind.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid)
        : m_pid(pid)
    {
    }
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    bool isReaped() const { return m_reaped; }
    // The wait status (WIFEXITED and friends); meaningful once reaped.
    int status() const { return m_status; }

    // Signals the child's process group; does nothing once the child has been reaped.
    void signalGroup(int signal);
    // Reaps the child when it has exited, without waiting. With `endGroupFirst`, whatever is left
    // in its process group is killed before the reap, while the child's id still holds the group.
    void tryReap(bool endGroupFirst = false);

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

struct SpawnedChild {
    ChildProcess process;
    // Our ends of the child's standard output and standard error: non-blocking, close-on-exec.
    UniqueFd stdoutReader;
    UniqueFd stderrReader;
    // Our end of the child's standard input when a pipe was asked for: non-blocking, close-on-exec.
    UniqueFd stdinWriter;
};

struct SpawnSettings {
    std::optional<std::filesystem::path> workingDirectory {};
    // Set on top of the inherited variables; a name given here replaces the inherited value.
    std::optional<std::map<std::string, std::string>> environment {};
    // When set, only the inherited variables whose names it accepts reach the child.
    std::function<bool(std::string_view name)> inheritVariable {};
    // Standard input from a new pipe instead of /dev/null.
    bool pipeStandardInput = false;
    // RLIMIT_DATA (soft and hard) of the child, set before it runs its program.
    std::optional<std::uint64_t> dataLimitBytes {};
    // Descriptors of ours the child gets as 3, 4, … in this order. Every other descriptor above 2
    // is closed in the child before it runs its program, whether or not it closes on exec.
    std::vector<int> passedDescriptors {};
};

// Starts `executable` (made absolute first, so that a working folder does not change which file
// runs) with standard input from /dev/null or a pipe, standard output and error on two new pipes,
// as the leader of a new process group, with default signal dispositions and an empty signal
// mask, and no descriptor of ours above 2 but the passed ones. Throws std::system_error with the platform's error when
// it cannot be started, and std::invalid_argument for texts a process cannot carry.
SpawnedChild spawnChild(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments, const SpawnSettings& settings);

} // namespace reruvaz::process
