#include "ReruVaz/Concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "ReruVaz/Concurrency/BackgroundPriority.h"

using reruvaz::WorkerPool;

TEST(WorkerPool, RunsEveryJobAndSurvivesAThrowingOne)
{
    std::atomic<int> done { 0 };
    {
        WorkerPool pool(3);
        pool.post([] { throw std::runtime_error("a job's own failure"); });
        for (int i = 0; i < 100; ++i)
            pool.post([&] { ++done; });
        pool.waitUntilIdle();
        EXPECT_EQ(done.load(), 100);
        // Jobs may post jobs; destruction runs what is still queued.
        pool.post([&] { pool.post([&] { ++done; }); });
    }
    EXPECT_EQ(done.load(), 101);
}

// A pool shut down before its owner goes has run what was queued and ended its workers; a save
// posted on the way out still runs (on the caller) instead of being dropped.
TEST(WorkerPool, ShutdownRunsWhatWasQueuedAndLaterJobsOnTheCaller)
{
    WorkerPool pool(2);
    std::atomic<int> done { 0 };
    std::mutex seenMutex;
    std::set<std::thread::id> threads;
    for (int i = 0; i < 20; ++i)
        pool.post([&] {
            ++done;
            const std::lock_guard lock(seenMutex);
            threads.insert(std::this_thread::get_id());
        });
    pool.shutdown();
    EXPECT_EQ(done.load(), 20);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    std::thread::id lateOn;
    pool.post([&] { lateOn = std::this_thread::get_id(); });
    EXPECT_EQ(lateOn, std::this_thread::get_id());
    pool.shutdown(); // and the destructor after it: nothing left to join
}

// A program that sets a background niceness has its workers give way to its main thread; one that
// does not leaves them as they start (with the niceness of the thread that made them).
TEST(WorkerPool, WorkersTakeTheBackgroundNicenessAsTheyStart)
{
    struct Case {
        const char* name;
        int set;
    };
    constexpr Case cases[] = { { "left-as-started", 0 }, { "given-way", 7 } };
    errno = 0;
    const int started = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    ASSERT_EQ(errno, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reruvaz::backgroundPriority::setNiceness(c.set);
        std::mutex mutex;
        std::set<int> seen;
        {
            WorkerPool pool(3);
            for (int i = 0; i < 30; ++i)
                pool.post([&] {
                    const int niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
                    std::lock_guard lock(mutex);
                    seen.insert(niceness);
                });
            pool.waitUntilIdle();
        }
        reruvaz::backgroundPriority::setNiceness(0);
        EXPECT_EQ(seen, std::set<int>({ std::max(started, c.set) }));
    }
}

// A group's owner waits for the jobs it posted, also one that throws, and not for the pool's other
// jobs, which may run long.
TEST(WorkerJobGroup, WaitsForItsOwnJobsOnly)
{
    WorkerPool pool(3);
    std::promise<void> releaseOther;
    pool.post([other = releaseOther.get_future().share()] { other.wait(); });
    std::promise<void> releaseOwn;
    std::atomic<bool> ownEnded { false };
    reruvaz::WorkerJobGroup group(pool);
    group.post([own = releaseOwn.get_future().share(), &ownEnded] {
        own.wait();
        ownEnded = true;
    });
    group.post([] { throw std::runtime_error("a job's own failure"); });

    std::atomic<bool> waiting { false };
    bool endedBeforeTheWaitReturned = false;
    std::thread owner([&] {
        waiting = true;
        group.waitForAll();
        endedBeforeTheWaitReturned = ownEnded;
    });
    while (!waiting)
        std::this_thread::yield();
    releaseOwn.set_value();
    owner.join(); // returns though the other job still waits
    EXPECT_TRUE(endedBeforeTheWaitReturned);
    // Nothing posted since: nothing to wait for.
    group.waitForAll();
    releaseOther.set_value();
}
