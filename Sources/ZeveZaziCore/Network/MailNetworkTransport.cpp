#include "ZeveZaziCore/Network/MailNetworkTransport.h"

#include <algorithm>
#include <array>

#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Charsets/MailCharsets.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailSocketStream.h"

namespace zevezazi {

namespace {

constexpr std::size_t kChunkBytes = 65'536;

} // namespace

MailNetworkTransport::MailNetworkTransport(double timeoutSeconds)
    : m_timeoutSeconds(timeoutSeconds)
{
}

MailNetworkTransport::~MailNetworkTransport() { close(); }

void MailNetworkTransport::connect(std::string_view host, int port, MailTLSMode tlsMode)
{
    const std::string trimmed = reruvaz::text::trimWhitespaceAndNewlines(host);
    if (trimmed.empty() || port < 1 || port > 65'535) {
        throw MailNetworkError::invalidHostOrPort();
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
    m_stream->write(bytes);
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
        received = m_stream->read({ m_buffer.data() + oldSize, kChunkBytes });
    } catch (...) {
        m_buffer.resize(oldSize);
        throw;
    }
    m_buffer.resize(oldSize + received);
    return received > 0;
}

std::string MailNetworkTransport::readLine()
{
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

std::vector<std::uint8_t> MailNetworkTransport::readExactBytes(std::int64_t count)
{
    if (count < 1) {
        return {};
    }
    if (count > kMailMaxLiteralBytes) {
        throw MailNetworkError::protocolError("Server announced " + std::to_string(count)
            + " bytes, more than the limit of " + std::to_string(kMailMaxLiteralBytes));
    }
    const auto wanted = static_cast<std::size_t>(count);
    while (m_buffer.size() - m_bufferStart < wanted) {
        // Grow towards the announced size only as bytes arrive, so a count the server never
        // delivers costs no more memory than what it sent.
        if (m_bufferStart == 0 && m_buffer.capacity() < wanted + kChunkBytes) {
            m_buffer.reserve(std::min(wanted + kChunkBytes, std::max(2 * m_buffer.capacity(), 4 * kChunkBytes)));
        }
        if (!fillBuffer()) {
            throw MailNetworkError::unexpectedEOF();
        }
    }
    const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_bufferStart);
    std::vector<std::uint8_t> bytes(begin, begin + static_cast<std::ptrdiff_t>(wanted));
    m_bufferStart += wanted;
    if (m_bufferStart == m_buffer.size()) {
        m_buffer.clear();
        m_bufferStart = 0;
    }
    return bytes;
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
