#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <vector>

#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Processes/ProcessSpawn.h"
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
// It runs in new user, PID, IPC, UTS and network namespaces with no capabilities, under a
// system-call filter (MailPluginSystemCallFilter), and with no descriptor of the application but
// its standard streams and what bubblewrap is handed. PID 1 of its namespace is bubblewrap, which
// dies with the run's launcher: when the script exits or its time runs out, every process it left
// behind (one that called setsid too) is killed by the kernel.
//
// The network namespace is always the run's own, so the host's loopback services and its abstract
// Unix sockets (an X server's @/tmp/.X11-unix/X0, a bus started by dbus-launch) are out of reach.
// A manifest that asks for the network gets user-mode networking from pasta (Debian's passt):
// outbound connections leave through pasta's sockets on the host, with no port of the host's
// loopback mapped in. One that asks for the local beacon gets only the beacon's port: a
// connection to it on the run's loopback reaches the beacon on the host's loopback, and nothing
// else leaves the run.
struct MailPluginSandbox {
    // Without a cgroup a run's memory is bounded by the two file systems plus, per process, its
    // address space (shared mappings included, which the data limit misses) times the process
    // cap. Node.js reserves about 750 MiB of address space before it runs a line.
    static constexpr std::uint64_t tmpBytes = 64ULL * 1024 * 1024;
    static constexpr std::uint64_t sharedMemoryBytes = 64ULL * 1024 * 1024;
    static constexpr std::uint64_t addressSpaceBytes = 1024ULL * 1024 * 1024;
    // Processes and threads of the run (Node.js alone runs seven). The kernel does not hold root
    // to it, so a run as root without a cgroup is bounded per process only.
    static constexpr std::uint64_t processLimit = 16;
    // With a cgroup (systemd's user manager gives the run a scope), the memory of all of the
    // run's processes together, its /tmp and /dev/shm included.
    static constexpr std::uint64_t runMemoryBytes = 1024ULL * 1024 * 1024;

    std::filesystem::path bubblewrap;
    std::filesystem::path prlimit;
    // pasta, when it can give a run user-mode networking here; without it a run that asks for the
    // network or the beacon runs without any (the hub says so).
    std::optional<std::filesystem::path> pasta {};
    // systemd-run, when the user's systemd manager makes each run a scope of its own with a memory
    // and a task limit; without it the bounds per process above hold (the hub says so).
    std::optional<std::filesystem::path> systemdRun {};
    // Whether such a scope's memory limit holds (MailPluginCgroup::limitsMemory): on a cgroup v1 or
    // hybrid host, or where the manager has no memory controller, a run is made a scope all the
    // same but only the bounds per process hold its memory (the hub says so).
    bool scopeLimitsMemory = false;

    // bwrap and prlimit from the system folders when bubblewrap can build a sandbox here, with
    // pasta and systemd-run where each works; nullopt when bwrap or prlimit is missing or
    // bubblewrap cannot start (no user namespaces, for one). Asked once per process.
    static std::optional<MailPluginSandbox> system();
    // Whether `bubblewrap` starts a sandbox with the namespaces a run uses. Asked once per
    // program per process (a run of about ten milliseconds); never throws.
    static bool starts(const std::filesystem::path& bubblewrap);

    friend bool operator==(const MailPluginSandbox&, const MailPluginSandbox&) = default;
};

// One confined run: what it may reach besides the system folders.
struct MailPluginConfinement {
    // The descriptors bubblewrap is handed (MailPluginConfinedStart passes them in this order).
    static constexpr int filterDescriptor = 3;
    static constexpr int infoDescriptor = 4; // bubblewrap writes its sandbox's process id there
    static constexpr int blockDescriptor = 5; // the script starts once this is readable

    MailPluginSandbox sandbox;
    std::filesystem::path pluginFolder; // read-only
    std::filesystem::path dataFolder; // writable; the run's working folder
    bool outbound = false; // the "network" permission: outbound connections through pasta
    // The "localServer" permission: this port of the run's loopback reaches the beacon's on the
    // host's loopback.
    std::optional<std::uint16_t> beaconPort {};

    // Whether pasta gives the run its network: as root by joining the sandbox's namespace before
    // the script starts (MailPluginConfinedStart), as a user by making the namespace and running
    // bubblewrap inside it (wrap).
    bool setsUpNetwork() const;
    bool joinsNetworkAfterStart() const;
    bool startsInsidePasta() const;
    // The command that runs `command` inside: systemd-run with the run's limits where it works,
    // bwrap, its options, prlimit with the caps, then the command itself. An interpreter outside
    // the system folders is made visible read-only.
    MailPluginLaunchCommand wrap(const MailPluginLaunchCommand& command) const;
    // pasta's options for this run: what is forwarded, whether the run gets an interface.
    std::vector<std::string> networkOptions() const;
    // pasta's command (as root) that gives the sandbox whose first process is `sandboxPid` its
    // network.
    MailPluginLaunchCommand networkCommand(int sandboxPid) const;
};

// What a confined run needs besides its command line: the filter and, for a run with network,
// the two pipes by which bubblewrap names its sandbox and waits until pasta has joined it.
class MailPluginConfinedStart {
public:
    // Throws std::system_error when the filter or a pipe cannot be made.
    explicit MailPluginConfinedStart(const MailPluginConfinement& confinement);
    // To be passed to the child, in this order, as 3, 4, ….
    std::vector<int> passedDescriptors() const;
    // After the child started: reads the sandbox's process id, starts pasta and waits until it
    // has set up the network, then lets the script start. Throws std::runtime_error saying what
    // failed when the network cannot be set up; does nothing for a run without it. pasta is
    // ended with this object, after the run.
    void afterStart();

private:
    const MailPluginConfinement& m_confinement;
    reruvaz::UniqueFd m_filter;
    reruvaz::UniqueFd m_infoReader;
    reruvaz::UniqueFd m_infoWriter;
    reruvaz::UniqueFd m_blockReader;
    reruvaz::UniqueFd m_blockWriter;
    std::optional<reruvaz::process::SpawnedChild> m_pasta;
};

// Whether the manifest asks for outbound network ("network"), for the beacon ("localServer"),
// and for either.
bool mailPluginNeedsOutbound(const ExternalMailPluginManifest& manifest);
bool mailPluginNeedsBeacon(const ExternalMailPluginManifest& manifest);
bool mailPluginNeedsNetwork(const ExternalMailPluginManifest& manifest);

} // namespace zevezazi
