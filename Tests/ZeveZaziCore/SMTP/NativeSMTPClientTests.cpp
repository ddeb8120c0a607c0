// The SMTP client against a real SMTP server (aiosmtpd, started by the suite on loopback ports
// with a throw-away CA). What arrived is read back by Python's email package, so the checks do
// not rest on our own parser.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/LocalHttpServer.h"
#include "Support/SmtpTestServer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/SMTP/NativeSMTPClient.h"

namespace zevezazi {
namespace {

using reruvaz::test::ScopedEnv;
using reruvaz::test::SmtpTestServer;
using reruvaz::test::TempDir;

constexpr double kTimeoutSeconds = 25;
const std::string kUser = "alice@example.test";
const std::string kPassword = "correct horse";
const std::string kToken = "ya29.test-access-token";
const std::string kRefusedRecipient = "nobody@example.test";

// A PDF-like file with every byte value, so that any text round trip would show.
std::string pdfBytes()
{
    std::string bytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    for (int round = 0; round < 40; ++round) {
        for (int value = 0; value < 256; ++value)
            bytes.push_back(static_cast<char>(value));
    }
    bytes += "\r\n.\r\n%%EOF\n";
    return bytes;
}

// The suite's servers: one offering PLAIN, LOGIN and XOAUTH2, one offering LOGIN only (so that the
// client must pick it) and one offering SMTPUTF8. Each starts when a test first asks for it: every
// test runs in a process of its own, and most need only the first.
class SMTPPeers {
public:
    SMTPPeers()
        : tls(reruvaz::test::LocalHttpServer::makeTestCertificate(certificateFolder))
        , trust("SSL_CERT_FILE", tls.caCertificate.c_str())
    {
    }

    const SmtpTestServer& full()
    {
        auto options = common();
        options.rejectRecipients = { kRefusedRecipient };
        return started(m_full, std::move(options));
    }
    const SmtpTestServer& loginOnly()
    {
        auto options = common();
        options.excludeMechanisms = { "PLAIN", "XOAUTH2" };
        return started(m_loginOnly, std::move(options));
    }
    const SmtpTestServer& international()
    {
        auto options = common();
        options.smtputf8 = true;
        return started(m_international, std::move(options));
    }

private:
    SmtpTestServer::Options common() const
    {
        return { .tls = tls, .user = kUser, .password = kPassword, .accessToken = kToken };
    }
    static const SmtpTestServer& started(std::unique_ptr<SmtpTestServer>& server, SmtpTestServer::Options options)
    {
        if (!server)
            server = std::make_unique<SmtpTestServer>(std::move(options));
        return *server;
    }

    TempDir certificateFolder;
    reruvaz::test::TestCertificate tls;
    ScopedEnv trust;
    std::unique_ptr<SmtpTestServer> m_full;
    std::unique_ptr<SmtpTestServer> m_loginOnly;
    std::unique_ptr<SmtpTestServer> m_international;
};

enum class Listener { implicitTLS, startTLS, plain };

MailAccount accountFor(
    const SmtpTestServer& server, Listener listener, MailAuthMethod authMethod = MailAuthMethod::password)
{
    MailAccount account;
    account.displayName = "  Ayşe Yılmaz ";
    account.emailAddress = kUser;
    account.smtpHost = "127.0.0.1";
    switch (listener) {
    case Listener::implicitTLS:
        account.smtpPort = server.implicitTLSPort();
        account.smtpTLSMode = MailTLSMode::implicitTLS;
        break;
    case Listener::startTLS:
        account.smtpPort = server.startTLSPort();
        account.smtpTLSMode = MailTLSMode::startTLS;
        break;
    case Listener::plain:
        account.smtpPort = server.plainPort();
        account.smtpTLSMode = MailTLSMode::plainLocal;
        break;
    }
    account.authMethod = authMethod;
    return account;
}

class NativeSMTPClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peers = new SMTPPeers(); }
    static void TearDownTestSuite()
    {
        delete s_peers;
        s_peers = nullptr;
    }

    // A draft with everything that tends to break on the way: Cc, Bcc, a name with a comma,
    // non-ASCII names and subject, a recipient list far beyond one header line, a body line
    // that starts with a dot and a binary attachment.
    MailDraft richDraft()
    {
        MailDraft draft;
        draft.to = "\"Doe, John\" <john@example.test>, Zoë Ünal <zoe@example.test>";
        for (int i = 1; i <= 30; ++i)
            draft.to += ", Person Number " + std::to_string(i) + " <person" + std::to_string(i) + "@example.test>";
        draft.cc = "Carol <carol@example.test>";
        draft.bcc = "hidden@example.test";
        draft.subject = "Quarterly report — Çağrı's numbers, ünïcödé and long enough to need "
                        "several encoded words in one header 🚀";
        draft.bodyText = "Hello,\n.\n..two dots\nBye";
        draft.attachmentPaths = { attachmentFolder.write("report.pdf", pdfBytes()).string() };
        return draft;
    }

    static std::vector<std::string> expectedRecipients()
    {
        std::vector<std::string> recipients { "john@example.test", "zoe@example.test" };
        for (int i = 1; i <= 30; ++i)
            recipients.push_back("person" + std::to_string(i) + "@example.test");
        recipients.push_back("carol@example.test");
        recipients.push_back("hidden@example.test");
        return recipients;
    }

    static std::size_t ehloCount(const SmtpTestServer& server)
    {
        const auto events = server.events();
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [](const auto& event) { return event.kind == "ehlo"; }));
    }

    static SMTPPeers* s_peers;
    TempDir attachmentFolder;
    NativeSMTPClient client { kTimeoutSeconds };
};

SMTPPeers* NativeSMTPClientTest::s_peers = nullptr;

struct DeliveryCase {
    const char* name;
    bool loginOnlyServer;
    Listener listener;
    MailAuthMethod authMethod;
    const char* expectedMechanism;
    bool expectTLS;
};

const DeliveryCase kDeliveryCases[] = {
    { "implicit-tls-plain", false, Listener::implicitTLS, MailAuthMethod::password, "PLAIN", true },
    { "starttls-plain", false, Listener::startTLS, MailAuthMethod::password, "PLAIN", true },
    { "implicit-tls-login-only-server", true, Listener::implicitTLS, MailAuthMethod::password, "LOGIN", true },
    { "starttls-login-only-server", true, Listener::startTLS, MailAuthMethod::password, "LOGIN", true },
    { "implicit-tls-xoauth2", false, Listener::implicitTLS, MailAuthMethod::oauth2XOAUTH2, "XOAUTH2", true },
    { "starttls-xoauth2", false, Listener::startTLS, MailAuthMethod::oauth2XOAUTH2, "XOAUTH2", true },
    { "local-plain-loopback", false, Listener::plain, MailAuthMethod::password, "PLAIN", false },
};

TEST_F(NativeSMTPClientTest, DeliversTheComposedMessageUnchangedOverEveryRoute)
{
    for (const auto& c : kDeliveryCases) {
        SCOPED_TRACE(c.name);
        const SmtpTestServer& server = c.loginOnlyServer ? s_peers->loginOnly() : s_peers->full();
        const auto before = server.messages().size();
        const auto account = accountFor(server, c.listener, c.authMethod);
        const std::string secret = c.authMethod == MailAuthMethod::oauth2XOAUTH2 ? kToken : kPassword;

        const auto composed = client.send(richDraft(), account, secret);

        const auto messages = server.messages();
        ASSERT_EQ(messages.size(), before + 1);
        const auto& received = messages.back();
        EXPECT_EQ(received.authMechanism, c.expectedMechanism);
        EXPECT_EQ(received.authLogin, kUser);
        EXPECT_EQ(received.tls, c.expectTLS);

        // Byte for byte what the caller stores and appends to Sent: no empty line before the
        // final dot, binary attachment intact.
        const std::string sent(composed.rawData.begin(), composed.rawData.end());
        EXPECT_TRUE(received.raw == sent)
            << received.raw.size() << " bytes received, " << sent.size()
            << " sent; received tail: " << testing::PrintToString(received.raw.substr(received.raw.size() - 80));
        EXPECT_EQ(received.mailFrom, kUser);
        EXPECT_EQ(received.rcptTos, expectedRecipients());
        EXPECT_EQ(composed.recipients, expectedRecipients());

        ASSERT_TRUE(received.parsed) << received.parseError;
        const auto& parsed = *received.parsed;
        EXPECT_TRUE(parsed.defects.empty()) << testing::PrintToString(parsed.defects);
        ASSERT_TRUE(parsed.from && parsed.from->size() == 1);
        EXPECT_EQ(parsed.from->at(0).name, "Ayşe Yılmaz");
        EXPECT_EQ(parsed.from->at(0).address, kUser);
        ASSERT_TRUE(parsed.to);
        ASSERT_EQ(parsed.to->size(), 32u);
        EXPECT_EQ(parsed.to->at(0).name, "Doe, John");
        EXPECT_EQ(parsed.to->at(0).address, "john@example.test");
        EXPECT_EQ(parsed.to->at(1).name, "Zoë Ünal");
        EXPECT_EQ(parsed.to->at(31).address, "person30@example.test");
        ASSERT_TRUE(parsed.cc && parsed.cc->size() == 1);
        EXPECT_EQ(parsed.cc->at(0).address, "carol@example.test");
        EXPECT_EQ(parsed.subject, richDraft().subject);
        EXPECT_EQ(parsed.messageID, composed.messageID);

        // Bcc only in the envelope.
        EXPECT_EQ(std::count(parsed.headerNames.begin(), parsed.headerNames.end(), "Bcc"), 0);
        const auto headerBlock = received.raw.substr(0, received.raw.find("\r\n\r\n"));
        EXPECT_EQ(headerBlock.find("hidden@example.test"), std::string::npos);
        // Folded headers and short encoded words (RFC 5322 2.1.1, RFC 2047 2).
        EXPECT_LE(parsed.longestHeaderLine, 78u) << headerBlock;
        EXPECT_GT(parsed.longestEncodedWord, 0u);
        EXPECT_LE(parsed.longestEncodedWord, 75u);

        ASSERT_TRUE(parsed.text);
        std::string text = *parsed.text;
        std::erase(text, '\r');
        EXPECT_EQ(text, "Hello,\n.\n..two dots\nBye");
        ASSERT_EQ(parsed.attachments.size(), 1u);
        EXPECT_EQ(parsed.attachments[0].filename, "report.pdf");
        EXPECT_EQ(parsed.attachments[0].contentType, "application/pdf");
        // Not EXPECT_EQ: the bytes would flood the log.
        EXPECT_TRUE(parsed.attachments[0].bytes == pdfBytes())
            << parsed.attachments[0].bytes.size() << " bytes instead of " << pdfBytes().size() << "\n"
            << received.raw.substr(received.raw.find("--", received.raw.find("application/pdf") - 300), 600);
    }
    // Every greeting named the pseudo-domain, never this machine.
    for (const auto& event : s_peers->full().events()) {
        if (event.kind == "ehlo") {
            EXPECT_EQ(event.hostname, "zevezazi.local");
        }
    }
}

TEST_F(NativeSMTPClientTest, WrongCredentialsFailWithTheServersReplyAndSendNothing)
{
    struct Case {
        const char* name;
        MailAuthMethod method;
        const char* secret;
        const char* detail;
        std::vector<std::string> mechanismsTried;
    };
    const Case cases[] = {
        // PLAIN refused falls back to LOGIN, whose refusal is the one reported.
        { "password", MailAuthMethod::password, "wrong horse", "Authentication credentials invalid",
            { "PLAIN", "LOGIN" } },
        // 334 with the JSON error, an empty line, then the final refusal.
        { "xoauth2-token", MailAuthMethod::oauth2XOAUTH2, "ya29.expired", "Username and Password not accepted",
            { "XOAUTH2" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& server = s_peers->full();
        const auto messagesBefore = server.messages().size();
        const auto eventsBefore = server.events().size();
        try {
            client.send(richDraft(), accountFor(server, Listener::startTLS, c.method), c.secret);
            ADD_FAILURE() << "the send succeeded";
        } catch (const MailNetworkError& error) {
            EXPECT_EQ(error.errorCase(), MailNetworkError::Case::authenticationFailed);
            EXPECT_EQ(error.detail(), c.detail);
            // No reply codes; the server, the step and what to do.
            EXPECT_EQ(error.description(reruvaz::ZirnLanguage::en),
                std::string("Authentication failed: ") + c.detail
                    + ". Server: 127.0.0.1:" + std::to_string(server.startTLSPort())
                    + ". Step: logging in. Check the user name and the password (or app password) of the account.");
        }
        EXPECT_EQ(server.messages().size(), messagesBefore);
        const auto events = server.events();
        std::vector<std::string> tried;
        for (auto it = events.begin() + static_cast<std::ptrdiff_t>(eventsBefore); it != events.end(); ++it) {
            if (it->kind == "auth") {
                tried.push_back(it->mechanism);
                EXPECT_FALSE(it->success);
                EXPECT_TRUE(it->tls);
            }
        }
        EXPECT_EQ(tried, c.mechanismsTried);
    }
}

TEST_F(NativeSMTPClientTest, UnreadableAttachmentStopsTheSendBeforeConnecting)
{
    auto draft = richDraft();
    const auto missing = attachmentFolder.path() / "contract-final.pdf";
    draft.attachmentPaths.push_back(missing.string());
    const auto ehlosBefore = ehloCount(s_peers->full());
    try {
        client.send(draft, accountFor(s_peers->full(), Listener::implicitTLS), kPassword);
        ADD_FAILURE() << "the send succeeded without its attachment";
    } catch (const MailComposerError& error) {
        EXPECT_EQ(error.errorCase(), MailComposerError::Case::attachmentUnreadable);
        EXPECT_NE(error.description(reruvaz::ZirnLanguage::en).find("contract-final.pdf"), std::string::npos);
    }
    EXPECT_EQ(ehloCount(s_peers->full()), ehlosBefore);
}

TEST_F(NativeSMTPClientTest, LineBreaksOrNulInHeaderInputRejectTheSendBeforeConnecting)
{
    struct Case {
        const char* name;
        void (*spoil)(MailDraft&);
        const char* field;
    };
    const Case cases[] = {
        { "subject-lf", [](MailDraft& d) { d.subject = "Hi\nBcc: victim@example.test"; }, "Subject" },
        { "to-cr", [](MailDraft& d) { d.to = "a@example.test\r"; }, "To" },
        { "cc-lf", [](MailDraft& d) { d.cc = "c@example.test\nRCPT TO:<x@evil.test>"; }, "Cc" },
        { "bcc-nul", [](MailDraft& d) { d.bcc = std::string("b@example.test\0x", 16); }, "Bcc" },
        { "extra-header-value", [](MailDraft& d) { d.extraHeaders["X-Tracking"] = "1\r\nBcc: victim@example.test"; },
            "X-Tracking" },
    };
    const auto ehlosBefore = ehloCount(s_peers->full());
    const auto messagesBefore = s_peers->full().messages().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draft = richDraft();
        c.spoil(draft);
        try {
            client.send(draft, accountFor(s_peers->full(), Listener::plain), kPassword);
            ADD_FAILURE() << "the send succeeded";
        } catch (const MailComposerError& error) {
            EXPECT_EQ(error, MailComposerError::headerInjectionDetected(c.field));
        }
    }
    EXPECT_EQ(ehloCount(s_peers->full()), ehlosBefore);
    EXPECT_EQ(s_peers->full().messages().size(), messagesBefore);
}

// An address is read by its grammar before it reaches the envelope: text after it would
// otherwise become ESMTP parameters of RCPT TO (here a delivery-status request).
TEST_F(NativeSMTPClientTest, AddressesOutsideTheGrammarStopTheSendBeforeConnecting)
{
    struct Case {
        const char* name;
        std::string to;
        MailComposerError error;
    };
    const Case cases[] = {
        { "esmtp-parameters", "bob@example.test> NOTIFY=SUCCESS",
            MailComposerError::invalidRecipientAddress(
                "bob@example.test> NOTIFY=SUCCESS", MailboxProblem::invalidDomain) },
        { "local-part-over-64", std::string(65, 'b') + "@example.test",
            MailComposerError::invalidRecipientAddress(
                std::string(65, 'b') + "@example.test", MailboxProblem::localPartTooLong) },
    };
    const auto ehlosBefore = ehloCount(s_peers->full());
    const auto messagesBefore = s_peers->full().messages().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto draft = richDraft();
        draft.to = c.to;
        try {
            client.send(draft, accountFor(s_peers->full(), Listener::plain), kPassword);
            ADD_FAILURE() << "the send succeeded";
        } catch (const MailComposerError& error) {
            EXPECT_EQ(error, c.error);
        }
    }
    EXPECT_EQ(ehloCount(s_peers->full()), ehlosBefore);
    EXPECT_EQ(s_peers->full().messages().size(), messagesBefore);
}

bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST_F(NativeSMTPClientTest, InternationalAddressesTravelAsIDNAOrWithSMTPUTF8)
{
    // A domain with non-ASCII letters needs nothing of the server: it goes out in IDNA form.
    auto draft = richDraft();
    draft.to = "Büro <info@bücher.example>";
    draft.cc.clear();
    draft.bcc.clear();
    const auto idna = client.send(draft, accountFor(s_peers->full(), Listener::implicitTLS), kPassword);
    auto received = s_peers->full().messages().back();
    EXPECT_EQ(received.rcptTos, std::vector<std::string> { "info@xn--bcher-kva.example" });
    EXPECT_TRUE(received.mailOptions.empty()) << testing::PrintToString(received.mailOptions);
    EXPECT_TRUE(isASCII(received.raw.substr(0, received.raw.find("\r\n\r\n"))));
    EXPECT_EQ(received.raw, std::string(idna.rawData.begin(), idna.rawData.end()));

    // A local part with non-ASCII letters: refused before MAIL FROM by a server without
    // SMTPUTF8, delivered with it by one that offers it.
    draft.to = "Jörg <jörg@bücher.example>";
    const auto before = s_peers->full().messages().size();
    try {
        client.send(draft, accountFor(s_peers->full(), Listener::implicitTLS), kPassword);
        ADD_FAILURE() << "the send succeeded without SMTPUTF8";
    } catch (const MailComposerError& error) {
        EXPECT_EQ(error, MailComposerError::internationalAddressUnsupported("jörg@xn--bcher-kva.example"));
        EXPECT_NE(error.description(reruvaz::ZirnLanguage::tr).find("ASCII dışı"), std::string::npos);
    }
    EXPECT_EQ(s_peers->full().messages().size(), before);

    const auto sent = client.send(draft, accountFor(s_peers->international(), Listener::startTLS), kPassword);
    EXPECT_TRUE(sent.needsSMTPUTF8);
    ASSERT_FALSE(s_peers->international().messages().empty());
    received = s_peers->international().messages().back();
    EXPECT_EQ(received.rcptTos, std::vector<std::string> { "jörg@xn--bcher-kva.example" });
    EXPECT_NE(
        std::find(received.mailOptions.begin(), received.mailOptions.end(), "SMTPUTF8"), received.mailOptions.end())
        << testing::PrintToString(received.mailOptions);
    EXPECT_EQ(received.raw, std::string(sent.rawData.begin(), sent.rawData.end()));
    // The UTF-8 goes only where RFC 6532 allows it, the address itself; the name is encoded.
    const std::string headers = received.raw.substr(0, received.raw.find("\r\n\r\n"));
    EXPECT_NE(headers.find("<jörg@xn--bcher-kva.example>"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("Jörg"), std::string::npos) << headers;
}

TEST_F(NativeSMTPClientTest, RefusedRecipientEndsTheSendWithoutDelivery)
{
    auto draft = richDraft();
    draft.cc = kRefusedRecipient;
    const auto before = s_peers->full().messages().size();
    try {
        client.send(draft, accountFor(s_peers->full(), Listener::implicitTLS), kPassword);
        ADD_FAILURE() << "the send succeeded";
    } catch (const MailNetworkError& error) {
        EXPECT_EQ(error.errorCase(), MailNetworkError::Case::protocolError);
        // "RCPT TO:<" and the first 11 characters of the address.
        EXPECT_EQ(error.detail(),
            "The server refused the recipient <nobody@example.test>: <nobody@example.test>: Recipient address "
            "rejected");
        EXPECT_EQ(error.step(), MailNetworkError::Step::sendingMessage);
    }
    EXPECT_EQ(s_peers->full().messages().size(), before);
}

// The caller is told once, after the server asked for the message and before any of it goes, so
// that it can record the hand-over first; what it throws there stops the send with nothing given.
// A Message-ID the draft keeps is the one the server gets.
TEST_F(NativeSMTPClientTest, TheWatchHearsOfTheMessageBeforeItGoes)
{
    struct Case {
        const char* name;
        bool refuses;
    };
    const Case cases[] = { { "recorded", false }, { "could not be recorded", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailDraft draft;
        draft.to = "ann@example.test";
        draft.subject = std::string("Watched: ") + c.name;
        draft.sendMessageID = std::string("<watched-") + (c.refuses ? "refused" : "recorded") + "@example.test>";
        const auto before = s_peers->full().messages().size();
        std::vector<std::string> told;
        NativeSMTPSendWatch watch;
        watch.beforeMessageGoes = [&](const ComposedRFC5322Message& composed) {
            // Nothing of the message is at the server yet.
            EXPECT_EQ(s_peers->full().messages().size(), before);
            told.push_back(composed.messageID);
            if (c.refuses)
                throw std::runtime_error("disk full");
        };
        const auto account = accountFor(s_peers->full(), Listener::plain);
        if (c.refuses) {
            EXPECT_THROW(client.send(draft, account, kPassword, watch), std::runtime_error);
            EXPECT_EQ(s_peers->full().messages().size(), before);
        } else {
            const auto sent = client.send(draft, account, kPassword, watch);
            EXPECT_EQ(sent.messageID, *draft.sendMessageID);
            const auto received = s_peers->full().messages();
            ASSERT_EQ(received.size(), before + 1);
            EXPECT_EQ(received.back().parsed->messageID, *draft.sendMessageID);
        }
        EXPECT_EQ(told, std::vector<std::string> { *draft.sendMessageID });
    }
}

// A non-loopback address of this machine, where a listener can catch a connection attempt.
std::optional<std::string> nonLoopbackIPv4Address()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (auto* item = list; item && !found; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        if ((ntohl(address->sin_addr.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            found = text;
    }
    freeifaddrs(list);
    return found;
}

TEST_F(NativeSMTPClientTest, LocalPlainNeverConnectsToANonLoopbackHost)
{
    const auto host = nonLoopbackIPv4Address();
    if (!host)
        GTEST_SKIP() << "this machine has no non-loopback IPv4 address";
    // A listener on that address: had the client connected, the kernel would have completed the
    // handshake and queued the connection here before send() returned.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, host->c_str(), &address.sin_addr), 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    auto account = accountFor(s_peers->full(), Listener::plain);
    account.smtpHost = *host;
    account.smtpPort = ntohs(address.sin_port);
    try {
        client.send(richDraft(), account, kPassword);
        ADD_FAILURE() << "the send went out in the clear";
    } catch (const MailNetworkError& error) {
        EXPECT_EQ(error.errorCase(), MailNetworkError::Case::connectionFailed);
    }
    const auto tested = client.testConnection(account, kPassword);
    EXPECT_FALSE(tested.success);

    pollfd waiting { listener, POLLIN, 0 };
    EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "a connection reached the non-loopback listener";
    ::close(listener);
}

TEST_F(NativeSMTPClientTest, ConnectionTestReportsGreetingCapabilitiesOrTheError)
{
    const auto& server = s_peers->full();
    const auto ok = client.testConnection(accountFor(server, Listener::startTLS), kPassword);
    EXPECT_TRUE(ok.success) << ok.errorMessage.value_or("");
    EXPECT_EQ(ok.protocolName, "SMTP");
    EXPECT_EQ(ok.banner, "220 smtp.test.localhost ZeveZazi test peer");
    // The capabilities after STARTTLS, where AUTH is offered.
    EXPECT_NE(
        std::find(ok.capabilities.begin(), ok.capabilities.end(), "AUTH LOGIN PLAIN XOAUTH2"), ok.capabilities.end());
    EXPECT_TRUE(ok.mailboxes.empty());
    EXPECT_GE(ok.latencyMs, 1);
    EXPECT_FALSE(ok.errorMessage);

    EXPECT_FALSE(reruvaz::language::setCurrent(reruvaz::ZirnLanguage::en));
    struct Case {
        const char* name;
        MailAccount account;
        const char* secret;
        std::string expectedMessage;
    };
    auto closedPort = accountFor(server, Listener::implicitTLS);
    closedPort.smtpPort = 1; // nothing listens there
    auto noHost = accountFor(server, Listener::implicitTLS);
    noHost.smtpHost = " \n";
    const Case cases[] = {
        { "wrong-password", accountFor(server, Listener::implicitTLS), "wrong",
            "Authentication failed: Authentication credentials invalid. Server: 127.0.0.1:" },
        { "no-host", noHost, kPassword.c_str(), "Invalid mail server host or port." },
        { "refused-port", closedPort, kPassword.c_str(), "Connection failed: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto failed = client.testConnection(c.account, c.secret);
        EXPECT_FALSE(failed.success);
        EXPECT_EQ(failed.protocolName, "SMTP");
        EXPECT_TRUE(failed.banner.empty());
        EXPECT_TRUE(failed.capabilities.empty());
        EXPECT_GE(failed.latencyMs, 1);
        ASSERT_TRUE(failed.errorMessage);
        EXPECT_TRUE(failed.errorMessage->starts_with(c.expectedMessage)) << *failed.errorMessage;
    }

    // The description follows the interface language; the server's words stay as they came.
    EXPECT_FALSE(reruvaz::language::setCurrent(reruvaz::ZirnLanguage::tr));
    const auto turkish = client.testConnection(accountFor(server, Listener::plain), "wrong");
    EXPECT_FALSE(reruvaz::language::setCurrent(reruvaz::ZirnLanguage::en));
    EXPECT_EQ(turkish.errorMessage,
        "Kimlik doğrulama başarısız: Authentication credentials invalid. Sunucu: 127.0.0.1:"
            + std::to_string(server.plainPort())
            + ". Adım: oturum açma. Hesabın kullanıcı adını ve parolasını (veya uygulama şifresini) denetleyin.");
}

} // namespace
} // namespace zevezazi
