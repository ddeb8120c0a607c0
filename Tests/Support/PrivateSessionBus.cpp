#include "Support/PrivateSessionBus.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace reruvaz::test {

PrivateSessionBus::PrivateSessionBus()
{
    const std::filesystem::path daemon = "/usr/bin/dbus-daemon";
    if (!std::filesystem::exists(daemon))
        throw std::runtime_error("PrivateSessionBus: dbus-daemon is missing (Debian package dbus-daemon)");
    const auto socket = m_folder.path() / "bus";
    // Everyone on the bus is this user; no <servicedir>, so nothing is started on demand.
    const auto config = m_folder.write("bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path="
            + socket.string()
            + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n");
    m_daemon = std::make_unique<PeerProcess>(
        daemon, std::vector<std::string> { "--config-file=" + config.string(), "--nofork", "--print-address=1" });
    m_daemon->waitUntilStarted(
        "dbus-daemon", [](std::string_view output) { return output.find("unix:") != std::string_view::npos; });
    m_address = "unix:path=" + socket.string();
}

PrivateSessionBus::~PrivateSessionBus() = default;

} // namespace reruvaz::test
