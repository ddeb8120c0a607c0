#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using reruvaz::ManualClock;
using reruvaz::RunLoop;

// Generous: only a hang would reach it, and a hang is the fault these tests look for.
constexpr auto kGenerousTimeout = 60s;

TEST(RunLoop, RunsPostedJobsInPostingOrderIncludingThoseTheyPost)
{
    RunLoop loop;
    std::string order;
    loop.post([&] {
        order += 'a';
        loop.post([&] { order += 'd'; });
    });
    loop.post([&] { order += 'b'; });
    loop.post([&] { order += 'c'; });

    EXPECT_EQ(loop.runPending(), 4);
    EXPECT_EQ(order, "abcd");
    EXPECT_EQ(loop.runPending(), 0);
}

TEST(RunLoop, RunsDelayedJobsByDueTimeThenPostingOrder)
{
    ManualClock clock;
    RunLoop loop(clock);
    std::string order;
    loop.postAfter(30ms, [&] { order += 'a'; });
    loop.postAfter(10ms, [&] { order += 'b'; });
    loop.postAfter(10ms, [&] { order += 'c'; });
    loop.postAfter(20ms, [&] { order += 'd'; });
    loop.postAfter(-5ms, [&] { order += 'e'; }); // a delay in the past is due now

    struct Step {
        const char* name;
        std::chrono::milliseconds advance;
        const char* ranSoFar;
    };
    constexpr Step kSteps[] = {
        { "only the due ones at the start", 0ms, "e" },
        { "one millisecond short of the first due time", 9ms, "e" },
        { "exactly at the due time, in posting order", 1ms, "ebc" },
        { "past two due times at once", 25ms, "ebcda" },
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.name);
        clock.advance(step.advance);
        loop.runPending();
        EXPECT_EQ(order, step.ranSoFar);
    }
}

TEST(RunLoop, DelayPastTheEndOfTimeNeverFallsDue)
{
    ManualClock clock(reruvaz::TimePoint {} + std::chrono::hours(24 * 365 * 50));
    RunLoop loop(clock);
    bool ran = false;
    loop.postAfter(std::chrono::milliseconds::max(), [&] { ran = true; });
    clock.advance(std::chrono::hours(24 * 365));
    EXPECT_EQ(loop.runPending(), 0);
    EXPECT_FALSE(ran);
}

TEST(RunLoop, JobsFromManyWorkerThreadsRunOnceEachOnTheMainThreadInTheirThreadsOrder)
{
    constexpr int kThreads = 8;
    constexpr int kJobsPerThread = 2000;
    RunLoop loop;
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::vector<int>> ranByThread(kThreads);
    int total = 0;
    bool allOnMainThread = true;
    std::atomic<bool> workerSeesMainThread = false;

    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            if (loop.isMainThread())
                workerSeesMainThread = true;
            for (int i = 0; i < kJobsPerThread; ++i) {
                loop.post([&, t, i] {
                    allOnMainThread
                        = allOnMainThread && std::this_thread::get_id() == mainThread && loop.isMainThread();
                    ranByThread[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    const bool finished = loop.runUntil([&] { return total == kThreads * kJobsPerThread; }, kGenerousTimeout);
    for (auto& worker : workers)
        worker.join();

    ASSERT_TRUE(finished);
    EXPECT_TRUE(allOnMainThread);
    EXPECT_FALSE(workerSeesMainThread);
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(ranByThread[t].size(), std::size_t(kJobsPerThread));
        for (int i = 0; i < kJobsPerThread; ++i)
            ASSERT_EQ(ranByThread[t][i], i);
    }
    EXPECT_EQ(loop.runPending(), 0);
}

TEST(RunLoop, RunWakesForAPostFromAWorkerAndEndsOnQuit)
{
    RunLoop loop;
    bool ran = false;
    std::thread worker([&] {
        loop.post([&] {
            ran = true;
            loop.quit();
        });
    });
    loop.run();
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(RunLoop, QuitRequestedBeforeRunIsNotLost)
{
    RunLoop loop;
    std::thread worker([&] { loop.quit(); });
    worker.join();
    loop.run(); // hangs if the request was dropped
    SUCCEED();
}

TEST(RunLoop, QuitEndsRunAfterTheCurrentJobAndKeepsTheRest)
{
    RunLoop loop;
    std::string order;
    loop.post([&] {
        order += 'a';
        loop.quit();
    });
    loop.post([&] { order += 'b'; });
    loop.run();
    EXPECT_EQ(order, "a");
    EXPECT_EQ(loop.runPending(), 1);
    EXPECT_EQ(order, "ab");
}

TEST(RunLoop, RunOnTheWallClockWakesForADelayedJob)
{
    RunLoop loop;
    loop.postAfter(1ms, [&] { loop.quit(); });
    loop.run();
    SUCCEED();
}

TEST(RunLoop, RunNoticesAManualClockMovedByAnotherThreadWithoutAPost)
{
    ManualClock clock;
    RunLoop loop(clock);
    bool ran = false;
    loop.postAfter(1s, [&] {
        ran = true;
        loop.quit();
    });
    std::thread worker([&] { clock.advance(1s); });
    loop.run();
    worker.join();
    EXPECT_TRUE(ran);
}

TEST(RunLoop, RunUntilReportsWhetherTheConditionHeld)
{
    struct World {
        ManualClock clock;
        RunLoop loop { clock };
        bool done = false;
        int runs = 0;
    };
    struct Case {
        const char* name;
        void (*setUp)(World&);
        bool expected;
        int expectedRuns;
    };
    // The clock starts at zero and every row waits with a time-out of one second.
    const Case kCases[] = {
        { "condition true from the start runs nothing",
            [](World& w) {
                w.done = true;
                w.loop.post([&w] { ++w.runs; });
            },
            true, 0 },
        { "a posted job makes it true",
            [](World& w) {
                w.loop.post([&w] {
                    ++w.runs;
                    w.done = true;
                });
            },
            true, 1 },
        { "a delayed job inside the time-out makes it true",
            [](World& w) {
                w.loop.postAfter(900ms, [&w] {
                    ++w.runs;
                    w.done = true;
                });
                w.loop.post([&w] {
                    ++w.runs;
                    w.clock.advance(900ms);
                });
            },
            true, 2 },
        { "a job moves the clock onto the time-out",
            [](World& w) {
                w.loop.post([&w] {
                    ++w.runs;
                    w.clock.advance(1s);
                });
                w.loop.post([&w] {
                    ++w.runs;
                    w.done = true;
                });
            },
            false, 1 },
        { "a delayed job due after the time-out never runs",
            [](World& w) {
                w.loop.postAfter(1500ms, [&w] {
                    ++w.runs;
                    w.done = true;
                });
                w.loop.post([&w] {
                    ++w.runs;
                    w.clock.advance(2s);
                });
            },
            false, 1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        World world;
        c.setUp(world);
        EXPECT_EQ(world.loop.runUntil([&] { return world.done; }, 1s), c.expected);
        EXPECT_EQ(world.runs, c.expectedRuns);
    }
}

TEST(RunLoop, RunUntilTimesOutOnTheWallClock)
{
    RunLoop loop;
    EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
}

TEST(RunLoop, AJobThatThrowsEndsTheCallAndLeavesTheRestQueued)
{
    RunLoop loop;
    std::string order;
    loop.post([&] { order += 'a'; });
    loop.post([] { throw std::runtime_error("job failed"); });
    loop.post([&] { order += 'b'; });

    EXPECT_THROW(loop.runPending(), std::runtime_error);
    EXPECT_EQ(order, "a");
    EXPECT_EQ(loop.runPending(), 1);
    EXPECT_EQ(order, "ab");

    loop.post([] { throw std::runtime_error("job failed"); });
    EXPECT_THROW(loop.run(), std::runtime_error);
    loop.post([] { throw std::runtime_error("job failed"); });
    EXPECT_THROW(loop.runUntil([] { return false; }, kGenerousTimeout), std::runtime_error);
}

TEST(RunLoop, DestroyingTheLoopDropsQueuedJobsWithoutRunningThem)
{
    ManualClock clock;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    bool ran = false;
    {
        RunLoop loop(clock);
        loop.post([&ran, captured] { ran = true; });
        loop.postAfter(1s, [&ran, captured] { ran = true; });
        captured.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

TEST(RunLoop, RunningIsRefusedOffTheMainThread)
{
    RunLoop loop;
    std::vector<std::string> refused;
    std::thread worker([&] {
        const auto attempt = [&](const char* name, auto&& call) {
            try {
                call();
            } catch (const std::logic_error&) {
                refused.emplace_back(name);
            }
        };
        attempt("runPending", [&] { loop.runPending(); });
        attempt("run", [&] { loop.run(); });
        attempt("runUntil", [&] { loop.runUntil([] { return true; }, 0ms); });
    });
    worker.join();
    EXPECT_EQ(refused, (std::vector<std::string> { "runPending", "run", "runUntil" }));
}

} // namespace
