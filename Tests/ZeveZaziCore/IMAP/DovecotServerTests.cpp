// The Dovecot harness itself: if these fail, every IMAP test that builds on it is suspect.

#include <gtest/gtest.h>

#include <algorithm>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/DovecotServer.h"
#include "Support/LocalHttpServer.h"

using reruvaz::ZirnProcessRunner;
using reruvaz::test::DovecotServer;
using zevezazi::MailTLSMode;

namespace {

// Connects with Python's ssl module (implicit TLS, or imaplib's STARTTLS) trusting only
// `caFile`, logs in and prints the first line the server sent.
struct PythonLogin {
    int exitCode;
    std::string output;
};

PythonLogin pythonLogin(
    const DovecotServer& server, MailTLSMode mode, const std::string& hostName, const std::string& caFile)
{
    static const char* script = R"(
import imaplib, ssl, sys
host, port, mode, ca, user, password = sys.argv[1:]
context = ssl.create_default_context(cafile=ca)
if mode == "implicitTLS":
    client = imaplib.IMAP4_SSL(host, int(port), ssl_context=context, timeout=30)
elif mode == "startTLS":
    client = imaplib.IMAP4(host, int(port), timeout=30)
    client.starttls(ssl_context=context)
else:
    client = imaplib.IMAP4(host, int(port), timeout=30)
print(client.welcome.decode())
print(client.login(user, password)[0])
print("TLS" if isinstance(client.sock, ssl.SSLSocket) else "PLAIN")
client.logout()
)";
    const auto result = ZirnProcessRunner::run("/usr/bin/python3",
        { "-c", script, hostName, std::to_string(server.port(mode)), std::string(toRaw(mode)), caFile,
            server.username(), server.password() },
        { .timeout = std::chrono::minutes(1) });
    return { result.exitCode, result.stdoutString() + result.stderrString() };
}

bool contains(const std::vector<std::string>& list, std::string_view item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string sampleMessage(std::string_view subject)
{
    return "From: Bob <bob@example.test>\r\nTo: alice@example.test\r\nSubject: " + std::string(subject)
        + "\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <" + std::string(subject)
        + "@example.test>\r\n\r\nHello \\ \"there\".\r\n";
}

class DovecotServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new DovecotServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    static DovecotServer* s_server;
};

DovecotServer* DovecotServerTest::s_server = nullptr;

} // namespace

TEST_F(DovecotServerTest, LogsInOnEveryListenerWithTheTestCA)
{
    const DovecotServer& server = *s_server;
    struct Case {
        MailTLSMode mode;
        const char* host;
        const char* transport;
    };
    for (const auto& c : { Case { MailTLSMode::implicitTLS, "127.0.0.1", "TLS" },
             Case { MailTLSMode::implicitTLS, "localhost", "TLS" }, Case { MailTLSMode::startTLS, "localhost", "TLS" },
             Case { MailTLSMode::plainLocal, "127.0.0.1", "PLAIN" } }) {
        SCOPED_TRACE(std::string(toRaw(c.mode)) + " " + c.host);
        const auto login = pythonLogin(server, c.mode, c.host, server.caFile().string());
        EXPECT_EQ(login.exitCode, 0) << login.output << server.log();
        EXPECT_TRUE(login.output.starts_with("* OK")) << login.output;
        EXPECT_NE(login.output.find("\nOK\n" + std::string(c.transport) + "\n"), std::string::npos) << login.output;
    }
}

TEST_F(DovecotServerTest, RefusesTLSWithoutTheTestCA)
{
    // Another throw-away CA must not do.
    const reruvaz::test::TempDir elsewhere;
    const auto other = reruvaz::test::LocalHttpServer::makeTestCertificate(elsewhere);
    const auto login = pythonLogin(*s_server, MailTLSMode::implicitTLS, "localhost", other.caCertificate.string());
    EXPECT_NE(login.exitCode, 0) << login.output;
    EXPECT_NE(login.output.find("CERTIFICATE_VERIFY_FAILED"), std::string::npos) << login.output;
}

TEST_F(DovecotServerTest, AccountsPointAtTheMatchingListener)
{
    const DovecotServer& server = *s_server;
    const auto tls = server.account(MailTLSMode::implicitTLS);
    EXPECT_EQ(tls.imapHost, "127.0.0.1");
    EXPECT_EQ(tls.imapPort, server.tlsPort());
    EXPECT_EQ(tls.username, "alice");
    EXPECT_EQ(server.account(MailTLSMode::startTLS).imapPort, server.plainPort());
    EXPECT_EQ(server.account(MailTLSMode::plainLocal).imapPort, server.plainPort());
    EXPECT_NE(server.password().find('\\'), std::string::npos);
    EXPECT_NE(server.password().find('"'), std::string::npos);
    EXPECT_TRUE(contains(server.capabilities(), "MOVE"));
    EXPECT_TRUE(contains(server.capabilities(), "UIDPLUS"));
}

TEST_F(DovecotServerTest, TurkishFolderRoundTrips)
{
    const DovecotServer& server = *s_server;
    const std::string folder = "[Gmail]/Gönderilmiş Postalar";
    server.createFolder(folder);
    const auto folders = server.listFolders();
    const auto listed = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.name == folder; });
    ASSERT_NE(listed, folders.end());
    EXPECT_EQ(listed->delimiter, "/");

    const auto first = server.append(folder, sampleMessage("one"), { "\\Seen", "\\Flagged" }, 1'700'000'000);
    const auto second = server.append(folder, sampleMessage("two"));
    EXPECT_GT(second, first);
    const auto messages = server.messages(folder);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].uid, first);
    EXPECT_TRUE(contains(messages[0].flags, "\\Seen"));
    EXPECT_TRUE(contains(messages[0].flags, "\\Flagged"));
    EXPECT_TRUE(messages[1].flags.empty());
    EXPECT_EQ(server.fetchRaw(folder, first), sampleMessage("one"));
    EXPECT_EQ(server.fetchRaw(folder, 999), std::nullopt);

    server.storeFlags(folder, first, '+', { "\\Deleted" });
    server.expunge(folder);
    const auto left = server.messages(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].uid, second);

    const auto before = server.uidValidity(folder);
    const auto after = server.recreateFolder(folder);
    EXPECT_NE(after, before);
    EXPECT_TRUE(server.messages(folder).empty());
    EXPECT_EQ(server.status(folder).uidNext, 1u);
}

TEST_F(DovecotServerTest, MaildirFilesAppearInTheirOrder)
{
    const DovecotServer& server = *s_server;
    server.writeMaildirMessages("Bulk/Fill", { sampleMessage("a"), sampleMessage("b"), sampleMessage("c") });
    server.writeMaildirMessages("INBOX", { sampleMessage("inbox") }, "F");
    const auto messages = server.messages("Bulk/Fill");
    ASSERT_EQ(messages.size(), 3u);
    // Dovecot serves Maildir files with CRLF line ends, as they were written.
    EXPECT_EQ(server.fetchRaw("Bulk/Fill", messages[0].uid), sampleMessage("a"));
    EXPECT_EQ(server.fetchRaw("Bulk/Fill", messages[2].uid), sampleMessage("c"));
    EXPECT_TRUE(contains(messages[1].flags, "\\Seen"));
    const auto inbox = server.messages("INBOX");
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].flags, std::vector<std::string> { "\\Flagged" });
}

TEST(DovecotServerOptionsTest, MoveCanBeLeftOutAndUsersAdded)
{
    DovecotServer server({ .moveCapability = false, .extraUsers = { { "bob", "b0b pass" } } });
    const auto capabilities = server.capabilities();
    EXPECT_FALSE(contains(capabilities, "MOVE"));
    EXPECT_TRUE(contains(capabilities, "UIDPLUS"));
    server.createFolder("Only Bob", "bob");
    const auto alices = server.listFolders();
    EXPECT_TRUE(std::none_of(alices.begin(), alices.end(), [](const auto& f) { return f.name == "Only Bob"; }));
    EXPECT_EQ(server.account(MailTLSMode::plainLocal, "bob").username, "bob");
}
