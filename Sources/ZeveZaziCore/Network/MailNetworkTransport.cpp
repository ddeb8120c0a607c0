#include "ZeveZaziCore/Network/MailNetworkTransport.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ReruVaz/Basics/MemoryPages.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailSocketStream.h"

namespace zevezazi {

namespace {

constexpr std::size_t kChunkBytes = 65'536;

using SteadyClock = std::chrono::steady_clock;

// `seconds` as a duration: not positive or NaN is none, an enormous one is capped at a day, far
// beyond any reply a session waits for.
SteadyClock::duration boundedSeconds(double seconds)
{
    constexpr double kMaxSeconds = 86'400.0;
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kMaxSeconds);
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(bounded));
}

std::string literalLimitText(std::int64_t count, std::int64_t limit)
{
    return "Server announced " + std::to_string(count) + " bytes, more than the limit of " + std::to_string(limit);
}

} // namespace

SteadyClock::time_point MailNetworkTransport::callDeadline(
    SteadyClock::time_point now, SteadyClock::time_point start, double timeoutSeconds, std::uint64_t bytes)
{
    const double earnedSeconds = std::min(static_cast<double>(bytes) / kMailMinimumBytesPerSecond,
        (kMailMaxTimeoutMultiple - 1) * std::max(timeoutSeconds, 0.0));
    const auto timeout = boundedSeconds(timeoutSeconds);
    return std::min(now + timeout, start + timeout + boundedSeconds(earnedSeconds));
}

MailNetworkTransport::MailNetworkTransport(double timeoutSeconds)
    : m_timeoutSeconds(timeoutSeconds)
{
}

MailNetworkTransport::~MailNetworkTransport() { close(); }

void MailNetworkTransport::connect(std::string_view host, int port, MailTLSMode tlsMode)
{
    std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(host);
    // "imap.example.test." is the same host written as fully qualified; certificates name it
    // without the dot, so the check (and the lookup) use that form.
    if (trimmed.size() > 1 && trimmed.ends_with('.')) {
        trimmed.pop_back();
    }
    if (trimmed.empty() || port < 1 || port > 65'535) {
        throw MailNetworkError::invalidHostOrPort().atStep(MailNetworkError::Step::connecting);
    }
    auto stream = openMailSocketStream(trimmed, port, tlsMode, m_timeoutSeconds);
    if (m_stream) {
        m_stream->close();
    }
    m_stream = std::move(stream);
}

void MailNetworkTransport::adoptStream(std::unique_ptr<MailByteStream> stream)
{
    close();
    m_stream = std::move(stream);
}

void MailNetworkTransport::upgradeToTLS()
{
    if (!m_stream) {
        throw MailNetworkError::tlsUpgradeUnavailable();
    }
    const auto now = SteadyClock::now();
    m_stream->setDeadline(withinEnd(callDeadline(now, now, m_timeoutSeconds, 0)));
    m_stream->startTLS();
    // Anything the server sent before the handshake travelled in the clear and may have been
    // injected on the way; it must never pass for a protected reply.
    m_buffer.clear();
    m_bufferStart = 0;
}

void MailNetworkTransport::send(std::string_view text)
{
    sendData({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
}

void MailNetworkTransport::sendData(std::span<const std::uint8_t> bytes)
{
    if (!m_stream) {
        throw MailNetworkError::unexpectedEOF();
    }
    // In chunks, so that the time each one may take is what the bytes sent before it earned.
    const auto start = SteadyClock::now();
    std::uint64_t sent = 0;
    while (!bytes.empty()) {
        const auto chunk = bytes.first(std::min(bytes.size(), kChunkBytes));
        m_stream->setDeadline(withinEnd(callDeadline(SteadyClock::now(), start, m_timeoutSeconds, sent)));
        m_stream->write(chunk);
        sent += chunk.size();
        bytes = bytes.subspan(chunk.size());
    }
}

void MailNetworkTransport::beginExchange()
{
    m_inExchange = false;
    beginReadCall();
    m_inExchange = true;
}

void MailNetworkTransport::endExchange() { m_inExchange = false; }

void MailNetworkTransport::beginReadCall()
{
    if (!m_inExchange) {
        m_callStart = SteadyClock::now();
        m_callBytes = 0;
    }
}

bool MailNetworkTransport::fillBuffer()
{
    if (!m_stream) {
        throw MailNetworkError::unexpectedEOF();
    }
    // Drop consumed bytes before growing, so the buffer holds at most one pending line or
    // literal plus one chunk.
    if (m_bufferStart > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_bufferStart));
        m_bufferStart = 0;
    }
    const std::size_t oldSize = m_buffer.size();
    m_buffer.resize(oldSize + kChunkBytes);
    std::size_t received = 0;
    try {
        received = receive({ m_buffer.data() + oldSize, kChunkBytes });
    } catch (...) {
        m_buffer.resize(oldSize);
        throw;
    }
    m_buffer.resize(oldSize + received);
    return received > 0;
}

std::size_t MailNetworkTransport::receive(std::span<std::uint8_t> into)
{
    if (!m_stream) {
        throw MailNetworkError::unexpectedEOF();
    }
    m_stream->setDeadline(withinEnd(callDeadline(SteadyClock::now(), m_callStart, m_timeoutSeconds, m_callBytes)));
    const std::size_t received = m_stream->read(into);
    m_callBytes += received;
    return received;
}

std::string MailNetworkTransport::readLine()
{
    beginReadCall();
    std::size_t searchFrom = m_bufferStart;
    while (true) {
        const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(searchFrom);
        const auto newline = std::find(begin, m_buffer.end(), std::uint8_t { '\n' });
        if (newline != m_buffer.end()) {
            const auto lineBegin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_bufferStart);
            auto lineEnd = newline;
            if (static_cast<std::size_t>(lineEnd - lineBegin) > kMailMaxLineBytes) {
                throw MailNetworkError::protocolError(
                    "Server line longer than " + std::to_string(kMailMaxLineBytes) + " bytes");
            }
            if (lineEnd != lineBegin && *(lineEnd - 1) == '\r') {
                --lineEnd;
            }
            const std::string_view bytes(
                reinterpret_cast<const char*>(&*lineBegin), static_cast<std::size_t>(lineEnd - lineBegin));
            std::string line = MIMEParserEngine::decodeUnlabelledBytes(bytes);
            m_bufferStart = static_cast<std::size_t>(newline - m_buffer.begin()) + 1;
            return line;
        }
        const std::size_t pending = m_buffer.size() - m_bufferStart;
        if (pending > kMailMaxLineBytes) {
            throw MailNetworkError::protocolError(
                "Server line longer than " + std::to_string(kMailMaxLineBytes) + " bytes");
        }
        const std::size_t scanned = pending;
        if (!fillBuffer()) {
            if (m_buffer.size() == m_bufferStart) {
                throw MailNetworkError::unexpectedEOF();
            }
            const std::string_view rest(
                reinterpret_cast<const char*>(m_buffer.data() + m_bufferStart), m_buffer.size() - m_bufferStart);
            std::string line = MIMEParserEngine::decodeUnlabelledBytes(rest);
            m_buffer.clear();
            m_bufferStart = 0;
            return line;
        }
        // fillBuffer moved the pending bytes to the front; search only the new ones.
        searchFrom = m_bufferStart + scanned;
    }
}

std::string MailNetworkTransport::readExactBytes(std::int64_t count)
{
    if (count < 1) {
        return {};
    }
    if (count > kMailMaxLiteralBytes) {
        throw MailNetworkError::protocolError(literalLimitText(count, kMailMaxLiteralBytes));
    }
    beginReadCall();
    // A catch-up keeps the bytes of its text messages as their raw source, in this thread's heap.
    reruvaz::memory::adviseHugePagesForThreadHeap();
    const auto wanted = static_cast<std::size_t>(count);
    if (m_buffer.size() - m_bufferStart >= wanted) {
        // As chars: a copy from the buffer's own iterators went a byte at a time.
        std::string bytes(reinterpret_cast<const char*>(m_buffer.data() + m_bufferStart), wanted);
        m_bufferStart += wanted;
        if (m_bufferStart == m_buffer.size()) {
            m_buffer.clear();
            m_bufferStart = 0;
        }
        return bytes;
    }
    // The rest is received into the transport's own buffer, a few chunks at a time, and appended
    // to the literal's bytes: room made in a string ahead of its bytes is zero-filled first, and
    // for a catch-up, whose message bodies are nearly all it receives, that clearing cost a fifth
    // of the reading thread's time. The room made for them ahead is at most 4 MiB, and past it
    // they grow towards the announced size only as they arrive, so a count the server never
    // delivers costs no more memory than that and what it sent. That room is brought in at once:
    // it is nearly always fresh memory (the bytes of a text message are kept as its raw source),
    // and fault by fault its pages cost twice the processor time.
    constexpr std::size_t roomBytes = 4 * kChunkBytes;
    std::string bytes;
    bytes.reserve(std::min(wanted, std::size_t { 4 } << 20));
    reruvaz::memory::populateForWriting(bytes.data(), bytes.capacity());
    bytes.append(reinterpret_cast<const char*>(m_buffer.data() + m_bufferStart), m_buffer.size() - m_bufferStart);
    m_bufferStart = 0;
    m_buffer.resize(roomBytes); // its allocator leaves the room as it is
    // Bytes received before the stream ended or failed stay buffered, as the buffer would have kept them.
    const auto keepBuffered = [&] { m_buffer.assign(bytes.begin(), bytes.end()); };
    while (bytes.size() < wanted) {
        std::size_t received = 0;
        try {
            received = receive(std::span(m_buffer.data(), std::min(roomBytes, wanted - bytes.size())));
        } catch (...) {
            keepBuffered();
            throw;
        }
        if (received == 0) {
            keepBuffered();
            throw MailNetworkError::unexpectedEOF();
        }
        bytes.append(reinterpret_cast<const char*>(m_buffer.data()), received);
    }
    m_buffer.clear();
    return bytes;
}

std::string MailNetworkTransport::readBytesKeepingPrefix(std::int64_t count, std::size_t keep, std::int64_t drainLimit)
{
    if (count > drainLimit) {
        throw MailNetworkError::protocolError(literalLimitText(count, drainLimit));
    }
    if (count <= kMailMaxLiteralBytes && static_cast<std::uint64_t>(count) <= keep) {
        return readExactBytes(count);
    }
    beginReadCall();
    std::string kept;
    auto left = static_cast<std::uint64_t>(count);
    while (left > 0) {
        if (m_bufferStart == m_buffer.size() && !fillBuffer()) {
            throw MailNetworkError::unexpectedEOF();
        }
        const std::size_t available = std::min<std::uint64_t>(left, m_buffer.size() - m_bufferStart);
        const std::size_t toKeep = std::min(available, keep - std::min(keep, kept.size()));
        kept.append(reinterpret_cast<const char*>(m_buffer.data() + m_bufferStart), toKeep);
        m_bufferStart += available;
        left -= available;
        if (m_bufferStart == m_buffer.size()) {
            m_buffer.clear();
            m_bufferStart = 0;
        }
    }
    return kept;
}

void MailNetworkTransport::close() noexcept
{
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
    m_buffer.clear();
    m_bufferStart = 0;
}

} // namespace zevezazi
