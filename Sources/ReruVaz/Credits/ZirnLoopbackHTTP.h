#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// Wakes a waiting accept loop from another thread: cancel() sets a flag and writes a byte into a
// pipe the loop polls. Without a pipe (the system refused one) the flag alone is seen at the next
// wake. Safe to use from any thread.
class ZirnLoopbackCancelSignal {
public:
    ZirnLoopbackCancelSignal();
    ZirnLoopbackCancelSignal(const ZirnLoopbackCancelSignal&) = delete;
    ZirnLoopbackCancelSignal& operator=(const ZirnLoopbackCancelSignal&) = delete;

    void cancel();
    bool isCancelled() const;
    // The read end to poll, or -1.
    int readFD() const;

private:
    mutable std::mutex m_lock;
    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    bool m_cancelled = false;
};

struct ZirnLoopbackListener {
    UniqueFd fd; // bound to 127.0.0.1 only, listening
    std::uint16_t port = 0;
};

// The accepted callback: its code (trimmed) and the browser's connection, open and unanswered.
struct ZirnLoopbackCallbackHit {
    std::string code;
    UniqueFd client;
};

// The one-shot HTTP listener that receives the portal's redirect after a browser sign-in, over
// plain sockets and poll(2). Errors are thrown as ZirnCreditsError.
namespace ZirnLoopbackHTTP {

inline constexpr std::size_t maxRequestBytes = 8192;
inline constexpr std::string_view noContentResponse = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

// An IPv4 socket on 127.0.0.1 and a port the system chooses, listening with a backlog of 8.
ZirnLoopbackListener bindEphemeralLoopback();

// Called with each callback that carries the expected state and a code: true ends the wait with
// that hit, false answers nothing more and keeps waiting (the handler answered the connection).
using CallbackHandler = std::function<bool(ZirnLoopbackCallbackHit& hit)>;

// Connections read side by side; past this the oldest still-silent one is closed unanswered.
inline constexpr std::size_t maxPendingConnections = 16;
// How long one connection may take to send its request line.
inline constexpr std::chrono::seconds clientReadTime { 5 };

// Answers every request on `listenFD` until one carries `expectedState` and a code that
// `onCallback` accepts (without one, the first such request), and returns it. The state is
// required and compared in constant time; a request without it or with another one (even one
// carrying "error") gets the mismatch page and the wait goes on, so no other page can end or
// answer the sign-in. With the right state, an "error" gets the declined page and fails with
// signInFailed(description); no code gets the missing-code page and the wait goes on.
// "/favicon.ico" and "/robots.txt" get a 204. Waits at most max(timeoutSeconds, 1) s
// (signInTimedOut) and ends at once on the signal (signInCancelled). Connections are read side by
// side, each up to its request line (at most 8,192 bytes) for clientReadTime at most, so silent
// ones hold up neither the callback nor a cancel. Pages and texts use `language`.
ZirnLoopbackCallbackHit blockingAcceptLoop(int listenFD, std::string_view expectedState, double timeoutSeconds,
    ZirnLoopbackCancelSignal& cancelSignal, ZirnLanguage language, const CallbackHandler& onCallback = {});

// The request target of the request line ("GET /?code=x HTTP/1.1" gives "/?code=x"), or none.
std::optional<std::string> readRequestTarget(int fd);
// Writes all bytes unless a write fails; never closes the descriptor.
void writeRawResponse(int fd, std::string_view response);
// A complete HTTP/1.1 response with a small HTML page; title and message are escaped.
std::string htmlResponse(
    int status, std::string_view reason, std::string_view title, std::string_view message, std::string_view accentHex);

// The final pages written after the code was redeemed, or after redeeming failed.
std::string connectedResponse(ZirnLanguage language);
std::string codeRejectedResponse(ZirnLanguage language);

} // namespace ZirnLoopbackHTTP

} // namespace reruvaz
