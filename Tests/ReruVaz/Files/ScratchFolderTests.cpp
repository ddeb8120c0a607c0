#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "ReruVaz/Files/ScratchFolder.h"
#include "Support/SelfChildProcess.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;
using test::namesIn;
using test::ScopedEnv;
using test::TempDir;

constexpr const char* kChildParentVariable = "ZEVEZAZI_SCRATCH_CHILD_PARENT";

// The child of the kill test: makes its folder, says where, and waits to be killed.
TEST(ScratchFolderChild, Run)
{
    const char* parent = std::getenv(kChildParentVariable);
    if (!parent)
        GTEST_SKIP() << "runs only as the child of the kill test";
    auto folder = ScratchFolder::create(parent, "widget-icons");
    ASSERT_TRUE(folder);
    std::cout << "made " << folder->path().filename().string() << std::endl;
    for (;;)
        ::pause();
}

// A pid no process has: a child that has already been reaped.
pid_t deadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ScratchFolder, IsPrivateAndGoesWithItsOwner)
{
    TempDir temp;
    const fs::path parent = temp.path() / "runtime" / "ZeveZazi";
    fs::path made;
    {
        auto folder = ScratchFolder::create(parent, "widget-icons");
        ASSERT_TRUE(folder);
        made = folder->path();
        EXPECT_EQ(made.parent_path(), parent);
        EXPECT_TRUE(made.filename().string().starts_with("widget-icons-" + std::to_string(::getpid()) + "-"));
        struct stat info { };
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(parent.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ScratchFolder moved = std::move(folder).value();
        EXPECT_TRUE(fs::is_directory(made));
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(namesIn(parent).empty());
}

// An instance killed with SIGKILL removes nothing; the next start removes its folder, and never
// the folder of an instance that still runs.
TEST(ScratchFolder, TheNextStartRemovesOnlyTheFoldersOfKilledInstances)
{
    TempDir temp;
    const fs::path parent = temp.path() / "ZeveZazi";
    const std::string variable = std::string(kChildParentVariable) + "=" + parent.string();
    test::SelfChildProcess killed("ScratchFolderChild.Run", { variable }, temp.path() / "killed.out");
    test::SelfChildProcess running("ScratchFolderChild.Run", { variable }, temp.path() / "running.out");
    ASSERT_TRUE(killed.waitFor("made "));
    ASSERT_TRUE(running.waitFor("made "));
    const auto nameIn = [](const std::string& output) {
        const auto at = output.find("made ") + 5;
        return output.substr(at, output.find('\n', at) - at);
    };
    const std::string killedName = nameIn(killed.output());
    const std::string runningName = nameIn(running.output());
    killed.kill();
    ASSERT_TRUE(fs::is_directory(parent / killedName)); // nothing could clean up

    // Left by a process that died before it made its lock file: its pid decides.
    const fs::path unlockedDead = parent / ("widget-icons-" + std::to_string(deadPid()) + "-Ab12Cd");
    const fs::path unlockedLive = parent / ("widget-icons-" + std::to_string(::getppid()) + "-Ef34Gh");
    // Not of our pattern, or not a folder: never touched.
    const fs::path otherName = parent / "notes";
    const fs::path plainFile = parent / ("widget-icons-" + std::to_string(deadPid()) + "-Ij56Kl.txt");
    for (const auto& folder : { unlockedDead, unlockedLive, otherName })
        fs::create_directories(folder / "inside");
    temp.write((plainFile.lexically_relative(temp.path())).string(), "x");
    fs::create_directory_symlink(temp.path(), parent / ("widget-icons-" + std::to_string(deadPid()) + "-Mn78Op"));

    auto mine = ScratchFolder::create(parent, "widget-icons");
    ASSERT_TRUE(mine);
    EXPECT_FALSE(fs::exists(parent / killedName));
    EXPECT_FALSE(fs::exists(unlockedDead));
    EXPECT_TRUE(fs::is_directory(parent / runningName));
    EXPECT_TRUE(fs::is_directory(unlockedLive));
    EXPECT_TRUE(fs::is_directory(otherName / "inside"));
    EXPECT_TRUE(fs::is_regular_file(plainFile));
    EXPECT_TRUE(fs::exists(temp.path() / "killed.out")); // the link was not followed

    // A later sweep takes neither the running instance's folder nor this one's.
    ASSERT_TRUE(ScratchFolder::removeStale(parent));
    EXPECT_TRUE(fs::is_directory(parent / runningName));
    EXPECT_TRUE(fs::is_directory(mine->path()));
}

TEST(ScratchFolder, LivesInTheRuntimeFolderElseTheCache)
{
    ScopedEnv cache("XDG_CACHE_HOME", "/home/tester/.cache");
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(ScratchFolder::defaultParent("ZeveZazi"), "/run/user/1000/ZeveZazi");
    }
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(ScratchFolder::defaultParent("ZeveZazi"), "/home/tester/.cache/ZeveZazi/scratch");
}

TEST(ScratchFolder, RefusesAParentThatIsNotAPrivateFolder)
{
    TempDir temp;
    const fs::path file = temp.write("ZeveZazi", "x");
    EXPECT_FALSE(ScratchFolder::create(file, "widget-icons"));
    fs::create_directory_symlink(temp.path() / "elsewhere", temp.path() / "linked");
    fs::create_directory(temp.path() / "elsewhere");
    EXPECT_FALSE(ScratchFolder::create(temp.path() / "linked", "widget-icons"));
    EXPECT_TRUE(namesIn(temp.path() / "elsewhere").empty());
}

} // namespace
} // namespace reruvaz
