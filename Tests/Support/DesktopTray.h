#pragma once

// DesktopTray: a system tray on a DesktopSession's desktop (trayer, an XEmbed tray docked along the
// top edge at the right), for tests of a program's tray item. A program asks for a tray as it
// starts, so the tray comes first, and only for the tests that need one: with a tray a program may
// live on when its window closes.
//
//     reruvaz::test::DesktopTray tray(desktop);
//     ... start the program ...
//     person.click(person.trayItem("ZeveZazi"));
//
// The constructor throws std::runtime_error naming the missing Debian package or saying that the
// tray did not start; the destructor ends the tray.

#include <memory>

namespace reruvaz::test {

class DesktopSession;
class PeerProcess;

class DesktopTray {
public:
    explicit DesktopTray(const DesktopSession& desktop);
    ~DesktopTray();
    DesktopTray(const DesktopTray&) = delete;
    DesktopTray& operator=(const DesktopTray&) = delete;

private:
    std::unique_ptr<PeerProcess> m_tray;
};

} // namespace reruvaz::test
