#pragma once

// SmtpTestServer: a real SMTP server (Python's aiosmtpd, Tests/Support/smtp_peer.py) on three
// free loopback ports, started by the test and stopped by the destructor.
//
//     reruvaz::test::TempDir dir;
//     const auto tls = LocalHttpServer::makeTestCertificate(dir);
//     reruvaz::test::SmtpTestServer server({ .tls = tls });
//     reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", tls.caCertificate.c_str());
//     ... send to 127.0.0.1:server.implicitTLSPort() ...
//     auto received = server.messages();        // in arrival order
//
// - implicitTLSPort: TLS from the first byte; startTLSPort: STARTTLS is required before any other
//   command; plainPort: no TLS (the "Local Plain" bridge case; AUTH allowed in the clear).
// - AUTH PLAIN and LOGIN accept `user` with `password`; AUTH XOAUTH2 accepts `user` with
//   `accessToken` and answers a wrong token with 334 + base64 JSON, then 535 after the client's
//   empty line. `excludeMechanisms` hides mechanisms from the EHLO reply (and refuses them).
// - Recipients in `rejectRecipients` are refused at RCPT TO with 550.
// - `smtputf8` offers SMTPUTF8; the MAIL FROM parameters of each message are recorded.
// - holdGreeting / holdReplies make new connections wait for their greeting, or a message for the
//   250 that says it was taken (recorded first, as a server that took it and lost the connection
//   before answering would have); each wait is an event ("greeting-held", "reply-held").
// - Every received message is kept with its envelope and with what Python's email package reads
//   from it, an implementation independent of ours. EHLO greetings and AUTH attempts are
//   recorded as events (never the secret).
// Safe to use from several threads once constructed.

#include <chrono>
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

struct SmtpTestServerOptions {
    TestCertificate tls;
    std::string user = "alice@example.test";
    std::string password = "correct horse";
    std::string accessToken = "ya29.test-access-token";
    std::vector<std::string> excludeMechanisms {};
    std::vector<std::string> rejectRecipients {};
    // Off: messages are stored without the email package's reading (benchmarks).
    bool parseMessages = true;
    // On: the EHLO reply lists SMTPUTF8 and UTF-8 addresses are accepted (RFC 6531).
    bool smtputf8 = false;
};

class SmtpTestServer {
public:
    using Options = SmtpTestServerOptions;

    struct Mailbox {
        std::string name; // the display name as the email package decoded it
        std::string address;
    };

    struct Attachment {
        std::string filename;
        std::string contentType;
        std::string bytes;
    };

    // The message as Python's email package (policy "default") reads it.
    struct ParsedMessage {
        std::vector<std::string> headerNames;
        std::size_t longestHeaderLine = 0; // octets, without CR LF
        std::size_t longestEncodedWord = 0; // octets of the longest "=?…?=" in the header block
        std::optional<std::vector<Mailbox>> from, to, cc; // absent when there is no such header
        std::string subject;
        std::string messageID;
        std::string contentType;
        std::optional<std::string> text, html;
        std::vector<Attachment> attachments;
        std::vector<std::string> defects;
    };

    struct ReceivedMessage {
        std::string mailFrom;
        std::vector<std::string> mailOptions; // MAIL FROM parameters, e.g. "SMTPUTF8"
        std::vector<std::string> rcptTos;
        std::string raw; // the exact bytes, dot-stuffing undone
        std::string authMechanism; // empty when the session did not authenticate
        std::string authLogin;
        bool tls = false;
        std::optional<ParsedMessage> parsed;
        std::string parseError; // why the email package could not read it
    };

    struct Event {
        std::string kind; // "ehlo", "auth", "greeting-held" or "reply-held"
        std::string hostname; // ehlo: the client's argument
        std::string mechanism; // auth
        std::string login; // auth
        bool success = false; // auth
        bool tls = false;
    };

    // Starts the server and waits until every port listens; throws std::runtime_error when it
    // cannot (aiosmtpd missing, python failing).
    explicit SmtpTestServer(Options options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    std::uint16_t implicitTLSPort() const { return m_implicitPort; }
    std::uint16_t startTLSPort() const { return m_startTLSPort; }
    std::uint16_t plainPort() const { return m_plainPort; }
    const Options& options() const { return m_options; }

    // Everything received so far, in arrival order.
    std::vector<ReceivedMessage> messages() const;
    std::vector<Event> events() const;
    // How many events of `kind` came so far.
    std::size_t eventCount(std::string_view kind) const;
    // Until released (false), or for `forAtMost` after each wait begins.
    void holdGreeting(bool hold) const;
    void holdReplies(bool hold, std::optional<std::chrono::milliseconds> forAtMost = std::nullopt) const;

private:
    std::unique_ptr<TempDir> m_folder;
    std::unique_ptr<PeerProcess> m_peer;
    Options m_options;
    std::uint16_t m_implicitPort = 0;
    std::uint16_t m_startTLSPort = 0;
    std::uint16_t m_plainPort = 0;
};

// One server for a whole test suite, with its own certificate: AUTH accepts "me@example.org"
// with "secret", and "refused@example.com" is refused at RCPT TO. Suites make it in
// SetUpTestSuite and drop it in TearDownTestSuite.
struct SmtpSuitePeer {
    SmtpSuitePeer();

    TempDir folder;
    TestCertificate tls;
    SmtpTestServer server;
};

} // namespace reruvaz::test
