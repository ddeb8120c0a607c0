#include "ZeveZaziCore/PluginRuntime/MailPluginSandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginCgroup.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginSystemCallFilter.h"

namespace zevezazi {

namespace fs = std::filesystem;

namespace {

// Folders of the system that programs load from. On merged-/usr systems all but /usr are links,
// which the sandbox recreates as links.
constexpr std::array<std::string_view, 6> systemTopLevelNames { "bin", "sbin", "lib", "lib32", "lib64", "libx32" };

// What of /etc a script needs to start, look up names and users, check certificates and tell the
// time; the rest of /etc (host keys, shadow, other programs' settings) stays out.
constexpr std::array<std::string_view, 23> etcNames { "alternatives", "ca-certificates", "ca-certificates.conf",
    "crypto-policies", "gai.conf", "group", "host.conf", "hostname", "hosts", "ld.so.cache", "ld.so.conf",
    "ld.so.conf.d", "localtime", "mime.types", "nsswitch.conf", "passwd", "pki", "protocols", "resolv.conf", "services",
    "ssl", "timezone", "zsh" };

bool isUnderSystemFolders(const fs::path& path)
{
    const std::string& text = path.native();
    const auto under = [&](std::string_view folder) {
        return text.size() > folder.size() && text.starts_with(folder) && text[folder.size()] == '/';
    };
    if (under("/usr"))
        return true;
    return std::any_of(systemTopLevelNames.begin(), systemTopLevelNames.end(),
        [&](std::string_view name) { return under("/" + std::string(name)); });
}

void add(std::vector<std::string>& arguments, std::initializer_list<std::string_view> items)
{
    for (const auto item : items)
        arguments.emplace_back(item);
}

void addSystemFolders(std::vector<std::string>& arguments)
{
    add(arguments, { "--ro-bind", "/usr", "/usr" });
    for (const auto name : systemTopLevelNames) {
        const std::string path = "/" + std::string(name);
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISLNK(status.st_mode)) {
            std::error_code error;
            const fs::path target = fs::read_symlink(path, error);
            if (!error)
                add(arguments, { "--symlink", target.native(), path });
        } else if (S_ISDIR(status.st_mode)) {
            add(arguments, { "--ro-bind", path, path });
        }
    }
    for (const auto name : etcNames) {
        const std::string path = "/etc/" + std::string(name);
        add(arguments, { "--ro-bind-try", path, path });
    }
}

// A program found outside the system folders and the plugin's folder (an interpreter from the
// application's resources, say) is made visible on its own, read-only, at its real path.
void addProgram(std::vector<std::string>& arguments, const fs::path& program, const fs::path& pluginFolder)
{
    std::error_code error;
    const fs::path real = fs::canonical(program, error);
    if (error || isUnderSystemFolders(real) || real.native().starts_with(pluginFolder.native() + "/"))
        return;
    add(arguments, { "--ro-bind", real.native(), real.native() });
    if (real != program && program.is_absolute() && !isUnderSystemFolders(program))
        add(arguments, { "--symlink", real.native(), program.native() });
}

std::string bytesText(std::uint64_t bytes) { return reruvaz::number::formatInteger(static_cast<std::int64_t>(bytes)); }

// The variables systemd-run needs to find the user's manager; bubblewrap drops them again, so the
// script never sees them.
constexpr std::array<const char*, 2> managerVariables { "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS" };

constexpr auto setupTimeout = std::chrono::seconds(10);

// The values of managerVariables that this process has.
std::map<std::string, std::string> managerEnvironment()
{
    std::map<std::string, std::string> environment;
    for (const char* name : managerVariables) {
        if (const char* value = std::getenv(name))
            environment[name] = value;
    }
    return environment;
}

// systemd-run's options before the command: a scope of the user's manager with the run's limits.
std::vector<std::string> scopeOptions()
{
    return { "--user", "--scope", "--quiet", "--collect", "-p",
        "MemoryMax=" + bytesText(MailPluginSandbox::runMemoryBytes), "-p", "MemorySwapMax=0", "-p",
        "TasksMax=" + bytesText(MailPluginSandbox::processLimit), "--" };
}

std::system_error systemError(int code, const char* what)
{
    return std::system_error(code, std::generic_category(), what);
}

std::pair<reruvaz::UniqueFd, reruvaz::UniqueFd> makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw systemError(errno, "pipe2");
    return { reruvaz::UniqueFd(fds[0]), reruvaz::UniqueFd(fds[1]) };
}

// bubblewrap's account of its sandbox, up to the first complete JSON object, read for at most
// the setup time-out.
int sandboxProcessID(const reruvaz::UniqueFd& reader)
{
    const auto deadline = std::chrono::steady_clock::now() + setupTimeout;
    std::string text;
    while (true) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("bubblewrap did not name its sandbox in time");
        pollfd watched { reader.get(), POLLIN, 0 };
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw systemError(errno, "poll");
        if (ready == 0)
            continue;
        char buffer[4096];
        const ssize_t count = ::read(reader.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw std::runtime_error("bubblewrap ended before naming its sandbox");
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > 65536)
            throw std::runtime_error("bubblewrap's sandbox account is too long");
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_discarded())
            continue;
        const auto found = parsed.is_object() ? parsed.find("child-pid") : parsed.end();
        if (found == parsed.end() || !found->is_number_integer() || found->get<std::int64_t>() <= 0
            || found->get<std::int64_t>() > 0x3fffffff)
            throw std::runtime_error("bubblewrap's sandbox account names no process");
        return static_cast<int>(found->get<std::int64_t>());
    }
}

// The last line of a helper's standard error: its reason.
std::string lastLine(const std::vector<std::uint8_t>& bytes)
{
    std::string text = reruvaz::text::trimWhitespaceAndNewlines(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (const auto newline = text.rfind('\n'); newline != std::string::npos)
        text.erase(0, newline + 1);
    return text;
}

// Whether a run of /bin/true goes through `confinement` as a plugin's run would.
bool confinedRunStarts(MailPluginConfinement confinement)
{
    char folderTemplate[] = "/tmp/zevezazi-sandbox-probe-XXXXXX";
    if (!::mkdtemp(folderTemplate))
        return false;
    const fs::path folder = folderTemplate;
    bool started = false;
    try {
        confinement.pluginFolder = folder;
        confinement.dataFolder = folder;
        MailPluginConfinedStart start(confinement);
        const auto command = confinement.wrap({ "/bin/true", {} });
        const auto environment
            = confinement.sandbox.systemdRun ? managerEnvironment() : std::map<std::string, std::string> {};
        const auto result = reruvaz::ZirnProcessRunner::run(command.executable, command.arguments,
            { .workingDirectory = folder,
                .environment = environment,
                .inheritVariable = [](std::string_view name) { return name == "PATH"; },
                .dataLimitBytes = std::uint64_t { 1024 } * 1024 * 1024,
                .passedDescriptors = start.passedDescriptors(),
                .afterStart = [&](int) { start.afterStart(); },
                .timeout = setupTimeout,
                .endGroupOnExit = true });
        started = result.exitCode == 0 && !result.signalled;
    } catch (const std::exception&) {
        started = false;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return started;
}

// Whether a scope made as a run's is holds its memory limit: a process in such a scope tells
// its cgroup, and that cgroup is looked at here.
bool scopeLimitsMemory(const fs::path& systemdRun)
{
    try {
        auto arguments = scopeOptions();
        add(arguments, { "/bin/cat", "/proc/self/cgroup" });
        const auto result = reruvaz::ZirnProcessRunner::run(systemdRun, arguments,
            { .environment = managerEnvironment(),
                .inheritVariable = [](std::string_view name) { return name == "PATH"; },
                .timeout = setupTimeout,
                .endGroupOnExit = true });
        if (result.exitCode != 0 || result.signalled)
            return false;
        const auto mountInfo = reruvaz::readFile("/proc/self/mountinfo");
        return mountInfo && MailPluginCgroup::limitsMemory(result.stdoutString(), *mountInfo);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<MailPluginSandbox> probedSystemSandbox()
{
    const reruvaz::ZirnBundle noBundle;
    const auto bubblewrap = reruvaz::ZirnBinaryLocator::locate("bwrap", noBundle);
    const auto prlimit = reruvaz::ZirnBinaryLocator::locate("prlimit", noBundle);
    if (!bubblewrap || !prlimit || !MailPluginSandbox::starts(*bubblewrap))
        return std::nullopt;
    MailPluginSandbox sandbox { *bubblewrap, *prlimit, std::nullopt, std::nullopt };
    // The filter and the descriptors as every run has them: where these fail, nothing runs
    // confined, and the hub says plugins run with all of the user's rights.
    if (!confinedRunStarts({ sandbox, {}, {} }))
        return std::nullopt;
    if (const auto pasta = reruvaz::ZirnBinaryLocator::locate("pasta", noBundle)) {
        MailPluginSandbox withNetwork = sandbox;
        withNetwork.pasta = *pasta;
        if (confinedRunStarts({ withNetwork, {}, {}, true }))
            sandbox.pasta = *pasta;
    }
    if (const auto systemdRun = reruvaz::ZirnBinaryLocator::locate("systemd-run", noBundle)) {
        MailPluginSandbox withScope = sandbox;
        withScope.systemdRun = *systemdRun;
        if (confinedRunStarts({ withScope, {}, {} })) {
            sandbox.systemdRun = *systemdRun;
            sandbox.scopeLimitsMemory = scopeLimitsMemory(*systemdRun);
        }
    }
    return sandbox;
}

} // namespace

std::optional<MailPluginSandbox> MailPluginSandbox::system()
{
    static std::mutex mutex;
    static std::optional<std::optional<MailPluginSandbox>> known;
    const std::lock_guard lock(mutex);
    if (!known)
        known = probedSystemSandbox();
    return *known;
}

bool MailPluginSandbox::starts(const fs::path& bubblewrap)
{
    static std::mutex mutex;
    static std::map<fs::path, bool> known;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = known.find(bubblewrap); found != known.end())
            return found->second;
    }
    // The options a run depends on: without user namespaces, or with a bubblewrap too old for
    // sized file systems, this fails.
    bool started = false;
    try {
        const auto result = reruvaz::ZirnProcessRunner::run(bubblewrap,
            { "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL", "--ro-bind", "/", "/",
                "--proc", "/proc", "--dev", "/dev", "--size", "1048576", "--tmpfs", "/tmp", "--", "true" },
            { .timeout = std::chrono::seconds(10), .endGroupOnExit = true });
        started = result.exitCode == 0 && !result.signalled;
    } catch (const std::exception&) {
        started = false;
    }
    const std::lock_guard lock(mutex);
    known[bubblewrap] = started;
    return started;
}

bool MailPluginConfinement::setsUpNetwork() const { return (outbound || beaconPort) && sandbox.pasta; }

// As root, pasta cannot make a user namespace of its own (it drops the capability to map it
// first), so it joins the sandbox's from outside once bubblewrap made it. A user's pasta cannot
// join a namespace made by another process (it isolates itself first), so it makes the network
// namespace and starts bubblewrap inside it.
bool MailPluginConfinement::joinsNetworkAfterStart() const { return setsUpNetwork() && ::geteuid() == 0; }

bool MailPluginConfinement::startsInsidePasta() const { return setsUpNetwork() && ::geteuid() != 0; }

MailPluginLaunchCommand MailPluginConfinement::wrap(const MailPluginLaunchCommand& command) const
{
    std::vector<std::string> arguments;
    std::optional<fs::path> program;
    // Each program of the chain runs the next itself (no shell between them), so the run keeps
    // its process group and its descriptors.
    const auto then = [&](const fs::path& next) {
        if (program)
            arguments.push_back(next.native());
        else
            program = next;
    };
    if (sandbox.systemdRun) {
        then(*sandbox.systemdRun);
        const auto options = scopeOptions();
        arguments.insert(arguments.end(), options.begin(), options.end());
    }
    if (startsInsidePasta()) {
        then(*sandbox.pasta);
        arguments.emplace_back("--foreground");
        const auto options = networkOptions();
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.emplace_back("--");
    }
    then(sandbox.bubblewrap);
    // The network namespace is the run's own: bubblewrap's (--unshare-all), which pasta joins
    // from outside, or the one pasta made and bubblewrap then keeps (--share-net).
    // --new-session: a script cannot push keystrokes into a terminal the application was started
    // from (TIOCSTI; the filter refuses that too).
    add(arguments, { "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL" });
    if (startsInsidePasta())
        arguments.emplace_back("--share-net");
    if (sandbox.systemdRun) {
        for (const char* name : managerVariables)
            add(arguments, { "--unsetenv", name });
    }
    add(arguments, { "--seccomp", bytesText(filterDescriptor) });
    if (joinsNetworkAfterStart())
        add(arguments, { "--info-fd", bytesText(infoDescriptor), "--block-fd", bytesText(blockDescriptor) });
    addSystemFolders(arguments);
    add(arguments, { "--proc", "/proc", "--dev", "/dev" });
    add(arguments, { "--size", bytesText(MailPluginSandbox::tmpBytes), "--tmpfs", "/tmp" });
    add(arguments, { "--size", bytesText(MailPluginSandbox::sharedMemoryBytes), "--tmpfs", "/dev/shm" });
    // The root and /dev are file systems in memory without a size: left writable, they would be
    // a way around both bounds.
    add(arguments, { "--remount-ro", "/dev" });
    addProgram(arguments, sandbox.prlimit, pluginFolder);
    addProgram(arguments, command.executable, pluginFolder);
    // After the private /tmp, so that a plugin folder below /tmp is seen through it.
    add(arguments, { "--ro-bind", pluginFolder.native(), pluginFolder.native() });
    add(arguments, { "--bind", dataFolder.native(), dataFolder.native() });
    add(arguments, { "--chdir", dataFolder.native(), "--setenv", "TMPDIR", "/tmp", "--remount-ro", "/" });
    add(arguments,
        { "--", sandbox.prlimit.native(), "--nproc=" + bytesText(MailPluginSandbox::processLimit),
            "--as=" + bytesText(MailPluginSandbox::addressSpaceBytes), "--", command.executable.native() });
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    return { *program, std::move(arguments) };
}

std::vector<std::string> MailPluginConfinement::networkOptions() const
{
    std::vector<std::string> arguments { "--quiet" };
    // No port of the host is forwarded into the run, nor any of the run's to the host, but the
    // beacon's; and the gateway's address is the real gateway, not the host's loopback.
    add(arguments, { "--no-map-gw", "-t", "none", "-u", "none", "-U", "none", "-T" });
    arguments.push_back(beaconPort ? bytesText(*beaconPort) : "none");
    // Without --config-net the run's interface stays down and without an address: only the
    // forwarded beacon port leads out.
    if (outbound)
        arguments.emplace_back("--config-net");
    return arguments;
}

MailPluginLaunchCommand MailPluginConfinement::networkCommand(int sandboxPid) const
{
    auto arguments = networkOptions();
    // Started as root, pasta would become nobody, who may not enter the sandbox's namespaces.
    add(arguments, { "--runas", "0" });
    arguments.push_back(bytesText(static_cast<std::uint64_t>(sandboxPid)));
    return { sandbox.pasta.value_or("pasta"), std::move(arguments) };
}

MailPluginConfinedStart::MailPluginConfinedStart(const MailPluginConfinement& confinement)
    : m_confinement(confinement)
    , m_filter(MailPluginSystemCallFilter::compiled())
{
    if (!confinement.joinsNetworkAfterStart())
        return;
    std::tie(m_infoReader, m_infoWriter) = makePipe();
    std::tie(m_blockReader, m_blockWriter) = makePipe();
}

std::vector<int> MailPluginConfinedStart::passedDescriptors() const
{
    if (!m_infoWriter)
        return { m_filter.get() };
    return { m_filter.get(), m_infoWriter.get(), m_blockReader.get() };
}

void MailPluginConfinedStart::afterStart()
{
    m_filter.reset();
    if (!m_infoReader)
        return;
    // The child holds its own copies now; ours would keep the pipes from ever ending.
    m_infoWriter.reset();
    m_blockReader.reset();
    auto command = m_confinement.networkCommand(sandboxProcessID(m_infoReader));
    // In the foreground and as our child, so that it ends with the run (in the background it
    // would outlive it); it names its process in the file once the network is set up.
    char folderTemplate[] = "/tmp/zevezazi-pasta-XXXXXX";
    if (!::mkdtemp(folderTemplate))
        throw systemError(errno, "mkdtemp");
    const fs::path folder = folderTemplate;
    const fs::path ready = folder / "pid";
    command.arguments.insert(command.arguments.end() - 1, { "--foreground", "--pid", ready.native() });
    const auto removeFolder = [&] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    };
    try {
        m_pasta.emplace(reruvaz::process::spawnChild(command.executable, command.arguments,
            { .environment = std::map<std::string, std::string> {},
                .inheritVariable = [](std::string_view name) { return name == "PATH" || name == "HOME"; } }));
        const auto deadline = std::chrono::steady_clock::now() + setupTimeout;
        while (true) {
            std::error_code error;
            if (fs::file_size(ready, error) > 0 && !error)
                break;
            m_pasta->process.tryReap();
            if (m_pasta->process.isReaped()) {
                std::vector<std::uint8_t> bytes(4096);
                const ssize_t count = ::read(m_pasta->stderrReader.get(), bytes.data(), bytes.size());
                bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
                throw std::runtime_error("User-mode networking (pasta) could not start: " + lastLine(bytes));
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("User-mode networking (pasta) did not start in time.");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } catch (...) {
        removeFolder();
        throw;
    }
    removeFolder();
    const char go = 1;
    while (::write(m_blockWriter.get(), &go, 1) < 0) {
        if (errno != EINTR)
            throw systemError(errno, "write");
    }
    m_blockWriter.reset();
}

bool mailPluginNeedsOutbound(const ExternalMailPluginManifest& manifest)
{
    const auto permissions = manifest.effectivePermissions();
    return std::find(permissions.begin(), permissions.end(), MailPluginPermission::network) != permissions.end();
}

bool mailPluginNeedsBeacon(const ExternalMailPluginManifest& manifest)
{
    const auto permissions = manifest.effectivePermissions();
    return std::find(permissions.begin(), permissions.end(), MailPluginPermission::localServer) != permissions.end();
}

bool mailPluginNeedsNetwork(const ExternalMailPluginManifest& manifest)
{
    return mailPluginNeedsOutbound(manifest) || mailPluginNeedsBeacon(manifest);
}

} // namespace zevezazi
