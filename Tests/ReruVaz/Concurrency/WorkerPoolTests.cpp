#include "ReruVaz/Concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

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
