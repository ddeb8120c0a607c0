// The SMTP dialogue against replies a well-behaved test server never sends (a scripted socket
// peer), and the DATA-phase dot-stuffing over bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Text/ZirnByteFormatter.h"
#include "Support/LocalHttpServer.h"
#include "Support/ScriptedMailPeer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/IMAP/IMAPCommandText.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"
#include "ZeveZaziCore/SMTP/NativeSMTPClient.h"
#include "ZeveZaziCore/SMTP/SMTPSession.h"

namespace zevezazi {
namespace {

using reruvaz::test::ScriptedMailPeer;
using Step = ScriptedMailPeer::Step;

const std::string kSessionUser = "bob@example.test";
const std::string kSecret = "s3cret";

MailAccount sessionAccountFor(const ScriptedMailPeer& peer, MailTLSMode tlsMode, MailAuthMethod authMethod)
{
    MailAccount account;
    account.emailAddress = kSessionUser;
    account.smtpHost = "127.0.0.1";
    account.smtpPort = peer.port();
    account.smtpTLSMode = tlsMode;
    account.authMethod = authMethod;
    return account;
}

struct OddReplyCase {
    const char* name;
    std::vector<Step> script;
    MailTLSMode tlsMode;
    MailAuthMethod authMethod;
    // On failure: the error; on success: nullopt.
    std::optional<MailNetworkError> error;
    std::string banner;
    std::vector<std::string> capabilities;
    // Every line the server read, in order.
    std::vector<std::string> received;
};

std::vector<OddReplyCase> oddReplyCases()
{
    const std::string token = imapcommand::buildXOAUTH2Token(kSessionUser, kSecret);
    const std::string plainResponse = reruvaz::base64::encoded(std::string("\0", 1) + kSessionUser + '\0' + kSecret);
    // A server that offers LOGIN alone, takes the user name and the password, and answers the
    // password with `reply`.
    const auto loginAnsweredWith = [](const std::string& reply) {
        return std::vector<Step> {
            Step::send("220 mx ESMTP\r\n"),
            Step::expect("EHLO zevezazi.local"),
            Step::send("250-mx.example.test\r\n250 AUTH LOGIN\r\n"),
            Step::expect("AUTH LOGIN"),
            Step::send("334 VXNlcm5hbWU6\r\n"),
            Step::expect(reruvaz::base64::encoded(kSessionUser)),
            Step::send("334 UGFzc3dvcmQ6\r\n"),
            Step::expect(reruvaz::base64::encoded(kSecret)),
            Step::send(reply + "\r\n"),
            Step::drain(),
        };
    };
    const std::vector<std::string> loginReceived { "EHLO zevezazi.local", "AUTH LOGIN",
        reruvaz::base64::encoded(kSessionUser), reruvaz::base64::encoded(kSecret) };
    return {
        { "554-greeting", { Step::send("554 5.7.1 Service unavailable; client host blocked\r\n"), Step::drain() },
            MailTLSMode::plainLocal, MailAuthMethod::password,
            MailNetworkError::protocolError(
                "The server did not accept the connection: Service unavailable; client host blocked"),
            "", {}, {} },
        { "empty-line-greeting-keeps-code-0", { Step::send("\r\n"), Step::drain() }, MailTLSMode::plainLocal,
            MailAuthMethod::password, MailNetworkError::protocolError("The server did not accept the connection"), "",
            {}, {} },
        // Multi-line greeting and EHLO; only LOGIN offered, so LOGIN is used.
        { "multi-line-greeting-and-ehlo",
            {
                Step::send("220-mx.example.test ESMTP\r\n220 no UCE\r\n"),
                Step::expect("EHLO zevezazi.local"),
                Step::send("250-mx.example.test\r\n250-SIZE 35882577\r\n250-AUTH LOGIN\r\n250 HELP\r\n"),
                Step::expect("AUTH LOGIN"),
                Step::send("334 VXNlcm5hbWU6\r\n"),
                Step::expect(reruvaz::base64::encoded(kSessionUser)),
                Step::send("334 UGFzc3dvcmQ6\r\n"),
                Step::expect(reruvaz::base64::encoded(kSecret)),
                Step::send("235 2.7.0 Accepted\r\n"),
                Step::drain(),
            },
            MailTLSMode::plainLocal, MailAuthMethod::password, std::nullopt, "220-mx.example.test ESMTP | 220 no UCE",
            { "SIZE 35882577", "AUTH LOGIN", "HELP" },
            { "EHLO zevezazi.local", "AUTH LOGIN", reruvaz::base64::encoded(kSessionUser),
                reruvaz::base64::encoded(kSecret) } },
        // Gmail's answer to a bad token: a 334 challenge with a JSON error, an empty line from
        // the client, then the final refusal, which is the one reported.
        { "xoauth2-334-then-final-reply",
            {
                Step::send("220 smtp.gmail.test ESMTP\r\n"),
                Step::expect("EHLO zevezazi.local"),
                Step::send("250-smtp.gmail.test\r\n250 AUTH LOGIN PLAIN XOAUTH2\r\n"),
                Step::expect("AUTH XOAUTH2 " + token),
                Step::send("334 eyJzdGF0dXMiOiI0MDAiLCJzY2hlbWVzIjoiQmVhcmVyIn0=\r\n"),
                Step::expect(""),
                Step::send("535-5.7.8 Username and Password not accepted.\r\n535 5.7.8 Learn more\r\n"),
                Step::drain(),
            },
            MailTLSMode::plainLocal, MailAuthMethod::oauth2XOAUTH2,
            MailNetworkError::authenticationFailed("Username and Password not accepted. Learn more"), "", {},
            { "EHLO zevezazi.local", "AUTH XOAUTH2 " + token, "" } },
        // STARTTLS is sent although not listed, and its refusal ends the dialogue before any
        // AUTH: the password never travels in the clear.
        { "starttls-refused",
            {
                Step::send("220 mx.example.test ESMTP\r\n"),
                Step::expect("EHLO zevezazi.local"),
                Step::send("250-mx.example.test\r\n250-AUTH PLAIN LOGIN\r\n250 HELP\r\n"),
                Step::expect("STARTTLS"),
                Step::send("454 4.7.0 TLS not available due to local problem\r\n"),
                Step::drain(),
            },
            MailTLSMode::startTLS, MailAuthMethod::password,
            MailNetworkError::protocolError(
                "The server refused to switch to TLS: TLS not available due to local problem"),
            "", {}, { "EHLO zevezazi.local", "STARTTLS" } },
        // No AUTH line at all: PLAIN is tried anyway (the transport keeps it to TLS or loopback).
        { "one-line-ehlo-gets-plain",
            {
                Step::send("220 mx ESMTP\r\n"),
                Step::expect("EHLO zevezazi.local"),
                Step::send("250 mx.example.test\r\n"),
                Step::expect(
                    "AUTH PLAIN " + reruvaz::base64::encoded(std::string("\0", 1) + kSessionUser + '\0' + kSecret)),
                Step::send("235 2.7.0 Accepted\r\n"),
                Step::drain(),
            },
            MailTLSMode::plainLocal, MailAuthMethod::password, std::nullopt, "220 mx ESMTP", {},
            { "EHLO zevezazi.local",
                "AUTH PLAIN " + reruvaz::base64::encoded(std::string("\0", 1) + kSessionUser + '\0' + kSecret) } },
        // A refusal that repeats the answers given: the error, which the person is shown and the
        // log keeps, carries the server's words without the secret in any form it went out in.
        { "login-refusal-repeating-the-password",
            loginAnsweredWith("535 5.7.8 Answer " + reruvaz::base64::encoded(kSecret) + " (" + kSecret + ") refused"),
            MailTLSMode::plainLocal, MailAuthMethod::password,
            MailNetworkError::authenticationFailed("Answer [authentication exchange left out] ([authentication "
                                                   "exchange left out]) refused"),
            "", {}, loginReceived },
        // A server that asks again after the password: its challenge is a line of the exchange,
        // not words for the person.
        { "login-challenged-again-after-the-password", loginAnsweredWith("334 UGFzc3dvcmQ6"), MailTLSMode::plainLocal,
            MailAuthMethod::password,
            MailNetworkError::authenticationFailed("The server refused the user name or password"), "", {},
            loginReceived },
        { "plain-refusal-repeating-the-response",
            {
                Step::send("220 mx ESMTP\r\n"),
                Step::expect("EHLO zevezazi.local"),
                Step::send("250-mx.example.test\r\n250 AUTH PLAIN LOGIN\r\n"),
                Step::expect("AUTH PLAIN " + plainResponse),
                Step::send("538 5.7.11 Encryption required for AUTH PLAIN " + plainResponse + "\r\n"),
                Step::drain(),
            },
            MailTLSMode::plainLocal, MailAuthMethod::password,
            MailNetworkError::encryptionRequired(
                "Encryption required for AUTH PLAIN [authentication exchange left out]"),
            "", {}, { "EHLO zevezazi.local", "AUTH PLAIN " + plainResponse } },
        { "xoauth2-refusal-repeating-the-token",
            {
                Step::send("220 smtp.gmail.test ESMTP\r\n"),
                Step::expect("EHLO zevezazi.local"),
                Step::send("250-smtp.gmail.test\r\n250 AUTH XOAUTH2\r\n"),
                Step::expect("AUTH XOAUTH2 " + token),
                Step::send("535 5.7.8 " + token + " holds the token " + kSecret + "\r\n"),
                Step::drain(),
            },
            MailTLSMode::plainLocal, MailAuthMethod::oauth2XOAUTH2,
            MailNetworkError::authenticationFailed(
                "[authentication exchange left out] holds the token [authentication exchange left out]"),
            "", {}, { "EHLO zevezazi.local", "AUTH XOAUTH2 " + token } },
        // A reply that never ends is cut off instead of filling memory.
        { "endless-multi-line-reply",
            {
                Step::send("220 mx ESMTP\r\n"),
                Step::expect("EHLO zevezazi.local"),
                Step::sendRepeated("250-PADDING\r\n", 1001),
                Step::drain(),
            },
            MailTLSMode::plainLocal, MailAuthMethod::password,
            MailNetworkError::protocolError("SMTP reply longer than 1000 lines or 1048576 bytes"), "", {},
            { "EHLO zevezazi.local" } },
        { "ehlo-rejected",
            {
                Step::send("220 mx ESMTP\r\n"),
                Step::expect("EHLO zevezazi.local"),
                Step::send("502 5.5.1 EHLO not implemented\r\n"),
                Step::drain(),
            },
            MailTLSMode::plainLocal, MailAuthMethod::password,
            MailNetworkError::protocolError("The server refused to start the session: EHLO not implemented"), "", {},
            { "EHLO zevezazi.local" } },
    };
}

TEST(SMTPSession, HandlesOddServerReplies)
{
    for (const auto& c : oddReplyCases()) {
        SCOPED_TRACE(c.name);
        ScriptedMailPeer peer({ .connections = { c.script } });
        const MailAccount account = sessionAccountFor(peer, c.tlsMode, c.authMethod);

        std::optional<SMTPSession::Opened> opened;
        {
            MailNetworkTransport transport(10);
            SMTPSession session(transport);
            try {
                opened = session.connectAndAuthenticate(account, kSecret);
                EXPECT_FALSE(c.error) << "expected " << c.error->detail();
            } catch (const MailNetworkError& error) {
                ASSERT_TRUE(c.error) << error.detail();
                EXPECT_EQ(error, *c.error) << error.detail();
            }
        } // the transport closes here, which ends the peer's drain

        const auto transcript = peer.waitForConnections(1);
        EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
        ASSERT_EQ(transcript.received.size(), 1u);
        EXPECT_EQ(transcript.received[0], c.received);
        if (opened) {
            EXPECT_EQ(opened->banner, c.banner);
            EXPECT_EQ(opened->capabilities, c.capabilities);
        }
    }
}

// What a person reads when the dialogue fails: what failed in the server's own words (no reply
// or status codes), the server, the step and what to do.
TEST(NativeSMTPClient, FailuresNameTheServerAndTheStep)
{
    struct Case {
        const char* name;
        std::vector<Step> script;
        MailTLSMode tlsMode;
        MailAuthMethod authMethod;
        reruvaz::ZirnLanguage language;
        std::string before; // the text up to the server
        std::string after; // the text after the server's port
    };
    const std::string token = imapcommand::buildXOAUTH2Token(kSessionUser, kSecret);
    const Case cases[] = {
        { "greeting-refused", { Step::send("554 5.7.1 Service unavailable; client host blocked\r\n"), Step::drain() },
            MailTLSMode::plainLocal, MailAuthMethod::password, reruvaz::ZirnLanguage::en,
            "Protocol error: The server did not accept the connection: Service unavailable; client host blocked. "
            "Server: ",
            ". Step: reading the server's greeting. Try again later; if it keeps happening, contact the mail "
            "provider." },
        { "closed-after-hello", { Step::send("220 mx ESMTP\r\n"), Step::expect("EHLO zevezazi.local"), Step::close() },
            MailTLSMode::plainLocal, MailAuthMethod::password, reruvaz::ZirnLanguage::en,
            "Mail server closed the connection unexpectedly. Server: ",
            ". Step: reading the server's greeting. Try again later; if it keeps happening, contact the mail "
            "provider." },
        { "starttls-refused",
            { Step::send("220 mx ESMTP\r\n"), Step::expect("EHLO zevezazi.local"), Step::send("250 mx\r\n"),
                Step::expect("STARTTLS"), Step::send("454 4.7.0 TLS not available due to local problem\r\n"),
                Step::drain() },
            MailTLSMode::startTLS, MailAuthMethod::password, reruvaz::ZirnLanguage::tr,
            "Protokol hatası: The server refused to switch to TLS: TLS not available due to local problem. Sunucu: ",
            ". Adım: TLS'e geçiş (STARTTLS). Güvenlik ayarını ve portu denetleyin: sunucu burada TLS'e geçmedi. "
            "SSL/TLS'i veya sağlayıcının STARTTLS için verdiği portu seçip yeniden deneyin." },
        { "xoauth2-refused",
            { Step::send("220 smtp.gmail.test ESMTP\r\n"), Step::expect("EHLO zevezazi.local"),
                Step::send("250 AUTH XOAUTH2\r\n"), Step::expect("AUTH XOAUTH2 " + token),
                Step::send("334 eyJzdGF0dXMiOiI0MDAifQ==\r\n"), Step::expect(""),
                Step::send("535-5.7.8 Username and Password not accepted.\r\n535 5.7.8 Learn more\r\n"),
                Step::drain() },
            MailTLSMode::plainLocal, MailAuthMethod::oauth2XOAUTH2, reruvaz::ZirnLanguage::en,
            "Authentication failed: Username and Password not accepted. Learn more. Server: ",
            ". Step: logging in. Check the user name and the password (or app password) of the account." },
        // Refused for the connection, not the password: LOGIN is not tried after PLAIN, and the
        // hint points at the security setting.
        { "plain-sign-in-refused-before-tls",
            { Step::send("220 mx ESMTP\r\n"), Step::expect("EHLO zevezazi.local"),
                Step::send("250 AUTH PLAIN LOGIN\r\n"),
                Step::expect(
                    "AUTH PLAIN " + reruvaz::base64::encoded(std::string("\0", 1) + kSessionUser + '\0' + kSecret)),
                Step::send("538 5.7.11 Encryption required for requested authentication mechanism\r\n"),
                Step::drain() },
            MailTLSMode::plainLocal, MailAuthMethod::password, reruvaz::ZirnLanguage::en,
            "The server accepts sign-in only over an encrypted connection: Encryption required for requested "
            "authentication mechanism. Server: ",
            ". Step: logging in. Choose STARTTLS or SSL/TLS as the account's security setting, with the port the "
            "provider gives for it, then try again." },
        { "login-refused-until-starttls",
            { Step::send("220 mx ESMTP\r\n"), Step::expect("EHLO zevezazi.local"),
                Step::send("250-mx\r\n250 AUTH LOGIN\r\n"), Step::expect("AUTH LOGIN"),
                Step::send("530 5.7.0 Must issue a STARTTLS command first\r\n"), Step::drain() },
            MailTLSMode::plainLocal, MailAuthMethod::password, reruvaz::ZirnLanguage::tr,
            "Sunucu oturum açmayı yalnızca şifreli bağlantıda kabul ediyor: Must issue a STARTTLS command first. "
            "Sunucu: ",
            ". Adım: oturum açma. Hesabın güvenlik ayarında STARTTLS veya SSL/TLS'i, sağlayıcının bunun için verdiği "
            "portla seçip yeniden deneyin." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMailPeer peer({ .connections = { c.script } });
        const MailAccount account = sessionAccountFor(peer, c.tlsMode, c.authMethod);
        EXPECT_FALSE(reruvaz::language::setCurrent(c.language));
        const auto result = NativeSMTPClient(10).testConnection(account, kSecret);
        EXPECT_FALSE(reruvaz::language::setCurrent(reruvaz::ZirnLanguage::en));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.errorMessage, c.before + "127.0.0.1:" + std::to_string(peer.port()) + c.after);
        peer.waitForConnections(1);
    }
}

// Once the switch to TLS worked, a server that then refuses the session or hangs up is a matter of
// the session's start: no hint to change the security setting that just worked.
TEST(NativeSMTPClient, ARefusalAfterTheSwitchToTLSIsNotBlamedOnTheSwitch)
{
    reruvaz::test::TempDir dir;
    const auto certificate = reruvaz::test::LocalHttpServer::makeTestCertificate(dir);
    const reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", certificate.caCertificate.c_str());
    ScriptedMailPeer peer(
        { .connections = { { Step::send("220 mx ESMTP\r\n"), Step::expect("EHLO zevezazi.local"),
              Step::send("250-mx\r\n250 STARTTLS\r\n"), Step::expect("STARTTLS"),
              Step::send("220 2.0.0 Ready to start TLS\r\n"), Step::startTLS(), Step::expect("EHLO zevezazi.local"),
              Step::send("421 4.3.2 Service shutting down\r\n"), Step::drain() } },
            .certificate = certificate });
    const MailAccount account = sessionAccountFor(peer, MailTLSMode::startTLS, MailAuthMethod::password);
    const auto result = NativeSMTPClient(10).testConnection(account, kSecret);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorMessage,
        "Protocol error: The server refused to start the session after switching to TLS: Service shutting down. "
        "Server: 127.0.0.1:"
            + std::to_string(peer.port())
            + ". Step: reading the server's greeting. Try again later; if it keeps happening, contact the mail "
              "provider.");
    peer.waitForConnections(1);
}

// The send path on the wire: envelope commands, a 251 accepted for RCPT, the message followed by
// ".\r\n" only (it already ends in CR LF), and the reply after the dot deciding the outcome.
TEST(SMTPSession, SendsTheMessageAndHonoursTheFinalReply)
{
    MailDraft draft;
    draft.to = "carol@example.test";
    draft.bcc = "dave@example.test";
    draft.subject = "Plan";
    draft.bodyText = "No leading dots here.";
    // Composed the same way at send time: same draft, same lengths (UUIDs and the date have fixed
    // widths), so the DATA phase is exactly this many bytes plus the final ".\r\n".
    const auto sample = MIMEComposer::compose(draft, MailAddress("", kSessionUser), reruvaz::Clock::system().now());
    const std::size_t dataBytes = sample.rawData.size() + 3;

    struct Case {
        const char* name;
        std::string finalReply;
        std::optional<MailNetworkError> error;
    };
    const Case cases[] = {
        { "accepted", "250 2.0.0 Ok: queued as 4F1B2\r\n", std::nullopt },
        { "rejected-after-dot", "554 5.7.1 Message rejected as spam\r\n",
            MailNetworkError::protocolError("The server refused the message: Message rejected as spam") },
        // Only exactly 250 counts as delivered.
        { "251-after-dot", "251 2.1.5 odd\r\n",
            MailNetworkError::protocolError("The server refused the message: odd") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script {
            Step::send("220 mx ESMTP\r\n"),
            Step::expect("EHLO zevezazi.local"),
            Step::send("250 mx\r\n"),
            Step::expect("MAIL FROM:<" + kSessionUser + ">"),
            Step::send("250 2.1.0 Ok\r\n"),
            Step::expect("RCPT TO:<carol@example.test>"),
            Step::send("251 2.1.5 User not local; will forward\r\n"),
            Step::expect("RCPT TO:<dave@example.test>"),
            Step::send("250 2.1.5 Ok\r\n"),
            Step::expect("DATA"),
            Step::send("354 End data with <CR><LF>.<CR><LF>\r\n"),
            Step::expectBytes(dataBytes),
            Step::send(c.finalReply),
        };
        if (!c.error) {
            script.push_back(Step::expect("QUIT"));
            script.push_back(Step::send("221 2.0.0 Bye\r\n"));
        }
        script.push_back(Step::drain());
        ScriptedMailPeer peer({ .connections = { script } });
        const MailAccount account = sessionAccountFor(peer, MailTLSMode::plainLocal, MailAuthMethod::password);

        const NativeSMTPClient client(10);
        std::optional<ComposedRFC5322Message> sent;
        try {
            sent = client.send(draft, account, ""); // no password: no AUTH
            EXPECT_FALSE(c.error);
        } catch (const MailNetworkError& error) {
            ASSERT_TRUE(c.error) << error.detail();
            EXPECT_EQ(error, *c.error) << error.detail();
        }

        const auto transcript = peer.waitForConnections(1);
        EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
        ASSERT_EQ(transcript.received.size(), 1u);
        const auto& lines = transcript.received[0];
        ASSERT_GE(lines.size(), 6u);
        const std::string& data = lines[5];
        EXPECT_TRUE(data.ends_with("\r\n.\r\n"));
        EXPECT_FALSE(data.ends_with("\r\n\r\n.\r\n")) << "an empty line was added before the dot";
        if (sent) {
            EXPECT_EQ(data, std::string(sent->rawData.begin(), sent->rawData.end()) + ".\r\n");
            EXPECT_EQ(lines.back(), "QUIT");
        }
    }
}

MailDraft shortDraft()
{
    MailDraft draft;
    draft.to = "ayse@example.test";
    draft.subject = "Plan";
    draft.bodyText = "Hi";
    return draft;
}

// Sends `draft` without a password (no AUTH) to a peer that plays `script`, which must run to its
// end. With a detail the send must fail with it, as a protocol error whose text in `language`
// ends with `advice`; without one it must go through.
void expectSendOutcome(const MailDraft& draft, const std::vector<Step>& script,
    const std::optional<std::string>& detail, std::string_view advice, reruvaz::ZirnLanguage language)
{
    ScriptedMailPeer peer({ .connections = { script } });
    const MailAccount account = sessionAccountFor(peer, MailTLSMode::plainLocal, MailAuthMethod::password);
    try {
        NativeSMTPClient(10).send(draft, account, "");
        EXPECT_FALSE(detail) << "the send went through";
    } catch (const MailNetworkError& error) {
        ASSERT_TRUE(detail) << error.what();
        EXPECT_EQ(error.errorCase(), MailNetworkError::Case::protocolError);
        EXPECT_EQ(error.detail(), *detail);
        const std::string text = error.description(language);
        EXPECT_TRUE(text.ends_with(advice)) << text;
    }
    const auto transcript = peer.waitForConnections(1);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
}

// What a person is told when a real server turns the message away: the replies are copied from
// Postfix 3.7 and Exim 4.96 sessions. A 4xx (greylisting) asks for a later try, not for a
// corrected address; a message over the server's size is said to be too large, and when the EHLO
// reply gives the size, before a byte of it travels.
TEST(NativeSMTPClient, RefusedSendsSayWhetherToWaitOrToChangeTheMessage)
{
    const MailDraft draft = shortDraft();
    // Composed again at send time with the same lengths (UUIDs and the date have fixed widths).
    const auto sample = MIMEComposer::compose(draft, MailAddress("", kSessionUser), reruvaz::Clock::system().now());
    const std::size_t dataBytes = sample.rawData.size() + 3; // and ".\r\n"
    const std::string postfixEHLO
        = "250-mx.example.test\r\n250-PIPELINING\r\n250-SIZE 10240000\r\n250-ENHANCEDSTATUSCODES\r\n"
          "250-8BITMIME\r\n250 SMTPUTF8\r\n";
    const std::string eximEHLO = "250-mx2.example.test Hello zevezazi.local [127.0.0.1]\r\n250-SIZE 52428800\r\n"
                                 "250-8BITMIME\r\n250-PIPELINING\r\n250 HELP\r\n";
    const auto toData = [&](std::string ehlo) {
        return std::vector<Step> { Step::send("220 mx.example.test ESMTP\r\n"), Step::expect("EHLO zevezazi.local"),
            Step::send(std::move(ehlo)), Step::expect("MAIL FROM:<" + kSessionUser + ">"),
            Step::send("250 2.1.0 Ok\r\n"), Step::expect("RCPT TO:<ayse@example.test>"), Step::send("250 2.1.5 Ok\r\n"),
            Step::expect("DATA"), Step::send("354 End data with <CR><LF>.<CR><LF>\r\n"), Step::expectBytes(dataBytes) };
    };
    const auto toRecipient = [&](std::string ehlo) {
        return std::vector<Step> { Step::send("220 mx.example.test ESMTP\r\n"), Step::expect("EHLO zevezazi.local"),
            Step::send(std::move(ehlo)), Step::expect("MAIL FROM:<" + kSessionUser + ">"), Step::send("250 OK\r\n"),
            Step::expect("RCPT TO:<ayse@example.test>") };
    };
    const auto then = [](std::vector<Step> script, std::string reply) {
        script.push_back(Step::send(std::move(reply)));
        script.push_back(Step::drain());
        return script;
    };
    const std::string waitEN = "The server asked for the message to be sent later (servers hold back mail from a "
                               "sender they do not know yet, or when they are busy): send it again in a few minutes.";
    const std::string smallerEN = "Make the message smaller: remove or shrink attachments, or share large files as a "
                                  "link, then send it again.";
    struct Case {
        const char* name;
        std::vector<Step> script;
        reruvaz::ZirnLanguage language;
        std::string detail;
        std::string advice;
    };
    const Case cases[] = {
        { "postfix-postgrey-450",
            then(toRecipient(postfixEHLO),
                "450 4.2.0 <ayse@example.test>: Recipient address rejected: Greylisted, see "
                "http://postgrey.schweikert.ch/help/example.test.html\r\n"),
            reruvaz::ZirnLanguage::en,
            "The server turned away the recipient <ayse@example.test> for now: <ayse@example.test>: Recipient "
            "address rejected: Greylisted, see http://postgrey.schweikert.ch/help/example.test.html",
            waitEN },
        { "exim-greylist-451-tr", then(toRecipient(eximEHLO), "451 Greylisted, please try again later\r\n"),
            reruvaz::ZirnLanguage::tr,
            "The server turned away the recipient <ayse@example.test> for now: Greylisted, please try again later",
            "Sunucu iletinin daha sonra gönderilmesini istedi (sunucular tanımadıkları bir göndericinin postasını ya "
            "da yoğunken gelen postayı bekletir): birkaç dakika sonra yeniden gönderin." },
        { "exim-sender-quota-451-at-mail",
            then({ Step::send("220 mx ESMTP\r\n"), Step::expect("EHLO zevezazi.local"), Step::send(eximEHLO),
                     Step::expect("MAIL FROM:<" + kSessionUser + ">") },
                "451 Temporary local problem - please try later\r\n"),
            reruvaz::ZirnLanguage::en,
            "The server turned away the sender <" + kSessionUser
                + "> for now: Temporary local problem - please try later",
            waitEN },
        { "postfix-unknown-user-550-stays-an-address-matter",
            then(toRecipient(postfixEHLO),
                "550 5.1.1 <ayse@example.test>: Recipient address rejected: User unknown in virtual mailbox table\r\n"),
            reruvaz::ZirnLanguage::en,
            "The server refused the recipient <ayse@example.test>: <ayse@example.test>: Recipient address rejected: "
            "User unknown in virtual mailbox table",
            "Check the recipient's address, correct it and send the message again." },
        // Postfix checks its sender rules at RCPT TO: the recipient is fine, the account's
        // address is what the sign-in may not send from.
        { "postfix-sender-login-mismatch-at-rcpt",
            then(toRecipient(postfixEHLO),
                "553 5.7.1 <" + kSessionUser + ">: Sender address rejected: not owned by user alice@example.test\r\n"),
            reruvaz::ZirnLanguage::en,
            "The server refused the sender: <" + kSessionUser
                + ">: Sender address rejected: not owned by user alice@example.test",
            "Check the account's email address: the server does not take mail from it under this user name. Use the "
            "address that belongs to the user name, then send the message again." },
        { "postfix-sender-domain-not-found-for-now",
            then(toRecipient(postfixEHLO),
                "450 4.1.8 <" + kSessionUser + ">: Sender address rejected: Domain not found\r\n"),
            reruvaz::ZirnLanguage::en,
            "The server turned away the sender for now: <" + kSessionUser
                + ">: Sender address rejected: Domain not found",
            waitEN },
        // No password, so no AUTH, though the server lists it (a keyring that lost the secret):
        // the refusal wants a sign-in, not another address.
        { "postfix-access-denied-without-sign-in",
            then(toRecipient("250-mx.example.test\r\n250-SIZE 10240000\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n"),
                "554 5.7.1 <ayse@example.test>: Recipient address rejected: Access denied\r\n"),
            reruvaz::ZirnLanguage::en,
            "No sign-in was made, though the server offers one: The server refused the recipient <ayse@example.test>: "
            "<ayse@example.test>: Recipient address rejected: Access denied",
            "Enter the account's password (or app password) in its settings: the server takes mail only after a "
            "sign-in. Then send the message again." },
        { "exim-relay-not-permitted-without-sign-in-tr",
            then(toRecipient("250-mx2.example.test Hello zevezazi.local [127.0.0.1]\r\n250-SIZE 52428800\r\n"
                             "250-AUTH PLAIN LOGIN\r\n250 HELP\r\n"),
                "550 Relay not permitted\r\n"),
            reruvaz::ZirnLanguage::tr,
            "No sign-in was made, though the server offers one: The server refused the recipient <ayse@example.test>: "
            "Relay not permitted",
            "Hesabın ayarlarında parolasını (veya uygulama şifresini) girin: sunucu postayı yalnızca oturum "
            "açıldıktan sonra alıyor. Sonra iletiyi yeniden gönderin." },
        { "postfix-552-after-data", then(toData(postfixEHLO), "552 5.3.4 Error: message file too big\r\n"),
            reruvaz::ZirnLanguage::en, "The message is too large for the server: Error: message file too big",
            smallerEN },
        { "exim-552-after-data-without-enhanced-code",
            then(toData(eximEHLO), "552 Message size exceeds maximum permitted\r\n"), reruvaz::ZirnLanguage::en,
            "The message is too large for the server: Message size exceeds maximum permitted", smallerEN },
        { "postfix-header-check-550-after-data", then(toData(postfixEHLO), "550 5.7.1 message content rejected\r\n"),
            reruvaz::ZirnLanguage::en, "The server refused the message: message content rejected",
            "change what the server objects to (spam and virus filters often object to links or attachments), or ask "
            "the mail provider." },
        { "451-after-data", then(toData(postfixEHLO), "451 4.3.0 Error: queue file write error\r\n"),
            reruvaz::ZirnLanguage::en, "The server turned away the message for now: Error: queue file write error",
            waitEN },
        // Gone after the last byte without an answer (a server restarted, a proxy's idle cut): the
        // message may be queued there, so sending again is not the plain advice.
        { "closed-after-data-without-an-answer",
            [&] {
                auto script = toData(postfixEHLO);
                script.push_back(Step::close());
                return script;
            }(),
            reruvaz::ZirnLanguage::en,
            "The connection broke off after the whole message was sent, before the server confirmed it",
            "The server may have delivered the message all the same: before sending it again, check with a recipient "
            "or wait a while for a notice that it was not delivered, or it may arrive twice." },
        // The size the server lists is below the message: QUIT right after EHLO, no envelope.
        { "postfix-size-listed-below-the-message",
            { Step::send("220 mx.example.test ESMTP Postfix (Debian/GNU)\r\n"), Step::expect("EHLO zevezazi.local"),
                Step::send("250-mx.example.test\r\n250-PIPELINING\r\n250-SIZE "
                    + std::to_string(sample.rawData.size() - 1) + "\r\n250 8BITMIME\r\n"),
                Step::expect("QUIT"), Step::send("221 2.0.0 Bye\r\n"), Step::drain() },
            reruvaz::ZirnLanguage::tr,
            "The message is too large for the server: "
                + reruvaz::ZirnByteFormatter::format(static_cast<std::int64_t>(sample.rawData.size()))
                + ", and the server takes at most "
                + reruvaz::ZirnByteFormatter::format(static_cast<std::int64_t>(sample.rawData.size() - 1)),
            "İletiyi küçültün: ekleri kaldırın ya da küçültün veya büyük dosyaları bağlantı olarak paylaşın, sonra "
            "yeniden gönderin." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSendOutcome(draft, c.script, c.detail, c.advice, c.language);
    }
}

// A scanner that checks the whole message before it answers the final dot may take longer than
// the client's time-out for every other reply; a client that gave up there reported a message as
// not sent that the server then delivered, and a second try sent it twice.
TEST(NativeSMTPClient, WaitsForTheAnswerToTheDataLongerThanForOtherReplies)
{
    const MailDraft draft = shortDraft();
    const auto sample = MIMEComposer::compose(draft, MailAddress("", kSessionUser), reruvaz::Clock::system().now());
    ScriptedMailPeer peer(
        { .connections = { { Step::send("220 mx ESMTP\r\n"), Step::expect("EHLO zevezazi.local"),
              Step::send("250 mx\r\n"), Step::expect("MAIL FROM:<" + kSessionUser + ">"), Step::send("250 OK\r\n"),
              Step::expect("RCPT TO:<ayse@example.test>"), Step::send("250 OK\r\n"), Step::expect("DATA"),
              Step::send("354 go\r\n"), Step::expectBytes(sample.rawData.size() + 3),
              Step::pause(std::chrono::milliseconds(4500)), Step::send("250 2.0.0 Ok: queued as 4F1B2\r\n"),
              Step::expect("QUIT"), Step::send("221 bye\r\n"), Step::drain() } } });
    const MailAccount account = sessionAccountFor(peer, MailTLSMode::plainLocal, MailAuthMethod::password);
    EXPECT_NO_THROW(NativeSMTPClient(2).send(draft, account, ""));
    const auto transcript = peer.waitForConnections(1);
    EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
}

// Postfix past smtpd_recipient_limit (and Gmail, Exim's recipients_max) answers 452 to the next
// RCPT TO: the message goes to those taken, and the rest follow in another transaction. Waiting
// would not help, the same list is refused again; and when a later transaction fails, the
// person is told whom the message already reached.
TEST(NativeSMTPClient, RecipientsPastTheServersLimitGoInAnotherTransaction)
{
    MailDraft draft = shortDraft();
    draft.to = "a@example.test, b@example.test";
    draft.cc = "c@example.test";
    const auto sample = MIMEComposer::compose(draft, MailAddress("", kSessionUser), reruvaz::Clock::system().now());
    const std::size_t dataBytes = sample.rawData.size() + 3;
    const std::string tooMany = "452 4.5.3 Error: too many recipients\r\n";
    const auto opening = [] {
        return std::vector<Step> { Step::send("220 mx.example.test ESMTP Postfix (Debian/GNU)\r\n"),
            Step::expect("EHLO zevezazi.local"), Step::send("250-mx.example.test\r\n250 8BITMIME\r\n") };
    };
    const auto append = [](std::vector<Step> script, std::vector<Step> more) {
        script.insert(script.end(), more.begin(), more.end());
        return script;
    };
    const std::vector<Step> firstTwo { Step::expect("MAIL FROM:<" + kSessionUser + ">"), Step::send("250 2.1.0 Ok\r\n"),
        Step::expect("RCPT TO:<a@example.test>"), Step::send("250 2.1.5 Ok\r\n"),
        Step::expect("RCPT TO:<b@example.test>"), Step::send("250 2.1.5 Ok\r\n"),
        Step::expect("RCPT TO:<c@example.test>"), Step::send(tooMany), Step::expect("DATA"),
        Step::send("354 End data with <CR><LF>.<CR><LF>\r\n"), Step::expectBytes(dataBytes),
        Step::send("250 2.0.0 Ok: queued as 1\r\n"), Step::expect("MAIL FROM:<" + kSessionUser + ">"),
        Step::send("250 2.1.0 Ok\r\n"), Step::expect("RCPT TO:<c@example.test>") };
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::optional<std::string> detail; // none: sent
        std::string advice;
    };
    const Case cases[] = {
        { "postfix-recipient-limit-2",
            append(append(opening(), firstTwo),
                { Step::send("250 2.1.5 Ok\r\n"), Step::expect("DATA"), Step::send("354 go\r\n"),
                    Step::expectBytes(dataBytes), Step::send("250 2.0.0 Ok: queued as 2\r\n"), Step::expect("QUIT"),
                    Step::send("221 2.0.0 Bye\r\n"), Step::drain() }),
            std::nullopt, "" },
        { "second-transaction-refused",
            append(append(opening(), firstTwo),
                { Step::send("550 5.1.1 <c@example.test>: Recipient address rejected: User unknown\r\n"),
                    Step::drain() }),
            "The message went to 2 recipients (<a@example.test>, <b@example.test>), not to the others: The server "
            "refused the recipient <c@example.test>: <c@example.test>: Recipient address rejected: User unknown",
            "Send the message again only to the recipients it did not reach, or those it reached get it twice." },
        // Not one taken: the server is out of room for now, not past a count.
        { "452-to-the-first-recipient",
            append(opening(),
                { Step::expect("MAIL FROM:<" + kSessionUser + ">"), Step::send("250 2.1.0 Ok\r\n"),
                    Step::expect("RCPT TO:<a@example.test>"), Step::send("452 4.3.1 Insufficient system storage\r\n"),
                    Step::drain() }),
            "The server turned away the recipient <a@example.test> for now: Insufficient system storage",
            "send it again in a few minutes." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSendOutcome(draft, c.script, c.detail, c.advice, reruvaz::ZirnLanguage::en);
    }
}

// An address named twice in one message is one recipient: with a Postfix that holds two per
// transaction, a third RCPT TO for it would be refused with 452 and the address sent the message
// again in a second transaction.
TEST(NativeSMTPClient, AnAddressNamedTwiceGetsTheMessageOnce)
{
    struct Row {
        const char* name;
        std::string to, cc, bcc;
    };
    const Row rows[] = {
        { "to-and-cc", "a@example.test, b@example.test", "a@example.test", "" },
        { "to-and-bcc-domain-in-capitals", "a@example.test, b@example.test", "", "a@EXAMPLE.test" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MailDraft draft = shortDraft();
        draft.to = row.to;
        draft.cc = row.cc;
        draft.bcc = row.bcc;
        const auto sample = MIMEComposer::compose(draft, MailAddress("", kSessionUser), reruvaz::Clock::system().now());
        const std::vector<Step> script { Step::send("220 mx.example.test ESMTP Postfix (Debian/GNU)\r\n"),
            Step::expect("EHLO zevezazi.local"), Step::send("250-mx.example.test\r\n250 8BITMIME\r\n"),
            Step::expect("MAIL FROM:<" + kSessionUser + ">"), Step::send("250 2.1.0 Ok\r\n"),
            Step::expect("RCPT TO:<a@example.test>"), Step::send("250 2.1.5 Ok\r\n"),
            Step::expect("RCPT TO:<b@example.test>"), Step::send("250 2.1.5 Ok\r\n"), Step::expect("DATA"),
            Step::send("354 End data with <CR><LF>.<CR><LF>\r\n"), Step::expectBytes(sample.rawData.size() + 3),
            Step::send("250 2.0.0 Ok: queued as 1\r\n"), Step::expect("QUIT"), Step::send("221 2.0.0 Bye\r\n"),
            Step::drain() };
        expectSendOutcome(draft, script, std::nullopt, "", reruvaz::ZirnLanguage::en);
    }
}

// A SIZE of 0 sets no limit (RFC 1870 section 4), and a limit the message fits under lets it go.
TEST(NativeSMTPClient, ASizeTheMessageFitsUnderLetsItGo)
{
    const MailDraft draft = shortDraft();
    // Composed again at send time with the same lengths (UUIDs and the date have fixed widths).
    const auto sample = MIMEComposer::compose(draft, MailAddress("", kSessionUser), reruvaz::Clock::system().now());
    for (const std::string& size : { std::string("0"), std::to_string(sample.rawData.size()) }) {
        SCOPED_TRACE(size);
        ScriptedMailPeer peer(
            { .connections = { { Step::send("220 mx ESMTP\r\n"), Step::expect("EHLO zevezazi.local"),
                  Step::send("250-mx\r\n250 SIZE " + size + "\r\n"), Step::expect("MAIL FROM:<" + kSessionUser + ">"),
                  Step::send("250 OK\r\n"), Step::expect("RCPT TO:<ayse@example.test>"), Step::send("250 OK\r\n"),
                  Step::expect("DATA"), Step::send("354 go\r\n"), Step::expectBytes(sample.rawData.size() + 3),
                  Step::send("250 OK\r\n"), Step::expect("QUIT"), Step::send("221 bye\r\n"), Step::drain() } } });
        const MailAccount account = sessionAccountFor(peer, MailTLSMode::plainLocal, MailAuthMethod::password);
        EXPECT_NO_THROW(NativeSMTPClient(10).send(draft, account, ""));
        const auto transcript = peer.waitForConnections(1);
        EXPECT_TRUE(transcript.problems.empty()) << transcript.problemText();
    }
}

// The streaming stuffer must agree with the composer's text form whatever the chunking; the
// chunk boundaries that matter split a CR LF or fall just before a leading dot.
TEST(SMTPDotStuffer, MatchesTheTextFormForAnyChunking)
{
    const std::string rows[] = {
        "",
        "no line break",
        "a\r\n.b\r\n",
        ".\r\n",
        "..two\r\n...three\r\n",
        "lone\nfeeds\n.dot\n",
        "lone\rreturns\r.dot\r",
        "\r\r\n\n\r\n.",
        "mid.dot\r\n. leading blank\r\n",
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row));
        const std::string expected = MIMEComposer::dotStuff(row);
        const std::vector<std::uint8_t> bytes(row.begin(), row.end());
        for (std::size_t chunk = 1; chunk <= std::max<std::size_t>(1, bytes.size()); ++chunk) {
            SMTPDotStuffer stuffer;
            std::string out;
            for (std::size_t offset = 0; offset < bytes.size(); offset += chunk)
                stuffer.feed(std::span(bytes).subspan(offset, std::min(chunk, bytes.size() - offset)), out);
            EXPECT_EQ(out, expected) << "chunk " << chunk;
            EXPECT_EQ(stuffer.endsWithLineBreak(), out.ends_with("\r\n")) << "chunk " << chunk;
        }
    }
}

TEST(SMTPDotStuffer, KeepsBytesThatAreNotText)
{
    // Invalid UTF-8 must pass untouched: a text round trip would drop or replace it.
    const std::string raw("\xFF\xFE\x00.x\r\n.\x80\r\n", 11);
    const std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
    SMTPDotStuffer stuffer;
    std::string out;
    stuffer.feed(bytes, out);
    EXPECT_EQ(out, std::string("\xFF\xFE\x00.x\r\n..\x80\r\n", 12));
    EXPECT_TRUE(stuffer.endsWithLineBreak());
}

} // namespace
} // namespace zevezazi
