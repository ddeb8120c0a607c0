#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessCancellation.h"
#include "ReruVaz/Processes/ZirnProcessError.h"
#include "ReruVaz/Processes/ZirnProcessResult.h"

namespace reruvaz {

// Designated initializers read best: run(tool, args, { .captureFullStdout = true }). Every member
// has an initializer so that leaving members out does not trip -Wmissing-field-initializers.
struct ZirnProcessRunOptions {
    // The child's current folder; without one it inherits ours.
    std::optional<std::filesystem::path> workingDirectory {};
    // Variables set on top of this process's whole environment (a name given here replaces the
    // inherited value); without an overlay the child inherits the environment unchanged.
    std::optional<std::map<std::string, std::string>> environment {};
    // Keep all of standard output instead of its last tailLimitBytes. Standard error is always
    // cut to its tail.
    bool captureFullStdout = false;
    std::shared_ptr<ZirnProcessCancellation> cancellation {};
    // Receives both streams' text as it arrives, decoded as UTF-8 (a character split between
    // reads is passed on whole), without saying which stream it came from. Called on the thread
    // that runs the child, with no lock held; an exception it throws ends the run (the child is
    // killed and reaped first).
    std::function<void(std::string_view)> onOutput {};
    // Ends the child as a cancellation would and throws ZirnProcessError::timedOut.
    std::optional<std::chrono::milliseconds> timeout {};
    // How long a child may take to exit after SIGTERM before its process group gets SIGKILL.
    std::chrono::milliseconds terminationGrace = std::chrono::seconds(2);
};

// Runs auxiliary programs (archive tools, plugin interpreters, sibling command-line tools).
struct ZirnProcessRunner {
    // Per stream, unless full standard output is asked for: the newest bytes are kept.
    static constexpr std::size_t tailLimitBytes = 32768;

    // Runs `executable` (a path; no search) with `arguments` (without the program name) to its
    // end and returns its status and captured output; a non-zero status is not an error. Blocks
    // the calling thread until the child has been reaped, so call it off the main thread.
    //
    // The child reads standard input from /dev/null, leads its own process group and starts with
    // default signal dispositions and an empty signal mask. Cancellation and time-out send SIGTERM
    // to the group, then SIGKILL after options.terminationGrace. Output still in the pipes after
    // the child exits is read without waiting for descendants that keep the pipes open.
    //
    // Throws ZirnProcessError::cancelled when the token is cancelled before the start (nothing is
    // started) or by the end of the run; ZirnProcessError::timedOut when the time-out ended the
    // child; std::system_error with the platform's error when the child cannot be started (missing
    // or non-executable file, missing working folder); std::invalid_argument for an argument or
    // environment text that a process cannot carry (a NUL byte, or a variable name that is empty
    // or holds "=").
    static ZirnProcessResult run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
        const ZirnProcessRunOptions& options = {});
};

} // namespace reruvaz
