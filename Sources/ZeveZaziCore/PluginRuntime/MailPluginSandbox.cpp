#include "ZeveZaziCore/PluginRuntime/MailPluginSandbox.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"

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

} // namespace

std::optional<MailPluginSandbox> MailPluginSandbox::system()
{
    const reruvaz::ZirnBundle noBundle;
    const auto bubblewrap = reruvaz::ZirnBinaryLocator::locate("bwrap", noBundle);
    const auto prlimit = reruvaz::ZirnBinaryLocator::locate("prlimit", noBundle);
    if (!bubblewrap || !prlimit || !starts(*bubblewrap))
        return std::nullopt;
    return MailPluginSandbox { *bubblewrap, *prlimit };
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

MailPluginLaunchCommand MailPluginConfinement::wrap(const MailPluginLaunchCommand& command) const
{
    std::vector<std::string> arguments { "--unshare-all" };
    if (network)
        arguments.emplace_back("--share-net");
    // --new-session: a script cannot push keystrokes into a terminal the application was started
    // from (TIOCSTI).
    add(arguments, { "--die-with-parent", "--new-session", "--cap-drop", "ALL" });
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
    return { sandbox.bubblewrap, std::move(arguments) };
}

bool mailPluginNeedsNetwork(const ExternalMailPluginManifest& manifest)
{
    const auto permissions = manifest.effectivePermissions();
    return std::any_of(permissions.begin(), permissions.end(), [](MailPluginPermission permission) {
        return permission == MailPluginPermission::network || permission == MailPluginPermission::localServer;
    });
}

} // namespace zevezazi
