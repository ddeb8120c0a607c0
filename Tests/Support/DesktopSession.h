#pragma once

// DesktopSession: a person's desktop for tests that use a real program through its windows, all
// private to the test: an X server (Xvfb) with openbox, a D-Bus session bus with an unlocked GNOME
// Keyring, and an accessibility (AT-SPI) bus, so that programs export their controls to
// Tests/Support/a11y_tool.py as they would to a screen reader.
//
//     reruvaz::test::DesktopSession desktop;
//     auto environment = desktop.environment();     // for the program under test
//     environment["XDG_DATA_HOME"] = ...;
//
// The constructor throws std::runtime_error naming the missing Debian package or the part that
// did not start; the destructor stops everything, in the reverse order.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessResult.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

class PeerProcess;
class PrivateSessionBus;
class XvfbServer;

class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const;
    // "unix:path=…", for DBUS_SESSION_BUS_ADDRESS.
    const std::string& busAddress() const;
    // What a program started on this desktop needs on top of its own settings: the display, the
    // bus, a runtime folder, Qt on X11 with its accessibility tree always exported.
    std::map<std::string, std::string> environment() const;

    // Runs a desktop tool (xdotool, xprop, dbus-send) against this session and returns its result.
    ZirnProcessResult run(const std::filesystem::path& tool, const std::vector<std::string>& arguments) const;
    // True when `name` has an owner on the session bus.
    bool busNameHasOwner(const std::string& name) const;

private:
    void waitForBusName(const std::string& name, const PeerProcess& daemon, const std::string& what) const;

    TempDir m_folder;
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<PeerProcess> m_windowManager;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<PeerProcess> m_keyring;
    std::unique_ptr<PeerProcess> m_accessibility;
};

} // namespace reruvaz::test
