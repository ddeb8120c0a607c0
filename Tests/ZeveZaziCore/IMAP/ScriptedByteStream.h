#pragma once

// An in-memory MailByteStream for IMAP tests: the server's bytes are canned in advance and handed
// out in chunks of a chosen size; everything the client writes is recorded.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi::test {

struct StreamRecord {
    std::string written; // every byte the client sent
    int startTLSCalls = 0;
    bool closed = false;
};

class ScriptedByteStream final : public MailByteStream {
public:
    // `afterTLS` is what the server sends once startTLS() was called; until then `serverBytes`.
    ScriptedByteStream(
        std::string serverBytes, std::shared_ptr<StreamRecord> record, std::size_t chunk, std::string afterTLS = {})
        : m_serverBytes(std::move(serverBytes))
        , m_afterTLS(std::move(afterTLS))
        , m_record(std::move(record))
        , m_chunk(chunk)
    {
    }

    void write(std::span<const std::uint8_t> bytes) override
    {
        m_record->written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::size_t read(std::span<std::uint8_t> into) override
    {
        const std::size_t count = std::min({ into.size(), m_chunk, m_serverBytes.size() - m_offset });
        std::memcpy(into.data(), m_serverBytes.data() + m_offset, count);
        m_offset += count;
        return count;
    }
    void startTLS() override
    {
        ++m_record->startTLSCalls;
        m_serverBytes = std::move(m_afterTLS);
        m_offset = 0;
    }
    void close() noexcept override { m_record->closed = true; }

private:
    std::string m_serverBytes;
    std::string m_afterTLS;
    std::size_t m_offset = 0;
    std::shared_ptr<StreamRecord> m_record;
    std::size_t m_chunk;
};

// A session over canned server bytes.
struct ScriptedSession {
    explicit ScriptedSession(std::string serverBytes, std::size_t chunk = 65'536, std::string afterTLS = {})
    {
        transport.adoptStream(
            std::make_unique<ScriptedByteStream>(std::move(serverBytes), record, chunk, std::move(afterTLS)));
    }

    std::shared_ptr<StreamRecord> record = std::make_shared<StreamRecord>();
    MailNetworkTransport transport { 5 };
    IMAPSession session { transport };
};

} // namespace zevezazi::test
