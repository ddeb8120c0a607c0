#include "ZeveZaziCore/Store/MailAttachmentFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ReruVaz/Files/FileIO.h"
#include "Support/PermissionChecks.h"
#include "Support/TempDir.h"

using namespace zevezazi;
using namespace zevezazi::MailAttachmentFiles;
namespace fs = std::filesystem;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return { text.begin(), text.end() }; }

std::string digestOf(std::string_view text) { return reruvaz::ZirnChecksum::sha256(bytesOf(text)); }

// A message with a PDF and a text file, as the enrichment hands it over: records without paths
// and the decoded bytes beside them.
struct Received {
    MailMessage message;
    std::vector<std::vector<std::uint8_t>> contents;
};

Received receivedMessage()
{
    Received received;
    for (const auto& [name, type, bytes] : { std::tuple { "terms.pdf", "application/pdf", "%PDF-1.4\n" },
             std::tuple { "notes.txt", "text/plain", "hello notes" } }) {
        received.message.attachments.emplace_back(reruvaz::Uuid::random(), name, type,
            static_cast<std::int64_t>(std::string_view(bytes).size()), digestOf(bytes), std::nullopt);
        received.contents.push_back(bytesOf(bytes));
    }
    return received;
}

MailMessage written(const fs::path& folder)
{
    Received received = receivedMessage();
    writeAttachmentFiles(folder, received.message, received.contents);
    return received.message;
}

struct stat statOf(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

} // namespace

TEST(MailAttachmentFiles, WritesEachAttachmentPrivatelyUnderItsDigestAndName)
{
    TempDir temp;
    const fs::path folder = temp.path() / "data" / "attachments";
    const MailMessage message = written(folder);

    const std::string_view expected[] = { "%PDF-1.4\n", "hello notes" };
    ASSERT_EQ(message.attachments.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        const MailAttachment& attachment = message.attachments[i];
        SCOPED_TRACE(attachment.filename);
        const fs::path path = folder / (digestOf(expected[i]).substr(0, 10) + "_" + attachment.filename);
        EXPECT_EQ(attachment.localPath, path.string());
        EXPECT_EQ(readAll(path), expected[i]);
        EXPECT_EQ(fs::status(path).permissions(), reruvaz::privateFilePerms);
    }
    EXPECT_EQ(fs::status(folder).permissions(), reruvaz::privateDirectoryPerms);
    EXPECT_EQ(attachmentFileName(digestOf("x"), "attachment.bin"), digestOf("x").substr(0, 10) + "_attachment.bin");
}

TEST(MailAttachmentFiles, MessageWithoutAttachmentsDoesNotCreateFolder)
{
    TempDir temp;
    const fs::path folder = temp.path() / "attachments";
    MailMessage message;
    writeAttachmentFiles(folder, message, {});
    EXPECT_FALSE(fs::exists(folder));
}

TEST(MailAttachmentFiles, SecondWriteReusesFileWithoutRewriting)
{
    TempDir temp;
    const fs::path folder = temp.path() / "attachments";
    const MailMessage first = written(folder);
    ASSERT_TRUE(first.attachments[0].localPath.has_value());
    const fs::path path = *first.attachments[0].localPath;
    // An old time stamp makes any rewrite visible even within the file system's clock resolution.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours { 48 });
    const struct stat before = statOf(path);

    const MailMessage second = written(folder);
    EXPECT_EQ(second.attachments[0].localPath, first.attachments[0].localPath);
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(MailAttachmentFiles, PrefixCollisionWithOtherBytesIsNotReused)
{
    TempDir temp;
    const fs::path folder = temp.path() / "attachments";
    const std::string digest = digestOf("hello notes");
    // What an attacker's earlier message would have left: the same ten digits and name, other bytes.
    const fs::path planted = temp.write("attachments/" + digest.substr(0, 10) + "_notes.txt", "evil payload");

    const MailMessage message = written(folder);
    ASSERT_TRUE(message.attachments[1].localPath.has_value());
    const fs::path path = *message.attachments[1].localPath;
    EXPECT_NE(path, planted);
    EXPECT_EQ(path.parent_path(), folder);
    EXPECT_EQ(readAll(path), "hello notes");
    EXPECT_EQ(readAll(planted), "evil payload");

    // The disambiguated copy is itself reused the next time.
    const struct stat before = statOf(path);
    const MailMessage again = written(folder);
    EXPECT_EQ(again.attachments[1].localPath, path.string());
    EXPECT_EQ(statOf(path).st_ino, before.st_ino);
}

TEST(MailAttachmentFiles, FlushOfWrittenFilesFailsWhenOneIsNoLongerThere)
{
    TempDir temp;
    const fs::path folder = temp.path() / "attachments";
    Received received = receivedMessage();
    writeAttachmentFiles(folder, received.message, received.contents, false);
    std::vector<fs::path> files;
    for (const MailAttachment& attachment : received.message.attachments) {
        ASSERT_TRUE(attachment.localPath.has_value());
        files.emplace_back(*attachment.localPath);
    }
    files.push_back(files.front()); // a file two messages share
    EXPECT_TRUE(flushAttachmentFiles(folder, files));

    // A file removed, or replaced by a link, since it was written is not what the message points
    // at: the batch cannot be relied on.
    const fs::path gone = files.front();
    fs::remove(gone);
    EXPECT_FALSE(flushAttachmentFiles(folder, files));
    fs::create_symlink(files[1], gone);
    EXPECT_FALSE(flushAttachmentFiles(folder, files));
}

TEST(MailAttachmentFiles, FailedWriteOrUnsafeNameLeavesNoLocalPath)
{
    TempDir temp;
    const fs::path blocker = temp.write("blocker", "a regular file");
    const fs::path readOnly = temp.path() / "read-only";
    fs::create_directory(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);

    struct Case {
        const char* name;
        fs::path folder;
    };
    const Case cases[] = {
        { "folder-below-regular-file", blocker / "attachments" },
        // Not the folder itself: saving makes an existing folder of ours 0700 again, as it does
        // for any folder that holds private data.
        { "folder-in-read-only-parent", readOnly / "attachments" },
    };
    {
        const reruvaz::test::PermissionChecks checks; // root writes into a read-only folder otherwise
        ASSERT_TRUE(checks.active());
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            const MailMessage message = written(testCase.folder);
            ASSERT_EQ(message.attachments.size(), 2U);
            for (const auto& attachment : message.attachments)
                EXPECT_FALSE(attachment.localPath.has_value()) << *attachment.localPath;
        }
        EXPECT_TRUE(fs::is_empty(readOnly));
    }
    fs::permissions(readOnly, fs::perms::owner_all);

    const fs::path folder = temp.path() / "attachments";
    fs::create_directory(folder);
    for (const std::string_view name : { "../escape.txt", "..", "" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(saveAttachmentFile(folder, bytesOf("x"), digestOf("x"), name).has_value());
    }
    EXPECT_FALSE(fs::exists(temp.path() / "escape.txt"));
}
