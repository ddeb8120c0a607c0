#include "Support/CreditsGatewayPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "ReruVaz/Http/ZirnHttpClient.h"

namespace reruvaz::test {

std::string sendAsBrowser(std::uint16_t port, std::string_view request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return "<no connection>";
    }
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(count));
    ::close(fd);
    return answer;
}

std::string browserGet(std::string_view target)
{
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

CreditsGatewayPeer::CreditsGatewayPeer()
    : m_peer(testPython("CreditsGatewayPeer"), { std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/credits_gateway_peer.py" })
{
    m_peer.waitUntilStarted(
        "CreditsGatewayPeer", [](std::string_view output) { return announcedPort(output, "PORT").has_value(); });
    m_port = *announcedPort(m_peer.output(), "PORT");
}

std::string CreditsGatewayPeer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void CreditsGatewayPeer::configure(const nlohmann::json& config) const
{
    ZirnHttpRequest request;
    request.method = "POST";
    request.url = url("/__control/config");
    request.body = config.dump();
    (void)ZirnHttpClient::send(request);
}

nlohmann::json CreditsGatewayPeer::control(std::string_view path) const
{
    ZirnHttpRequest request;
    request.url = url(path);
    return nlohmann::json::parse(ZirnHttpClient::send(request)->body);
}

std::string CreditsGatewayPeer::issueToken() const
{
    ZirnHttpRequest request;
    request.method = "POST";
    request.url = url("/__control/issue");
    return nlohmann::json::parse(ZirnHttpClient::send(request)->body).at("token").get<std::string>();
}

namespace {

// The port and request target of "http://127.0.0.1:<port><target>", or port 0.
std::pair<std::uint16_t, std::string> loopbackTarget(std::string_view url)
{
    constexpr std::string_view prefix = "http://127.0.0.1:";
    if (url.substr(0, prefix.size()) != prefix)
        return { 0, {} };
    url.remove_prefix(prefix.size());
    const auto slash = url.find('/');
    if (slash == 0 || slash == std::string_view::npos)
        return { 0, {} };
    return { static_cast<std::uint16_t>(std::stoi(std::string(url.substr(0, slash)))), std::string(url.substr(slash)) };
}

} // namespace

void RedirectingBrowser::open(const std::string& url)
{
    thread = std::thread([this, url] {
        // Plain sockets, as a browser's own network stack: the portal's answer is one 302.
        const auto [portalPort, portalTarget] = loopbackTarget(url);
        if (portalPort == 0)
            return;
        const auto portal = sendAsBrowser(
            portalPort, "GET " + portalTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        constexpr std::string_view header = "\r\nLocation: ";
        const auto found = portal.find(header);
        if (found == std::string::npos)
            return;
        const auto start = found + header.size();
        redirect = portal.substr(start, portal.find("\r\n", start) - start);
        const auto [port, target] = loopbackTarget(redirect);
        if (port != 0)
            page = sendAsBrowser(port, browserGet(target));
    });
}

RedirectingBrowser::~RedirectingBrowser()
{
    if (thread.joinable())
        thread.join();
}

} // namespace reruvaz::test
