#include "Support/DesktopSession.h"

#include <sys/stat.h>

#include <chrono>
#include <stdexcept>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/PeerProcess.h"
#include "Support/PrivateSessionBus.h"
#include "Support/WaitUntil.h"
#include "Support/XvfbServer.h"

namespace reruvaz::test {

namespace {

using namespace std::chrono_literals;

const std::filesystem::path openbox = "/usr/bin/openbox";
const std::filesystem::path xprop = "/usr/bin/xprop";
const std::filesystem::path dbusSend = "/usr/bin/dbus-send";
const std::filesystem::path keyringDaemon = "/usr/bin/gnome-keyring-daemon";
const std::filesystem::path accessibilityLauncher = "/usr/libexec/at-spi-bus-launcher";

void require(const std::filesystem::path& tool, const char* package)
{
    if (!std::filesystem::exists(tool))
        throw std::runtime_error("DesktopSession: " + tool.string() + " is missing (Debian package " + package + ")");
}

} // namespace

DesktopSession::DesktopSession()
{
    require(openbox, "openbox");
    require(xprop, "x11-utils");
    require(dbusSend, "dbus-bin");
    require(keyringDaemon, "gnome-keyring");
    require(accessibilityLauncher, "at-spi2-core");

    const auto runtime = m_folder.path() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(m_folder.path() / "keyring-data");
    // The keyring and the accessibility bus keep their sockets here and refuse a folder others can read.
    ::chmod(runtime.c_str(), 0700);

    // A laptop's screen: room for the main window and a sheet over it.
    m_server = XvfbServer::start("1920x1080x24");
    if (!m_server)
        throw std::runtime_error("DesktopSession: Xvfb could not be started (Debian package xvfb)");
    m_windowManager = std::make_unique<PeerProcess>(
        "/usr/bin/env", std::vector<std::string> { "DISPLAY=" + display(), openbox.string(), "--sm-disable" });
    if (!waitUntil([&] {
            return run(xprop, { "-root", "_NET_SUPPORTING_WM_CHECK" }).stdoutString().find("window id")
                != std::string::npos;
        }))
        throw std::runtime_error("DesktopSession: openbox did not start\n" + m_windowManager->output());

    m_bus = std::make_unique<PrivateSessionBus>();
    const std::vector<std::string> sessionVariables { "DBUS_SESSION_BUS_ADDRESS=" + busAddress(),
        "DISPLAY=" + display(), "XDG_RUNTIME_DIR=" + runtime.string(),
        "XDG_DATA_HOME=" + (m_folder.path() / "keyring-data").string(), "HOME=" + m_folder.path().string() };

    // A throw-away keyring, unlocked with a password nobody else knows; its files live in this
    // session's folder, never in the user's.
    auto keyring = sessionVariables;
    keyring.insert(keyring.end(),
        { "/bin/sh", "-c",
            "printf %s \"$1\" | exec " + keyringDaemon.string() + " --foreground --unlock --components=secrets", "sh",
            Uuid::random().string() });
    m_keyring = std::make_unique<PeerProcess>("/usr/bin/env", keyring);
    waitForBusName("org.freedesktop.secrets", *m_keyring, "gnome-keyring-daemon");

    // The launcher starts the accessibility bus and its registry, and tells programs where to find
    // it through the session bus.
    auto accessibility = sessionVariables;
    accessibility.insert(accessibility.end(), { accessibilityLauncher.string(), "--launch-immediately" });
    m_accessibility = std::make_unique<PeerProcess>("/usr/bin/env", accessibility);
    waitForBusName("org.a11y.Bus", *m_accessibility, "at-spi-bus-launcher");
}

DesktopSession::~DesktopSession()
{
    m_accessibility.reset();
    m_keyring.reset();
    m_bus.reset();
    m_windowManager.reset();
    m_server.reset();
}

const std::string& DesktopSession::display() const { return m_server->display(); }

const std::string& DesktopSession::busAddress() const { return m_bus->address(); }

std::map<std::string, std::string> DesktopSession::environment() const
{
    return {
        { "DISPLAY", display() },
        { "DBUS_SESSION_BUS_ADDRESS", busAddress() },
        { "XDG_RUNTIME_DIR", (m_folder.path() / "runtime").string() },
        { "QT_QPA_PLATFORM", "xcb" },
        { "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1" },
    };
}

ZirnProcessResult DesktopSession::run(
    const std::filesystem::path& tool, const std::vector<std::string>& arguments) const
{
    return ZirnProcessRunner::run(tool, arguments,
        { .environment = std::map<std::string, std::string> { { "DISPLAY", display() },
              { "DBUS_SESSION_BUS_ADDRESS", m_bus ? busAddress() : std::string() } },
            .timeout = stateBound });
}

bool DesktopSession::busNameHasOwner(const std::string& name) const
{
    return run(dbusSend,
               { "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner", "string:" + name })
               .stdoutString()
               .find("boolean true")
        != std::string::npos;
}

void DesktopSession::waitForBusName(const std::string& name, const PeerProcess& daemon, const std::string& what) const
{
    // A daemon says it has started before it owns its name; a client that came first would find
    // nobody there.
    if (!waitUntil([&] { return busNameHasOwner(name) || daemon.ended(); }) || !busNameHasOwner(name))
        throw std::runtime_error("DesktopSession: " + what + " did not take the bus name " + name + " ("
            + (daemon.ended() ? daemon.failure() : std::string("still waiting")) + ")\n" + daemon.output());
}

} // namespace reruvaz::test
