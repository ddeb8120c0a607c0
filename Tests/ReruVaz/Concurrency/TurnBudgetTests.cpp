#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/TurnBudget.h"

namespace {

using namespace std::chrono_literals;
using reruvaz::AdaptiveSlice;
using reruvaz::TurnBudget;

// A spent budget still does one chunk, so that work sliced by it always ends; an ample one does
// every chunk, each range once and in order.
TEST(TurnBudget, StepsAtLeastOneChunkAndEveryRangeOnce)
{
    struct Case {
        const char* name;
        TurnBudget::Clock::duration budget;
        std::size_t begin, end, chunk;
        std::size_t stoppedAt;
        std::vector<std::pair<std::size_t, std::size_t>> steps;
    };
    const Case cases[] = {
        { "spent-does-one-chunk", 0ns, 10, 100, 16, 26, { { 10, 26 } } },
        { "spent-short-last-chunk", 0ns, 90, 100, 16, 100, { { 90, 100 } } },
        { "ample-does-all", 1h, 0, 40, 16, 40, { { 0, 16 }, { 16, 32 }, { 32, 40 } } },
        { "empty-range", 1h, 5, 5, 16, 5, {} },
        { "chunk-of-none-is-one", 0ns, 3, 9, 0, 4, { { 3, 4 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::size_t, std::size_t>> steps;
        const std::size_t stopped = TurnBudget(c.budget).stepWithin(
            c.begin, c.end, c.chunk, [&](std::size_t from, std::size_t to) { steps.emplace_back(from, to); });
        EXPECT_EQ(stopped, c.stoppedAt);
        EXPECT_EQ(steps, c.steps);
    }
}

// The next slice is as many as fit the budget at the last one's pace, within its bounds.
TEST(AdaptiveSlice, SizesTheNextSliceByTheLastOnesPace)
{
    struct Case {
        const char* name;
        std::size_t count;
        std::chrono::nanoseconds elapsed;
        std::size_t next;
    };
    const Case cases[] = {
        { "twice-the-budget-halves", 8192, 20ms, 4096 },
        { "quicker-grows-back-to-the-most", 1024, 1ms, 8192 },
        { "at-the-budget-stays", 2000, 10ms, 2000 },
        { "a-stall-floors-at-the-least", 8192, 2s, 512 },
        { "no-time-measured-is-the-most", 512, 0ns, 8192 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdaptiveSlice slice(8192, 512, 10ms);
        EXPECT_EQ(slice.size(), 8192U) << "starts at the most";
        slice.took(c.count, c.elapsed);
        EXPECT_EQ(slice.size(), c.next);
    }
    AdaptiveSlice slice(8192, 512, 10ms);
    slice.took(8192, 40ms);
    slice.took(0, 1s); // nothing landed: says nothing of the pace
    EXPECT_EQ(slice.size(), 2048U);
}

} // namespace
