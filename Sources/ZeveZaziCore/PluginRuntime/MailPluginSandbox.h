#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "ZeveZaziCore/PluginRuntime/MailPluginLaunchCommand.h"
#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"

namespace zevezazi {

// The programs that confine a plugin run: bubblewrap (bwrap, the sandbox Flatpak uses) builds the
// run's own view of the system, prlimit caps each process inside it.
//
// A confined run sees the system folders (/usr and its links, a few files of /etc that programs
// need to start, resolve names and check certificates) read-only, its plugin folder read-only and
// the plugin's data folder writable, and nothing else of the host: no home folder, no /run (so no
// session or system bus socket), no other user's files. /tmp and /dev/shm are private and small;
// everything else it sees is read-only.
// It runs in new user, PID, IPC, UTS and network namespaces with no capabilities; the host's
// network only when the manifest asks for it. PID 1 of its namespace is bubblewrap, which dies
// with the run's launcher: when the script exits or its time runs out, every process it left
// behind (one that called setsid too) is killed by the kernel.
struct MailPluginSandbox {
    // A run's memory is bounded by the two file systems plus, per process, its address space
    // (shared mappings included, which the data limit misses) times the process cap. Node.js
    // reserves about 750 MiB of address space before it runs a line.
    static constexpr std::uint64_t tmpBytes = 64ULL * 1024 * 1024;
    static constexpr std::uint64_t sharedMemoryBytes = 64ULL * 1024 * 1024;
    static constexpr std::uint64_t addressSpaceBytes = 1024ULL * 1024 * 1024;
    // Processes and threads of the run (Node.js alone runs seven). The kernel does not hold root
    // to it, so a run as root is bounded per process only.
    static constexpr std::uint64_t processLimit = 16;

    std::filesystem::path bubblewrap;
    std::filesystem::path prlimit;

    // bwrap and prlimit from the system folders when bubblewrap can build a sandbox here;
    // nullopt when either is missing or bubblewrap cannot start (no user namespaces, for one).
    static std::optional<MailPluginSandbox> system();
    // Whether `bubblewrap` starts a sandbox with the namespaces a run uses. Asked once per
    // program per process (a run of about ten milliseconds); never throws.
    static bool starts(const std::filesystem::path& bubblewrap);

    friend bool operator==(const MailPluginSandbox&, const MailPluginSandbox&) = default;
};

// One confined run: what it may reach besides the system folders.
struct MailPluginConfinement {
    MailPluginSandbox sandbox;
    std::filesystem::path pluginFolder; // read-only
    std::filesystem::path dataFolder; // writable; the run's working folder
    bool network = false;

    // The command that runs `command` inside: bwrap, its options, prlimit with the caps, then the
    // command itself. An interpreter outside the system folders is made visible read-only.
    MailPluginLaunchCommand wrap(const MailPluginLaunchCommand& command) const;
};

// Whether the manifest asks for the host's network: the "network" permission, or "localServer"
// (the beacon listens on the host's loopback).
bool mailPluginNeedsNetwork(const ExternalMailPluginManifest& manifest);

} // namespace zevezazi
