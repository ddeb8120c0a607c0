#pragma once

// NginxServer: a real nginx serving files from a folder of its own on 127.0.0.1, for tests of
// downloads with entity tags and conditional requests, and a load anchor for benchmarks (one
// worker; keep-alive and the access log can be switched off). Its access log shows what arrived.
//
//     NginxServer nginx;                                    // plain http on a free port
//     nginx.writeFile("api/v1/ai/models.json", bytes);      // served at /api/v1/ai/models.json
//     auto hits = nginx.accessLog();                        // one line a request
//
// Runs in the foreground (`daemon off`) under PeerProcess; the destructor stops it. With a
// certificate it serves https only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

class PeerProcess;

struct NginxServerOptions {
    std::optional<TestCertificate> tls {};
    // Off: "keepalive_timeout 0", so every answer closes its connection.
    bool keepAlive = true;
    bool accessLog = true;
};

class NginxServer {
public:
    using Options = NginxServerOptions;

    struct Hit {
        std::string method;
        std::string uri;
        int status = 0;
        std::string ifNoneMatch; // empty when the request had none
        std::string userAgent;
        std::string accept;
    };

    explicit NginxServer(std::optional<TestCertificate> tls = std::nullopt);
    explicit NginxServer(Options options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    std::string url(std::string_view path) const;
    std::filesystem::path root() const { return m_dir.path() / "www"; }
    // Writes below the served folder, creating folders on the way.
    void writeFile(std::string_view relative, std::string_view bytes) const;
    // Every request so far, in order. nginx writes a request's line just after its answer has
    // gone out, so a test that has its reply waits for `atLeast` lines (a bound of 10 s).
    std::vector<Hit> accessLog(std::size_t atLeast = 0) const;

private:
    TempDir m_dir;
    std::uint16_t m_port = 0;
    bool m_tls = false;
    std::unique_ptr<PeerProcess> m_peer;
};

} // namespace reruvaz::test
