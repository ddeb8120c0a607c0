#include "ZeveZaziCore/Import/MailMessageImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Support/HostileHtmlShapes.h"
#include "Support/TempDir.h"

using namespace zevezazi;
using namespace zevezazi::MailMessageImport;

namespace {

const reruvaz::TimePoint importTime
    = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 14 } + std::chrono::hours { 9 };
const reruvaz::Uuid account = reruvaz::Uuid::random();

const std::string plainMessage = "From: Alice <alice@example.com>\n"
                                 "To: bob@example.com\n"
                                 "Subject: Lunch on Friday\n"
                                 "Date: Thu, 12 Mar 2026 10:00:00 +0000\n"
                                 "Message-ID: <lunch@example.com>\n"
                                 "\n"
                                 "See you at noon.\n";

std::string withCrLf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string withCrAlone(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
}

// Line ends as Unix, Windows and classic Mac OS programs wrote them.
TEST(MailMessageImportTest, EmlWithLfCrLfOrCrAloneImportsAlikeWithFixedImportValues)
{
    reruvaz::test::TempDir dir;
    for (const auto& bytes : { plainMessage, withCrLf(plainMessage), withCrAlone(plainMessage) }) {
        auto message = parseEMLFile(
            dir.write("message.eml", bytes), account, MailMailboxKind::archive, std::nullopt, importTime);
        ASSERT_TRUE(message.ok());
        EXPECT_EQ(message->subject, "Lunch on Friday");
        EXPECT_EQ(message->from.email, "alice@example.com");
        EXPECT_EQ(message->plainTextBody.value().find("See you at noon."), 0u);
        EXPECT_EQ(message->accountID, account);
        EXPECT_EQ(message->mailbox, MailMailboxKind::archive);
        EXPECT_EQ(message->uid, 0u);
        EXPECT_FALSE(message->isRead);
        EXPECT_FALSE(message->isStarred);
        EXPECT_FALSE(message->remoteFolderName.has_value());
    }
}

TEST(MailMessageImportTest, UnreadableFilesFailWithTheirError)
{
    reruvaz::test::TempDir dir;
    auto large = dir.write("large.eml", plainMessage + std::string(4096, 'x'));
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::errc error;
    };
    const Case cases[] {
        { "missing", dir.path() / "missing", std::errc::no_such_file_or_directory },
        { "folder", dir.path(), std::errc::is_a_directory },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto eml = parseEMLFile(testCase.path, account, MailMailboxKind::inbox, std::nullopt, importTime);
        ASSERT_FALSE(eml.ok());
        EXPECT_EQ(eml.error(), std::make_error_code(testCase.error));
        auto mbox = parseMboxFile(testCase.path, account, MailMailboxKind::inbox, std::nullopt, importTime);
        ASSERT_FALSE(mbox.ok());
        EXPECT_EQ(mbox.error(), std::make_error_code(testCase.error));
    }
    auto tooLarge = parseEMLFile(
        large, account, MailMailboxKind::inbox, std::nullopt, importTime, reruvaz::randomUuidSource(), 1024);
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error(), std::make_error_code(std::errc::file_too_large));
    // No blank message from a file that holds none.
    for (const char* content : { "", " \r\n\n\t" }) {
        auto empty
            = parseEMLFile(dir.write("empty.eml", content), account, MailMailboxKind::inbox, std::nullopt, importTime);
        ASSERT_FALSE(empty.ok());
        EXPECT_EQ(empty.error(), std::make_error_code(std::errc::no_message_available));
    }
}

TEST(MailMessageImportTest, MboxGivesEveryMessageInFileOrderEachInItsOwnCharset)
{
    const std::string archive = "From alice@example.com Thu Mar 12 10:00:00 2026\n" + plainMessage + "\n"
        + "From ayse@example.com Thu Mar 12 11:00:00 2026\n"
          "From: =?utf-8?q?Ay=C5=9Fe?= <ayse@example.com>\n"
          "Subject: G\xC3\xBCnayd\xC4\xB1n\n"
          "Content-Type: text/plain; charset=utf-8\n\n"
          "\xC5\x9Eimdi geliyorum.\n"
          "\n"
          "From my point of view, nothing changes.\n"
          ">From the quoted line\n\n"
          "From legacy@example.com Thu Mar 12 12:00:00 2026\n"
          "Subject: caf\xE9\n"
          "Content-Type: text/plain; charset=iso-8859-1\n\n"
          "d\xE9j\xE0 vu\n";
    reruvaz::test::TempDir dir;
    auto path = dir.write("archive.mbox", archive);
    auto imported = parseMboxFile(path, account, MailMailboxKind::inbox, std::nullopt, importTime);
    ASSERT_TRUE(imported.ok());
    EXPECT_TRUE(imported->oversized.empty());
    ASSERT_EQ(imported->messages.size(), 3u);
    const auto& messages = imported->messages;
    EXPECT_EQ(messages[0].subject, "Lunch on Friday");
    // The Latin-1 message further on does not turn this one into mojibake.
    EXPECT_EQ(messages[1].subject, "G\xC3\xBCnayd\xC4\xB1n");
    EXPECT_NE(messages[1].plainTextBody.value().find("\xC5\x9Eimdi geliyorum."), std::string::npos);
    EXPECT_NE(messages[1].plainTextBody.value().find("\nFrom my point of view, nothing changes.\nFrom the quoted line"),
        std::string::npos);
    EXPECT_EQ(messages[2].subject, "caf\xC3\xA9");
    EXPECT_NE(messages[2].plainTextBody.value().find("d\xC3\xA9j\xC3\xA0 vu"), std::string::npos);
    for (const auto& message : messages) {
        EXPECT_EQ(message.uid, 0u);
        EXPECT_FALSE(message.isRead);
        EXPECT_EQ(message.accountID, account);
    }
}

// A message that once failed its reading failed the whole import, good messages and all.
TEST(MailMessageImportTest, MboxWithAHostileHtmlMessageAmongGoodOnesImportsThemAll)
{
    std::string archive;
    for (int i = 0; i < 7; ++i) {
        archive += "From a@example.com Thu Mar 12 10:00:00 2026\r\n";
        archive += i == 3 ? test::htmlOnlyMessage("hostile", test::hostileHtml(test::hostileHtmlShapes[3], 5'000'000))
                          : "Subject: m" + std::to_string(i) + "\r\n\r\nshort\r\n";
        archive += "\r\n";
    }
    reruvaz::test::TempDir dir;
    auto imported
        = parseMboxFile(dir.write("archive.mbox", archive), account, MailMailboxKind::inbox, std::nullopt, importTime);
    ASSERT_TRUE(imported.ok());
    ASSERT_EQ(imported->messages.size(), 7u);
    EXPECT_EQ(imported->messages[2].subject, "m2");
    EXPECT_EQ(imported->messages[3].subject, "hostile");
    EXPECT_TRUE(imported->messages[3].htmlBody.has_value());
    EXPECT_EQ(imported->messages[6].subject, "m6");
}

TEST(MailMessageImportTest, EmptyArchiveGivesNoMessagesAndNoError)
{
    reruvaz::test::TempDir dir;
    for (const auto* content : { "", "\n\n \n" }) {
        auto imported = parseMboxFile(
            dir.write("empty.mbox", content), account, MailMailboxKind::inbox, std::nullopt, importTime);
        ASSERT_TRUE(imported.ok());
        EXPECT_TRUE(imported->messages.empty());
    }
}

TEST(MailMessageImportTest, StreamingReadKeepsGoingPastAnOversizedMessage)
{
    std::string archive;
    for (int i = 0; i < 5; ++i) {
        archive += "From a@example.com Thu Mar 12 10:00:00 2026\nSubject: m" + std::to_string(i) + "\n\n";
        archive += (i == 2 ? std::string(5000, 'z') : std::string("short")) + "\n\n";
    }
    reruvaz::test::TempDir dir;
    auto path = dir.write("archive.mbox", archive);
    for (std::size_t chunkBytes : { 1u, 13u, 1u << 20 }) {
        SCOPED_TRACE(chunkBytes);
        std::vector<std::string> seen;
        auto summary = readMboxFile(
            path, [&](std::string_view raw) { seen.emplace_back(raw); }, 1024, chunkBytes);
        ASSERT_TRUE(summary.ok());
        EXPECT_EQ(summary->messageCount, 4u);
        EXPECT_EQ(seen,
            (std::vector<std::string> {
                "Subject: m0\n\nshort", "Subject: m1\n\nshort", "Subject: m3\n\nshort", "Subject: m4\n\nshort" }));
        ASSERT_EQ(summary->oversized.size(), 1u);
        EXPECT_EQ(summary->oversized[0].index, 2u);
    }
}

TEST(MailMessageImportTest, AttachmentFilesAreWrittenOnlyWithAFolder)
{
    const std::string message = "From: a@example.com\nSubject: report\n"
                                "Content-Type: multipart/mixed; boundary=b\n\n"
                                "--b\nContent-Type: text/plain\n\nsee attached\n"
                                "--b\nContent-Type: application/octet-stream; name=\"q1.csv\"\n\n1,2,3\n--b--\n";
    reruvaz::test::TempDir dir;
    const auto eml = dir.write("report.eml", message);
    const auto mbox = dir.write("report.mbox", "From a@example.com Thu Mar 12 10:00:00 2026\n" + message);
    const auto folder = dir.path() / "attachments";

    auto withoutFolder = parseEMLFile(eml, account, MailMailboxKind::inbox, std::nullopt, importTime);
    ASSERT_TRUE(withoutFolder.ok());
    ASSERT_EQ(withoutFolder->attachments.size(), 1u);
    EXPECT_FALSE(withoutFolder->attachments[0].localPath.has_value());
    EXPECT_FALSE(std::filesystem::exists(folder));

    auto fromFile = parseEMLFile(eml, account, MailMailboxKind::inbox, folder, importTime);
    auto fromArchive = parseMboxFile(mbox, account, MailMailboxKind::inbox, folder, importTime);
    ASSERT_TRUE(fromFile.ok() && fromArchive.ok());
    ASSERT_EQ(fromArchive->messages.size(), 1u);
    for (const MailMessage* imported : { &*fromFile, &fromArchive->messages[0] }) {
        ASSERT_EQ(imported->attachments.size(), 1u);
        const auto& path = imported->attachments[0].localPath;
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(std::filesystem::path(*path).parent_path(), folder);
        EXPECT_EQ(reruvaz::test::readAll(*path), "1,2,3");
    }
}

} // namespace
