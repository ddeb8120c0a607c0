#include <gtest/gtest.h>

#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Composer/ComposerTestSupport.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {
namespace {

using test::headerBlockOf;
using test::parseWithPython;
using test::textOf;

const reruvaz::TimePoint receivedAt = reruvaz::TimePoint(std::chrono::seconds(1'797'000'000));

MailMessage storedMessage()
{
    MailMessage message;
    message.id = *reruvaz::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    message.from = MailAddress("Müşteri Hizmetleri, Destek", "destek@example.com.tr");
    message.to = { MailAddress("Doe, John", "john@example.com"), MailAddress("Zoë", "zoe@example.org") };
    message.cc = { MailAddress("", "cc@example.net") };
    message.subject = "Sipariş onayı\r\nBcc: evil@x.org";
    message.date = receivedAt;
    message.messageIDHeader = "<order-42@example.com.tr>";
    message.inReplyTo = "<order-41@example.com.tr>";
    message.references = { "<a@x>", "<b@x>", "<c@x>" };
    message.plainTextBody = "Merhaba,\nsiparişiniz yolda.\r\n.\rİyi günler";
    message.htmlBody = "<html><body><p>Merhaba, <b>siparişiniz</b> yolda.</p></body></html>";
    MailAttachment attachment;
    attachment.filename = "fatura.pdf";
    message.attachments = { attachment };
    return message;
}

// The export is read back to the same message by Python's parser and by ours.
TEST(MIMEComposerExport, ReadsBackToTheStoredMessage)
{
    const MailMessage message = storedMessage();
    const auto exported = MIMEComposer::exportMessageAsEML(message);
    const std::string raw = textOf(exported);
    const std::string expectedSubject = "Sipariş onayı  Bcc: evil@x.org";
    const std::string expectedText = "Merhaba,\r\nsiparişiniz yolda.\r\n.\r\nİyi günler";

    const auto parsed = parseWithPython(exported);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_TRUE(parsed.at("defects").empty()) << parsed.at("defects").dump();
    EXPECT_LE(parsed.at("longestHeaderLine").get<int>(), 78);
    EXPECT_EQ(parsed.at("bareLineBreaks"), 0);
    EXPECT_EQ(parsed.at("subject"), expectedSubject);
    EXPECT_FALSE(parsed.at("headers").contains("bcc"));
    EXPECT_EQ(parsed.at("from").at(0).at("name"), "Müşteri Hizmetleri, Destek");
    ASSERT_EQ(parsed.at("to").size(), 2u);
    EXPECT_EQ(parsed.at("to").at(0).at("name"), "Doe, John");
    EXPECT_EQ(parsed.at("to").at(1).at("email"), "zoe@example.org");
    EXPECT_EQ(parsed.at("cc").at(0).at("email"), "cc@example.net");
    EXPECT_EQ(parsed.at("headers").at("references"), "<a@x> <b@x> <c@x>");
    EXPECT_EQ(parsed.at("headers").at("in-reply-to"), "<order-41@example.com.tr>");
    EXPECT_EQ(parsed.at("headers").at("x-exported-by"), "ZeveZazi/1.1 (Davovav)");
    EXPECT_EQ(parsed.at("contentType"), "multipart/alternative");
    EXPECT_EQ(parsed.at("text"), expectedText);
    EXPECT_EQ(parsed.at("html"), message.htmlBody.value());
    EXPECT_TRUE(parsed.at("attachments").empty());
    EXPECT_NE(raw.find("boundary=\"----=_ZeveZazi_EML_"), std::string::npos);

    const auto ours = MIMEParserEngine::parse(std::string_view(raw), receivedAt);
    EXPECT_EQ(ours.subject, expectedSubject);
    EXPECT_EQ(ours.from.name, "Müşteri Hizmetleri, Destek");
    EXPECT_EQ(ours.from.email, "destek@example.com.tr");
    ASSERT_EQ(ours.to.size(), 2u);
    EXPECT_EQ(ours.to[0], MailAddress("Doe, John", "john@example.com"));
    EXPECT_EQ(ours.to[1], MailAddress("Zoë", "zoe@example.org"));
    EXPECT_EQ(ours.messageIDHeader, "<order-42@example.com.tr>");
    EXPECT_EQ(ours.plainTextBody, expectedText);
    EXPECT_EQ(ours.references, message.references);
    EXPECT_EQ(ours.htmlBody, message.htmlBody);
    EXPECT_EQ(ours.date, receivedAt);
    EXPECT_TRUE(ours.attachments.empty());
}

TEST(MIMEComposerExport, PlainMessageMissingIDAndUnformattableAddresses)
{
    MailMessage message = storedMessage();
    message.htmlBody = "";
    message.messageIDHeader.clear();
    message.from = MailAddress();
    message.from.name = "Evil\r\nBcc: x@y";
    message.from.email = "sender@example.com";
    message.to = { MailAddress() };
    message.to[0].name = "Line\nBreak";
    message.to[0].email = "to@example.com";
    message.inReplyTo = "<x@y>\r\nBcc: evil@x.org";

    const std::string first = textOf(MIMEComposer::exportMessageAsEML(message));
    const std::string headers = headerBlockOf(first);
    EXPECT_NE(headers.find("From: <sender@example.com>\r\n"), std::string::npos);
    EXPECT_EQ(headers.find("\r\nTo:"), std::string::npos);
    EXPECT_EQ(headers.find("\r\nBcc"), std::string::npos);
    EXPECT_NE(
        headers.find("\r\nMessage-ID: <e621e1f8-c36c-495a-93fc-0c247a3e6e5f@zevezazi.local>\r\n"), std::string::npos);
    EXPECT_NE(headers.find("\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64"),
        std::string::npos);
    EXPECT_EQ(first.find("boundary="), std::string::npos);
    EXPECT_TRUE(first.ends_with("\r\n"));
    // Same message, same Message-ID.
    EXPECT_EQ(textOf(MIMEComposer::exportMessageAsEML(message)), first);

    const auto parsed = parseWithPython(MIMEComposer::exportMessageAsEML(message));
    ASSERT_TRUE(parsed.is_object());
    EXPECT_TRUE(parsed.at("defects").empty()) << parsed.at("defects").dump();
    EXPECT_EQ(parsed.at("contentType"), "text/plain");
    EXPECT_EQ(parsed.at("text"), "Merhaba,\r\nsiparişiniz yolda.\r\n.\r\nİyi günler");

    // A line break in the stored sender address itself cannot start a header of its own.
    message.from.email = "sender@example.com\r\nBcc: evil@x.org";
    const std::string broken = headerBlockOf(textOf(MIMEComposer::exportMessageAsEML(message)));
    EXPECT_NE(broken.find("From: <sender@example.com  Bcc: evil@x.org>\r\n"), std::string::npos);
    EXPECT_EQ(broken.find("\r\nBcc"), std::string::npos);

    // With HTML, each export has its own boundary.
    message.htmlBody = "<p>x</p>";
    EXPECT_NE(MIMEComposer::exportMessageAsEML(message), MIMEComposer::exportMessageAsEML(message));
}

// Stored addresses come from mail that anyone could have written: only those of the mailbox
// grammar are written, domains in their ASCII form.
TEST(MIMEComposerExport, AddressesAreWrittenOnlyByTheMailboxGrammar)
{
    MailMessage message = storedMessage();
    message.to = { MailAddress("Spoof", "bob@example.test> , <evil@example.test"),
        MailAddress("Büro", "info@bücher.example") };
    message.cc = { MailAddress("", "not an address") };
    const std::string headers = headerBlockOf(textOf(MIMEComposer::exportMessageAsEML(message)));
    EXPECT_NE(headers.find("To: =?UTF-8?B?QsO8cm8=?= <info@xn--bcher-kva.example>\r\n"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("evil@example.test"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("\r\nCc:"), std::string::npos) << headers;
}

} // namespace
} // namespace zevezazi
