// Connecting over real loopback sockets: TLS trust and host checks, STARTTLS, Local Plain's
// loopback rule and host/port validation.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "TransportTestSupport.h"

namespace {

class MailSocketTLS : public ::testing::Test {
protected:
    TempDir m_dir;
    TestCertificate m_certificate = LocalHttpServer::makeTestCertificate(m_dir);
    ScopedEnv m_trust { "SSL_CERT_FILE", m_certificate.caCertificate.c_str() };
};

TEST_F(MailSocketTLS, ImplicitTLSTalksToATrustedServerByNameOrAddress)
{
    // "localhost" may resolve to ::1 first, where nobody listens: the next address must be tried.
    // "localhost." is the same name written fully qualified; the certificate names it without the dot.
    for (const std::string host : { "127.0.0.1", "localhost", " localhost\r\n", "localhost." }) {
        SCOPED_TRACE(host);
        ScriptedMailPeer peer({ .connections
            = { { Step::send("* OK ready\r\n"), Step::expect("a1 NOOP é"), Step::send("a1 OK done\r\n") } },
            .implicitTLS = true,
            .certificate = m_certificate });
        MailNetworkTransport transport(kTimeoutSeconds);
        transport.connect(host, peer.port(), MailTLSMode::implicitTLS);
        EXPECT_EQ(transport.readLine(), "* OK ready");
        transport.send("a1 NOOP é\r\n");
        EXPECT_EQ(transport.readLine(), "a1 OK done");
        transport.close();
        const auto transcript = peer.waitForConnections(1);
        EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
        EXPECT_EQ(transcript.received.at(0), std::vector<std::string> { "a1 NOOP é" });
    }
}

struct RefusedCertificateCase {
    const char* name;
    const char* folder; // makeTestCertificate folder of the server's certificate
    const char* subjectAltName;
    bool serveCAItself; // the self-signed CA certificate as the server's own
    bool trustServerCA; // SSL_CERT_FILE names the server's CA (otherwise the fixture's)
    const char* host;
    const char* detail;
};

class MailSocketRefusedCertificate : public MailSocketTLS,
                                     public ::testing::WithParamInterface<RefusedCertificateCase> { };

TEST_P(MailSocketRefusedCertificate, ConnectFailsWithTheVerificationReason)
{
    const auto& row = GetParam();
    auto served = LocalHttpServer::makeTestCertificate(m_dir, row.folder, row.subjectAltName);
    if (row.serveCAItself)
        served = { served.caCertificate, served.caCertificate, m_dir.path() / row.folder / "ca.key" };
    const ScopedEnv trust(
        "SSL_CERT_FILE", row.trustServerCA ? served.caCertificate.c_str() : m_certificate.caCertificate.c_str());
    for (const auto mode : { MailTLSMode::implicitTLS, MailTLSMode::startTLS }) {
        SCOPED_TRACE(std::string(toRaw(mode)));
        std::vector<Step> steps;
        if (mode == MailTLSMode::startTLS)
            steps = { Step::send("* OK\r\n"), Step::expect("a1 STARTTLS"), Step::send("a1 OK\r\n"), Step::startTLS() };
        steps.push_back(Step::send("* secret\r\n"));
        ScriptedMailPeer peer(
            { .connections = { steps }, .implicitTLS = mode == MailTLSMode::implicitTLS, .certificate = served });
        MailNetworkTransport transport(kTimeoutSeconds);
        const auto error = errorOf([&] {
            transport.connect(row.host, peer.port(), mode);
            if (mode == MailTLSMode::startTLS) {
                transport.readLine();
                transport.send("a1 STARTTLS\r\n");
                transport.readLine();
                transport.upgradeToTLS();
            }
        });
        EXPECT_EQ(error.errorCase(), Case::connectionFailed);
        EXPECT_EQ(error.detail(), row.detail);
        // What a person reads names the certificate check as the step that failed, and says how a
        // certificate of the server's own making comes to be trusted.
        EXPECT_EQ(error.step(), MailNetworkError::Step::securingConnection);
        const std::string described = error.withServer("mail.example.test:993").description(reruvaz::ZirnLanguage::en);
        EXPECT_NE(described.find("this computer's trusted certificates (update-ca-certificates)"), std::string::npos)
            << described;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, MailSocketRefusedCertificate,
    ::testing::Values(RefusedCertificateCase { "SelfSigned", "self-signed", "DNS:localhost,IP:127.0.0.1", true, false,
                          "127.0.0.1", "TLS certificate verification failed: self-signed certificate" },
        RefusedCertificateCase { "UnknownCA", "other-ca", "DNS:localhost,IP:127.0.0.1", false, false, "127.0.0.1",
            "TLS certificate verification failed: unable to get local issuer certificate" },
        RefusedCertificateCase { "OtherHostName", "other-name", "DNS:mail.example.test", false, true, "localhost",
            "TLS certificate verification failed: hostname mismatch" },
        RefusedCertificateCase { "OtherAddress", "other-name", "DNS:mail.example.test", false, true, "127.0.0.1",
            "TLS certificate verification failed: IP address mismatch" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailSocketTLS, StartTLSUpgradesInPlaceAndDropsBytesSentBeforeTheHandshake)
{
    // An attacker on the path appends "* INJECTED" after the clear-text OK; it must not be read
    // as if it had come through TLS.
    ScriptedMailPeer peer({ .connections = { { Step::send("* OK ready\r\n"), Step::expect("a1 STARTTLS"),
                                Step::send("a1 OK begin TLS\r\n* INJECTED\r\n"), Step::startTLS(),
                                Step::expect("a2 CAPABILITY"), Step::send("* CAPABILITY IMAP4rev1\r\na2 OK\r\n") } },
        .certificate = m_certificate });
    MailNetworkTransport transport(kTimeoutSeconds);
    transport.connect("127.0.0.1", peer.port(), MailTLSMode::startTLS);
    EXPECT_EQ(transport.readLine(), "* OK ready");
    transport.send("a1 STARTTLS\r\n");
    EXPECT_EQ(transport.readLine(), "a1 OK begin TLS");
    transport.upgradeToTLS();
    transport.send("a2 CAPABILITY\r\n");
    EXPECT_EQ(transport.readLine(), "* CAPABILITY IMAP4rev1");
    EXPECT_EQ(transport.readLine(), "a2 OK");
    EXPECT_EQ(errorOf([&] { transport.upgradeToTLS(); }), MailNetworkError::tlsUpgradeUnavailable());
    transport.close();
    const auto transcript = peer.waitForConnections(1);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
    EXPECT_EQ(transcript.received.at(0), (std::vector<std::string> { "a1 STARTTLS", "a2 CAPABILITY" }));
}

TEST_F(MailSocketTLS, UpgradeIsRefusedOnConnectionsNotOpenedForStartTLS)
{
    MailNetworkTransport unconnected(kTimeoutSeconds);
    EXPECT_EQ(errorOf([&] { unconnected.upgradeToTLS(); }), MailNetworkError::tlsUpgradeUnavailable());
    for (const auto mode : { MailTLSMode::implicitTLS, MailTLSMode::plainLocal }) {
        SCOPED_TRACE(std::string(toRaw(mode)));
        ScriptedMailPeer peer({ .connections = { { Step::send("* OK\r\n"), Step::drain() } },
            .implicitTLS = mode == MailTLSMode::implicitTLS,
            .certificate = m_certificate });
        MailNetworkTransport transport(kTimeoutSeconds);
        transport.connect("127.0.0.1", peer.port(), mode);
        EXPECT_EQ(errorOf([&] { transport.upgradeToTLS(); }), MailNetworkError::tlsUpgradeUnavailable());
        EXPECT_EQ(transport.readLine(), "* OK");
    }
}

TEST(MailSocketPlainLocal, RefusesHostsOffThisComputerBeforeConnecting)
{
    // Nothing listens at these documentation and private addresses: a connect attempt would hang
    // until the time-out, so a quick refusal also shows that none was made.
    for (const char* host : { "192.0.2.1", "10.255.255.1", "2001:db8::1" }) {
        SCOPED_TRACE(host);
        MailNetworkTransport transport(kTimeoutSeconds);
        const auto error = errorOf([&] { transport.connect(host, 143, MailTLSMode::plainLocal); });
        EXPECT_EQ(error.errorCase(), Case::connectionFailed);
        EXPECT_EQ(error.detail(),
            "Local Plain connects only to this computer (127.0.0.0/8, ::1 or localhost); " + std::string(host)
                + " is not a loopback address");
        EXPECT_FALSE(transport.isConnected());
    }
}

TEST(MailSocketPlainLocal, ConnectsToLoopbackByNameOrAddress)
{
    for (const char* host : { "127.0.0.1", "localhost" }) {
        SCOPED_TRACE(host);
        ScriptedMailPeer peer({ .connections = { { Step::send("220 bridge ready\r\n"), Step::expect("QUIT") } } });
        MailNetworkTransport transport(kTimeoutSeconds);
        transport.connect(host, peer.port(), MailTLSMode::plainLocal);
        EXPECT_EQ(transport.readLine(), "220 bridge ready");
        transport.send("QUIT\r\n");
        const auto transcript = peer.waitForConnections(1);
        EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
    }
}

TEST(MailSocketConnect, RejectsABlankHostOrAPortOutOfRange)
{
    struct Row {
        const char* host;
        int port;
    };
    for (const auto& row : { Row { "", 143 }, Row { "   ", 143 }, Row { " \r\n\t", 993 }, Row { "127.0.0.1", 0 },
             Row { "127.0.0.1", -1 }, Row { "127.0.0.1", 65'536 } }) {
        SCOPED_TRACE(std::string(row.host) + ":" + std::to_string(row.port));
        MailNetworkTransport transport(kTimeoutSeconds);
        EXPECT_EQ(errorOf([&] { transport.connect(row.host, row.port, MailTLSMode::plainLocal); }),
            MailNetworkError::invalidHostOrPort());
    }
    // 65535 is a valid port: whatever happens next is about the connection, not the input.
    MailNetworkTransport transport(kTimeoutSeconds);
    try {
        transport.connect("127.0.0.1", 65'535, MailTLSMode::plainLocal);
    } catch (const MailNetworkError& error) {
        EXPECT_NE(error.errorCase(), Case::invalidHostOrPort);
    }
}

TEST(MailSocketConnect, NobodyListeningIsAConnectionFailure)
{
    // Take a free port from a peer, then stop the peer so the port refuses connections.
    std::uint16_t port = 0;
    {
        ScriptedMailPeer peer({});
        port = peer.port();
    }
    for (const auto mode : { MailTLSMode::implicitTLS, MailTLSMode::startTLS, MailTLSMode::plainLocal }) {
        MailNetworkTransport transport(kTimeoutSeconds);
        const auto error = errorOf([&] { transport.connect("127.0.0.1", port, mode); });
        EXPECT_EQ(error.errorCase(), Case::connectionFailed);
        EXPECT_EQ(error.detail(), "Cannot connect to 127.0.0.1 port " + std::to_string(port) + ": Connection refused");
        EXPECT_EQ(error.step(), MailNetworkError::Step::connecting);
    }
}

} // namespace

namespace {

TEST(MailSocketConnect, AConnectThatIsNeverAnsweredTimesOut)
{
    // A listener that never accepts, with the smallest backlog: once its queue is full, Linux
    // drops further connection requests, so those connects stay pending until the time-out.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    std::vector<std::unique_ptr<MailNetworkTransport>> queued;
    std::optional<MailNetworkError> failure;
    for (int attempt = 0; attempt < 8 && !failure; ++attempt) {
        auto transport = std::make_unique<MailNetworkTransport>(0.5);
        try {
            transport->connect("127.0.0.1", port, MailTLSMode::plainLocal);
            queued.push_back(std::move(transport));
        } catch (const MailNetworkError& error) {
            failure = error;
        }
    }
    ::close(listener);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, MailNetworkError::timeout());
    EXPECT_EQ(failure->step(), MailNetworkError::Step::connecting);
}

TEST(ScriptedPeer, RecordsWhatArrivedAndReportsAnUnmetExpectation)
{
    ScriptedMailPeer peer(
        { .connections = { { Step::expectMatching(R"(a1 LOGIN "[^"]+" \{\d+\})"), Step::send("+ go ahead\r\n"),
                               Step::expectBytes(4), Step::expect("a2 LOGOUT") },
              { Step::expect("EHLO client.example") } } });
    {
        MailNetworkTransport transport(kTimeoutSeconds);
        transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
        transport.send("a1 LOGIN \"user\" {4}\r\n");
        EXPECT_EQ(transport.readLine(), "+ go ahead");
        transport.send("pw\r\na2 LOGOUT\r\n");
    }
    {
        MailNetworkTransport transport(kTimeoutSeconds);
        transport.connect("127.0.0.1", peer.port(), MailTLSMode::plainLocal);
        transport.send("HELO client.example\r\n");
        EXPECT_EQ(errorOf([&] { transport.readLine(); }), MailNetworkError::unexpectedEOF());
    }
    const auto transcript = peer.waitForConnections(2);
    ASSERT_EQ(transcript.received.size(), 2U);
    EXPECT_EQ(transcript.received[0], (std::vector<std::string> { "a1 LOGIN \"user\" {4}", "pw\r\n", "a2 LOGOUT" }));
    EXPECT_EQ(transcript.received[1], std::vector<std::string> { "HELO client.example" });
    EXPECT_EQ(transcript.problems, std::vector<std::string> { "connection 1: expected EHLO client.example" });
}

} // namespace
