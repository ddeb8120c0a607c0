#pragma once

#include <sys/types.h>

#include <filesystem>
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
    // Reaps the child when it has exited, without waiting.
    void tryReap();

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
};

// Starts `executable` (made absolute first, so that a working folder does not change which file
// runs) with standard input from /dev/null, standard output and error on two new pipes, as the
// leader of a new process group, with default signal dispositions and an empty signal mask.
// Throws std::system_error with the platform's error when it cannot be started, and
// std::invalid_argument for texts a process cannot carry.
SpawnedChild spawnChild(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    const std::optional<std::filesystem::path>& workingDirectory,
    const std::optional<std::map<std::string, std::string>>& environment);

} // namespace reruvaz::process
