#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Text/Iso8601.h"
#include "Support/PermissionChecks.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::readAll;
using test::TempDir;

mode_t modeOf(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

struct ModeCase {
    const char* name;
    mode_t umask;
    fs::perms requested;
    mode_t expected;
};

const ModeCase kModes[] = {
    { "private-default", 022, privateFilePerms, 0600 },
    { "readable-despite-strict-umask", 077,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, 0644 },
    { "owner-read-only", 0, fs::perms::owner_read, 0400 },
};

TEST(FileIO, WritesExactlyTheRequestedMode)
{
    TempDir dir;
    for (const auto& c : kModes) {
        SCOPED_TRACE(c.name);
        ScopedUmask mask(c.umask);
        const auto path = dir.path() / c.name;
        ASSERT_FALSE(writeFileAtomically(path, "data", c.requested));
        EXPECT_EQ(readAll(path), "data");
        EXPECT_EQ(modeOf(path), c.expected);
    }
}

TEST(FileIO, ReplacingALooserFileLeavesItPrivate)
{
    TempDir dir;
    const auto path = dir.write("state.json", "old and longer");
    fs::permissions(
        path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ASSERT_FALSE(writeFileAtomically(path, "new"));
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string> { "state.json" });
}

TEST(FileIO, ReplacesASymlinkInsteadOfWritingThroughIt)
{
    TempDir dir;
    const auto victim = dir.write("victim", "keep me");
    const auto link = dir.path() / "state.json";
    fs::create_symlink(victim, link);
    ASSERT_FALSE(writeFileAtomically(link, "new"));
    EXPECT_EQ(readAll(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readAll(link), "new");
}

TEST(FileIO, FailedWritesLeaveTheTargetAndNoTemporaryFile)
{
    TempDir dir;
    const auto target = dir.write("data/state.json", "old");

    EXPECT_EQ(writeFileAtomically(dir.path() / "missing" / "state.json", "new"), std::errc::no_such_file_or_directory);

    // A directory in the target's place: everything up to the rename succeeds.
    const auto folderTarget = dir.path() / "data" / "sub";
    fs::create_directory(folderTarget);
    EXPECT_EQ(writeFileAtomically(folderTarget, "new"), std::errc::is_a_directory);
    EXPECT_TRUE(fs::is_directory(folderTarget));

    {
        // The write itself fails half-way, as on a full disk.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit oldLimit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
        rlimit small = oldLimit;
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto error = writeFileAtomically(target, std::string(10000, 'x'));
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(error, std::errc::file_too_large);
    }

    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(namesIn(target.parent_path()), (std::vector<std::string> { "state.json", "sub" }));
}

TEST(FileIO, ReadOnlyFolderFailsCleanly)
{
    TempDir dir;
    const test::PermissionChecks checks; // root too
    if (!checks.active())
        GTEST_SKIP() << "root could not give up bypassing permissions";
    const auto target = dir.write("data/state.json", "old");
    fs::permissions(target.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(writeFileAtomically(target, "new"), std::errc::permission_denied);
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string> { "state.json" });
}

TEST(FileIO, ReadFileHonoursTheBound)
{
    TempDir dir;
    const auto path = dir.write("ten", "0123456789");
    const auto atLimit = readFile(path, 10);
    ASSERT_TRUE(atLimit.ok());
    EXPECT_EQ(atLimit.value(), "0123456789");
    const auto overLimit = readFile(path, 9);
    ASSERT_FALSE(overLimit.ok());
    EXPECT_EQ(overLimit.error(), std::errc::file_too_large);

    // The largest bound means "no bound", not a zero-byte read.
    const auto unbounded = readFile(path, SIZE_MAX);
    ASSERT_TRUE(unbounded.ok());
    EXPECT_EQ(unbounded.value(), "0123456789");

    const auto empty = readFile(dir.write("empty", ""), 0);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), "");
}

TEST(FileIO, ReadFileBytesHonoursTheSameBound)
{
    TempDir dir;
    const auto path = dir.write("png", "\x89PNG\r\n\x1a\n\xff");
    const auto atLimit = readFileBytes(path, 9);
    ASSERT_TRUE(atLimit.ok());
    EXPECT_EQ(atLimit.value(), (std::vector<std::uint8_t> { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0xff }));
    const auto overLimit = readFileBytes(path, 8);
    ASSERT_FALSE(overLimit.ok());
    EXPECT_EQ(overLimit.error(), std::errc::file_too_large);
    EXPECT_EQ(readFileBytes("/proc/self/status", 16).error(), std::errc::file_too_large);
}

TEST(FileIO, ReadFileBoundHoldsWhenTheSizeIsNotKnownAhead)
{
    // /proc files report size 0 and then produce their content: only the read loop can stop them.
    const auto status = readFile("/proc/self/status", 16);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), std::errc::file_too_large);
    const auto whole = readFile("/proc/self/status");
    ASSERT_TRUE(whole.ok());
    EXPECT_NE(whole.value().find("Name:"), std::string::npos);
}

TEST(FileIO, ReadFileRefusesWhatIsNotARegularFile)
{
    TempDir dir;
    EXPECT_EQ(readFile(dir.path() / "missing").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(readFile(dir.path()).error(), std::errc::is_a_directory);
    // A FIFO with no writer would block a plain open forever.
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readFile(fifo).error(), std::errc::invalid_argument);
}

TEST(FileIO, CreatePrivateDirectoryMakesEveryNewLevelPrivate)
{
    TempDir dir;
    ScopedUmask mask(022);
    const auto parentMode = modeOf(dir.path());
    const auto deep = dir.path() / "a" / "b" / "c";
    ASSERT_FALSE(createPrivateDirectory(deep.string() + "/"));
    EXPECT_EQ(modeOf(dir.path() / "a"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(deep), 0700u);
    EXPECT_EQ(modeOf(dir.path()), parentMode);
}

TEST(FileIO, CreatePrivateDirectoryTightensOnlyTheTarget)
{
    TempDir dir;
    const auto parent = dir.path() / "shared";
    const auto target = parent / "private";
    fs::create_directories(target);
    fs::permissions(parent, fs::perms(0755));
    fs::permissions(target, fs::perms(0755));
    ASSERT_FALSE(createPrivateDirectory(target));
    EXPECT_EQ(modeOf(target), 0700u);
    EXPECT_EQ(modeOf(parent), 0755u);

    const auto file = dir.write("file", "x");
    EXPECT_EQ(createPrivateDirectory(file), std::errc::not_a_directory);
    EXPECT_EQ(createPrivateDirectory(file / "below"), std::errc::not_a_directory);
}

TEST(FileIO, MoveAsideKeepsEveryCorruptCopy)
{
    TempDir dir;
    const auto now = *parseIso8601("2026-12-12T13:18:00Z");
    const auto path = dir.write("defaults.json", "first");
    const auto first = moveAsideCorruptFile(path, now);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), dir.path() / "defaults.json.corrupt-20261212T131800Z");

    dir.write("defaults.json", "second");
    const auto second = moveAsideCorruptFile(path, now);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), dir.path() / "defaults.json.corrupt-20261212T131800Z-2");

    EXPECT_EQ(readAll(first.value()), "first");
    EXPECT_EQ(readAll(second.value()), "second");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(moveAsideCorruptFile(path, now).error(), std::errc::no_such_file_or_directory);
}

// A file that is still what an earlier copy beside it holds is not copied again; any other
// earlier file leaves room for a new copy.
TEST(FileIO, CopyAsideKeepsOneCopyPerContent)
{
    const auto now = *parseIso8601("2026-12-12T13:18:00Z");
    struct Case {
        const char* name;
        // Puts an earlier file beside "messages.json" (which holds "damaged text").
        void (*earlier)(const TempDir& dir);
        bool reused;
    };
    const Case cases[] = {
        { "the same file under the copy's name",
            [](const TempDir& dir) {
                ASSERT_EQ(::link((dir.path() / "messages.json").c_str(),
                              (dir.path() / "messages.json.corrupt-20261201T000000Z").c_str()),
                    0);
            },
            true },
        { "a copy of the same bytes",
            [](const TempDir& dir) { dir.write("messages.json.corrupt-20261201T000000Z", "damaged text"); }, true },
        { "same size, other bytes",
            [](const TempDir& dir) { dir.write("messages.json.corrupt-20261201T000000Z", "damaged TEXT"); }, false },
        { "same bytes under another file's name",
            [](const TempDir& dir) { dir.write("drafts.json.corrupt-20261201T000000Z", "damaged text"); }, false },
        { "a longer copy",
            [](const TempDir& dir) { dir.write("messages.json.corrupt-20261201T000000Z", "damaged text!"); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir.write("messages.json", "damaged text");
        c.earlier(dir);
        const auto names = namesIn(dir.path());
        const auto kept = copyAsideCorruptFile(path, now);
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept.value(),
            dir.path()
                / (c.reused ? "messages.json.corrupt-20261201T000000Z" : "messages.json.corrupt-20261212T131800Z"));
        EXPECT_EQ(readAll(kept.value()), "damaged text");
        EXPECT_EQ(namesIn(dir.path()).size(), names.size() + (c.reused ? 0 : 1));
        EXPECT_EQ(readAll(path), "damaged text");
    }
}

} // namespace
} // namespace reruvaz
