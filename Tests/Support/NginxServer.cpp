#include "Support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "Support/PeerProcess.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

namespace {

// A port the kernel has just handed out and released; nginx binds it a moment later.
std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("NginxServer: no socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("NginxServer: no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

std::filesystem::path nginxBinary()
{
    for (const auto* candidate : { "/usr/sbin/nginx", "/usr/bin/nginx" }) {
        if (std::filesystem::exists(candidate))
            return candidate;
    }
    if (auto found = ZirnBinaryLocator::locate("nginx", ZirnBundle {}))
        return *found;
    throw std::runtime_error("NginxServer: nginx is not installed (Debian package nginx-light)");
}

} // namespace

NginxServer::NginxServer(std::optional<TestCertificate> tls)
    : NginxServer(Options { .tls = std::move(tls) })
{
}

NginxServer::NginxServer(Options options)
    : m_port(freePort())
    , m_tls(options.tls.has_value())
{
    const auto& tls = options.tls;
    const auto dir = m_dir.path();
    std::filesystem::create_directories(dir / "www");
    std::filesystem::create_directories(dir / "temp");
    const auto port = number::formatInteger(m_port);
    std::string listen = "listen 127.0.0.1:" + port + (tls ? " ssl" : "") + ";\n";
    if (tls) {
        listen += "    ssl_certificate " + tls->certificate.string() + ";\n    ssl_certificate_key "
            + tls->privateKey.string() + ";\n";
    }
    // The access log is one JSON object a line (escape=json), so the tests read it with a parser.
    const std::string config = std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\n" + "pid "
        + (dir / "nginx.pid").string() + ";\n"
        + "error_log stderr notice;\n"
          "events { worker_connections 1024; }\n"
          "http {\n"
          "  types { application/json json; image/gif gif; }\n"
          "  default_type application/octet-stream;\n"
          "  log_format probe escape=json '{\"method\":\"$request_method\",\"uri\":\"$request_uri\",\"status\":$status,"
          "\"inm\":\"$http_if_none_match\",\"ua\":\"$http_user_agent\",\"accept\":\"$http_accept\"}';\n"
          "  access_log "
        + (options.accessLog ? (dir / "access.log").string() + " probe" : std::string("off")) + ";\n"
        + (options.keepAlive ? "" : "  keepalive_timeout 0;\n") + "  client_body_temp_path " + (dir / "temp").string()
        + ";\n" + "  proxy_temp_path " + (dir / "temp").string() + ";\n" + "  fastcgi_temp_path "
        + (dir / "temp").string() + ";\n" + "  uwsgi_temp_path " + (dir / "temp").string() + ";\n" + "  scgi_temp_path "
        + (dir / "temp").string() + ";\n" + "  server {\n    " + listen + "    root " + (dir / "www").string()
        + ";\n    etag on;\n  }\n}\n";
    m_dir.write("nginx.conf", config);
    m_peer = std::make_unique<PeerProcess>(nginxBinary(),
        std::vector<std::string> { "-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-g", "daemon off;" });
    // nginx announces its workers once the listening socket is open.
    m_peer->waitUntilStarted("NginxServer: nginx",
        [](std::string_view output) { return output.find("start worker process") != std::string_view::npos; });
}

NginxServer::~NginxServer() = default;

std::string NginxServer::url(std::string_view path) const
{
    return std::string(m_tls ? "https://" : "http://") + (m_tls ? "localhost:" : "127.0.0.1:")
        + number::formatInteger(m_port) + std::string(path);
}

void NginxServer::writeFile(std::string_view relative, std::string_view bytes) const
{
    const auto path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    if (writeFileAtomically(path, bytes,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                | std::filesystem::perms::group_read | std::filesystem::perms::others_read))
        throw std::runtime_error("NginxServer: cannot write " + path.string());
}

std::vector<NginxServer::Hit> NginxServer::accessLog(std::size_t atLeast) const
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + stateBound;
    while (true) {
        text = readAll(m_dir.path() / "access.log");
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= atLeast
            || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<Hit> hits;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const auto line = nlohmann::json::parse(text.substr(start, end - start));
        hits.push_back(
            { line.at("method"), line.at("uri"), line.at("status"), line.at("inm"), line.at("ua"), line.at("accept") });
        start = end + 1;
    }
    return hits;
}

} // namespace reruvaz::test
