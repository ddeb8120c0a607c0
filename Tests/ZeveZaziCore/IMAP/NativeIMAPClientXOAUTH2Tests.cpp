// XOAUTH2 login over a real socket against a scripted server: the exact SASL initial response,
// the empty line that answers a refusal's "+" and the NO that follows.
#include <gtest/gtest.h>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/ScriptedMailPeer.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"

namespace zevezazi {
namespace {

using Step = reruvaz::test::ScriptedMailPeer::Step;

// base64("user=alice@example.test" ^A "auth=Bearer ya29.a0Af-token" ^A ^A)
constexpr const char* kToken = "dXNlcj1hbGljZUBleGFtcGxlLnRlc3QBYXV0aD1CZWFyZXIgeWEyOS5hMEFmLXRva2VuAQE=";

MailAccount oauthAccount(std::uint16_t port)
{
    MailAccount account;
    account.emailAddress = "alice@example.test";
    account.username = ""; // the address is the login name
    account.imapHost = "127.0.0.1";
    account.imapPort = port;
    account.imapTLSMode = MailTLSMode::plainLocal;
    account.authMethod = MailAuthMethod::oauth2XOAUTH2;
    return account;
}

TEST(NativeIMAPClientXOAUTH2, RefusedTokenIsAnsweredWithAnEmptyLineThenFails)
{
    const std::string refusal = "A0001 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)";
    reruvaz::test::ScriptedMailPeer peer({ .connections = { {
                                               Step::send("* OK Gimap ready\r\n"),
                                               Step::expect(std::string("A0001 AUTHENTICATE XOAUTH2 ") + kToken),
                                               Step::send("+ eyJzdGF0dXMiOiI0MDAiLCJzY2hlbWVzIjoiQmVhcmVyIn0=\r\n"),
                                               Step::expect(""),
                                               Step::send(refusal + "\r\n"),
                                               Step::drain(),
                                           } } });
    const NativeIMAPClient client(25);
    const auto result = client.testConnection(oauthAccount(peer.port()), "ya29.a0Af-token");
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.errorMessage);
    // The person reading it learns the server, the step and what to do; no protocol tag.
    EXPECT_FALSE(reruvaz::language::setCurrent(reruvaz::ZirnLanguage::en));
    const auto english = client.testConnection(oauthAccount(peer.port()), "ya29.a0Af-token").errorMessage;
    EXPECT_FALSE(reruvaz::language::setCurrent(reruvaz::ZirnLanguage::tr));
    const auto turkish = client.testConnection(oauthAccount(peer.port()), "ya29.a0Af-token").errorMessage;
    EXPECT_FALSE(reruvaz::language::setFollowSystem());
    const std::string server = "127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(english,
        "Authentication failed: NO [AUTHENTICATIONFAILED] Invalid credentials (Failure). Server: " + server
            + ". Step: logging in. Check the user name and the password (or app password) of the account.");
    EXPECT_EQ(turkish,
        "Kimlik doğrulama başarısız: NO [AUTHENTICATIONFAILED] Invalid credentials (Failure). Sunucu: " + server
            + ". Adım: oturum açma. Hesabın kullanıcı adını ve parolasını (veya uygulama şifresini) denetleyin.");

    const auto transcript = peer.waitForConnections(3);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
    ASSERT_EQ(transcript.received.size(), 3u);
    // Nothing after the refusal: no LOGOUT on a failed login.
    EXPECT_EQ(
        transcript.received[0], (std::vector<std::string> { std::string("A0001 AUTHENTICATE XOAUTH2 ") + kToken, "" }));
}

TEST(NativeIMAPClientXOAUTH2, AcceptedTokenLogsIn)
{
    reruvaz::test::ScriptedMailPeer peer(
        { .connections = { {
              Step::send("* OK ready\r\n"),
              Step::expect(std::string("A0001 AUTHENTICATE XOAUTH2 ") + kToken),
              Step::send("A0001 OK Thats all she wrote!\r\n"),
              Step::expect(R"(A0002 LIST "" "*")"),
              Step::send("* LIST (\\HasNoChildren) \"/\" \"INBOX\"\r\n* LIST (\\HasNoChildren) \"/\" {22}\r\n"
                         "[Gmail]/&ATA-stenmeyen\r\nA0002 OK Success\r\n"),
              Step::expect("A0003 LOGOUT"),
              Step::send("* BYE LOGOUT Requested\r\nA0003 OK 73 good day (Success)\r\n"),
              Step::drain(),
          } } });
    const NativeIMAPClient client(25);
    EXPECT_EQ(client.discoverMailboxes(oauthAccount(peer.port()), "ya29.a0Af-token").names,
        (std::vector<std::string> { "INBOX", "[Gmail]/İstenmeyen" }));
    const auto transcript = peer.waitForConnections(1);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
}

} // namespace
} // namespace zevezazi
