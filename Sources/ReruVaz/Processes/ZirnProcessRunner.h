#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
    // When set, only the inherited variables whose names it accepts reach the child (the overlay
    // still goes on top): an allow-list for children that must not see the host's settings.
    std::function<bool(std::string_view name)> inheritVariable {};
    // Written to the child's standard input, which is then closed; without it the child reads
    // /dev/null. The bytes go out from the run's own loop while it watches the time-out, so a
    // child that never reads them cannot hold the run beyond its time-out. A child that closes its
    // input early simply does not get the rest.
    std::optional<std::string> standardInput {};
    // Keep all of standard output instead of its last tailLimitBytes. Standard error is always
    // cut to its tail.
    bool captureFullStdout = false;
    // Keep only the first bytes of a stream, up to this many (instead of the tail or the whole
    // stream); the rest is read and dropped, so a child writing more is never blocked on a pipe.
    std::optional<std::size_t> stdoutHeadBytes {};
    std::optional<std::size_t> stderrHeadBytes {};
    // RLIMIT_DATA of the child (soft and hard), set before it runs its program: its heap and
    // private writable mappings cannot grow beyond this, whatever it does.
    std::optional<std::uint64_t> dataLimitBytes {};
    // Descriptors of ours (still owned by the caller) the child gets as 3, 4, … in this order;
    // only with a data limit. No other descriptor of this process reaches any child.
    std::vector<int> passedDescriptors {};
    // Called once the child has started, before its input is written and its time starts: a
    // caller that must finish setting up around the child (a sandbox's network) does it here. An
    // exception it throws ends the run (the child's group is killed and the child reaped).
    std::function<void(int childPid)> afterStart {};
    std::shared_ptr<ZirnProcessCancellation> cancellation {};
    // Receives both streams' text as it arrives, decoded as UTF-8 (a character split between
    // reads is passed on whole), without saying which stream it came from. Called on the thread
    // that runs the child, with no lock held; an exception it throws ends the run (the child is
    // killed and reaped first).
    std::function<void(std::string_view)> onOutput {};
    // Ends the child as a cancellation would and throws ZirnProcessError::timedOut.
    std::optional<std::chrono::milliseconds> timeout {};
    // When the child exits, whatever it left running in its process group is killed, so helpers
    // it started cannot outlive the run (nor keep its pipes open).
    bool endGroupOnExit = false;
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
    // default signal dispositions, an empty signal mask and no descriptor of ours above 2 but
    // the passed ones. Cancellation and time-out send SIGTERM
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
