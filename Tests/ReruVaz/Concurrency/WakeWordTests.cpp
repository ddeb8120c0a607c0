#include "ReruVaz/Concurrency/WakeWord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using reruvaz::WakeWord;

namespace {

// A queue of numbers taken by several consumers, woken one at a time or all at once: a wake lost
// between a consumer's check and its sleep would leave it asleep with work queued, and the test
// would not end.
struct Queue {
    std::mutex mutex;
    WakeWord wake;
    std::deque<int> items;
    bool closed = false;
};

} // namespace

TEST(WakeWord, EveryItemHandedOverIsTakenWhicheverWakeRingsIt)
{
    for (const bool wakeOne : { true, false }) {
        SCOPED_TRACE(wakeOne ? "one woken per item" : "all woken per item");
        Queue queue;
        constexpr int itemCount = 20'000;
        std::vector<long> sums(4, 0);
        std::vector<std::thread> consumers;
        for (std::size_t c = 0; c < sums.size(); ++c) {
            consumers.emplace_back([&, c] {
                std::unique_lock lock(queue.mutex);
                for (;;) {
                    queue.wake.wait(lock, [&] { return queue.closed || !queue.items.empty(); });
                    if (queue.items.empty())
                        return;
                    sums[c] += queue.items.front();
                    queue.items.pop_front();
                }
            });
        }
        for (int i = 1; i <= itemCount; ++i) {
            {
                const std::lock_guard lock(queue.mutex);
                queue.items.push_back(i);
            }
            if (wakeOne)
                queue.wake.wakeOne();
            else
                queue.wake.wakeAll();
        }
        {
            const std::lock_guard lock(queue.mutex);
            queue.closed = true;
        }
        queue.wake.wakeAll();
        for (auto& consumer : consumers)
            consumer.join();
        long total = 0;
        for (const long sum : sums)
            total += sum;
        EXPECT_EQ(total, static_cast<long>(itemCount) * (itemCount + 1) / 2);
    }
}

TEST(WakeWord, AWaitEndsAtItsDeadlineWithWhatTheConditionThenSays)
{
    std::mutex mutex;
    WakeWord wake;
    std::unique_lock lock(mutex);
    int checks = 0;
    const bool met = wake.waitUntil(lock, WakeWord::Clock::now() + std::chrono::milliseconds(5), [&] {
        ++checks;
        return false;
    });
    EXPECT_FALSE(met);
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_GE(checks, 2); // before the wait and once more at its end
    // A deadline already passed still asks the condition, and a condition that holds never waits.
    EXPECT_TRUE(wake.waitUntil(lock, WakeWord::Clock::now() - std::chrono::seconds(1), [] { return true; }));
}
