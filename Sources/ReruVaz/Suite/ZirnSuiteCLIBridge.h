#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Suite/ZirnSuiteApp.h"
#include "ReruVaz/Suite/ZirnSuiteCommandEnvelope.h"
#include "ReruVaz/Suite/ZirnSuiteCommandResult.h"

namespace reruvaz {

// A sibling tool to run and its arguments (without the tool itself).
struct ZirnSuiteCLIInvocation {
    ZirnSuiteApp targetApp = ZirnSuiteApp::zeveZazi;
    std::vector<std::string> arguments;

    friend bool operator==(const ZirnSuiteCLIInvocation&, const ZirnSuiteCLIInvocation&) = default;
};

// The command-line route of the command bus: a headless command handed to the sibling's own
// tool, run with a time-out and condensed into a result with a one-line summary.
//
// Tools are run directly (an argument vector, never a shell). Texts from a command never become
// options: an invocation whose payload or name would start with "-" is not built, and a link to
// save must be an absolute http or https link. A tool is only run when it is a regular file of
// this user or of root that neither its group nor others may change; anything else with the
// tool's name is passed over.
struct ZirnSuiteCLIBridge {
    // Output beyond this stops the tool: the summary is read from it and nothing needs more.
    static constexpr std::size_t maxOutputBytes = 1024 * 1024;

    // The arguments for the envelope's kind, or none when the kind has no tool row, lacks a
    // required text or carries a text the row refuses. The tool's sibling is fixed by the kind.
    static std::optional<ZirnSuiteCLIInvocation> invocation(const ZirnSuiteCommandEnvelope& envelope);

    // The first trusted tool among: each extra folder with each of the sibling's tool names,
    // ~/.local/bin with each name, then the program locator's folders (the bundle's resources,
    // /usr/local/bin, /usr/bin, /bin, the absolute $PATH entries) for each name.
    static std::optional<std::filesystem::path> cliExecutableURL(
        ZirnSuiteApp app, const std::vector<std::filesystem::path>& extraSearchDirectories);
    static bool isCLIAvailable(ZirnSuiteApp app);

    // Runs the invocation's tool; none when the kind has no invocation or no tool is found.
    static std::optional<ZirnSuiteCommandResult> runCLI(const ZirnSuiteCommandEnvelope& envelope,
        const std::vector<std::filesystem::path>& extraSearchDirectories, double timeoutSeconds);
    // Runs the sibling's tool with `arguments`; a missing tool gives exit code 127.
    static ZirnSuiteCommandResult runRawCLI(ZirnSuiteApp app, const std::vector<std::string>& arguments,
        const std::vector<std::filesystem::path>& extraSearchDirectories, double timeoutSeconds);

    // Runs one tool. The time-out (at least 1 second) ends the tool's whole process group, with
    // SIGKILL after a short grace when it ignores SIGTERM, and never waits on a descendant that
    // keeps its output open. A tool that writes more than maxOutputBytes fails with exit code -1
    // instead of being read in part. Blocks the calling thread: call it off the main thread.
    static ZirnSuiteCommandResult runExecutable(
        const std::filesystem::path& executable, const std::vector<std::string>& arguments, double timeoutSeconds);

    // The "summary", "message" or "error" text of a JSON object on standard output; else the
    // first non-blank line of standard error (failed runs) or output; else "<tool> completed." or
    // "<tool> exited with code N.".
    static std::string extractSummary(
        std::string_view stdoutText, std::string_view stderrText, std::string_view binaryName, std::int32_t exitCode);

    // "com.davovav.suite.datachanged." + lower-case raw name; a sibling posts it after its data
    // changed.
    static std::string dataChangedNotificationName(ZirnSuiteApp app);
    static void postDataChanged(ZirnSuiteApp app);
};

} // namespace reruvaz
