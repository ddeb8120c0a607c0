#include "Support/LoopbackHelper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz::test {

UniqueFd connectToLoopback(std::uint16_t port)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fd;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        fd.reset();
    return fd;
}

std::string exchangeWithHelper(
    std::uint16_t port, std::string_view helper, std::string_view request, std::chrono::seconds bound)
{
    const auto fail = [&](const std::string& what) { throw std::runtime_error(std::string(helper) + ": " + what); };
    const auto fd = connectToLoopback(port);
    if (!fd)
        fail("does not accept connections on port " + number::formatInteger(port));
    // A bound for a helper that stopped answering, not a timing assumption: each helper keeps its
    // own time-outs, well within it.
    const timeval silence { .tv_sec = static_cast<time_t>(bound.count()), .tv_usec = 0 };
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence);
    const std::string framed = number::formatInteger(request.size()) + "\n" + std::string(request);
    for (std::size_t sent = 0; sent < framed.size();) {
        const auto count = ::send(fd.get(), framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            fail("cannot send a request: " + std::string(std::strerror(errno)));
        sent += static_cast<std::size_t>(count);
    }
    std::string reply;
    char buffer[65536];
    for (;;) {
        const auto count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail("no reply: " + std::string(std::strerror(errno)));
        if (count == 0)
            return reply;
        reply.append(buffer, static_cast<std::size_t>(count));
    }
}

std::uint16_t closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace reruvaz::test
