#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZeveZaziCore/Models/MailTLSMode.h"

namespace zevezazi {

// Bounds against a hostile or broken server; exceeding one is a protocolError.
inline constexpr std::size_t kMailMaxLineBytes = 1 << 20; // one protocol line
inline constexpr std::int64_t kMailMaxLiteralBytes = std::int64_t { 64 } << 20; // one IMAP literal
// The slowest transfer a call still waits for once its time-out has passed: every byte received
// earns 1/kMailMinimumBytesPerSecond seconds on top of the time-out, so a large message over a slow
// but moving link arrives, while a peer that trickles a byte now and then runs out of time.
inline constexpr double kMailMinimumBytesPerSecond = 64.0 * 1024;
// What the bytes received can extend a call to, as a multiple of its time-out: a fast peer that
// never stops sending earns no more time than this (48 × 25 s is 20 minutes, enough for a message
// at the literal bound over the slowest link above).
inline constexpr double kMailMaxTimeoutMultiple = 48;

namespace detail {

// Leaves the bytes a vector grows by uninitialised: the read buffer grows by a chunk before every
// read from the server, and zeroing a chunk that the read overwrites at once costs more than the
// read when a server sends its replies in small pieces.
template <class T> struct UninitialisedAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U> UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept { }
    template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <class U, class... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

} // namespace detail

// An open, bidirectional byte stream to a mail server: a TCP socket, optionally under TLS. The
// transport reads and writes through it; tests and the fuzzer hand the transport a scripted one.
class MailByteStream {
public:
    virtual ~MailByteStream() = default;

    // Writes every byte or throws MailNetworkError (connectionFailed, timeout).
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Reads 1 to into.size() bytes; 0 means the peer closed the stream. Throws
    // MailNetworkError (connectionFailed, timeout) on failure.
    virtual std::size_t read(std::span<std::uint8_t> into) = 0;
    // Switches the open stream to TLS in place, verifying the server certificate for the host
    // the stream was opened to. Throws tlsUpgradeUnavailable when the stream was not opened for
    // STARTTLS (or is already secured), connectionFailed when the handshake fails.
    virtual void startTLS() = 0;
    // Closes the connection; never fails, may be called more than once.
    virtual void close() noexcept = 0;
    // No read or write that follows waits past `deadline` (timeout), until the next call of this.
    // Streams without a clock (scripted ones) ignore it.
    virtual void setDeadline(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
};

// One client connection to a mail server, as lines and exact byte counts. It knows nothing of
// IMAP or SMTP: it writes exactly the bytes it is given. One session owns it and calls it from one
// thread at a time; every call blocks, bounded as a whole by the time-out given at creation plus
// the time its bytes earn at kMailMinimumBytesPerSecond. Between beginExchange() and
// endExchange() the reads share one such bound, so a whole reply is bounded, not each line.
class MailNetworkTransport {
public:
    explicit MailNetworkTransport(double timeoutSeconds);
    ~MailNetworkTransport();
    MailNetworkTransport(const MailNetworkTransport&) = delete;
    MailNetworkTransport& operator=(const MailNetworkTransport&) = delete;

    double timeoutSeconds() const { return m_timeoutSeconds; }
    // The time-out of the calls that follow, for a step the protocol lets take longer.
    void setTimeoutSeconds(double timeoutSeconds) { m_timeoutSeconds = timeoutSeconds; }
    bool isConnected() const { return m_stream != nullptr; }

    // Opens the connection: TLS from the first byte, plain TCP that STARTTLS upgrades later, or
    // plain TCP to a loopback address only (plainLocal refuses every other host with
    // connectionFailed before anything is sent). The host is trimmed; an empty host or a port
    // outside 1–65535 is invalidHostOrPort. Connecting is bounded by the time-out (timeout).
    // Certificates are verified against the system store plus SSL_CERT_FILE, with the host name.
    void connect(std::string_view host, int port, MailTLSMode tlsMode);
    // Speaks over an already open stream instead (tests, fuzzing).
    void adoptStream(std::unique_ptr<MailByteStream> stream);

    // Switches a STARTTLS connection to TLS. Bytes received before the upgrade are discarded:
    // they travelled in the clear. tlsUpgradeUnavailable on other connections or with none.
    void upgradeToTLS();

    // Sends the UTF-8 bytes of `text` exactly; nothing is added. unexpectedEOF without a
    // connection.
    void send(std::string_view text);
    void sendData(std::span<const std::uint8_t> bytes);

    // The next line without its line feed and one carriage return before it, decoded as UTF-8
    // or else as ISO Latin-1. At the end of the stream the buffered rest is the last line;
    // unexpectedEOF when nothing is left. A line longer than kMailMaxLineBytes is a
    // protocolError.
    std::string readLine();
    // Exactly `count` bytes (none for count < 1). unexpectedEOF when the stream ends short (the
    // bytes received stay buffered); protocolError above kMailMaxLiteralBytes. A string, so that
    // a message's bytes can go on to be its stored text without a copy.
    std::string readExactBytes(std::int64_t count);

    // Like readExactBytes for a count above kMailMaxLiteralBytes too (up to `drainLimit`): keeps
    // the first `keep` bytes and reads the rest away without holding it. protocolError above
    // `drainLimit`.
    std::string readBytesKeepingPrefix(std::int64_t count, std::size_t keep, std::int64_t drainLimit);

    // No read or write waits past `deadline` (timeout), whatever the time-out of each call: a
    // conversation bounded as a whole against a peer that trickles its answers. None: no such end.
    void endBy(std::optional<std::chrono::steady_clock::time_point> deadline) { m_endBy = deadline; }

    // The reads until endExchange() form one call under one time bound (one reply of a command).
    void beginExchange();
    void endExchange();

    // How long the next read or write of a call may wait, at `now`: the time-out from now (a peer
    // that stops moving bytes), and no later than the end the call's bytes so far earned: a call
    // that started at `start` and moved `bytes` ends at the time-out plus bytes /
    // kMailMinimumBytesPerSecond (a peer that keeps trickling), and never later than
    // kMailMaxTimeoutMultiple time-outs after its start (a peer that never stops sending).
    static std::chrono::steady_clock::time_point callDeadline(std::chrono::steady_clock::time_point now,
        std::chrono::steady_clock::time_point start, double timeoutSeconds, std::uint64_t bytes);

    // Closes and forgets the connection and empties the buffer; never fails.
    void close() noexcept;

private:
    std::chrono::steady_clock::time_point withinEnd(std::chrono::steady_clock::time_point deadline) const
    {
        return m_endBy ? std::min(deadline, *m_endBy) : deadline;
    }
    // Appends the next chunk to the buffer; false at the end of the stream.
    bool fillBuffer();
    // Reads what arrives next, up to `into`'s size, under the call's time bound; 0 at the end of
    // the stream.
    std::size_t receive(std::span<std::uint8_t> into);
    // Starts the time bound of a read call, unless an exchange is under way.
    void beginReadCall();

    double m_timeoutSeconds;
    std::optional<std::chrono::steady_clock::time_point> m_endBy;
    std::unique_ptr<MailByteStream> m_stream;
    std::vector<std::uint8_t, detail::UninitialisedAllocator<std::uint8_t>> m_buffer;
    std::size_t m_bufferStart = 0; // bytes before this offset are consumed
    bool m_inExchange = false;
    std::chrono::steady_clock::time_point m_callStart {};
    std::uint64_t m_callBytes = 0; // received since m_callStart
};

} // namespace zevezazi
