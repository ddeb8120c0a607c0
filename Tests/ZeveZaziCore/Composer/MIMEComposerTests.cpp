#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Text/Text.h"
#include "Support/PermissionChecks.h"
#include "ZeveZaziCore/Composer/ComposerTestSupport.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"
#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"

namespace zevezazi {
namespace {

using reruvaz::test::TempDir;
using test::headerBlockOf;
using test::parseWithPython;
using test::textOf;

const reruvaz::TimePoint composedAt = reruvaz::TimePoint(std::chrono::seconds(1'797'000'000));

// Every byte value, so that a transfer-encoding slip shows as different bytes.
std::string binaryPDF()
{
    std::string bytes = "%PDF-1.4\n";
    for (int round = 0; round < 40; ++round) {
        for (int value = 0; value < 256; ++value)
            bytes += static_cast<char>(value);
    }
    return bytes + "\n%%EOF\n";
}

struct ExpectedAddress {
    std::string name;
    std::string email;
};

void expectAddresses(const nlohmann::json& parsed, const std::vector<ExpectedAddress>& expected)
{
    ASSERT_TRUE(parsed.is_array()) << parsed.dump();
    ASSERT_EQ(parsed.size(), expected.size()) << parsed.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(parsed[i].at("name"), expected[i].name) << i;
        EXPECT_EQ(parsed[i].at("email"), expected[i].email) << i;
    }
}

void expectHeaderBlockWithinLimits(const nlohmann::json& parsed)
{
    EXPECT_LE(parsed.at("longestHeaderLine").get<int>(), 78) << parsed.at("headerBlock").get<std::string>();
    EXPECT_TRUE(parsed.at("headerBlockIsASCII").get<bool>());
    EXPECT_EQ(parsed.at("bareLineBreaks"), 0);
    for (const auto& word : parsed.at("encodedWords")) {
        EXPECT_LE(word.at("length").get<int>(), 75);
        EXPECT_TRUE(word.at("utf8").get<bool>()) << "an encoded word cut a UTF-8 character in two";
        EXPECT_FALSE(word.at("paddedBeforeAnother").get<bool>())
            << "GMime, mu and notmuch show nothing after a padded word that another follows\n"
            << parsed.at("headerBlock").get<std::string>();
    }
    EXPECT_TRUE(parsed.at("defects").empty()) << parsed.at("defects").dump();
}

// The whole road: a draft with every kind of header text and two attachments, read back by
// Python's e-mail package, which shares no code with ours.
TEST(MIMEComposerCompose, FullDraftReadsBackThroughAnIndependentParser)
{
    const TempDir dir;
    const std::string pdf = binaryPDF();
    const auto pdfPath = dir.write("rapor-2026.pdf", pdf);
    const std::string sheetName = "çeyrek raporu özet tablosu — üçüncü çeyrek ve yıl sonu tahminleri.xlsx";
    const auto sheetPath = dir.write(sheetName, "PK\x03\x04 sheet");

    std::vector<ExpectedAddress> expectedTo = {
        { "Doe, John", "john@example.com" },
        { "Zoë Çelik-Öztürk", "zoe@example.org" },
    };
    MailDraft draft;
    draft.to = "\"Doe, John\" <john@example.com>, Zoë Çelik-Öztürk <zoe@example.org>";
    for (int i = 0; i < 14; ++i) {
        const std::string email = "member" + std::to_string(i) + "@lists.example.net";
        draft.to += ", Team Member " + std::to_string(i) + " <" + email + ">";
        expectedTo.push_back({ "Team Member " + std::to_string(i), email });
    }
    draft.cc = "\"O'Neil, Ann (Finance)\" <ann@example.net>, plain@example.net";
    draft.bcc = "Hidden Person <secret@hidden.example>";
    draft.subject = "Çok önemli: üç aylık rapor ve ekleri — lütfen cuma gününe kadar gözden geçirin 📎 "
                    "ve görüşlerinizi paylaşın";
    draft.bodyText = "Merhaba,\n\n**Rapor** ekte.\r\n.\nTeşekkürler";
    draft.inReplyToMessageID = "<previous-1@example.com>";
    std::string references;
    for (int i = 0; i < 6; ++i)
        references += (i ? " " : "") + std::string("<thread-message-") + std::to_string(i) + "@mail.example.com>";
    draft.referencesHeader = references;
    draft.extraHeaders = { { "X-Note", "Gözden geçirildi; onaylandı — ekip adına çok teşekkürler, iyi çalışmalar" },
        { "X-ZeveZazi-Track-ID", "abc123" } };
    draft.attachmentPaths = { pdfPath.string(), sheetPath.string() };

    const MailAddress from("Şule Yılmaz", "sule@Example.COM");
    const auto composed = MIMEComposer::compose(draft, from, composedAt);
    const std::string raw = textOf(composed.rawData);

    std::vector<std::string> expectedRecipients;
    for (const auto& address : expectedTo)
        expectedRecipients.push_back(address.email);
    expectedRecipients.insert(
        expectedRecipients.end(), { "ann@example.net", "plain@example.net", "secret@hidden.example" });
    EXPECT_EQ(composed.recipients, expectedRecipients);
    EXPECT_TRUE(composed.messageID.ends_with("@example.com>")) << composed.messageID;

    const auto parsed = parseWithPython(composed.rawData);
    ASSERT_TRUE(parsed.is_object());
    expectHeaderBlockWithinLimits(parsed);
    expectAddresses(parsed.at("from"), { { "Şule Yılmaz", "sule@Example.COM" } });
    expectAddresses(parsed.at("to"), expectedTo);
    expectAddresses(parsed.at("cc"), { { "O'Neil, Ann (Finance)", "ann@example.net" }, { "", "plain@example.net" } });
    EXPECT_EQ(parsed.at("subject"), draft.subject);
    const auto& headers = parsed.at("headers");
    EXPECT_EQ(headers.at("message-id"), composed.messageID);
    EXPECT_EQ(headers.at("in-reply-to"), "<previous-1@example.com>");
    EXPECT_EQ(headers.at("references"), references);
    EXPECT_EQ(headers.at("x-note"), draft.extraHeaders.at("X-Note"));
    EXPECT_EQ(headers.at("x-mailer"), "ZeveZazi/1.2 (Davovav)");
    EXPECT_FALSE(headers.contains("bcc"));
    EXPECT_EQ(headerBlockOf(raw).find("hidden.example"), std::string::npos);
    EXPECT_EQ(headerBlockOf(raw).find("Hidden"), std::string::npos);
    EXPECT_GT(parsed.at("encodedWords").size(), 4u) << "the long subject is more than one encoded word";

    EXPECT_EQ(parsed.at("contentType"), "multipart/mixed");
    EXPECT_EQ(parsed.at("text"), "Merhaba,\r\n\r\n**Rapor** ekte.\r\n.\r\nTeşekkürler");
    EXPECT_EQ(parsed.at("html"), MarkdownHTMLComposer::renderEmailHTML(draft.bodyText));
    const auto& attachments = parsed.at("attachments");
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[0].at("filename"), "rapor-2026.pdf");
    EXPECT_EQ(attachments[0].at("contentType"), "application/pdf");
    EXPECT_EQ(attachments[0].at("base64"), reruvaz::base64::encoded(pdf));
    EXPECT_EQ(attachments[1].at("filename"), sheetName);
    EXPECT_EQ(attachments[1].at("contentType"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(attachments[1].at("base64"), reruvaz::base64::encoded("PK\x03\x04 sheet"));

    // Our own parser agrees on what a reader shows.
    const auto ours = MIMEParserEngine::parse(std::string_view(raw), composedAt);
    EXPECT_EQ(ours.subject, draft.subject);
    ASSERT_EQ(ours.to.size(), expectedTo.size());
    EXPECT_EQ(ours.to[0].name, "Doe, John");
    ASSERT_EQ(ours.attachments.size(), 2u);
    EXPECT_EQ(ours.attachments[1].filename, sheetName);
}

// Plain ASCII header text is folded at its own blanks and unfolds to exactly what was typed.
TEST(MIMEComposerCompose, LongASCIIHeadersFoldAndUnfoldExactly)
{
    MailDraft draft;
    draft.to = "\"Public, John Q.\" <jqp@example.com>";
    draft.subject = "Quarterly numbers  for the board (draft 3) -- please check the totals in section four "
                    "before Friday, and reply-all with corrections";
    draft.extraHeaders = { { "X-Campaign", "spring newsletter second wave with the long description of this run" } };
    const auto composed = MIMEComposer::compose(draft, MailAddress("Ops", "ops@example.com"), composedAt);
    const auto parsed = parseWithPython(composed.rawData);
    ASSERT_TRUE(parsed.is_object());
    expectHeaderBlockWithinLimits(parsed);
    EXPECT_TRUE(parsed.at("encodedWords").empty());
    EXPECT_EQ(parsed.at("subject"), draft.subject);
    EXPECT_EQ(parsed.at("headers").at("x-campaign"), draft.extraHeaders.at("X-Campaign"));
    expectAddresses(parsed.at("to"), { { "Public, John Q.", "jqp@example.com" } });
    EXPECT_NE(textOf(composed.rawData).find("To: \"Public, John Q.\" <jqp@example.com>\r\n"), std::string::npos);

    // A run without blanks longer than a header line may be cannot be folded: it goes out as
    // encoded words rather than past the 998-character limit.
    draft.subject = "see " + std::string(1200, 'x');
    const auto unbroken
        = parseWithPython(MIMEComposer::compose(draft, MailAddress("", "o@example.com"), composedAt).rawData);
    ASSERT_TRUE(unbroken.is_object());
    expectHeaderBlockWithinLimits(unbroken);
    EXPECT_EQ(unbroken.at("subject"), draft.subject);
}

// Long non-ASCII text runs over several encoded words. GMime joins adjacent words before it
// decodes them, so a word with base64 padding in the middle of the run cut the subject and the
// sender's name short in mu, notmuch and Geary.
TEST(MIMEComposerCompose, LongEncodedTextReadsWholeInReadersThatJoinWords)
{
    struct Case {
        const char* name;
        std::string text;
    };
    std::string turkish = "Çok uzun konu satırı:";
    for (int i = 0; i < 8; ++i)
        turkish += " Görüşme İçin Şık Bir Öğle Yemeği ığüşiİıöç";
    std::string emoji;
    for (int i = 0; i < 30; ++i)
        emoji += "🎉a";
    const Case cases[] = {
        { "turkish-two-byte-letters", turkish },
        { "four-byte-emoji-between-ascii", emoji },
        { "three-byte-letters", "会議の議題について確認をお願いします、来週の金曜日までに返信してください。よろしく" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailDraft draft;
        draft.to = "ece@example.test";
        draft.subject = c.text;
        const auto composed
            = MIMEComposer::compose(draft, MailAddress(c.text.substr(0, 90), "o@example.com"), composedAt);
        const auto parsed = parseWithPython(composed.rawData);
        ASSERT_TRUE(parsed.is_object());
        expectHeaderBlockWithinLimits(parsed);
        EXPECT_GT(parsed.at("encodedWords").size(), 2u);
        EXPECT_EQ(parsed.at("subject"), c.text);
    }
}

// The Message-ID a draft keeps for its later attempts goes out as it is; one a damaged or edited
// drafts file holds that is no msg-id of ours is replaced, never put in the header.
TEST(MIMEComposerCompose, AKeptMessageIDIsUsedWhenItIsOne)
{
    struct Case {
        const char* name;
        std::optional<std::string> kept;
        bool used;
    };
    const Case cases[] = {
        { "none kept", std::nullopt, false },
        { "one of ours", "<5f0c2a9e-1111-4a2b-8c3d-0123456789ab@example.com>", true },
        { "no angle brackets", "5f0c@example.com", false },
        { "no domain", "<5f0c2a9e@>", false },
        { "two at signs", "<a@b@example.com>", false },
        { "a blank", "<a b@example.com>", false },
        { "a header after it", "<a@example.com>\r\nBcc: x@example.com", false },
        { "not ASCII", "<\xC3\xA7@example.com>", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailDraft draft;
        draft.to = "a@example.com";
        draft.sendMessageID = c.kept;
        const auto composed = MIMEComposer::compose(draft, MailAddress("", "me@example.com"), composedAt);
        if (c.used)
            EXPECT_EQ(composed.messageID, *c.kept);
        else
            EXPECT_TRUE(composed.messageID.ends_with("@example.com>") && composed.messageID.size() == 1 + 36 + 13)
                << composed.messageID;
        EXPECT_NE(headerBlockOf(textOf(composed.rawData)).find("\r\nMessage-ID: " + composed.messageID + "\r\n"),
            std::string::npos);
    }
    EXPECT_TRUE(MIMEComposer::newMessageID(MailAddress("", "me@Example.COM")).ends_with("@example.com>"));
    EXPECT_THROW(MIMEComposer::newMessageID(MailAddress("", "not an address")), MailComposerError);
}

TEST(MIMEComposerCompose, EnvelopeMessageIDAndHeaderOrder)
{
    MailDraft draft;
    draft.to = "A <a@example.com>, b@example.com";
    draft.cc = "b@example.com";
    draft.bcc = "z@example.com";
    draft.subject = "";
    draft.extraHeaders = { { "b-Header", "two" }, { "A-Header", "one" }, { " subject ", "ignored" },
        { "X-Mailer", "Plugin" }, { "X-Blank", "   " } };
    const auto composed = MIMEComposer::compose(draft, MailAddress("", "me@Mail.Example.ORG"), composedAt);
    EXPECT_EQ(composed.recipients,
        (std::vector<std::string> { "a@example.com", "b@example.com", "b@example.com", "z@example.com" }));
    EXPECT_TRUE(composed.messageID.starts_with("<") && composed.messageID.ends_with("@mail.example.org>"));
    EXPECT_EQ(composed.messageID.size(), 1 + 36 + std::string("@mail.example.org>").size());
    EXPECT_EQ(composed.messageID, reruvaz::text::lowercased(composed.messageID));

    const std::string raw = textOf(composed.rawData);
    const std::string headers = headerBlockOf(raw);
    std::vector<std::string> names;
    for (std::size_t start = 0; start < headers.size();) {
        const std::size_t end = std::min(headers.find("\r\n", start), headers.size());
        const std::string line = headers.substr(start, end - start);
        if (!line.empty() && line[0] != ' ')
            names.push_back(line.substr(0, line.find(':')));
        start = end + 2;
    }
    EXPECT_EQ(names,
        (std::vector<std::string> { "From", "To", "Cc", "Subject", "Date", "Message-ID", "MIME-Version", "X-Mailer",
            "A-Header", "X-Mailer", "b-Header", "Content-Type" }));
    EXPECT_NE(headers.find("From: <me@Mail.Example.ORG>\r\n"), std::string::npos);
    EXPECT_NE(headers.find("To: A <a@example.com>, <b@example.com>\r\n"), std::string::npos);
    EXPECT_NE(headers.find("\r\nSubject: \r\n"), std::string::npos);
    EXPECT_NE(headers.find("\r\nX-Mailer: ZeveZazi/1.2 (Davovav)\r\n"), std::string::npos);
    EXPECT_NE(
        headers.find("Content-Type: multipart/alternative;\r\n boundary=\"----=_ZeveZazi_Alt_"), std::string::npos);
    EXPECT_TRUE(raw.ends_with("--\r\n"));

    MailDraft onlyBcc;
    onlyBcc.bcc = "z@example.com";
    const auto hidden = textOf(MIMEComposer::compose(onlyBcc, MailAddress("", "me@example.com"), composedAt).rawData);
    EXPECT_EQ(headerBlockOf(hidden).find("\r\nTo:"), std::string::npos);
    EXPECT_EQ(headerBlockOf(hidden).find("\r\nCc:"), std::string::npos);
}

// A file that cannot be read stops the composition and names the file; the mail never goes out
// without it.
TEST(MIMEComposerCompose, UnreadableAttachmentIsAnErrorNamingTheFile)
{
    const TempDir dir;
    const auto good = dir.write("ok.txt", "fine");
    const auto locked = dir.write("locked.pdf", "secret");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    std::filesystem::create_directory(dir.path() / "folder.zip");
    struct Row {
        const char* name;
        std::filesystem::path path;
    };
    const Row rows[] = {
        { "missing", dir.path() / "missing.pdf" },
        { "folder", dir.path() / "folder.zip" },
        { "no-permission", locked },
    };
    const reruvaz::test::PermissionChecks checks; // root reads the locked file otherwise
    ASSERT_TRUE(checks.active());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MailDraft draft;
        draft.to = "a@example.com";
        draft.attachmentPaths = { good.string(), row.path.string() };
        try {
            MIMEComposer::compose(draft, MailAddress("", "me@example.com"), composedAt);
            ADD_FAILURE() << "composed without the attachment";
        } catch (const MailComposerError& error) {
            EXPECT_EQ(error, MailComposerError::attachmentUnreadable(row.path.string()));
            const std::string fileName = row.path.filename().string();
            EXPECT_EQ(error.description(reruvaz::ZirnLanguage::en), "Cannot read the attachment '" + fileName + "'.");
            EXPECT_EQ(error.description(reruvaz::ZirnLanguage::tr), "'" + fileName + "' eki okunamadı.");
        }
    }
}

// Every text that reaches a header refuses CR, LF and NUL, and the first fault in check order is
// the one reported.
TEST(MIMEComposerCompose, HeaderInjectionIsRejectedInEveryHeaderInput)
{
    const TempDir dir;
    const std::string nul(1, '\0');
    struct Row {
        const char* name;
        // Puts `bad` into one input and returns the field the error must name; empty when the
        // input cannot carry that byte at all.
        std::function<std::string(MailDraft&, MailAddress&, const std::string& bad)> apply;
    };
    const Row rows[] = {
        { "sender-email",
            [](MailDraft&, MailAddress& from, const std::string& bad) {
                from.email = "me@example.com" + bad;
                return "From";
            } },
        { "sender-name",
            [](MailDraft&, MailAddress& from, const std::string& bad) {
                from.name = "Me" + bad;
                return "From";
            } },
        { "to",
            [](MailDraft& d, MailAddress&, const std::string& bad) {
                d.to += bad + "b@example.com";
                return "To";
            } },
        { "cc",
            [](MailDraft& d, MailAddress&, const std::string& bad) {
                d.cc = "c@x.org" + bad;
                return "Cc";
            } },
        { "bcc-with-no-recipient-left",
            [](MailDraft& d, MailAddress&, const std::string& bad) {
                d.to.clear();
                d.bcc = "x" + bad + "Bcc: evil@x.org";
                return "Bcc";
            } },
        { "subject",
            [](MailDraft& d, MailAddress&, const std::string& bad) {
                d.subject = "Hi" + bad + "Bcc: evil@x.org";
                return "Subject";
            } },
        { "in-reply-to",
            [](MailDraft& d, MailAddress&, const std::string& bad) {
                d.inReplyToMessageID = "<a@x>" + bad;
                return "In-Reply-To";
            } },
        { "references",
            [](MailDraft& d, MailAddress&, const std::string& bad) {
                d.referencesHeader = "<a@x>" + bad + "<b@x>";
                return "References";
            } },
        { "extra-header-name",
            [](MailDraft& d, MailAddress&, const std::string& bad) {
                d.extraHeaders[" X-Evil" + bad + "Bcc "] = "v";
                return "X-Evil" + bad + "Bcc";
            } },
        { "extra-header-value",
            [](MailDraft& d, MailAddress&, const std::string& bad) {
                d.extraHeaders[" X-Plugin "] = "ok" + bad + "Bcc: evil@x.org";
                return "X-Plugin";
            } },
        { "attachment-file-name",
            [&](MailDraft& d, MailAddress&, const std::string& bad) -> std::string {
                if (bad == nul)
                    return {}; // no file name on Linux can hold NUL
                d.attachmentPaths = { dir.write("a" + bad + "b.txt", "x").string() };
                return "Content-Disposition";
            } },
    };
    for (const auto& row : rows) {
        for (const std::string& bad : { std::string("\r"), std::string("\n"), nul }) {
            SCOPED_TRACE(std::string(row.name) + " with byte " + std::to_string(static_cast<int>(bad[0])));
            MailDraft draft;
            draft.to = "a@example.com";
            MailAddress from("Me", "me@example.com");
            const std::string field = row.apply(draft, from, bad);
            if (field.empty())
                continue;
            try {
                MIMEComposer::compose(draft, from, composedAt);
                ADD_FAILURE() << "composed";
            } catch (const MailComposerError& error) {
                EXPECT_EQ(error, MailComposerError::headerInjectionDetected(field));
            }
        }
    }
}

TEST(MIMEComposerCompose, SenderAndRecipientErrorsInCheckOrder)
{
    MailDraft draft; // no recipients at all
    const auto errorOf = [](const MailDraft& d, const MailAddress& from) -> std::optional<MailComposerError> {
        try {
            MIMEComposer::compose(d, from, composedAt);
        } catch (const MailComposerError& error) {
            return error;
        }
        return std::nullopt;
    };
    EXPECT_EQ(errorOf(draft, MailAddress("Me", "not-an-address")), MailComposerError::invalidSenderAddress());
    // The sender goes into MAIL FROM as it is: it must be a whole address.
    EXPECT_EQ(errorOf(draft, MailAddress("Me", "me@")), MailComposerError::invalidSenderAddress());
    EXPECT_EQ(
        errorOf(draft, MailAddress("Me", "me@example.com> NOTIFY=NEVER")), MailComposerError::invalidSenderAddress());
    EXPECT_EQ(errorOf(draft, MailAddress("Me", "me@example.com")), MailComposerError::missingRecipients());
    draft.to = ", , ";
    EXPECT_EQ(errorOf(draft, MailAddress("Me", "me@example.com")), MailComposerError::missingRecipients());
    // A recipient without a domain is named rather than dropped from the envelope.
    draft.to = "Nobody <nobody>, , ";
    EXPECT_EQ(errorOf(draft, MailAddress("Me", "me@example.com")),
        MailComposerError::invalidRecipientAddress("nobody", MailboxProblem::notAnAddress));
    EXPECT_EQ(MailComposerError::missingRecipients().description(reruvaz::ZirnLanguage::tr),
        "En az bir alıcı e-posta adresi gereklidir.");
    EXPECT_EQ(MailComposerError::headerInjectionDetected("Subject").description(reruvaz::ZirnLanguage::en),
        "Unsafe CR/LF header injection detected in 'Subject'.");

    MailAccount account;
    account.displayName = "  Desk \n";
    account.emailAddress = " desk@example.com\t";
    draft.to = "a@example.com";
    const auto composed = MIMEComposer::compose(draft, account, composedAt);
    EXPECT_NE(textOf(composed.rawData).find("From: Desk <desk@example.com>\r\n"), std::string::npos);
}

} // namespace
} // namespace zevezazi
