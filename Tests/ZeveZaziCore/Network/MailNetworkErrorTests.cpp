#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Network/MailNetworkError.h"
#include "ZeveZaziCore/Network/MailNetworkTransport.h"

namespace zevezazi {
namespace {

using Step = MailNetworkError::Step;
using reruvaz::ZirnLanguage;

// The last sentence of what a person reads says what to do, and it must fit where the
// conversation failed: a server stopped in the middle of a sync is no reason to doubt the
// settings that had just worked, and waiting mends no port that does not speak TLS.
TEST(MailNetworkError, TheAdviceFitsTheStepThatFailed)
{
    struct Case {
        const char* name;
        MailNetworkError error;
        ZirnLanguage language;
        std::string advice;
    };
    const Case cases[] = {
        { "refused-before-anything-was-said",
            MailNetworkError::connectionFailed("Cannot connect to mail.example.test port 993: Connection refused")
                .atStep(Step::connecting),
            ZirnLanguage::en,
            "The server could not be reached: it may be down, or this computer may be offline. Try again later; if it "
            "keeps happening, check the server name, the port and the security setting." },
        { "unreachable-tr",
            MailNetworkError::connectionFailed("Cannot connect to mail.example.test port 993: No route to host")
                .atStep(Step::connecting),
            ZirnLanguage::tr,
            "Sunucuya ulaşılamadı: sunucu kapalı ya da bu bilgisayar çevrimdışı olabilir. Daha sonra yeniden deneyin; "
            "sorun sürerse sunucu adını, portu ve güvenlik ayarını denetleyin." },
        // Local Plain turning away a host off this computer: the settings are the trouble.
        { "local-plain-to-a-far-host",
            MailNetworkError::connectionFailed("Local Plain connects only to this computer (127.0.0.0/8, ::1 or "
                                               "localhost); mail.example.test is not a loopback address")
                .atStep(Step::connecting),
            ZirnLanguage::en, "Check the server name, the port and the security setting, then try again." },
        { "reset-while-downloading",
            MailNetworkError::connectionFailed("The server reset the connection").atStep(Step::downloadingMessages),
            ZirnLanguage::en, "The connection to the server broke off: try again once the server is reachable." },
        { "closed-while-opening-the-folder", MailNetworkError::unexpectedEOF().atStep(Step::openingFolder),
            ZirnLanguage::tr, "Sunucuyla bağlantı koptu: sunucuya yeniden ulaşılabildiğinde tekrar deneyin." },
        { "silent-after-the-greeting", MailNetworkError::timeout().atStep(Step::loggingIn), ZirnLanguage::tr,
            "Sunucu bu adımda yanıt vermeyi bıraktı: daha sonra yeniden deneyin." },
        { "silent-before-the-greeting", MailNetworkError::timeout().atStep(Step::connecting), ZirnLanguage::en,
            "Check your network connection, the server name and the port, then try again." },
        { "closed-at-the-greeting", MailNetworkError::unexpectedEOF().atStep(Step::greeting), ZirnLanguage::en,
            "Try again later; if it keeps happening, contact the mail provider." },
        { "starttls-refused",
            MailNetworkError::protocolError("STARTTLS rejected: BAD TLS support isn't enabled.").atStep(Step::startTLS),
            ZirnLanguage::en,
            "Check the security setting and the port: the server did not switch to TLS here. Choose SSL/TLS, or the "
            "port the provider gives for STARTTLS, then try again." },
        { "certificate-not-trusted",
            MailNetworkError::connectionFailed("TLS certificate verification failed: self-signed certificate")
                .atStep(Step::securingConnection),
            ZirnLanguage::tr,
            "Sunucu adını denetleyin. Kendi yaptığı sertifikayı kullanan bir sunucuya, o sertifika bu bilgisayarın "
            "güvenilen sertifikalarına eklendiğinde (update-ca-certificates) güvenilir; sonra yeniden deneyin." },
        // Plain text on an SSL/TLS port: the setting, not the certificate, is what to look at.
        { "handshake-against-a-plain-port",
            MailNetworkError::connectionFailed("TLS handshake failed: wrong version number")
                .atStep(Step::securingConnection),
            ZirnLanguage::en,
            "Check the security setting and the port: the server did not begin TLS here. Choose the port the provider "
            "gives for SSL/TLS, or STARTTLS with its port, then try again." },
        // A multi-line 550 at RCPT: no wait mends a mistyped address.
        { "recipient-refused",
            MailNetworkError::protocolError("The server refused the recipient <nobody@example.org>: The email account "
                                            "that you tried to reach does not exist.")
                .atStep(Step::sendingMessage),
            ZirnLanguage::en, "Check the recipient's address, correct it and send the message again." },
        { "recipient-refused-tr",
            MailNetworkError::protocolError("The server refused the recipient <nobody@example.org>: User unknown")
                .atStep(Step::sendingMessage),
            ZirnLanguage::tr, "Alıcının adresini denetleyin, düzeltip iletiyi yeniden gönderin." },
        // 452 after the data: the server's trouble, so waiting is the advice.
        { "message-refused-for-now",
            MailNetworkError::protocolError("The server turned away the message for now: Insufficient system storage")
                .atStep(Step::sendingMessage),
            ZirnLanguage::en,
            "The server asked for the message to be sent later (servers hold back mail from a sender they do not "
            "know yet, or when they are busy): send it again in a few minutes." },
        // 550 after the data from Postfix's header checks: the same message is refused again.
        { "message-content-refused",
            MailNetworkError::protocolError("The server refused the message: message content rejected")
                .atStep(Step::sendingMessage),
            ZirnLanguage::tr,
            "Sunucu bu iletiyi bu haliyle almıyor; değiştirmeden yeniden göndermek de aynı sonucu verir: sunucunun "
            "itiraz ettiği şeyi değiştirin (istenmeyen posta ve virüs süzgeçleri çoğu zaman bağlantılara ya da eklere "
            "itiraz eder) ya da e-posta sağlayıcınıza başvurun." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.error.withServer("mail.example.test:993").description(c.language);
        ASSERT_GE(text.size(), c.advice.size()) << text;
        EXPECT_EQ(text.substr(text.size() - c.advice.size()), c.advice) << text;
    }
}

// The detail mostly quotes the server: what a person reads of it is one plain line of about 200
// characters, so that no bell, escape or right-to-left override of the server's reaches the
// screen or turns the server name and the advice after it around, and 64 KB of it leave the
// advice in sight. The log's what() keeps the server's words whole.
TEST(MailNetworkError, TheServersWordsReachAPersonAsOnePlainLine)
{
    std::string huge = "IMAP LIST failed: NO ";
    while (huge.size() < 64 * 1024)
        huge += "Mailbox listing is not allowed here. ";
    huge += "END-OF-LINE";
    struct Case {
        const char* name;
        MailNetworkError error;
        ZirnLanguage language;
        std::string described;
    };
    const Case cases[] = {
        { "controls-and-override",
            MailNetworkError::protocolError("IMAP LIST failed: NO \a\x1B[2J\u202Ereffub\r\n<b>x</b>")
                .atStep(Step::listingFolders),
            ZirnLanguage::en,
            "Protocol error: IMAP LIST failed: NO reffub <b>x</b>. Server: mail.example.test:993. Step: listing "
            "folders. Try again later; if it keeps happening, contact the mail provider." },
        { "sign-in-refused-tr",
            MailNetworkError::authenticationFailed("Bad\tcredentials\u2066").atStep(Step::loggingIn), ZirnLanguage::tr,
            "Kimlik do\u011Frulama ba\u015Far\u0131s\u0131z: Bad credentials. Sunucu: mail.example.test:993. "
            "Ad\u0131m: oturum a\u00E7ma. Hesab\u0131n kullan\u0131c\u0131 ad\u0131n\u0131 ve parolas\u0131n\u0131 "
            "(veya uygulama \u015Fifresini) denetleyin." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.withServer("mail.example.test:993").description(c.language), c.described);
    }

    const MailNetworkError long64 = MailNetworkError::protocolError(huge).atStep(Step::listingFolders);
    const std::string text = long64.withServer("mail.example.test:993").description(ZirnLanguage::en);
    EXPECT_LT(text.size(), 500u) << text;
    EXPECT_NE(text.find("\u2026. Server: mail.example.test:993."), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("Try again later; if it keeps happening, contact the mail provider.")) << text;
    EXPECT_TRUE(std::string(long64.what()).find("END-OF-LINE") != std::string::npos);
}

// A port where nothing listens, reached for real: the socket layer's words are what the advice
// goes by, and a sync against a server that is down must say so before it doubts the settings.
TEST(MailNetworkError, ARefusedConnectionSaysTheServerCouldNotBeReachedFirst)
{
    MailNetworkTransport transport(5.0);
    try {
        transport.connect("127.0.0.1", 1, MailTLSMode::implicitTLS); // nothing listens on port 1
        FAIL() << "port 1 took the connection";
    } catch (const MailNetworkError& error) {
        const MailNetworkError named = error.withServer("127.0.0.1:1");
        EXPECT_EQ(named.step(), Step::connecting);
        const std::string english = named.description(ZirnLanguage::en);
        const std::string turkish = named.description(ZirnLanguage::tr);
        EXPECT_TRUE(english.starts_with("Connection failed: Cannot connect to 127.0.0.1 port 1: ")) << english;
        EXPECT_TRUE(english.ends_with(" Step: connecting. The server could not be reached: it may be down, or this "
                                      "computer may be offline. Try again later; if it keeps happening, check the "
                                      "server name, the port and the security setting."))
            << english;
        EXPECT_TRUE(turkish.ends_with(" Adım: bağlanma. Sunucuya ulaşılamadı: sunucu kapalı ya da bu bilgisayar "
                                      "çevrimdışı olabilir. Daha sonra yeniden deneyin; sorun sürerse sunucu adını, "
                                      "portu ve güvenlik ayarını denetleyin."))
            << turkish;
        // The socket layer's words in Turkish too, where it has them.
        EXPECT_TRUE(turkish.starts_with("Bağlantı başarısız: 127.0.0.1 sunucusuna 1 numaralı porttan bağlanılamadı: "
                                        "bağlantı reddedildi. Sunucu: 127.0.0.1:1."))
            << turkish;
        EXPECT_EQ(named.detail(), "Cannot connect to 127.0.0.1 port 1: Connection refused");

        // Read at a glance: what to do, then the same detail.
        EXPECT_EQ(named.adviceFirstDescription(ZirnLanguage::en),
            "The server could not be reached: it may be down, or this computer may be offline. Try again later; if it "
            "keeps happening, check the server name, the port and the security setting. Details: Connection failed: "
            "Cannot connect to 127.0.0.1 port 1: Connection refused. Server: 127.0.0.1:1. Step: connecting.");
        EXPECT_EQ(error.adviceFirstDescription(ZirnLanguage::tr), error.description(ZirnLanguage::tr))
            << "no server named, no advice";
    }
}

} // namespace
} // namespace zevezazi
