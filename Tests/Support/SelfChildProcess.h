#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Support/WaitUntil.h"

namespace reruvaz::test {

// This test program started again as a child that runs one test (`testName`, such as
// "MailStoreKillChild.Run") with extra environment entries ("NAME=value"), its standard output
// going to `output`. Crash tests kill it with SIGKILL at the moment they want; the destructor
// kills it if it still runs.
class SelfChildProcess {
public:
    SelfChildProcess(
        const std::string& testName, const std::vector<std::string>& environment, std::filesystem::path output);
    ~SelfChildProcess();
    SelfChildProcess(const SelfChildProcess&) = delete;
    SelfChildProcess& operator=(const SelfChildProcess&) = delete;

    // What the child has written so far.
    std::string output() const;
    // Waits until the output holds `text`, at most `bound` (a minute unless told: a child that
    // shows windows on a loaded machine may need more). Gives up at once when the child has ended
    // without writing it.
    bool waitFor(const std::string& text, std::chrono::seconds bound = stateBound) const;
    // Waits until the child ends by itself, at most `bound`, and reaps it: its wait status (see
    // waitpid), or none when it still runs at the bound.
    std::optional<int> waitForExit(std::chrono::seconds bound = stateBound);
    // SIGKILL, then reaps the child. Does nothing once it has ended.
    void kill();

private:
    std::filesystem::path m_output;
    pid_t m_pid = -1;
};

// A save-kill round: runs `testName` as a child, kills it `after` it said "saving" (false when it
// never did) and sets `saved` to the last N of its "saved N" lines (0 when none): the saves that
// returned before the kill.
bool killWhileSaving(const std::string& testName, const std::vector<std::string>& environment,
    const std::filesystem::path& output, std::chrono::microseconds after, std::size_t& saved);

} // namespace reruvaz::test
