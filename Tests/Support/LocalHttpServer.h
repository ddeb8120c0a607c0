#pragma once

// LocalHttpServer: a real HTTP/1.1 server on 127.0.0.1 that plays a third-party web service in
// tests (AI providers, catalogs, credit gateways, feedback endpoints, webhooks).
//
//     reruvaz::test::LocalHttpServer server;                 // plain http on a free port
//     server.addRoute({ .method = "POST", .path = "/v1/chat", .status = 200,
//                       .headers = { { "Content-Type", "application/json" } }, .body = R"({"ok":true})" });
//     auto reply = ZirnHttpClient::send({ .method = "POST", .url = server.url("/v1/chat?x=1"), ... });
//     auto seen = server.requests();                          // what arrived, in order
//
// - A route answers every request with its method and path (the query is ignored); adding a
//   route for the same method and path replaces the old one. A request without a route gets
//   404 with a JSON body. Every request except the control calls is recorded, routed or not.
// - `chunks` sends the body with chunked transfer coding, one chunk at a time: each waits for its
//   delay and, with `waitFor`, until the test calls openGate(name) (or 30 s pass, after which the
//   connection is dropped). A test proves that streamed data arrives before the reply is
//   complete by opening the gate from its body callback. `stallAfterHeaders` sends the status and
//   headers, then waits before the body (idle time-outs); `closeAfter` sends only that many bytes
//   of the body as framed on the wire and drops the connection (truncated replies).
// - A recorded multipart/form-data request also carries its parts as Python's email package
//   parsed them, an implementation independent of ours.
// - TLS: Options{ .tls = makeTestCertificate(dir) } serves https with a certificate for
//   "localhost" and 127.0.0.1 signed by a throw-away CA. Clients trust that CA only when the
//   test sets SSL_CERT_FILE to `caCertificate` (ScopedEnv). Control calls use a separate plain
//   port, so they work whether or not the CA is trusted.
// - The server is Tests/Support/http_peer.py run by python3 (standard library only) as a
//   PeerProcess; the destructor stops it. Control calls throw std::runtime_error when the
//   server does not answer.
// Safe to use from several threads once constructed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Http/ZirnHttpClient.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

class PeerProcess;

struct TestCertificate {
    std::filesystem::path caCertificate; // PEM; the file to put in SSL_CERT_FILE
    std::filesystem::path certificate; // the server's PEM certificate (by default localhost, 127.0.0.1, ::1)
    std::filesystem::path privateKey; // its unencrypted PEM key
};

struct LocalHttpServerOptions {
    std::optional<TestCertificate> tls {};
};

class LocalHttpServer {
public:
    using Options = LocalHttpServerOptions;

    struct Chunk {
        std::string data;
        std::chrono::milliseconds delay { 0 };
        std::string waitFor {}; // a gate name; empty: no gate
    };

    struct Route {
        std::string method = "GET";
        std::string path = "/";
        int status = 200;
        std::vector<ZirnHttpHeader> headers {};
        std::string body {}; // any bytes
        std::optional<std::vector<Chunk>> chunks {};
        std::chrono::milliseconds stallAfterHeaders { 0 };
        std::optional<std::size_t> closeAfter {};
    };

    struct MultipartPart {
        std::optional<std::string> name;
        std::optional<std::string> filename;
        std::optional<std::string> contentType;
        std::vector<ZirnHttpHeader> headers;
        std::string body;
    };

    struct RecordedRequest {
        std::string method;
        std::string path; // with the query
        std::vector<ZirnHttpHeader> headers;
        std::string body; // the exact bytes
        // Present for multipart/form-data requests that the email package could split.
        std::optional<std::vector<MultipartPart>> multipart;
        // Why a multipart/form-data body could not be split; empty otherwise.
        std::string multipartError;

        // The first header of that name, ASCII case ignored.
        std::optional<std::string> header(std::string_view name) const;
    };

    // Starts the server and waits until it listens; throws std::runtime_error when it cannot.
    explicit LocalHttpServer(Options options = {});
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>" (https with TLS) followed by `path`, which should start with "/".
    std::string url(std::string_view path) const;

    void addRoute(const Route& route);
    void openGate(std::string_view name);
    std::vector<RecordedRequest> requests() const;
    // Forgets routes, recorded requests and gates (opening every gate still waited on).
    void reset();

    // A throw-away CA and a server certificate signed by it, written to `dir`/`folder` with the
    // openssl tool; valid for two days. The certificate covers `subjectAltName` (openssl's form,
    // e.g. "DNS:mail.example.test"); each folder gets a CA of its own, so a second folder gives a
    // CA that the first one's SSL_CERT_FILE does not trust. Throws std::runtime_error when openssl
    // fails.
    static TestCertificate makeTestCertificate(const TempDir& dir, std::string_view folder = "test-tls",
        std::string_view subjectAltName = "DNS:localhost,IP:127.0.0.1,IP:::1");

private:
    std::string controlCall(std::string_view method, std::string_view path, std::string body) const;

    std::unique_ptr<PeerProcess> m_peer;
    bool m_tls = false;
    std::uint16_t m_port = 0;
    std::uint16_t m_controlPort = 0;
};

} // namespace reruvaz::test
