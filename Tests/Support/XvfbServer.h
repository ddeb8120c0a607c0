#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace reruvaz::test {

// A private X server (Xvfb) on the first free display from :90 up, for tests that need a real
// X11 server. Stopped on destruction; a test process that dies first takes it along.
class XvfbServer {
public:
    // Null when no Xvfb could be started. `screen` is Xvfb's "WxHxD" (1280x1024x24 when empty).
    static std::unique_ptr<XvfbServer> start(const std::string& screen = {});
    // A server for the rest of this process, with Qt pointed at it (xcb, no Wayland); false when
    // none could be started. Call before the application object exists.
    static bool useForThisProcess();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return m_display; }

private:
    XvfbServer(pid_t pid, std::string display);
    static pid_t spawnXvfb(const std::string& display, const std::string& screen, int readyFd);
    static bool answers(const std::string& display);
    static std::unique_ptr<XvfbServer> tryDisplay(const std::string& display, const std::string& screen);

    pid_t m_pid;
    std::string m_display;
};

} // namespace reruvaz::test
