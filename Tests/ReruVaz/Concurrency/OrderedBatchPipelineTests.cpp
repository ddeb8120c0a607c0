#include "ReruVaz/Concurrency/OrderedBatchPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using reruvaz::OrderedBatchPipeline;

// Later items are transformed faster than earlier ones, so a pipeline that handed results over
// as they finish would put them out of order.
int slowFirst(int& item)
{
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (item % 7 == 0 ? 5 : 0)));
    return item * 10;
}

TEST(OrderedBatchPipeline, DeliversEveryBatchInSubmitOrderOnTheCallersThread)
{
    for (std::size_t threads : { 0u, 1u, 4u }) {
        SCOPED_TRACE(threads);
        const auto caller = std::this_thread::get_id();
        std::vector<int> delivered;
        bool onCaller = true;
        OrderedBatchPipeline<int, int> pipeline(threads, 3, slowFirst, [&](std::vector<int>&& batch) {
            onCaller = onCaller && std::this_thread::get_id() == caller;
            delivered.insert(delivered.end(), batch.begin(), batch.end());
        });
        std::vector<int> expected;
        for (int batch = 0; batch < 40; ++batch) {
            std::vector<int> items;
            for (int i = 0; i < batch % 5; ++i) { // some batches are empty
                items.push_back(batch * 100 + i);
                expected.push_back((batch * 100 + i) * 10);
            }
            pipeline.submit(std::move(items));
        }
        pipeline.finish();
        EXPECT_EQ(delivered, expected);
        EXPECT_TRUE(onCaller);
    }
}

TEST(OrderedBatchPipeline, NeverHoldsMoreThanTheBoundUndelivered)
{
    std::atomic<int> transformed { 0 };
    int delivered = 0;
    int mostAhead = 0;
    OrderedBatchPipeline<int, int> pipeline(
        4, 2,
        [&](int& item) {
            ++transformed;
            return item;
        },
        [&](std::vector<int>&& batch) { delivered += static_cast<int>(batch.size()); });
    for (int batch = 0; batch < 50; ++batch) {
        pipeline.submit({ batch });
        // Everything submitted is delivered, or one of the (at most two) batches pending.
        mostAhead = std::max(mostAhead, batch + 1 - delivered);
    }
    pipeline.finish();
    EXPECT_EQ(delivered, 50);
    EXPECT_EQ(transformed.load(), 50);
    EXPECT_LE(mostAhead, 1);
}

TEST(OrderedBatchPipeline, AFailedBatchStopsDeliveryThere)
{
    struct Case {
        const char* name;
        bool failInTransform; // else the delivery of the failing batch throws
    };
    for (const Case c : { Case { "transform", true }, Case { "delivery", false } }) {
        SCOPED_TRACE(c.name);
        std::vector<int> delivered;
        OrderedBatchPipeline<int, int> pipeline(
            3, 4,
            [&](int& item) {
                if (c.failInTransform && item == 5)
                    throw std::runtime_error("bad item");
                return item;
            },
            [&](std::vector<int>&& batch) {
                if (!c.failInTransform && batch.front() == 5)
                    throw std::runtime_error("bad item");
                delivered.insert(delivered.end(), batch.begin(), batch.end());
            });
        try {
            for (int i = 0; i < 20; ++i)
                pipeline.submit({ i });
            pipeline.finish();
            ADD_FAILURE() << "the failure did not pass on";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "bad item");
        }
        EXPECT_EQ(delivered, (std::vector<int> { 0, 1, 2, 3, 4 }));
    }
}

} // namespace
