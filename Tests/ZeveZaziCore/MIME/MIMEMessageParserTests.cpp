#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ReruVaz/Text/Text.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/MIME/MIMEByteBuffers.h"
#include "ZeveZaziCore/Models/MailEngineConstants.h"

using namespace zevezazi;
using namespace zevezazi::MIMEParserEngine;

namespace {

const reruvaz::TimePoint messageParseTime
    = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 14 } + std::chrono::hours { 9 };

ParsedMIMEMessage parseText(std::string_view raw) { return parse(raw, messageParseTime); }

std::string text(const MIMEBytes& bytes) { return { bytes.begin(), bytes.end() }; }

bool hasFinding(const ParsedMIMEMessage& message, MIMEParseFindingKind kind)
{
    for (const auto& finding : message.findings) {
        if (finding.kind == kind)
            return true;
    }
    return false;
}

// The findings apart from the missing Date that most fixtures here leave out.
std::vector<MIMEParseFinding> findingsBesidesDate(const ParsedMIMEMessage& message)
{
    std::vector<MIMEParseFinding> found;
    for (const auto& finding : message.findings)
        if (finding.kind != MIMEParseFindingKind::unreadableDate)
            found.push_back(finding);
    return found;
}

struct SplitCase {
    const char* name;
    std::string_view in;
    std::string_view headers;
    std::string_view body;
    bool hasSeparator;
};
constexpr SplitCase splitCases[] = {
    { "lf-blank-line-before-crlf-one", "A: 1\n\nB\r\n\r\nC", "A: 1", "B\r\n\r\nC", true },
    { "crlf-only", "A: 1\r\nB: 2\r\n\r\nbody\r\n\r\nmore", "A: 1\r\nB: 2", "body\r\n\r\nmore", true },
    { "no-blank-line", "A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n", "", false },
    // A MIME part may omit its headers; its first line is then already empty.
    { "headerless-part-crlf", "\r\nHello\r\n\r\nWorld", "", "Hello\r\n\r\nWorld", true },
    { "headerless-part-lf", "\nHello\n\nWorld", "", "Hello\n\nWorld", true },
};

TEST(MIMEMessageParser, SplitsHeadersFromBodyAtFirstBlankLine)
{
    for (const auto& c : splitCases) {
        SCOPED_TRACE(c.name);
        const HeaderBodySplit split = splitHeadersAndBody(c.in);
        EXPECT_EQ(split.headers, c.headers);
        EXPECT_EQ(split.body, c.body);
        EXPECT_EQ(split.hasSeparator, c.hasSeparator);
    }
}

TEST(MIMEMessageParser, ParsesHeaderBlockWithFoldingAndDuplicates)
{
    const auto headers = parseHeaders("  Lead: continuation before any field stands alone\r\n"
                                      "Subject: Weekly\r\n"
                                      "   report\t\r\n"
                                      "subject: second subject\r\n"
                                      "Received: from a\r\n"
                                      "\tby b\r\n"
                                      "RECEIVED: from c\r\n"
                                      "References: <1@x>\n"
                                      "References: <2@x>\n"
                                      "X-Empty:\n"
                                      "X-Empty: later value\n"
                                      "X-Filled: first\n"
                                      "X-Filled:\n"
                                      "not a header line\n"
                                      "\n"
                                      "Name-With-Spaces\t:  v : w  \n");
    const std::map<std::string, std::string> expected {
        { "subject", "Weekly   report" },
        { "received", "from a\tby b; from c" },
        { "references", "<1@x> <2@x>" },
        { "x-empty", "later value" },
        { "x-filled", "first" },
        { "name-with-spaces", "v : w" },
        { "lead", "continuation before any field stands alone" },
    };
    EXPECT_EQ(headers, expected);
}

TEST(MIMEMessageParser, ReadsHeaderBytesThatAreNotUtf8AsLatin1)
{
    const auto message = parseText("Subject: Gr\xFC\xDF \xE7ok\r\n\r\nbody");
    EXPECT_EQ(message.subject, "Grüß çok");
}

TEST(MIMEMessageParser, AssemblesSimpleMessage)
{
    const auto message = parseText("From: =?UTF-8?Q?Ay=C5=9Fe?= <ayse@example.com>\r\n"
                                   "To: a@example.com, \"B, Jr\" <b@example.com>\r\n"
                                   "Cc: c@example.com\r\n"
                                   "Reply-To: r@example.com\r\n"
                                   "Subject: =?ISO-8859-9?Q?=DE=FEk?=\r\n"
                                   "Date: Fri, 13 Mar 2026 10:00:00 +0300\r\n"
                                   "Message-ID:  <m1@example.com> \r\n"
                                   "In-Reply-To: <m0@example.com>\r\n"
                                   "References: <a@x> <m0@example.com>\r\n"
                                   "List-Unsubscribe: <mailto:u@example.com>, <https://example.com/u>\r\n"
                                   "\r\n"
                                   "  Merhaba\r\n\r\n");
    EXPECT_EQ(message.from, MailAddress("Ayşe", "ayse@example.com"));
    ASSERT_EQ(message.to.size(), 2u);
    EXPECT_EQ(message.to[1], MailAddress("B, Jr", "b@example.com"));
    ASSERT_EQ(message.cc.size(), 1u);
    EXPECT_EQ(message.replyTo, MailAddress("", "r@example.com"));
    EXPECT_EQ(message.subject, "Şşk");
    EXPECT_EQ(message.date, std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 13 } + std::chrono::hours { 7 });
    EXPECT_EQ(message.messageIDHeader, "<m1@example.com>");
    EXPECT_EQ(message.inReplyTo, "<m0@example.com>");
    EXPECT_EQ(message.references, (std::vector<std::string> { "<a@x>", "<m0@example.com>" }));
    EXPECT_EQ(message.listUnsubscribeURL, "https://example.com/u");
    EXPECT_EQ(message.listUnsubscribeMailto, "mailto:u@example.com");
    EXPECT_EQ(message.plainTextBody, "Merhaba");
    EXPECT_FALSE(message.htmlBody);
    EXPECT_TRUE(message.findings.empty());
}

TEST(MIMEMessageParser, MalformedFieldsGetFixedOutcomes)
{
    const auto message = parseText("Subject:\r\nDate: someday\r\nIn-Reply-To:    \r\nFrom: just a name\r\n\r\nx");
    EXPECT_EQ(message.from, MailAddress("just a name", engineconstants::unknownSenderAddress));
    EXPECT_EQ(message.subject, "(No Subject)");
    EXPECT_EQ(message.date, messageParseTime);
    EXPECT_TRUE(hasFinding(message, MIMEParseFindingKind::unreadableDate));
    EXPECT_FALSE(message.inReplyTo);
    EXPECT_EQ(message.messageIDHeader, "");

    const auto empty = parseText("");
    EXPECT_EQ(empty.subject, "(No Subject)");
    EXPECT_EQ(empty.from.name, "Unknown");
    EXPECT_EQ(empty.plainTextBody, "");
    EXPECT_TRUE(empty.attachments.empty());

    const auto headerOnly = parseText("Subject: only headers\r\nFrom: a@b.c");
    EXPECT_EQ(headerOnly.subject, "only headers");
    EXPECT_EQ(headerOnly.plainTextBody, "");
    ASSERT_EQ(findingsBesidesDate(headerOnly).size(), 1u);
    EXPECT_EQ(headerOnly.findings[0].kind, MIMEParseFindingKind::noHeaderBodySeparator);
}

TEST(MIMEMessageParser, KeepsEachAuthenticationResultsFieldNewestFirst)
{
    // The lower field is the sender's own forgery; only the top one comes from our server.
    const auto message = parseText("Authentication-Results: mx.example.net; dkim=fail\r\n"
                                   "Subject: s\r\n"
                                   "Authentication-Results: mx.example.net; dkim=pass\r\n"
                                   "\r\nbody");
    EXPECT_EQ(message.authenticationResults,
        (std::vector<std::string> { "mx.example.net; dkim=fail", "mx.example.net; dkim=pass" }));
    EXPECT_EQ(message.rawAuthenticationResults, "mx.example.net; dkim=fail; mx.example.net; dkim=pass");
}

constexpr std::string_view alternative = "From: a@b.c\r\n"
                                         "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
                                         "\r\n"
                                         "This is the preamble.\r\n"
                                         "--alt\r\n"
                                         "Content-Type: text/plain; charset=utf-8\r\n"
                                         "\r\n"
                                         "Plain version\r\n"
                                         "--alt  \r\n"
                                         "Content-Type: text/html\r\n"
                                         "\r\n"
                                         "<p>HTML version</p>\r\n"
                                         "--alt--\r\n"
                                         "This is the epilogue.\r\n";

TEST(MIMEMessageParser, AlternativeGivesBothBodiesWithoutPreambleOrEpilogue)
{
    const auto message = parseText(alternative);
    EXPECT_EQ(message.plainTextBody, "Plain version");
    EXPECT_EQ(message.htmlBody, "<p>HTML version</p>");
    EXPECT_TRUE(message.attachments.empty());
    // The epilogue is not shown, and a finding says that text was left out.
    ASSERT_EQ(findingsBesidesDate(message).size(), 1u);
    EXPECT_EQ(message.findings[0].kind, MIMEParseFindingKind::textAfterClosingDelimiter);
    EXPECT_EQ(message.findings[0].offset, alternative.find("This is the epilogue."));
}

TEST(MIMEMessageParser, PlainBodyComesFromHtmlOnlyWithoutAnyTextPart)
{
    const auto htmlOnly = parseText("Content-Type: text/html\r\n\r\n<p>One</p><p>Two</p>");
    EXPECT_EQ(htmlOnly.plainTextBody, "One\nTwo");

    const auto blankText = parseText("Content-Type: multipart/alternative; boundary=b\r\n\r\n"
                                     "--b\r\nContent-Type: text/plain\r\n\r\n   \r\n"
                                     "--b\r\nContent-Type: text/html\r\n\r\n<p>Shown</p>\r\n--b--\r\n");
    EXPECT_EQ(blankText.plainTextBody, "");
    EXPECT_EQ(blankText.htmlBody, "<p>Shown</p>");
}

TEST(MIMEMessageParser, MissingClosingDelimiterKeepsLastPart)
{
    const auto message = parseText("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                   "--b\r\n\r\nfirst\r\n"
                                   "--b\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                   "JVBERi0x\r\n");
    EXPECT_EQ(message.plainTextBody, "first");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].filename, "document.pdf");
    EXPECT_EQ(text(message.attachments[0].data), "%PDF-1");
    EXPECT_TRUE(hasFinding(message, MIMEParseFindingKind::missingClosingDelimiter));
}

TEST(MIMEMessageParser, DelimiterCountsOnlyAtLineStartAndWithItsWholeBoundary)
{
    // "--b" inside a line, and the inner part's longer boundary "b2", are no delimiters of "b".
    const auto message = parseText("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                   "--b\r\n\r\nsee x--b and --b here\r\n"
                                   "--b\r\nContent-Type: multipart/alternative; boundary=b2\r\n\r\n"
                                   "--b2\r\n\r\ninner\r\n--b2--\r\n"
                                   "--b--\r\n");
    EXPECT_EQ(message.plainTextBody, "see x--b and --b here\n\ninner");
    EXPECT_TRUE(findingsBesidesDate(message).empty());
}

struct DelimiterCase {
    const char* name;
    std::string_view body;
    std::string_view plain;
    bool closed;
};
constexpr DelimiterCase delimiterCases[] = {
    { "lf-line-ends", "--b\n\nfirst\n--b\n\nsecond\n--b--\n", "first\n\nsecond", true },
    { "preamble-before-first", "preamble --b\n--b\n\none\n--b--\n", "one", true },
    { "blank-line-before-first", "\n--b\n\none\n--b--\n", "one", true },
    { "longer-boundary-line-is-content", "--b\n\none\n--bx\nstill one\n--b--\n", "one\n--bx\nstill one", true },
    { "delimiter-inside-a-line", "--b\n\nx --b y\n--b--\n", "x --b y", true },
    { "blanks-after-closing", "--b\n\none\n--b-- \t\n", "one", true },
    { "closing-without-line-end", "--b\n\none\n--b--", "one", true },
    { "closing-then-longer-boundary", "--b\n\none\n--b--x\n--b--\n", "one\n--b--x", true },
    { "no-closing-keeps-last", "--b\n\none\n--b\n\ntwo\n", "one\n\ntwo", false },
    { "delimiter-at-the-very-end", "--b\n\none\n--b", "one", false },
    // Delimiter lines are found from their hyphens: lines of hyphens around them are content.
    { "hyphen-lines-before-a-delimiter", "--b\n\none -\n-\n---b\n--b\n\ntwo\n--b--\n", "one -\n-\n---b\n\ntwo", true },
    { "hyphen-starts-other-lines", "--b\n\n-b\n--c\n- --b\n--b--\n", "-b\n--c\n- --b", true },
};

// Delimiters are looked for where a line starts, wherever that is in the body.
TEST(MIMEMessageParser, FindsDelimitersOnlyAtLineStarts)
{
    for (const auto& c : delimiterCases) {
        SCOPED_TRACE(c.name);
        const auto message = parseText("Content-Type: multipart/mixed; boundary=b\n\n" + std::string(c.body));
        EXPECT_EQ(message.plainTextBody, c.plain);
        EXPECT_EQ(hasFinding(message, MIMEParseFindingKind::missingClosingDelimiter), !c.closed);
        EXPECT_FALSE(hasFinding(message, MIMEParseFindingKind::boundaryNeverFound));
    }
}

TEST(MIMEMessageParser, DecodesQuotedPrintableAndBase64Bodies)
{
    const auto message = parseText("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                   "--b\r\nContent-Type: text/plain; charset=iso-8859-9\r\n"
                                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                   "K\xFD=FEl=\r\nar =3D 2\r\n"
                                   "--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                   "Content-Transfer-Encoding: base64\r\n\r\n"
                                   "xZ5la2Vy\r\n"
                                   "--b--\r\n");
    EXPECT_EQ(message.plainTextBody, "Kışlar = 2\n\nŞeker");
}

struct LeafCase {
    const char* name;
    std::string_view partHeaders;
    std::string_view body;
    std::string_view plain; // expected plain text when it stays text
    std::string_view filename; // expected attachment name when it becomes one
    std::string_view mimeType;
};
constexpr LeafCase leafCases[] = {
    { "inline-text-with-name-stays-text", "Content-Type: text/plain\r\nContent-Disposition: inline; filename=a.txt",
        "words", "words", "", "" },
    { "image-with-name", "Content-Type: image/png\r\nContent-Disposition: inline; filename=\"pic.png\"", "PNG", "",
        "pic.png", "image/png" },
    { "text-as-attachment-without-name", "Content-Type: text/plain\r\nContent-Disposition: attachment", "words", "",
        "attachment.bin", "text/plain" },
    { "image-without-name", "Content-Type: image/png", "PNG", "", "image.png", "image/png" },
    { "octet-stream-without-name", "Content-Type: application/octet-stream", "bin", "", "attachment.bin",
        "application/octet-stream" },
    { "content-type-name", "Content-Type: Application/PDF; name=r.pdf", "PDF", "", "r.pdf", "application/pdf" },
    { "rfc2231-name", "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename*=UTF-8''%C3%A7.pdf",
        "PDF", "", "ç.pdf", "application/pdf" },
    { "path-in-name-cleaned",
        "Content-Type: application/zip\r\nContent-Disposition: attachment; filename=\"..\\\\x\\\\a:b.zip\"", "Z", "",
        "a_b.zip", "application/zip" },
    { "empty-type-value", "Content-Type: ;\r\nContent-Disposition: attachment; filename=f", "x", "", "f",
        "application/octet-stream" },
    { "empty-body-without-name-is-text", "Content-Type: application/pdf", "", "", "", "" },
};

TEST(MIMEMessageParser, DecidesBetweenTextAndAttachment)
{
    for (const auto& c : leafCases) {
        SCOPED_TRACE(c.name);
        std::string raw = "From: a@b.c\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n";
        raw.append(c.partHeaders).append("\r\n\r\n").append(c.body).append("\r\n--b--\r\n");
        const auto message = parseText(raw);
        EXPECT_EQ(message.plainTextBody, c.plain);
        if (c.filename.empty()) {
            EXPECT_TRUE(message.attachments.empty());
            continue;
        }
        ASSERT_EQ(message.attachments.size(), 1u);
        EXPECT_EQ(message.attachments[0].filename, c.filename);
        EXPECT_EQ(message.attachments[0].mimeType, c.mimeType);
        EXPECT_EQ(text(message.attachments[0].data), c.body);
    }
}

// Shapes seen in real mail, each as the smallest message that shows it.
struct RealWorldCase {
    const char* name;
    std::string raw;
    MailAddress from;
    std::string subject;
    std::string plain;
    std::vector<std::string> attachmentNames;
};

TEST(MIMEMessageParser, RealWorldShapes)
{
    const std::string date = "Date: Tue, 10 Dec 2024 14:30:00 +0000\r\n";
    const RealWorldCase cases[] = {
        // Only the address in angle brackets that is neither escaped nor quoted is the sender.
        { "escaped-angle-is-no-sender", "From: \\<ceo@bank.example> <attacker@evil.example>\r\n" + date + "\r\nx",
            MailAddress("<ceo@bank.example>", "attacker@evil.example"), "(No Subject)", "x", {} },
        // The null sender of a bounce keeps its name.
        { "null-sender-keeps-its-name", "From: Mail Delivery System <>\r\n" + date + "\r\nx",
            MailAddress("Mail Delivery System", engineconstants::unknownSenderAddress), "(No Subject)", "x", {} },
        { "nul-never-reaches-the-subject",
            "From: a@b.c\r\nSubject: a" + std::string(1, '\0') + "b =?utf-8?q?c=00d?=\r\n" + date + "\r\nx",
            MailAddress("", "a@b.c"), "ab cd", "x", {} },
        { "comment-after-quoted-boundary",
            "From: a@b.c\r\n" + date
                + "Content-Type: multipart/mixed; boundary=\"b\" (a comment)\r\n\r\n"
                  "--b\r\n\r\none\r\n--b\r\nContent-Type: image/png\r\n\r\nPNG\r\n--b--\r\n",
            MailAddress("", "a@b.c"), "(No Subject)", "one", { "image.png" } },
        // A subject is no path: every word of it names the forwarded message.
        { "forwarded-message-named-by-its-whole-subject",
            "From: a@b.c\r\n" + date
                + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\n\r\nsee below\r\n"
                  "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: Re: 34Mbit/s Netz\r\n\r\nold\r\n--b--\r\n",
            MailAddress("", "a@b.c"), "(No Subject)", "see below", { "Re_ 34Mbit_s Netz.eml" } },
        // Dots that end the subject never eat the extension's.
        { "forwarded-message-whose-subject-ends-in-dots",
            "From: a@b.c\r\n" + date
                + "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                  "--b\r\n\r\nsee below\r\n"
                  "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: Minutes...\r\n\r\nold\r\n"
                  "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: Done.\r\n\r\nold\r\n"
                  "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: ... \r\n\r\nold\r\n--b--\r\n",
            MailAddress("", "a@b.c"), "(No Subject)", "see below", { "Minutes.eml", "Done.eml", "message.eml" } },
        // The address that ends the From is the sender, not one its name carries.
        { "escaped-parentheses-around-an-address-are-no-sender",
            "From: \\(<ceo@bank.example>\\) attacker@evil.example\r\n" + date + "\r\nx",
            MailAddress("\\(<ceo@bank.example>\\)", "attacker@evil.example"), "(No Subject)", "x", {} },
        // A named text part in the alternative not shown would otherwise be nowhere.
        { "named-text-in-the-alternative-not-shown",
            "From: a@b.c\r\n" + date
                + "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
                  "--a\r\nContent-Type: text/plain\r\n\r\nplain body\r\n"
                  "--a\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
                  "--m\r\nContent-Type: text/html\r\n\r\n<p>html body</p>\r\n"
                  "--m\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: inline\r\n\r\nnotes\r\n"
                  "--m--\r\n--a--\r\n",
            MailAddress("", "a@b.c"), "(No Subject)", "plain body", { "notes.txt" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = parseText(c.raw);
        EXPECT_EQ(message.from, c.from);
        EXPECT_EQ(message.subject, c.subject);
        EXPECT_EQ(message.plainTextBody, c.plain);
        std::vector<std::string> names;
        for (const auto& attachment : message.attachments)
            names.push_back(attachment.filename);
        EXPECT_EQ(names, c.attachmentNames);
        EXPECT_TRUE(message.findings.empty());
    }
}

// Shapes that other programs' mail takes and other readers read whole, each as the smallest
// message that shows it. Before, each lost the text, an attachment or the sender's name.
struct OtherProgramCase {
    const char* name;
    std::string raw;
    MailAddress from;
    std::string plain;
    std::vector<std::pair<std::string, std::string>> attachments; // name and content
};

TEST(MIMEMessageParser, ReadsWhatOtherProgramsWroteWhole)
{
    const std::string gif = "Content-Type: image/gif; name=x.gif\nContent-Transfer-Encoding: base64\n\nR0lGODlh\n";
    const OtherProgramCase cases[] = {
        // Outlook and KMail: an empty Subject folded onto a line of one space, then the first
        // delimiter. The first blank line is the first part's own, so that part was read as
        // header fields of the message.
        { "folded-empty-subject-before-first-delimiter",
            "From: a@b.c\nContent-Type: multipart/mixed; boundary=\"b\"\nSubject: \n \n"
            "--b\nContent-Type: text/plain\n\nthe only text\n\n--b--\n",
            MailAddress("", "a@b.c"), "the only text", {} },
        // The same inside a part: a nested multipart's delimiter ends its part's header.
        { "nested-delimiter-ends-a-part-header",
            "From: a@b.c\nContent-Type: multipart/mixed; boundary=o\n\n"
            "--o\nContent-Type: multipart/mixed; boundary=i\nX-Note: \n \n"
            "--i\nContent-Type: text/plain\n\ninner text\n\n--i--\n--o--\n",
            MailAddress("", "a@b.c"), "inner text", {} },
        // Scripts and cron print the body straight after the header, with no blank line.
        { "body-without-blank-line", "From: a@b.c\nSubject: cron\nDisk almost full: 93%\nsecond line\n",
            MailAddress("", "a@b.c"), "Disk almost full: 93%\nsecond line", {} },
        { "mbox-line-then-body-without-blank-line", "From a@b.c Thu Jan  1 00:00:00 2026\nFrom: a@b.c\nbody\n",
            MailAddress("", "a@b.c"), "body", {} },
        // Outlook Express for Mac gave the nested alternative its parent's boundary: the
        // attachment after the alternative's closing delimiter was lost in the epilogue.
        { "nested-multipart-with-the-parent-boundary",
            "From: a@b.c\nContent-Type: multipart/mixed; boundary=b\n\n"
            "--b\nContent-Type: multipart/alternative; boundary=b\n\n"
            "--b\nContent-Type: text/plain\n\nplain\n"
            "--b\nContent-Type: text/html\n\n<p>html</p>\n--b--\n"
            "--b\n"
                + gif + "--b--\n",
            MailAddress("", "a@b.c"), "plain", { { "x.gif", "GIF89a" } } },
        // A closing delimiter with more on its line: the base64 part took in the epilogue and
        // came out as other bytes.
        { "closing-delimiter-with-trailing-text",
            "From: a@b.c\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\n" + gif
                + "--b-->\nsomething after\n",
            MailAddress("", "a@b.c"), "text", { { "x.gif", "GIF89a" } } },
        // Outlook's meeting request: the invitation is an unnamed alternative of its own.
        { "invitation-in-an-alternative",
            "From: a@b.c\nContent-Type: multipart/alternative; boundary=a\n\n"
            "--a\nContent-Type: text/plain\n\nWhen: Friday\n"
            "--a\nContent-Type: text/calendar; method=REQUEST\n\nBEGIN:VCALENDAR\n--a--\n",
            MailAddress("", "a@b.c"), "When: Friday", { { "invite.ics", "BEGIN:VCALENDAR" } } },
        // Mailman 2 archives hide the sender's address; a From without one still names someone,
        // but no address is made up from the text: nothing checked that it sent the mail.
        { "archive-hidden-address", "From: bob at example.org (=?utf-8?q?B=C3=B6b?=)\n\nx",
            MailAddress("Böb", engineconstants::unknownSenderAddress), "x", {} },
        { "hidden-address-posing-as-a-bank", "From: security at paypal.com (PayPal)\n\nx",
            MailAddress("PayPal", engineconstants::unknownSenderAddress), "x", {} },
        { "hidden-address-without-a-name", "From: bob at example.org\n\nx",
            MailAddress("bob at example.org", engineconstants::unknownSenderAddress), "x", {} },
        { "encoded-word-alone", "From: =?koi8-r?B?8sXL0sXB1MnXzs/F?=\n\nx",
            MailAddress("Рекреативное", engineconstants::unknownSenderAddress), "x", {} },
        { "bare-name", "From: ClamAV\n\nx", MailAddress("ClamAV", engineconstants::unknownSenderAddress), "x", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = parseText(c.raw);
        EXPECT_EQ(message.from, c.from);
        EXPECT_EQ(message.plainTextBody, c.plain);
        std::vector<std::pair<std::string, std::string>> attachments;
        for (const auto& attachment : message.attachments)
            attachments.emplace_back(attachment.filename, text(attachment.data));
        EXPECT_EQ(attachments, c.attachments);
    }
}

// The threading keys are the message ids themselves, whatever a mailer wrote around them.
TEST(MIMEMessageParser, ThreadingKeysAreTheMessageIDsAlone)
{
    struct Case {
        const char* name;
        std::string_view field;
        std::string_view id;
    };
    constexpr Case cases[] = {
        { "plain", "<a@example.org>", "<a@example.org>" },
        { "gnus-comment-after", "<a@example.org> (Bob's message of \"Mon, 2 Mar 2026 10:00:00 +0100\")",
            "<a@example.org>" },
        { "kmail-words-before", "Bob's message of  Saturday, 7 April 2007 00:53:46 +0300 <a@example.org>",
            "<a@example.org>" },
        { "closing-bracket-missing", "<a@example.org", "<a@example.org>" },
        { "no-brackets-kept", "a@example.org", "a@example.org" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = parseText(
            "Message-ID: " + std::string(c.field) + "\r\nIn-Reply-To: " + std::string(c.field) + "\r\n\r\nx");
        EXPECT_EQ(message.messageIDHeader, c.id);
        EXPECT_EQ(message.inReplyTo, c.id);
    }
}

TEST(MIMEMessageParser, HashesDecodedAttachmentBytes)
{
    const auto message
        = parseText("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                    "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                    "\r\nYWJj\r\n"
                    "--b\r\nContent-Disposition: attachment; filename=empty.txt\r\n\r\n"
                    "--b--\r\n");
    ASSERT_EQ(message.attachments.size(), 2u);
    EXPECT_EQ(message.attachments[0].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(message.attachments[1].filename, "empty.txt");
    EXPECT_EQ(message.attachments[1].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

std::string nestedMessage(int levels)
{
    std::string raw = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n";
    for (int i = 1; i < levels; ++i)
        raw += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i)
            + "\r\n\r\n";
    raw += "--b" + std::to_string(levels - 1) + "\r\n\r\ndeep leaf\r\n";
    for (int i = levels - 1; i >= 0; --i)
        raw += "--b" + std::to_string(i) + "--\r\n";
    return raw;
}

TEST(MIMEMessageParser, ReadsLeavesDownToDepthElevenOnly)
{
    // nestedMessage(n) puts the leaf n levels below the top.
    const auto atLimit = parseText(nestedMessage(11));
    EXPECT_EQ(atLimit.plainTextBody, "deep leaf");
    EXPECT_TRUE(findingsBesidesDate(atLimit).empty());

    const auto tooDeep = parseText(nestedMessage(12));
    EXPECT_EQ(tooDeep.plainTextBody, "");
    ASSERT_EQ(findingsBesidesDate(tooDeep).size(), 1u);
    EXPECT_EQ(tooDeep.findings[0].kind, MIMEParseFindingKind::nestingTooDeep);
    const std::string raw = nestedMessage(12);
    EXPECT_EQ(raw.substr(tooDeep.findings[0].offset, 4), "\r\nde");
}

TEST(MIMEMessageParser, HostileStructuresEndWithFixedOutcomes)
{
    const auto thousandsDeep = parseText(nestedMessage(5000));
    EXPECT_EQ(thousandsDeep.plainTextBody, "");
    EXPECT_TRUE(hasFinding(thousandsDeep, MIMEParseFindingKind::nestingTooDeep));

    std::string manyParts = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (std::size_t i = 0; i < engineconstants::mimeMaxParts + 50; ++i)
        manyParts += "--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n";
    manyParts += "--b--\r\n";
    const auto crowded = parseText(manyParts);
    // The multipart itself counts as one of the entities read.
    EXPECT_EQ(crowded.attachments.size(), engineconstants::mimeMaxParts - 1);
    EXPECT_TRUE(hasFinding(crowded, MIMEParseFindingKind::tooManyParts));

    const auto noBoundary = parseText("Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\nlost?\r\n");
    ASSERT_EQ(noBoundary.attachments.size(), 1u);
    EXPECT_EQ(text(noBoundary.attachments[0].data), "--x\r\n\r\nlost?\r\n");
    EXPECT_TRUE(hasFinding(noBoundary, MIMEParseFindingKind::multipartWithoutBoundary));

    const auto boundaryAbsent = parseText("Content-Type: multipart/mixed; boundary=zz\r\n\r\nno delimiter at all");
    ASSERT_EQ(boundaryAbsent.attachments.size(), 1u);
    EXPECT_EQ(text(boundaryAbsent.attachments[0].data), "no delimiter at all");
    EXPECT_TRUE(hasFinding(boundaryAbsent, MIMEParseFindingKind::boundaryNeverFound));

    // Every byte could start the delimiter, and each line almost matches it: a plain substring
    // search would compare for ever, a scan of line starts finishes at once.
    const std::string dashes(50000, '-');
    std::string almost = "Content-Type: multipart/mixed; boundary=\"" + dashes + "\"\r\n\r\n";
    for (int i = 0; i < 40; ++i)
        almost += dashes + "-\n";
    const auto nearMisses = parseText(almost);
    EXPECT_TRUE(hasFinding(nearMisses, MIMEParseFindingKind::boundaryNeverFound));

    const auto brokenBase64 = parseText("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\nA");
    ASSERT_EQ(brokenBase64.attachments.size(), 1u);
    EXPECT_EQ(text(brokenBase64.attachments[0].data), "A");
    EXPECT_TRUE(hasFinding(brokenBase64, MIMEParseFindingKind::undecodableBase64));
}

TEST(MIMEMessageParser, BoundsHugeHeaderBlocks)
{
    std::string raw = "Subject: kept\r\nX-Filler: ";
    raw.append(engineconstants::mimeMaxHeaderBlockBytes, 'a');
    raw += "\r\nFrom: late@example.com\r\n\r\nbody";
    const auto message = parseText(raw);
    EXPECT_EQ(message.subject, "kept");
    EXPECT_EQ(message.headers.count("x-filler"), 0u);
    EXPECT_EQ(message.from.email, engineconstants::unknownSenderAddress);
    EXPECT_EQ(message.plainTextBody, "body");
    ASSERT_EQ(findingsBesidesDate(message).size(), 1u);
    EXPECT_EQ(message.findings[0].kind, MIMEParseFindingKind::headerBlockTooLarge);
    EXPECT_EQ(message.findings[0].offset, std::string_view("Subject: kept\r\n").size());
}

// A first field alone past the bound is cut inside it, perhaps inside a character: what is kept
// of it is valid UTF-8 even when the caller vouched for the whole source.
TEST(MIMEMessageParser, AFieldCutAtTheBoundIsCheckedEvenInASourceKnownToBeUtf8)
{
    std::string raw = "X-Filler: a";
    while (raw.size() <= engineconstants::mimeMaxHeaderBlockBytes)
        raw += "\xC3\xBC"; // the cut falls between the two bytes of one
    raw += "\r\nSubject: late\r\n\r\nbody";
    ASSERT_TRUE(reruvaz::text::isValidUtf8(raw));
    MIMEByteBuffers buffers;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    for (const auto source : { MIMERawSource::unchecked, MIMERawSource::validUtf8 }) {
        const auto message = parse(bytes, messageParseTime, buffers, source);
        ASSERT_EQ(message.headers.count("x-filler"), 1u);
        EXPECT_TRUE(reruvaz::text::isValidUtf8(message.headers.at("x-filler")));
        EXPECT_TRUE(hasFinding(message, MIMEParseFindingKind::headerBlockTooLarge));
    }
}

// A delimiter line ends the header early (an empty Subject folded before it); past the bound, the
// header was read again up to it, every field kept whole.
TEST(MIMEMessageParser, BoundsAHugeHeaderBlockEndedByItsOwnDelimiter)
{
    std::string raw = "Content-Type: multipart/mixed; boundary=b\r\n";
    while (raw.size() <= 2 * engineconstants::mimeMaxHeaderBlockBytes)
        raw += "Received: from relay.example by mx.example\r\n";
    raw += "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n--b--\r\n";
    const auto message = parseText(raw);
    ASSERT_EQ(message.headers.count("received"), 1u);
    EXPECT_LE(message.headers.at("received").size(), engineconstants::mimeMaxHeaderBlockBytes);
    EXPECT_TRUE(hasFinding(message, MIMEParseFindingKind::headerBlockTooLarge));
}

// --- Real-world mail ------------------------------------------------------------------------------

TEST(MIMEMessageParser, ReadsEachHeaderFieldInItsOwnCharset)
{
    // One stray Latin-1 byte in an unrelated field must not turn a raw UTF-8 Subject into mojibake.
    const auto message = parseText("Subject: G\xC3\xBCnayd\xC4\xB1n\r\nX-Mailer: Caf\xE9\r\n\r\nbody");
    EXPECT_EQ(message.subject, "G\u00FCnayd\u0131n");
    EXPECT_EQ(message.headers.at("x-mailer"), "Caf\u00E9");
}

// Sina's bounces and older Chinese, Japanese and Russian mailers wrote header text as raw bytes
// in the charset of the message's text.
TEST(MIMEMessageParser, ReadsRawHeaderBytesInTheCharsetOfTheText)
{
    const auto sina = parseText("Subject: \xD3\xCA\xBC\xFE\xB4\xAB\xCA\xE4\xCA\xA7\xB0\xDC\xA3\xA1\r\n"
                                "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                "--b\r\nContent-Type: text/plain; charset=gb2312\r\n\r\nx\r\n--b--\r\n");
    EXPECT_EQ(sina.subject, "\u90AE\u4EF6\u4F20\u8F93\u5931\u8D25\uFF01");

    const auto koi8 = parseText("From: \xF0\xD5\xDB\xCB\xC9\xCE <p@example.ru>\r\n"
                                "Content-Type: text/plain; charset=koi8-r\r\n\r\nx");
    EXPECT_EQ(koi8.from, MailAddress("\u041F\u0443\u0448\u043A\u0438\u043D", "p@example.ru"));

    // A text that says UTF-8 tells nothing about a stray byte elsewhere.
    const auto utf8 = parseText("Subject: Caf\xE9\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nx");
    EXPECT_EQ(utf8.subject, "Caf\u00E9");

    // Nor does a 7-bit one, whose text never holds such a byte.
    const auto jis = parseText("From: J\xFCrgen <j@example.de>\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
                               "\x1B$B$3$s$K$A$O\x1B(B");
    EXPECT_EQ(jis.from, MailAddress("J\u00FCrgen", "j@example.de"));
}

TEST(MIMEMessageParser, ShowsOneAlternativeAndJoinsMixedText)
{
    const auto message = parseText("Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                                   "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
                                   "--a\r\nContent-Type: text/plain\r\n\r\nPlain 123456\r\n"
                                   "--a\r\nContent-Type: text/enriched\r\n\r\n<bold>Rich 999999</bold>\r\n"
                                   "--a\r\nContent-Type: text/calendar\r\n\r\nBEGIN:VCALENDAR\r\n"
                                   "--a\r\nContent-Type: text/x-amp-html\r\n\r\n<p>AMP</p>\r\n"
                                   "--a\r\nContent-Type: text/html\r\n\r\n<p>HTML</p>\r\n--a--\r\n"
                                   "--m\r\nContent-Type: text/plain\r\n\r\nFooter\r\n--m--\r\n");
    EXPECT_EQ(message.plainTextBody, "Plain 123456\n\nFooter");
    EXPECT_EQ(message.htmlBody, "<p>HTML</p>");

    // Without a text/plain alternative the plain text comes from the HTML, not from the others.
    const auto noPlain = parseText("Content-Type: multipart/alternative; boundary=a\r\n\r\n"
                                   "--a\r\nContent-Type: text/enriched\r\n\r\nRich\r\n"
                                   "--a\r\nContent-Type: text/html\r\n\r\n<p>HTML</p>\r\n--a--\r\n");
    EXPECT_EQ(noPlain.plainTextBody, "HTML");
}

TEST(MIMEMessageParser, ReadsContentTypesAsRfc2045Says)
{
    struct Case {
        const char* name;
        std::string_view raw;
        std::string_view plain;
        std::optional<std::string_view> html;
    };
    const Case cases[] = {
        { "no-subtype-is-plain-text", "Content-Type: text; charset=us-ascii\r\n\r\nhello", "hello", std::nullopt },
        { "comment-after-type", "Content-Type: Text/HTML (html body); charset=utf-8\r\n\r\n<p>hi</p>", "hi",
            "<p>hi</p>" },
        { "extended-boundary",
            "Content-Type: multipart/mixed; boundary*=us-ascii''b%3D1\r\n\r\n"
            "--b=1\r\n\r\ninside\r\n--b=1--\r\n",
            "inside", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = parseText(c.raw);
        EXPECT_EQ(message.plainTextBody, c.plain);
        EXPECT_EQ(message.htmlBody, c.html);
        EXPECT_TRUE(message.attachments.empty());
    }
}

TEST(MIMEMessageParser, OpensForwardedAndDigestedMessages)
{
    const auto message = parseText("Subject: Fwd\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
                                   "--m\r\n\r\nSee below.\r\n"
                                   "--m\r\nContent-Type: message/rfc822\r\n\r\n"
                                   "Subject: Q3 =?utf-8?Q?rapor?=\r\nContent-Type: multipart/mixed; boundary=i\r\n\r\n"
                                   "--i\r\n\r\nInner text\r\n"
                                   "--i\r\nContent-Type: application/pdf; name=q3.pdf\r\n\r\n%PDF\r\n--i--\r\n"
                                   "--m\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n"
                                   "--d\r\n\r\nSubject: Digested\r\n\r\nfirst\r\n--d--\r\n"
                                   "--m--\r\n");
    EXPECT_EQ(message.plainTextBody, "See below.");
    ASSERT_EQ(message.attachments.size(), 3u);
    EXPECT_EQ(message.attachments[0].filename, "Q3 rapor.eml");
    EXPECT_EQ(message.attachments[0].mimeType, "message/rfc822");
    EXPECT_EQ(message.attachments[1].filename, "q3.pdf");
    EXPECT_EQ(text(message.attachments[1].data), "%PDF");
    EXPECT_EQ(message.attachments[2].filename, "Digested.eml");
    EXPECT_EQ(message.attachments[2].mimeType, "message/rfc822");
}

TEST(MIMEMessageParser, UnreadableDateIsReportedAndTakenFromTheReceivingServer)
{
    const auto fromReceived = parseText("Received: from a by mx.example.org; Tue, 10 Dec 2024 14:30:00 +0000\r\n"
                                        "Received: from b by a; Mon, 9 Dec 2024 10:00:00 +0000\r\n"
                                        "Date: the day before yesterday\r\n\r\nbody");
    EXPECT_EQ(fromReceived.date,
        std::chrono::sys_days { std::chrono::year { 2024 } / 12 / 10 } + std::chrono::minutes { 870 });
    ASSERT_TRUE(hasFinding(fromReceived, MIMEParseFindingKind::unreadableDate));
    EXPECT_EQ(fromReceived.findings.back().offset,
        std::string_view("Received: from a by mx.example.org; Tue, 10 Dec 2024 14:30:00 +0000\r\n"
                         "Received: from b by a; Mon, 9 Dec 2024 10:00:00 +0000\r\n")
            .size());

    // A missing or empty Date is as unreadable as a damaged one.
    for (const std::string_view raw : { "Subject: no date\r\n\r\nbody", "Date: \r\nSubject: empty\r\n\r\nbody" }) {
        SCOPED_TRACE(raw);
        const auto missing = parseText(raw);
        EXPECT_EQ(missing.date, messageParseTime);
        ASSERT_EQ(missing.findings.size(), 1u);
        EXPECT_EQ(missing.findings[0].kind, MIMEParseFindingKind::unreadableDate);
    }
}

TEST(MIMEMessageParser, InnerBoundaryThatExtendsTheOuterOneDoesNotCloseIt)
{
    const std::string raw("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                          "--b\r\nContent-Type: multipart/alternative; boundary=\"b--X\"\r\n\r\n"
                          "--b--X\r\nContent-Type: text/plain\r\n\r\ninner\r\n--b--X--\r\n"
                          "--b\r\nContent-Type: application/zip\r\n\r\nPK\r\n"
                          "--b--\r\n"
                          "Mailing list footer\r\n");
    const auto message = parseText(raw);
    EXPECT_EQ(message.plainTextBody, "inner");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].filename, "archive.zip");
    ASSERT_TRUE(hasFinding(message, MIMEParseFindingKind::textAfterClosingDelimiter));
    EXPECT_EQ(findingsBesidesDate(message).back().offset, raw.find("Mailing list footer"));
}

TEST(MIMEMessageParser, DecodesBodiesPerRunOfBadBytes)
{
    struct Case {
        const char* name;
        std::string_view raw;
        std::string_view plain;
    };
    const Case cases[] = {
        { "utf8-with-one-stray-byte", "Content-Type: text/plain; charset=utf-8\r\n\r\nG\xC3\xBCn \xFF ayd\xC4\xB1n",
            "G\u00FCn \uFFFD ayd\u0131n" },
        // U+92D5 is in GBK but not in GB2312: mail labelled gb2312 is GBK in practice.
        { "gb2312-read-as-gbk", "Content-Type: text/plain; charset=gb2312\r\n\r\n\xC4\xE3\xBA\xC3\x8A\x6C",
            "\u4F60\u597D\u5989" },
        { "shift-jis-with-one-bad-sequence",
            "Content-Type: text/plain; charset=shift_jis\r\n\r\n\x82\xA0\x82\xA2\x82\xA4\xFF\x82\xA6\x82\xA8",
            "\u3042\u3044\u3046\uFFFD\u3048\u304A" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseText(c.raw).plainTextBody, c.plain);
    }
}

TEST(MIMEMessageParser, KeepsTheFieldsBeforeAnOverLongFirstLine)
{
    std::string raw = "Subject: ";
    raw.append(engineconstants::mimeMaxHeaderBlockBytes + 10, 'a');
    raw += "\r\nFrom: late@example.com\r\n\r\nbody";
    const auto message = parseText(raw);
    EXPECT_EQ(message.subject.size(), engineconstants::mimeMaxHeaderBlockBytes - std::string_view("Subject: ").size());
    EXPECT_EQ(message.plainTextBody, "body");
    EXPECT_TRUE(hasFinding(message, MIMEParseFindingKind::headerBlockTooLarge));

    // A folded field that passes the bound is left out whole, not read half.
    std::string folded = "Subject: kept\r\nX-Long: a\r\n ";
    folded.append(engineconstants::mimeMaxHeaderBlockBytes, 'b');
    folded += "\r\n\r\nbody";
    const auto foldedMessage = parseText(folded);
    EXPECT_EQ(foldedMessage.subject, "kept");
    EXPECT_EQ(foldedMessage.headers.count("x-long"), 0u);
}

// Shapes that made backtracking patterns take minutes: each must read in one pass and give the
// plain outcome.
TEST(MIMEMessageParser, HostileShapesReadToTheirPlainOutcome)
{
    const std::size_t size = 200'000;
    const std::string head = "From: a@example.com\r\nSubject: s\r\n";
    const auto date
        = parseText(head + "Date: Tue, 10 Dec 2024 14:30:00 +0000" + std::string(size, ' ') + "(x\r\n\r\nb");
    EXPECT_EQ(date.date, std::chrono::sys_days { std::chrono::year { 2024 } / 12 / 10 } + std::chrono::minutes { 870 });
    const auto parens = parseText(head + "Date: " + std::string(size, '(') + ")x\r\n\r\nb");
    EXPECT_TRUE(hasFinding(parens, MIMEParseFindingKind::unreadableDate));
    const auto references = parseText(head + "References: " + std::string(size, '<') + "\r\n"
        + "List-Unsubscribe: " + std::string(size, '<') + "\r\n\r\nb");
    EXPECT_TRUE(references.references.empty());
    EXPECT_FALSE(references.listUnsubscribeURL || references.listUnsubscribeMailto);
    const auto angles = parseText(head + "Content-Type: text/html\r\n\r\n" + std::string(size, '<'));
    EXPECT_EQ(angles.plainTextBody, std::string(size, '<'));
    std::string scripts;
    for (std::size_t i = 0; i < size / 8; ++i)
        scripts += "<script>";
    const auto scripted = parseText(head + "Content-Type: text/html\r\n\r\n" + scripts + "text");
    EXPECT_EQ(scripted.plainTextBody, "text");
}

// A bill as an Outlook-style mailer sends it: the inner boundary extends the outer one, the body is
// Windows-1254 quoted-printable, the subject is two folded encoded-words and the file name is an
// RFC 2231 value.
TEST(MIMEMessageParser, ReadsTurkishBillFromMailer)
{
    const auto message
        = parseText(reruvaz::test::readAll(std::string(ZEVEZAZI_TEST_DATA_DIR) + "/MIME/turkish-invoice.eml"));
    EXPECT_EQ(message.from, MailAddress("Şirket Faturaları", "fatura@ornek-enerji.com.tr"));
    ASSERT_EQ(message.to.size(), 1u);
    EXPECT_EQ(message.to[0].name, "Ayşe Yıldız");
    EXPECT_EQ(message.subject, "Mart dönemi faturanız hazır");
    EXPECT_EQ(message.date, std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 2 } + std::chrono::hours { 5 });
    EXPECT_EQ(message.authenticationResults,
        (std::vector<std::string> {
            "mx1.ornek.net; spf=pass smtp.mailfrom=ornek-enerji.com.tr; dkim=pass header.d=ornek-enerji.com.tr" }));
    EXPECT_EQ(message.listUnsubscribeURL, "https://ornek-enerji.com.tr/iptal?u=42");
    EXPECT_EQ(message.plainTextBody,
        "Sayın müşterimiz,\nMart dönemi tutarı: 1.234,50 TL. Son ödeme tarihi 15 Mart 2026; lütfen zamanında "
        "ödeyiniz.");
    EXPECT_EQ(message.htmlBody, "<p>Sayın müşterimiz,</p><p>Tutar: <b>1.234,50 TL</b></p>");
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].filename, "Şubat-Mart fatura.pdf");
    EXPECT_EQ(message.attachments[0].mimeType, "application/pdf");
    EXPECT_EQ(message.attachments[0].data.size(), 54u);
    EXPECT_EQ(message.attachments[0].sha256, "d6f6f2c2c2b95ed2b258f72431ff4492ab76935f386edc97b988348e9daac6bd");
    EXPECT_TRUE(message.findings.empty());
}

} // namespace
