#include "ReruVaz/Files/AtomicFileWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/FileSizeLimit.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readAll;
using test::TempDir;

// The pieces land in a hidden temporary file; the target keeps its old bytes until the commit.
TEST(AtomicFileWriter, ReplacesTheTargetOnlyAtTheCommit)
{
    TempDir dir;
    const auto target = dir.write("data/messages.json", "old");
    const auto oldMask = ::umask(0);
    auto writer = AtomicFileWriter::create(target);
    ::umask(oldMask);
    ASSERT_TRUE(writer.ok()) << writer.error().message();
    EXPECT_EQ(writer->write("[\n  1"), std::error_code());
    EXPECT_EQ(writer->write(",\n  2\n]"), std::error_code());

    EXPECT_EQ(readAll(target), "old");
    const auto during = namesIn(target.parent_path());
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(during[0].starts_with(AtomicFileWriter::temporaryNamePrefix("messages.json"))) << during[0];

    EXPECT_EQ(writer->commit(), std::error_code());
    EXPECT_EQ(readAll(target), "[\n  1,\n  2\n]");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string> { "messages.json" });
    struct stat info { };
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(writer->commit(), std::error_code()) << "a second commit has nothing to commit";
}

// A writer that lets its pages go once on disk still writes every byte in its place and digests
// them all: pieces of odd sizes over several of its steps, read back through its descriptor before
// the commit and from the file after it.
TEST(AtomicFileWriter, LettingPagesGoBehindKeepsEveryByte)
{
    TempDir dir;
    const auto target = dir.path() / "large.json";
    auto writer = AtomicFileWriter::create(target);
    ASSERT_TRUE(writer.ok()) << writer.error().message();
    writer->digestContent();
    writer->dropPagesBehind();
    std::string expected;
    for (std::size_t piece = 0; expected.size() < 5 * AtomicFileWriter::dropLagBytes; ++piece) {
        const std::string bytes((std::size_t { 1 } << 20) + piece, static_cast<char>('a' + piece % 26));
        ASSERT_EQ(writer->write(bytes), std::error_code());
        expected += bytes;
    }
    const auto reading = writer->readingDescriptor();
    std::string before(expected.size(), '\0');
    ASSERT_EQ(::pread(reading.get(), before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
    EXPECT_TRUE(before == expected);
    ContentDigest digest;
    digest.update(expected);
    EXPECT_EQ(writer->contentDigest(), digest.value());
    ASSERT_EQ(writer->commit(), std::error_code());
    EXPECT_TRUE(readAll(target) == expected);
}

// The store reads back what its last save wrote, through a descriptor taken before the commit:
// it reads the committed version, not the one that replaces it later under the same name.
TEST(AtomicFileWriter, AReadingDescriptorKeepsTheCommittedVersion)
{
    TempDir dir;
    const auto target = dir.write("data/messages.json", "old");
    auto first = AtomicFileWriter::create(target);
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(first->write("first version"), std::error_code());
    const UniqueFd reading = first->readingDescriptor();
    ASSERT_TRUE(reading);
    ASSERT_EQ(first->commit(), std::error_code());
    auto second = AtomicFileWriter::create(target);
    ASSERT_TRUE(second.ok());
    ASSERT_EQ(second->write("second"), std::error_code());
    ASSERT_EQ(second->commit(), std::error_code());

    EXPECT_EQ(readAll(target), "second");
    std::string bytes(13, '\0');
    ASSERT_EQ(::pread(reading.get(), bytes.data(), bytes.size(), 0), 13);
    EXPECT_EQ(bytes, "first version");
    EXPECT_FALSE(first->readingDescriptor()) << "nothing to read once the writer is done";
}

// A writer given up before its commit (an encoding error, an exception) leaves no trace.
TEST(AtomicFileWriter, AWriterDroppedBeforeItsCommitLeavesTheTargetAlone)
{
    TempDir dir;
    const auto target = dir.write("data/messages.json", "old");
    {
        auto writer = AtomicFileWriter::create(target);
        ASSERT_TRUE(writer.ok());
        EXPECT_EQ(writer->write("half of a new text"), std::error_code());
        AtomicFileWriter moved = std::move(writer.value());
        EXPECT_EQ(moved.write(" and more"), std::error_code());
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string> { "messages.json" });
}

// A write that fails part way, as on a full disk: the failure sticks to later writes and to the
// commit, the target keeps its old bytes and the temporary file is removed.
TEST(AtomicFileWriter, AFailedWriteSticksAndKeepsTheTarget)
{
    TempDir dir;
    const auto target = dir.write("data/messages.json", "old");
    auto writer = AtomicFileWriter::create(target);
    ASSERT_TRUE(writer.ok());
    std::error_code first;
    std::error_code later;
    {
        const test::ScopedFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(writer->write(std::string(48 * 1024, 'a')), std::error_code());
        first = writer->write(std::string(48 * 1024, 'b'));
    }
    later = writer->write("c");
    EXPECT_EQ(first, std::errc::file_too_large);
    EXPECT_EQ(later, std::errc::file_too_large);
    EXPECT_EQ(writer->commit(), std::errc::file_too_large);
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string> { "messages.json" });
}

TEST(AtomicFileWriter, RefusesWhatCannotBeAFileName)
{
    TempDir dir;
    for (const auto* path : { "", ".", ".." }) {
        SCOPED_TRACE(path);
        const auto writer = AtomicFileWriter::create(dir.path() / path);
        ASSERT_FALSE(writer.ok());
    }
    const auto missing = AtomicFileWriter::create(dir.path() / "missing" / "state.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace reruvaz
