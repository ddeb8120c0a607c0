#include "Support/DesktopTray.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/DesktopSession.h"
#include "Support/PeerProcess.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

namespace {

using namespace std::chrono_literals;

const std::filesystem::path trayer = "/usr/bin/trayer";

// Whether a tray manages the display's default screen: it owns the screen's _NET_SYSTEM_TRAY_Sn
// selection (the XEmbed system tray protocol), which is what a starting program looks for. A
// program started before would find no tray and never dock.
bool trayManagesScreen(const std::string& display)
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
    bool managed = false;
    if (xcb_connection_has_error(connection) == 0) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner
                = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            managed = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return managed;
}

} // namespace

DesktopTray::DesktopTray(const DesktopSession& desktop)
{
    if (!std::filesystem::exists(trayer))
        throw std::runtime_error("DesktopTray: " + trayer.string() + " is missing (Debian package trayer)");
    // Docked at the top right as a panel's tray is, opaque, so that its icons show in pictures.
    m_tray = std::make_unique<PeerProcess>("/usr/bin/env",
        std::vector<std::string> { "DISPLAY=" + desktop.display(), trayer.string(), "--edge", "top", "--align", "right",
            "--widthtype", "pixel", "--width", "120", "--height", "32", "--SetDockType", "true", "--transparent",
            "false" });
    if (!waitUntil([&] { return trayManagesScreen(desktop.display()) || m_tray->ended(); })
        || !trayManagesScreen(desktop.display()))
        throw std::runtime_error("DesktopTray: trayer did not take the system tray ("
            + (m_tray->ended() ? m_tray->failure() : std::string("still waiting")) + ")\n" + m_tray->output());
}

DesktopTray::~DesktopTray() = default;

} // namespace reruvaz::test
