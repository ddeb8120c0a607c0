#pragma once

// A D-Bus session bus of one test's own (dbus-daemon on a socket in a temporary folder, no
// service activation), for tests and benchmarks that start programs which claim a bus name:
// programs started side by side never meet on it, and nothing the desktop runs answers.
//
//     PrivateSessionBus bus;
//     environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

#include <memory>
#include <string>

#include "Support/PeerProcess.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

class PrivateSessionBus {
public:
    // Throws std::runtime_error when dbus-daemon is missing or does not start.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // "unix:path=…", for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return m_address; }

private:
    TempDir m_folder;
    std::string m_address;
    std::unique_ptr<PeerProcess> m_daemon;
};

} // namespace reruvaz::test
