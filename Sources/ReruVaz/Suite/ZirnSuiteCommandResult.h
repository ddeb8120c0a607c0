#pragma once

#include <cstdint>
#include <string>

namespace reruvaz {

// The route a command took, or tried.
struct ZirnSuiteCommandTransport {
    enum class Kind : std::uint8_t {
        // The sibling's command-line tool; `binaryName` is the file name of the tool that ran.
        cli,
        // The pending file and its notification to a running sibling.
        liveDaemonSilentIPC,
        // The pending file, and the sibling was asked to start.
        guiLaunch,
        // No route was possible.
        unavailable,
    };
    Kind kind = Kind::unavailable;
    std::string binaryName;

    static ZirnSuiteCommandTransport cli(std::string binaryName) { return { Kind::cli, std::move(binaryName) }; }
    static ZirnSuiteCommandTransport liveDaemonSilentIPC() { return { Kind::liveDaemonSilentIPC, {} }; }
    static ZirnSuiteCommandTransport guiLaunch() { return { Kind::guiLaunch, {} }; }
    static ZirnSuiteCommandTransport unavailable() { return { Kind::unavailable, {} }; }

    friend bool operator==(const ZirnSuiteCommandTransport&, const ZirnSuiteCommandTransport&) = default;
};

// How a sent command went. `exitCode` follows the shell's habits: the tool's status on the
// command-line route, else 0 handed on, 1 the file route failed, 2 invalid target process,
// 127 nothing to run, -1 the tool failed to start or was stopped.
struct ZirnSuiteCommandResult {
    bool succeeded = false;
    std::int32_t exitCode = 0;
    // (`stdout` and `stderr` are macros of the C library, hence the "Text" suffix.)
    // The tool's standard output, trimmed; empty on the other routes.
    std::string stdoutText;
    // The tool's standard error, trimmed; else an English description of the failure.
    std::string stderrText;
    ZirnSuiteCommandTransport transport;
    // One line for the user, in the interface language or from the tool's output.
    std::string summary;

    friend bool operator==(const ZirnSuiteCommandResult&, const ZirnSuiteCommandResult&) = default;
};

} // namespace reruvaz
