#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"

namespace reruvaz {

enum class ZirnLanguage : std::uint8_t;

struct ZirnHttpHeader {
    std::string name;
    std::string value;
    friend bool operator==(const ZirnHttpHeader&, const ZirnHttpHeader&) = default;
};

struct ZirnHttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<ZirnHttpHeader> headers;
    std::string body;
    std::chrono::milliseconds connectTimeout { 30'000 };
    // No byte received for this long ends the transfer with timedOut. This is an idle limit, like a
    // URL session's request time-out: a long stream that keeps sending is never cut by it.
    std::chrono::milliseconds idleTimeout { 60'000 };
    // A limit on the whole transfer; none unless a caller asks for one.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Bound on a body gathered whole by send(); a longer body fails with responseTooLarge.
    std::size_t maxResponseBytes = 32u * 1024u * 1024u;
    // The request carries a key, token or other secret: it is refused before anything is sent
    // unless the URL is https, or http to a loopback host (127.0.0.0/8, ::1, localhost).
    bool carriesSecret = false;
    // Follow redirects to https targets only (at most five). Off unless asked for.
    bool followRedirects = false;
};

struct ZirnHttpResponse {
    int statusCode = 0;
    std::vector<ZirnHttpHeader> headers; // of the final response, in arrival order
    std::string body; // empty for streamed transfers

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

// One failed transfer. Verification of TLS certificates and host names is always on; a failure
// there is tlsFailure.
class ZirnHttpError : public std::runtime_error {
public:
    enum class Kind {
        invalidURL,
        insecureTransport, // a secret would travel over plain http to a non-loopback host
        invalidHeader, // CR, LF or NUL in a header name or value
        couldNotConnect,
        tlsFailure,
        timedOut,
        cancelled,
        responseTooLarge,
        transport, // any other failure of the connection or the protocol
    };

    ZirnHttpError(Kind kind, std::string detail);
    Kind kind() const { return m_kind; }
    const std::string& detail() const { return m_detail; }
    // The user-facing text in English or Turkish (other languages through the language packs).
    std::string description(ZirnLanguage language) const;

private:
    Kind m_kind;
    std::string m_detail;
};

// The kit's one HTTP client (libcurl). Blocking calls for worker threads; safe to call from
// several threads at once. A stop request ends a transfer promptly (within about a second) with
// `cancelled`. Only http and https URLs are taken. Certificates are checked against the system
// store plus the PEM bundle named by SSL_CERT_FILE, when set. Proxies come from the usual
// environment variables, except for loopback hosts. Exceptions thrown by the callbacks end the
// transfer and reach the caller unchanged.
namespace ZirnHttpClient {

Result<ZirnHttpResponse, ZirnHttpError> send(const ZirnHttpRequest& request, std::stop_token stop = {});

// Streams the body: onResponse runs once with the status and headers before any body byte, then
// onBody for every chunk as it arrives (never gathered whole). onBody returning false ends the
// transfer with `cancelled`. The result carries the status and headers with an empty body.
Result<ZirnHttpResponse, ZirnHttpError> stream(const ZirnHttpRequest& request,
    const std::function<void(const ZirnHttpResponse&)>& onResponse,
    const std::function<bool(std::string_view chunk)>& onBody, std::stop_token stop = {});

// 127.0.0.0/8, ::1 (bracketed or not) and "localhost" (any case).
bool isLoopbackHost(std::string_view host);

} // namespace ZirnHttpClient

} // namespace reruvaz
