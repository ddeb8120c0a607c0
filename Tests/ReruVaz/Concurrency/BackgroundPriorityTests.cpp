#include <gtest/gtest.h>

#include <glib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "ReruVaz/Concurrency/BackgroundPriority.h"
#include "Support/SelfChildProcess.h"
#include "Support/TempDir.h"

namespace {

constexpr const char* kChildVariable = "ZEVEZAZI_GLIB_POOL_CHILD";

int threadNiceness() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

// Which glib pool a process made first decides the scheduling of all of glib's pool threads, so
// the check runs in a fresh process: the program as it starts, then a pool thread started from the
// window's thread.
TEST(BackgroundPriorityChild, Run)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs only as the child of the glib pool test";
    const int start = threadNiceness();
    reruvaz::backgroundPriority::setNiceness(5);
    reruvaz::backgroundPriority::shareWithGlibThreadPools();
    std::atomic<int> seen { -100 };
    GThreadPool* pool = g_thread_pool_new(
        [](gpointer, gpointer data) { static_cast<std::atomic<int>*>(data)->store(threadNiceness()); }, &seen, 1, FALSE,
        nullptr);
    ASSERT_NE(pool, nullptr);
    g_thread_pool_push(pool, GINT_TO_POINTER(1), nullptr);
    g_thread_pool_free(pool, FALSE, TRUE);
    std::cout << "expected " << std::max(start, 5) << " seen " << seen.load() << " end" << std::endl;
}

// glib's pool threads run at the background niceness, also when the window's thread starts one:
// a lowered worker that starts one then never needs to raise it ("GLib-CRITICAL: Failed to set
// scheduler settings" on a plain start when the first pool came from the window's thread).
TEST(BackgroundPriority, GlibPoolThreadsTakeTheBackgroundNiceness)
{
    reruvaz::test::TempDir folder;
    const auto output = folder.path() / "child.txt";
    reruvaz::test::SelfChildProcess child(
        "BackgroundPriorityChild.Run", { std::string(kChildVariable) + "=1" }, output);
    ASSERT_TRUE(child.waitFor(" end")) << child.output();
    const std::string said = child.output();
    const auto expected = said.find("expected ");
    const auto seen = said.find(" seen ");
    ASSERT_NE(expected, std::string::npos) << said;
    ASSERT_NE(seen, std::string::npos) << said;
    EXPECT_EQ(said.substr(seen + 6, said.find(" end") - seen - 6), said.substr(expected + 9, seen - expected - 9))
        << said;
}

// The slice the kernel keeps for the calling thread (sched_attr's sched_runtime, its 32nd byte on).
std::uint64_t threadSliceNanoseconds()
{
    std::uint64_t attributes[7] = {}; // struct sched_attr's first version: 56 bytes
    if (::syscall(SYS_sched_getattr, 0, attributes, sizeof attributes, 0) != 0)
        return 0;
    return attributes[3];
}

// The window's thread takes short slices, and the threads it starts afterwards (every worker of
// the program) do not: they would preempt each other as promptly and the window gain nothing.
TEST(BackgroundPriority, OnlyTheThreadAskingRunsPromptly)
{
    std::uint64_t before = 0;
    std::uint64_t own = 0;
    std::uint64_t started = 0;
    bool taken = false;
    // On a thread of its own, so that the test program's threads keep their scheduling.
    std::thread window([&] {
        before = threadSliceNanoseconds();
        taken = reruvaz::backgroundPriority::runThisThreadPromptly();
        own = threadSliceNanoseconds();
        std::thread([&] { started = threadSliceNanoseconds(); }).join();
    });
    window.join();
    if (!taken || before == 0)
        GTEST_SKIP() << "this kernel keeps no slice per thread (before 6.12)";
    EXPECT_EQ(own, 100'000u);
    EXPECT_EQ(started, before);
}

} // namespace
