#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Processes/ZirnProcessCancellation.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginLaunchCommand.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginSandbox.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

namespace zevezazi {

// What a plugin child left behind when it exited with status 0.
struct MailPluginExecutionOutput {
    std::int32_t exitCode = 0;
    std::vector<std::uint8_t> stdoutBytes; // its first bytes, at most stdoutLimitBytes
    std::string stderrText; // its first bytes as trimmed UTF-8; empty when not UTF-8
};

// Runs one plugin child: picks its interpreter, hands it the request on standard input, keeps a
// bounded part of its output and ends it when its time is up. Knows nothing of hooks.
//
// The child leads its own process group; a time-out sends SIGTERM to the group and SIGKILL half a
// second later, and whatever the child leaves running in its group is killed when it exits. In
// the sandbox the child is bubblewrap: SIGTERM ends it and with it, at once, every process of the
// run, whatever group or session each is in. Its
// data segment is capped (RLIMIT_DATA) and it sees only an allow-list of the host's environment
// (PATH, HOME, LANG, LC_*, TZ, TMPDIR) plus the variables the caller adds, so settings such as
// PYTHONPATH, NODE_OPTIONS or BASH_ENV cannot change which code an approved plugin runs.
namespace MailPluginExecution {

inline constexpr std::size_t stdoutLimitBytes = 2'097'152;
inline constexpr std::size_t stderrLimitBytes = 8'192;
inline constexpr std::chrono::milliseconds terminationGrace { 500 };
// Generous for a script answering one request; Node.js starts in well under a quarter of it.
inline constexpr std::uint64_t dataLimitBytes = std::uint64_t { 1024 } * 1024 * 1024;

// Whether a variable of the host's environment reaches a plugin.
bool isInheritedVariable(std::string_view name);

// The interpreter and arguments for `script` (a resolved path) under `runtime`; "auto" picks by
// the extension in lower case (py, js/mjs, sh, zsh, else the script itself). python3 runs
// isolated from the user's environment: no user site-packages, no usercustomize.py, no PYTHON*
// variables. Throws
// MailPluginSDKError: runtimeUnavailable when python3 or node cannot be found, executionFailed
// when a script run directly is not executable. bash and zsh are taken at /bin without a check.
MailPluginLaunchCommand resolveLaunchCommand(
    const std::filesystem::path& script, MailPluginRuntimeKind runtime, const reruvaz::ZirnBundle& bundle);

// Runs the script to its end in `workingDirectory` with `request` on standard input and
// `environment` added to the allow-listed variables; inside the sandbox when `confinement` is
// given, else with all of the user's rights. Returns the output of an exit with status 0.
// Throws MailPluginSDKError: executionTimedOut (the limit in seconds) when time ran out,
// executionFailed with the trimmed standard error, or "exit code N", for any other end (a signal
// counts with its number), executionFailed "Run cancelled." when `cancellation` fired; the
// launch errors of resolveLaunchCommand; std::system_error when the child cannot be started.
MailPluginExecutionOutput execute(const std::filesystem::path& script, const std::filesystem::path& workingDirectory,
    MailPluginRuntimeKind runtime, const std::string& request, const std::map<std::string, std::string>& environment,
    std::int64_t timeoutSeconds, const std::shared_ptr<reruvaz::ZirnProcessCancellation>& cancellation = {},
    const reruvaz::ZirnBundle& bundle = reruvaz::ZirnBundle::main(),
    const std::optional<MailPluginConfinement>& confinement = std::nullopt);

} // namespace MailPluginExecution

} // namespace zevezazi
