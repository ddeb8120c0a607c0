// libFuzzer entry for the IMAP session: the input plays the server. A whole conversation runs
// over an in-memory stream (greeting, optional STARTTLS, login, CAPABILITY, LIST, folder
// resolution, EXAMINE, UID SEARCH (also for vanished UIDs), UID FETCH, APPEND) and, when asked, the client's fetch with
// enrichment. A MailNetworkError is the expected answer to a broken server; any other exception,
// a crash, a sanitizer report or a memory blow-up is a finding.
//
// The first two bytes set up the run, the rest is what the server sends:
//   byte 0: how many bytes one read hands over at most (0: everything left), so that lines and
//           literals split at every place;
//   byte 1: bits 0-1 the TLS mode (0 or 3 implicit TLS, 1 STARTTLS, 2 plain), bit 2 XOAUTH2
//           instead of LOGIN, bit 3 also run the client's fetch of a folder with enrichment, bit 4
//           the search for vanished UIDs in its ESEARCH form.
// Seeds start with "@@" (64-byte reads, implicit TLS, LOGIN) and are otherwise plain transcripts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ZeveZaziCore/IMAP/IMAPSession.h"
#include "ZeveZaziCore/IMAP/IMAPUIDSearch.h"
#include "ZeveZaziCore/IMAP/IMAPVanishedUIDs.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace {

using zevezazi::MailNetworkError;

// The server side of the conversation: hands out the input in pieces and swallows what the
// client writes. STARTTLS succeeds in place; the conversation simply goes on in the clear.
class ScriptedStream final : public zevezazi::MailByteStream {
public:
    ScriptedStream(std::span<const std::uint8_t> script, std::size_t chunk)
        : m_script(script)
        , m_chunk(chunk)
    {
    }

    void write(std::span<const std::uint8_t> bytes) override
    {
        if (m_closed)
            throw MailNetworkError::connectionFailed("write after close");
        m_written += bytes.size();
    }

    std::size_t read(std::span<std::uint8_t> into) override
    {
        if (m_closed)
            throw MailNetworkError::connectionFailed("read after close");
        std::size_t count = std::min(into.size(), m_script.size() - m_offset);
        if (m_chunk > 0)
            count = std::min(count, m_chunk);
        std::copy_n(m_script.begin() + static_cast<std::ptrdiff_t>(m_offset), count, into.begin());
        m_offset += count;
        return count;
    }

    void startTLS() override
    {
        if (m_secured)
            throw MailNetworkError::tlsUpgradeUnavailable();
        m_secured = true;
    }

    void close() noexcept override { m_closed = true; }

private:
    std::span<const std::uint8_t> m_script;
    std::size_t m_chunk;
    std::size_t m_offset = 0;
    std::size_t m_written = 0;
    bool m_secured = false;
    bool m_closed = false;
};

template <typename Step> void tolerate(Step&& step)
{
    try {
        step();
    } catch (const MailNetworkError&) {
        // the expected answer to a broken or hostile server
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t chunk = data[0];
    const std::uint8_t flags = data[1];
    const std::span<const std::uint8_t> script(data + 2, size - 2);

    zevezazi::MailAccount account;
    account.emailAddress = "alice@example.test";
    account.username = "alice";
    account.imapHost = "127.0.0.1";
    account.imapPort = 993;
    switch (flags & 3) {
    case 1:
        account.imapTLSMode = zevezazi::MailTLSMode::startTLS;
        break;
    case 2:
        account.imapTLSMode = zevezazi::MailTLSMode::plainLocal;
        break;
    default:
        account.imapTLSMode = zevezazi::MailTLSMode::implicitTLS;
        break;
    }
    account.authMethod = (flags & 4) ? zevezazi::MailAuthMethod::oauth2XOAUTH2 : zevezazi::MailAuthMethod::password;

    try {
        zevezazi::MailNetworkTransport transport(5);
        transport.adoptStream(std::make_unique<ScriptedStream>(script, chunk));
        zevezazi::IMAPSession session(transport);
        // Every step runs even when an earlier one failed: a refused command leaves the rest of
        // the server's bytes for the next one.
        tolerate([&] { session.connectAndLogin(account, R"(s3cr\et"pw)"); });
        tolerate([&] { session.fetchCapabilities(); });
        tolerate([&] { session.listMailboxes(); });
        tolerate([&] { session.resolveFolderName(zevezazi::MailMailboxKind::sent); });
        tolerate([&] { session.select("INBOX", true); });
        tolerate([&] { session.uidSearch(41); });
        tolerate([&] { (void)zevezazi::readVanishedUIDs(session, { "INBOX", 3, 40, 30'000 }, (flags & 16) != 0); });
        tolerate([&] {
            // A large folder with thinly spread UIDs: its first search asks where its messages lie.
            zevezazi::IMAPSelectedFolder sparse;
            sparse.uidNext = 6'000'001;
            sparse.messageCount = 60'000;
            (void)zevezazi::searchUIDsAbove(session, std::nullopt, sparse, [&] { return (flags & 16) != 0; });
        });
        tolerate([&] { session.uidFetchMessages("42,45"); });
        tolerate([&] { session.uidFetchSizes("42,45"); });
        tolerate([&] {
            static const std::string message = "Subject: hi\r\n\r\nbody\r\n";
            session.appendMessage("[Gmail]/Gönderilmiş Postalar",
                std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
        });
        if (flags & 8) {
            tolerate([&] {
                zevezazi::NativeIMAPClient::fetchFromOpenSession(
                    session, account, "INBOX", zevezazi::MailMailboxKind::inbox, 3, 7, std::nullopt, 99);
            });
        }
        tolerate([&] { session.runCommand("LOGOUT"); });
        transport.close();
    } catch (const MailNetworkError&) {
        // setting up the session may fail the same way
    } catch (const std::exception&) {
        std::abort();
    }
    return 0;
}
