#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Text/Text.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"

using namespace zevezazi;
using namespace zevezazi::MIMEParserEngine;
namespace fs = std::filesystem;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;

namespace {

const reruvaz::TimePoint parseTime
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

MailMessage enrich(std::string_view raw, const std::optional<fs::path>& folder)
{
    return buildEnrichedMessage(
        raw, accountID, 7, MailMailboxKind::inbox, true, false, folder, std::string("INBOX"), parseTime, countingIDs());
}

struct stat statOf(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

} // namespace

TEST(MIMEMessageEnrichment, FillsRecordAndSavesBothAttachments)
{
    TempDir temp;
    const fs::path folder = temp.path() / "data" / "attachments";
    const MailMessage message = enrich(signInMessage, folder);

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
    EXPECT_NE(message.htmlBody->find("open.gif"), std::string::npos);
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
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        const MailAttachment& attachment = message.attachments[i];
        const std::string digest = digestOf(expected[i].bytes);
        EXPECT_EQ(attachment.filename, expected[i].name);
        EXPECT_EQ(attachment.mimeType, expected[i].mimeType);
        EXPECT_EQ(attachment.byteSize, static_cast<std::int64_t>(expected[i].bytes.size()));
        EXPECT_EQ(attachment.sha256, digest);
        const fs::path path = folder / (digest.substr(0, 10) + "_" + std::string(expected[i].name));
        EXPECT_EQ(attachment.localPath, path.string());
        EXPECT_EQ(readAll(path), expected[i].bytes);
        EXPECT_EQ(fs::status(path).permissions(), reruvaz::privateFilePerms);
    }
    EXPECT_EQ(fs::status(folder).permissions(), reruvaz::privateDirectoryPerms);
}

TEST(MIMEMessageEnrichment, WithoutFolderListsAttachmentsWithoutPaths)
{
    const MailMessage message = enrich(signInMessage, std::nullopt);
    ASSERT_EQ(message.attachments.size(), 2U);
    for (const auto& attachment : message.attachments) {
        EXPECT_FALSE(attachment.localPath.has_value());
        EXPECT_EQ(attachment.sha256.size(), 64U);
    }
}

TEST(MIMEMessageEnrichment, MessageWithoutAttachmentsDoesNotCreateFolder)
{
    TempDir temp;
    const fs::path folder = temp.path() / "attachments";
    const MailMessage message = enrich("From: a@b.example\r\nSubject: hi\r\n\r\nplain\r\n", folder);
    EXPECT_TRUE(message.attachments.empty());
    EXPECT_FALSE(fs::exists(folder));
}

TEST(MIMEMessageEnrichment, SecondEnrichmentReusesFileWithoutRewriting)
{
    TempDir temp;
    const fs::path folder = temp.path() / "attachments";
    const MailMessage first = enrich(signInMessage, folder);
    ASSERT_TRUE(first.attachments[0].localPath.has_value());
    const fs::path path = *first.attachments[0].localPath;
    // An old time stamp makes any rewrite visible even within the file system's clock resolution.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours { 48 });
    const struct stat before = statOf(path);

    const MailMessage second = enrich(signInMessage, folder);
    EXPECT_EQ(second.attachments[0].localPath, first.attachments[0].localPath);
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(MIMEMessageEnrichment, PrefixCollisionWithOtherBytesIsNotReused)
{
    TempDir temp;
    const fs::path folder = temp.path() / "attachments";
    const std::string digest = digestOf("hello notes");
    // What an attacker's earlier message would have left: the same ten digits and name, other bytes.
    const fs::path planted = temp.write("attachments/" + digest.substr(0, 10) + "_notes.txt", "evil payload");

    const MailMessage message = enrich(signInMessage, folder);
    ASSERT_TRUE(message.attachments[1].localPath.has_value());
    const fs::path path = *message.attachments[1].localPath;
    EXPECT_NE(path, planted);
    EXPECT_EQ(path.parent_path(), folder);
    EXPECT_EQ(readAll(path), "hello notes");
    EXPECT_EQ(readAll(planted), "evil payload");

    // The disambiguated copy is itself reused the next time.
    const struct stat before = statOf(path);
    const MailMessage again = enrich(signInMessage, folder);
    EXPECT_EQ(again.attachments[1].localPath, path.string());
    EXPECT_EQ(statOf(path).st_ino, before.st_ino);
}

TEST(MIMEMessageEnrichment, FailedWriteLeavesNoLocalPath)
{
    TempDir temp;
    const fs::path blocker = temp.write("blocker", "a regular file");
    const fs::path readOnly = temp.path() / "read-only";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);

    struct Case {
        const char* name;
        fs::path folder;
        bool needsNonRoot; // root writes into a read-only folder anyway
    };
    const Case cases[] = {
        { "folder-below-regular-file", blocker / "attachments", false },
        { "read-only-folder", readOnly, true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.needsNonRoot && ::geteuid() == 0)
            continue;
        const MailMessage message = enrich(signInMessage, testCase.folder);
        ASSERT_EQ(message.attachments.size(), 2U);
        for (const auto& attachment : message.attachments) {
            EXPECT_FALSE(attachment.localPath.has_value()) << *attachment.localPath;
            EXPECT_EQ(attachment.byteSize > 0, true);
        }
    }
    fs::permissions(readOnly, fs::perms::owner_all);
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
        const MailMessage message = enrich(raw, std::nullopt);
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

TEST(MIMEMessageEnrichment, AttachmentFileNameUsesTenDigestDigits)
{
    EXPECT_EQ(attachmentFileName(digestOf("x"), "attachment.bin"), digestOf("x").substr(0, 10) + "_attachment.bin");
}

namespace {

// A mixed folder: sign-in mails sharing the same two attachments (so that several workers place
// the same files at once), invoices, newsletters, Turkish text and one message without a Date.
std::vector<std::string> mixedFolder(int count)
{
    std::vector<std::string> messages;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            messages.emplace_back(signInMessage);
            break;
        case 1:
            messages.push_back("From: Billing <billing@shop.example>\r\nSubject: Invoice #INV-2026-" + n
                + "\r\nDate: Wed, 11 Mar 2026 10:" + std::to_string(10 + i % 50)
                + ":00 +0100\r\n\r\nYour invoice total is $" + n + ",50. Thank you.\r\n");
            break;
        case 2:
            messages.push_back("From: News <news@list.example>\r\nSubject: Weekly " + n
                + "\r\nDate: Thu, 12 Mar 2026 07:00:00 +0000\r\nList-Unsubscribe: <https://list.example/u?id=" + n
                + ">\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Read <a "
                  "href=\"https://list.example/r?utm_source=x\">"
                  "more</a></p><img src=\"https://t.list.example/p.gif\" width=\"1\" height=\"1\">\r\n");
            break;
        case 3:
            messages.push_back("From: =?UTF-8?B?QXnFn2U=?= <ayse@example.org>\r\nSubject: Fatura " + n
                + " hk.\r\nDate: Fri, 13 Mar 2026 09:00:00 +0300\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                  "Sipariş no: TR-"
                + n + "\r\nToplam tutar 1.234,56 TL\r\n");
            break;
        default:
            // Without a Date: it takes `now`, and with the others its order among equal dates shows.
            messages.push_back(
                "From: a" + n + "@example.org\r\nSubject: Note " + n + "\r\n\r\nplain text " + n + "\r\n");
            break;
        }
    }
    return messages;
}

// The message with the parts that differ by design between two runs cleared: the fresh ids, and
// the attachments folder each run wrote into (only the file name stays).
MailMessage comparable(MailMessage message)
{
    message.id = reruvaz::Uuid();
    for (auto& attachment : message.attachments) {
        attachment.id = reruvaz::Uuid();
        if (attachment.localPath)
            attachment.localPath = fs::path(*attachment.localPath).filename().string();
    }
    return message;
}

std::vector<std::string> folderListing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string() + " " + readAll(entry.path()).substr(0, 16));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(MIMEMessageEnrichment, ParallelEnrichmentGivesTheSequentialResult)
{
    const auto raw = mixedFolder(120);
    TempDir temp;
    const fs::path sequentialFolder = temp.path() / "sequential";
    std::vector<MailMessage> sequential;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        sequential.push_back(buildEnrichedMessage(raw[i], accountID, static_cast<std::uint32_t>(i + 1),
            MailMailboxKind::inbox, i % 2 == 0, i % 3 == 0, sequentialFolder, std::string("INBOX"), parseTime));
    }

    struct Case {
        std::string_view name;
        std::size_t threads;
    };
    for (const Case& c : { Case { "one thread, on the caller's", 1 }, Case { "two workers", 2 },
             Case { "the most workers", ParallelEnrichment::maximumThreads } }) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.path() / ("parallel-" + std::to_string(c.threads));
        ParallelEnrichment enrichment({ .accountID = accountID,
                                          .mailbox = MailMailboxKind::inbox,
                                          .attachmentsDirectory = folder,
                                          .remoteFolderName = std::string("INBOX"),
                                          .now = parseTime },
            c.threads);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(raw[i].data()), raw[i].size());
            enrichment.add(bytes, static_cast<std::uint32_t>(i + 1), i % 2 == 0, i % 3 == 0);
        }
        const auto parallel = enrichment.finish();
        ASSERT_EQ(parallel.size(), sequential.size());
        std::set<reruvaz::Uuid> ids;
        for (std::size_t i = 0; i < parallel.size(); ++i) {
            EXPECT_EQ(comparable(parallel[i]), comparable(sequential[i])) << "message " << i;
            ids.insert(parallel[i].id);
        }
        EXPECT_EQ(ids.size(), parallel.size()) << "every message has an id of its own";
        // The same files, each written once under its short name, and no temporary file left.
        EXPECT_EQ(folderListing(folder), folderListing(sequentialFolder));
    }
}

TEST(MIMEMessageEnrichment, ParallelEnrichmentPassesOnAFailureAndStopsOnDestruction)
{
    const auto raw = mixedFolder(40);
    int calls = 0;
    std::mutex mutex;
    ParallelEnrichment failing({ .accountID = accountID,
                                   .now = parseTime,
                                   .newID =
                                       [&] {
                                           const std::lock_guard lock(mutex);
                                           if (++calls == 30)
                                               throw std::runtime_error("no more ids");
                                           return reruvaz::Uuid::random();
                                       } },
        4);
    for (const auto& message : raw)
        failing.add(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), 1, false, false);
    EXPECT_THROW(failing.finish(), std::runtime_error);

    // Dropped before finish (the fetch failed half-way): the workers stop without a result.
    ParallelEnrichment dropped({ .accountID = accountID, .now = parseTime }, 4);
    for (const auto& message : raw)
        dropped.add(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), 1, false, false);
}
