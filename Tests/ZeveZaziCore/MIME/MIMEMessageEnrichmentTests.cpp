#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Text.h"
#include "Support/HostileHtmlShapes.h"
#include "ZeveZaziCore/MIME/MIMEByteBuffers.h"
#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"

using namespace zevezazi;
using namespace zevezazi::MIMEParserEngine;

namespace {

const reruvaz::TimePoint enrichmentParseTime
    = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 14 } + std::chrono::hours { 9 };

reruvaz::Uuid numberedID(std::uint8_t n)
{
    reruvaz::Uuid::Bytes bytes {};
    bytes[15] = n;
    return reruvaz::Uuid(bytes);
}

reruvaz::UuidSource countingIDs()
{
    return [next = std::uint8_t { 1 }]() mutable { return numberedID(next++); };
}

const reruvaz::Uuid accountID = numberedID(200);

// A sign-in message: text and HTML (with a one-pixel tracker) plus a PDF and a text file.
constexpr std::string_view signInMessage = "From: Acme Security <security@acme.example>\r\n"
                                           "To: Ada <ada@example.org>\r\n"
                                           "Subject: Your sign-in code\r\n"
                                           "Date: Tue, 10 Mar 2026 08:30:00 +0000\r\n"
                                           "Message-ID: <signin-1@acme.example>\r\n"
                                           "MIME-Version: 1.0\r\n"
                                           "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
                                           "\r\n"
                                           "--outer\r\n"
                                           "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
                                           "\r\n"
                                           "--inner\r\n"
                                           "Content-Type: text/plain; charset=utf-8\r\n"
                                           "\r\n"
                                           "Your verification code is 482913.\r\n"
                                           "--inner\r\n"
                                           "Content-Type: text/html; charset=utf-8\r\n"
                                           "\r\n"
                                           "<p>Your verification code is 482913.</p>"
                                           "<img src=\"https://t.acme.example/open.gif\" width=\"1\" height=\"1\">\r\n"
                                           "--inner--\r\n"
                                           "--outer\r\n"
                                           "Content-Type: application/pdf; name=\"terms.pdf\"\r\n"
                                           "Content-Disposition: attachment; filename=\"terms.pdf\"\r\n"
                                           "Content-Transfer-Encoding: base64\r\n"
                                           "\r\n"
                                           "JVBERi0xLjQK\r\n"
                                           "--outer\r\n"
                                           "Content-Type: text/plain; name=\"notes.txt\"\r\n"
                                           "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
                                           "\r\n"
                                           "hello notes\r\n"
                                           "--outer--\r\n";

std::string digestOf(std::string_view bytes)
{
    return sha256Hex({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
}

EnrichedMessage enrich(std::string_view raw)
{
    return buildEnrichedMessage(raw, accountID, 7, MailMailboxKind::inbox, true, false, std::string("INBOX"),
        enrichmentParseTime, countingIDs());
}

} // namespace

TEST(MIMEMessageEnrichment, FillsRecordAndGivesBothAttachmentsBytesBesideIt)
{
    const EnrichedMessage enriched = enrich(signInMessage);
    const MailMessage& message = enriched.message;

    EXPECT_EQ(message.id, numberedID(1));
    EXPECT_EQ(message.accountID, accountID);
    EXPECT_EQ(message.uid, 7U);
    EXPECT_EQ(message.from.email, "security@acme.example");
    ASSERT_EQ(message.to.size(), 1U);
    EXPECT_EQ(message.subject, "Your sign-in code");
    EXPECT_EQ(
        message.date, std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 10 } + std::chrono::minutes { 510 });
    EXPECT_EQ(message.snippet, "Your verification code is 482913.");
    EXPECT_EQ(message.extractedOTP, "482913");
    EXPECT_FALSE(message.extractedInvoice.has_value());
    EXPECT_EQ(message.category, SmartSplitCategory::notifications);
    EXPECT_EQ(message.threadID, "subj:your sign-in code");
    EXPECT_TRUE(message.isRead);
    EXPECT_FALSE(message.isStarred);
    EXPECT_EQ(message.remoteFolderName, "INBOX");
    EXPECT_EQ(message.rawSourcePreview, std::string(signInMessage));
    // The stored HTML is as received; the pixel is only counted.
    ASSERT_TRUE(message.htmlBody.has_value());
    EXPECT_NE(message.htmlBody.value().find("open.gif"), std::string::npos);
    EXPECT_EQ(message.privacyReport.blockedPixelCount, 1);
    EXPECT_FALSE(message.snoozedUntil || message.aiSummary || message.trackingToken);
    EXPECT_TRUE(message.labelIDs.empty() && message.pluginBadges.empty());
    EXPECT_FALSE(message.isSample || message.isMuted);

    struct Expected {
        std::string_view name, mimeType, bytes;
    };
    const Expected expected[]
        = { { "terms.pdf", "application/pdf", "%PDF-1.4\n" }, { "notes.txt", "text/plain", "hello notes" } };
    ASSERT_EQ(message.attachments.size(), 2U);
    ASSERT_EQ(enriched.attachmentContents.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        const MailAttachment& attachment = message.attachments[i];
        const std::string digest = digestOf(expected[i].bytes);
        EXPECT_EQ(attachment.filename, expected[i].name);
        EXPECT_EQ(attachment.mimeType, expected[i].mimeType);
        EXPECT_EQ(attachment.byteSize, static_cast<std::int64_t>(expected[i].bytes.size()));
        EXPECT_EQ(attachment.sha256, digest);
        EXPECT_EQ(attachment.id, numberedID(static_cast<std::uint8_t>(i + 2)));
        EXPECT_FALSE(attachment.localPath.has_value()) << "no file is written while reading";
        const auto& content = enriched.attachmentContents[i];
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), expected[i].bytes);
    }
}

TEST(MIMEMessageEnrichment, BadgeComesFromReceivingServerOnly)
{
    struct Case {
        const char* name;
        std::string_view fields; // Authentication-Results lines, topmost first
        MailAuthBadge badge;
    };
    const Case cases[] = {
        { "forged-pass-below-server-fail",
            "Authentication-Results: mx.example.org; spf=fail smtp.mailfrom=bank.example; dkim=fail; dmarc=fail\r\n"
            "Authentication-Results: mx.example.org; spf=pass; dkim=pass; dmarc=pass\r\n",
            { MailAuthStatus::fail, MailAuthStatus::fail, MailAuthStatus::fail } },
        { "forged-methods-the-server-did-not-report",
            "Authentication-Results: mx.example.org; spf=pass smtp.mailfrom=bank.example\r\n"
            "Authentication-Results: mx.example.org; dkim=pass; dmarc=pass\r\n",
            { MailAuthStatus::pass, MailAuthStatus::none, MailAuthStatus::none } },
        { "genuine-pass", "Authentication-Results: mx.example.org; spf=pass; dkim=pass; dmarc=pass\r\n",
            { MailAuthStatus::pass, MailAuthStatus::pass, MailAuthStatus::pass } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string raw
            = std::string(testCase.fields) + "From: Bank <alerts@bank.example>\r\nSubject: Statement\r\n\r\nHello\r\n";
        const MailMessage message = enrich(raw).message;
        EXPECT_EQ(message.privacyReport.authBadge, testCase.badge);
    }
}

TEST(MIMEMessageEnrichment, RawSourcePreviewIsBoundedAndCutOnCharacterBoundary)
{
    const std::string ascii(30'000, 'a');
    // "é" is two bytes; put its first byte last inside the bound.
    const std::string straddling = std::string(rawSourcePreviewByteLimit - 1, 'a') + "\xC3\xA9" + "tail";
    // A four-byte emoji whose last byte is the first one past the bound.
    const std::string emoji = std::string(rawSourcePreviewByteLimit - 3, 'a') + "\xF0\x9F\x98\x80" + "tail";
    const std::string latin1 = "Subject: caf\xE9\r\n\r\nbody";

    struct Case {
        const char* name;
        const std::string& raw;
        std::string expected;
    };
    const Case cases[] = {
        { "long-ascii", ascii, std::string(rawSourcePreviewByteLimit, 'a') },
        { "cut-inside-two-byte", straddling, std::string(rawSourcePreviewByteLimit - 1, 'a') },
        { "cut-inside-four-byte", emoji, std::string(rawSourcePreviewByteLimit - 3, 'a') },
        { "not-utf8-read-as-latin1", latin1, "Subject: caf\xC3\xA9\r\n\r\nbody" },
        { "short-utf8-kept-whole", "Subject: \xC3\xA9", "Subject: \xC3\xA9" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string preview = makeRawSourcePreview(testCase.raw);
        EXPECT_EQ(preview, testCase.expected);
        EXPECT_TRUE(reruvaz::text::isValidUtf8(preview));
    }
}

// Each shape once failed the whole message (and with it every sync of its folder); each is now
// read as the HTML body it is.
TEST(MIMEMessageEnrichment, HostileAttributeShapesAtFiveMegabytesAreRead)
{
    for (const auto& shape : test::hostileHtmlShapes) {
        SCOPED_TRACE(shape.name);
        const std::string html = test::hostileHtml(shape, 5'000'000);
        EnrichedMessage enriched;
        ASSERT_NO_THROW(enriched = enrich(test::htmlOnlyMessage(shape.name, html)));
        EXPECT_EQ(enriched.message.subject, shape.name);
        EXPECT_TRUE(enriched.message.attachments.empty());
        ASSERT_TRUE(enriched.message.htmlBody.has_value());
        EXPECT_NE(enriched.message.htmlBody.value().find(html.substr(0, 64)), std::string::npos);
    }
}

// Whatever fails while a message is read, the message is kept: its header fields over a note, and
// its raw source attached whole.
TEST(MIMEMessageEnrichment, AMessageWhoseReadingFailsKeepsItsHeaderAndSource)
{
    bool failed = false;
    const reruvaz::UuidSource failingOnce = [&failed, next = std::uint8_t { 1 }]() mutable {
        if (!failed) {
            failed = true;
            throw std::runtime_error("no identifier to be had");
        }
        return numberedID(next++);
    };
    const EnrichedMessage enriched = buildEnrichedMessage(signInMessage, accountID, 7, MailMailboxKind::inbox, true,
        false, std::string("INBOX"), enrichmentParseTime, failingOnce);
    const MailMessage& message = enriched.message;

    EXPECT_EQ(message.id, numberedID(1));
    EXPECT_EQ(message.uid, 7U);
    EXPECT_EQ(message.from.email, "security@acme.example");
    EXPECT_EQ(message.subject, "Your sign-in code");
    EXPECT_EQ(message.messageIDHeader, "<signin-1@acme.example>");
    EXPECT_EQ(message.remoteFolderName, "INBOX");
    EXPECT_NE(message.plainTextBody.value().find("no identifier to be had"), std::string::npos);
    EXPECT_FALSE(message.htmlBody.has_value());
    EXPECT_EQ(message.rawSourcePreview, std::string(signInMessage));
    ASSERT_EQ(message.attachments.size(), 1U);
    EXPECT_EQ(message.attachments[0].filename, unreadableSourceName);
    EXPECT_EQ(message.attachments[0].mimeType, "message/rfc822");
    EXPECT_EQ(message.attachments[0].sha256, digestOf(signInMessage));
    ASSERT_EQ(enriched.attachmentContents.size(), 1U);
    EXPECT_EQ(std::string(enriched.attachmentContents[0].begin(), enriched.attachmentContents[0].end()), signInMessage);
}

// Bytes handed over give the very message the same bytes lent give, whether they become the
// preview or are copied into it, and whether the reading succeeds or not.
TEST(MIMEMessageEnrichment, BytesHandedOverGiveTheSameMessage)
{
    const std::string header = "From: a@example.org\r\nSubject: s\r\n\r\n";
    const std::string atLimit = header + std::string(rawSourcePreviewByteLimit - header.size(), 'a');
    const std::string straddling
        = header + std::string(rawSourcePreviewByteLimit - header.size() - 1, 'a') + "\xC3\xA9";
    struct Case {
        const char* name;
        std::string raw;
        bool failsOnce;
    };
    const Case cases[] = {
        { "utf8-whole", std::string(signInMessage), false },
        { "not-utf8", "Subject: caf\xE9\r\n\r\nbody", false },
        { "at-the-limit", atLimit, false },
        { "past-the-limit", atLimit + "b", false },
        { "cut-inside-two-byte", straddling, false },
        { "short-text", "x", false },
        { "empty", "", false },
        { "reading-fails", std::string(signInMessage), true },
        // A source checked whole as UTF-8 is read without checking its pieces again: only where
        // its label reads UTF-8 as it is, never a part decoded from its transfer encoding.
        { "raw-utf8-fields-and-body",
            "Subject: Çağrı\r\nFrom: Şule <s@example.org>\r\n\r\n"
            "teşekkürler\r\n",
            false },
        { "latin5-label-over-utf8-bytes", "Subject: s\r\nContent-Type: text/plain; charset=iso-8859-9\r\n\r\nçay",
            false },
        { "us-ascii-label-over-utf8-bytes", "Subject: s\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nçay",
            false },
        { "quoted-printable-part-makes-latin1",
            "Subject: s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable"
            "\r\n\r\ncaf=E9 çay",
            false },
        { "multipart-of-sent-and-encoded-parts",
            "Subject: s\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; "
            "charset=UTF-8\r\n\r\nçay\r\n--b\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nPHA+w6dheTwvcD4=\r\n--b--\r\n",
            false },
        { "stray-byte-in-body", "Subject: ç\r\n\r\nçay \xFF", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ids = [&] {
            return [failsOnce = c.failsOnce, next = std::uint8_t { 1 }]() mutable {
                if (failsOnce) {
                    failsOnce = false;
                    throw std::runtime_error("no identifier to be had");
                }
                return numberedID(next++);
            };
        };
        const std::span<const std::uint8_t> lent(reinterpret_cast<const std::uint8_t*>(c.raw.data()), c.raw.size());
        const EnrichedMessage expected = buildEnrichedMessage(
            lent, accountID, 7, MailMailboxKind::inbox, true, false, std::string("INBOX"), enrichmentParseTime, ids());
        MIMEByteBuffers buffers;
        const EnrichedMessage handedOver = buildEnrichedMessage(std::string(c.raw), accountID, 7,
            MailMailboxKind::inbox, true, false, std::string("INBOX"), enrichmentParseTime, ids(), buffers);
        EXPECT_EQ(handedOver.message, expected.message);
        EXPECT_EQ(handedOver.attachmentContents, expected.attachmentContents);
    }
}

namespace {

// Whether `piece` keeps no bytes of its own but some of `whole`'s.
bool keepsNoBytesBeside(const MailStoredText& piece, const MailStoredText& whole)
{
    const auto text = piece.inMemory();
    const auto of = whole.inMemory();
    return text && of && std::less_equal<const char*>()(of->data(), text->data())
        && std::less_equal<const char*>()(text->data() + text->size(), of->data() + of->size());
}

std::string writtenEnrichedRecord(const MailMessage& message)
{
    std::string out;
    reruvaz::JsonPrettyWriter writer(out);
    message.writeJSON(writer);
    return out;
}

} // namespace

// A body sent as it is keeps no bytes of its own beside the raw source's preview, and the message
// is the one its texts held apart would be, written byte for byte the same; a body that was
// decoded, derived or left out of the preview keeps its own.
TEST(MIMEMessageEnrichment, BodiesSentAsTheyAreShareThePreviewsBytes)
{
    const std::string header = "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
    const std::string text = "Merhaba d\xC3\xBCnya, the report is attached.\r\nSecond line.";
    const std::string html = "<p>Merhaba <b>d\xC3\xBCnya</b>, the report.</p>";
    const std::string mixed = header + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
        + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text + "\r\n--b\r\n"
        + "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        + std::string(rawSourcePreviewByteLimit, 'Q') + "\r\n--b--\r\n";
    // A long body whose start the source holds before it, in parts sent as they are that go on
    // differently: the first place of that start is not the body.
    std::string longText;
    while (longText.size() < 600)
        longText += "Line " + std::to_string(longText.size()) + " of the quarterly report, as agreed.\r\n";
    const std::string longStart = longText.substr(0, 400);
    const auto startsRepeated = [&](int times) {
        std::string raw = header + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
        for (int i = 0; i < times; ++i)
            raw += "--b\r\nContent-Type: application/octet-stream\r\n\r\n" + longStart + "draft " + std::to_string(i)
                + "\r\n";
        return raw + "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + longText + "Final.\r\n--b--\r\n";
    };
    struct Case {
        const char* name;
        std::string raw;
        std::string plain;
        bool plainShared;
        bool htmlShared;
    };
    const Case cases[] = {
        { "plain-8bit", header + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text + "\r\n", text, true, false },
        { "html-only", header + "Content-Type: text/html; charset=utf-8\r\n\r\n" + html + "\r\n",
            "Merhaba d\xC3\xBCnya, the report.", false, true },
        { "quoted-printable",
            header + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                + "Merhaba d=C3=BCnya, the report is attached.\r\n",
            "Merhaba d\xC3\xBCnya, the report is attached.", false, false },
        { "inside-a-cut-preview", mixed, text, true, false },
        { "past-the-preview",
            header + "Content-Type: text/plain; charset=utf-8\r\nX-Pad: " + std::string(rawSourcePreviewByteLimit, 'p')
                + "\r\n\r\n" + text + "\r\n",
            text, false, false },
        { "short-body", header + "Content-Type: text/plain; charset=utf-8\r\n\r\nHi\r\n", "Hi", false, false },
        { "start-repeated-before", startsRepeated(1), longText + "Final.", true, false },
        { "start-repeated-many-times-before", startsRepeated(12), longText + "Final.", true, false },
        { "long-body-left-out-of-the-preview",
            header + "Content-Type: text/plain; charset=utf-8\r\nX-Pad: " + std::string(rawSourcePreviewByteLimit, 'p')
                + "\r\n\r\n" + longText + "\r\n",
            reruvaz::text::trimWhitespaceAndNewlines(longText), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MIMEByteBuffers buffers;
        const MailMessage message = buildEnrichedMessage(std::string(c.raw), accountID, 7, MailMailboxKind::inbox, true,
            false, std::string("INBOX"), enrichmentParseTime, countingIDs(), buffers)
                                        .message;
        EXPECT_EQ(message.plainTextBody.value(), c.plain);
        EXPECT_EQ(keepsNoBytesBeside(message.plainTextBody, message.rawSourcePreview), c.plainShared);
        EXPECT_EQ(keepsNoBytesBeside(message.htmlBody, message.rawSourcePreview), c.htmlShared);
        if (c.htmlShared) {
            EXPECT_EQ(message.htmlBody.value(), html + "\r\n"); // as sent, line end and all
        }
        EXPECT_EQ(message.rawSourcePreview.value(), makeRawSourcePreview(c.raw));

        MailMessage apart = message;
        apart.plainTextBody = MailStoredText(message.plainTextBody.value());
        apart.htmlBody = MailStoredText(message.htmlBody.optional());
        apart.rawSourcePreview = MailStoredText(message.rawSourcePreview.value());
        EXPECT_EQ(message, apart);
        EXPECT_EQ(writtenEnrichedRecord(message), writtenEnrichedRecord(apart));
    }
}
