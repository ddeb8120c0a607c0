#include "Support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

namespace {

// Xvfb is up in well under a second, so only a server that hangs at start reaches it.
constexpr std::chrono::milliseconds kReadyTimeout = stateBound;

} // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(const std::string& screen)
{
    for (int number = 90; number < 130; ++number) {
        // An Xvfb that finds its display taken removes the lock file on its way out, even the
        // running server's, so a server that answers counts as taken too. A stale lock or socket
        // left by a killed server is Xvfb's own to clear.
        const auto digits = number::formatInteger(number);
        const auto display = ":" + digits;
        if (std::filesystem::exists("/tmp/.X" + digits + "-lock") || answers(display))
            continue;
        if (auto server = tryDisplay(display, screen))
            return server;
    }
    return nullptr;
}

bool XvfbServer::useForThisProcess()
{
    auto server = start();
    if (!server)
        return false;
    ::setenv("DISPLAY", server->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // Ends with this process; the application keeps its connection until then. Held by a
    // static so that it stays reachable (not a leak) to the end.
    static auto* const kept = new std::vector<XvfbServer*>;
    kept->push_back(server.release());
    return true;
}

XvfbServer::XvfbServer(pid_t pid, std::string display)
    : m_pid(pid)
    , m_display(std::move(display))
{
}

XvfbServer::~XvfbServer()
{
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
}

// Forked rather than spawned so that the server is told to end with this process: a test run
// killed by a time-out or a sanitizer abort would otherwise leave it running for good.
pid_t XvfbServer::spawnXvfb(const std::string& display, const std::string& screen, int readyFd)
{
    // -noreset: by default the server resets when its last client leaves, and a test connecting
    // during that reset would be turned away.
    std::vector<const char*> argv { "Xvfb", display.c_str(), "-nolisten", "tcp", "-noreset", "-displayfd", "3" };
    if (!screen.empty())
        argv.insert(argv.end(), { "-screen", "0", screen.c_str() });
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here on: the parent may have other threads.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0 || ::dup2(devNull, STDERR_FILENO) < 0)
        ::_exit(127);
    // dup2 onto itself would keep the close-on-exec flag.
    const bool readyOnThree = readyFd == 3 ? ::fcntl(3, F_SETFD, 0) == 0 : ::dup2(readyFd, 3) == 3;
    if (!readyOnThree)
        ::_exit(127);
    ::execvp(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
}

bool XvfbServer::answers(const std::string& display)
{
    xcb_connection_t* probe = xcb_connect(display.c_str(), nullptr);
    const bool accepted = xcb_connection_has_error(probe) == 0;
    xcb_disconnect(probe);
    return accepted;
}

// Xvfb writes the display number to -displayfd once it accepts connections, and exits without
// writing when the display is taken (by another test run, say): then the next number is tried.
std::unique_ptr<XvfbServer> XvfbServer::tryDisplay(const std::string& display, const std::string& screen)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return nullptr;
    const pid_t pid = spawnXvfb(display, screen, ready[1]);
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        return nullptr;
    }
    std::string announced;
    pollfd fd { ready[0], POLLIN, 0 };
    while (::poll(&fd, 1, static_cast<int>(kReadyTimeout.count())) > 0) {
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1 || byte == '\n')
            break;
        announced += byte;
    }
    ::close(ready[0]);
    std::unique_ptr<XvfbServer> server(new XvfbServer(pid, display));
    if (":" + announced != display || !answers(display))
        return nullptr;
    return server;
}

} // namespace reruvaz::test
