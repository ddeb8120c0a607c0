#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"

namespace {

using reruvaz::Signal;

TEST(Signal, EmitCallsEveryConnectedSlotWithTheArguments)
{
    Signal<int, std::string> changed;
    std::vector<std::string> seen;
    const auto first
        = changed.connect([&](int n, const std::string& text) { seen.push_back("1:" + std::to_string(n) + text); });
    const auto second
        = changed.connect([&](int n, const std::string& text) { seen.push_back("2:" + std::to_string(n) + text); });

    changed.emit(7, "x");
    EXPECT_EQ(seen, (std::vector<std::string> { "1:7x", "2:7x" }));
}

TEST(Signal, ConnectionDecidesHowLongItsSlotStaysConnected)
{
    using Connection = Signal<>::Connection;
    struct Case {
        const char* name;
        // Sets up its connections, emits once while they are in the state the row names, and
        // returns how many slot calls it counted.
        int (*emitOnce)(Signal<>&);
        int expectedCalls;
    };
    constexpr Case kCases[] = {
        { "held connection",
            [](Signal<>& s) {
                int calls = 0;
                const auto connection = s.connect([&] { ++calls; });
                s.emit();
                return calls;
            },
            1 },
        { "destroyed connection",
            [](Signal<>& s) {
                int calls = 0;
                {
                    const auto connection = s.connect([&] { ++calls; });
                }
                s.emit();
                return calls;
            },
            0 },
        { "explicit disconnect",
            [](Signal<>& s) {
                int calls = 0;
                auto connection = s.connect([&] { ++calls; });
                connection.disconnect();
                s.emit();
                return connection.isConnected() ? -1 : calls;
            },
            0 },
        { "moved connection outlives its moved-from holder",
            [](Signal<>& s) {
                int calls = 0;
                Connection kept;
                {
                    auto first = s.connect([&] { ++calls; });
                    kept = std::move(first);
                }
                s.emit();
                return kept.isConnected() ? calls : -1;
            },
            1 },
        { "move-assigning over a connection disconnects its old slot",
            [](Signal<>& s) {
                int calls = 0;
                auto connection = s.connect([&] { calls += 10; });
                connection = s.connect([&] { calls += 1; });
                s.emit();
                return calls;
            },
            1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Signal<> signal;
        EXPECT_EQ(c.emitOnce(signal), c.expectedCalls);
    }
}

TEST(Signal, SlotDisconnectingItselfDuringEmitFinishesAndIsNotCalledAgain)
{
    Signal<> fired;
    std::vector<std::string> calls;
    const auto before = fired.connect([&] { calls.push_back("before"); });
    Signal<>::Connection self;
    // The captured text lives in the slot's own storage: reading it after the disconnect shows
    // the slot is kept alive until it returns.
    self = fired.connect([&, text = std::string(64, 's')] {
        self.disconnect();
        calls.push_back(text.substr(0, 4));
    });
    const auto after = fired.connect([&] { calls.push_back("after"); });

    fired.emit();
    fired.emit();
    EXPECT_EQ(calls, (std::vector<std::string> { "before", "ssss", "after", "before", "after" }));
    EXPECT_FALSE(self.isConnected());
}

TEST(Signal, SlotDisconnectedByAnEarlierSlotIsSkippedInTheSameEmit)
{
    // A view that listens to a model, and a model listener that closes the view first: calling
    // the closed view's slot would run on freed memory.
    std::vector<std::string> calls;
    struct View {
        View(Signal<>& model, std::vector<std::string>& calls)
            : connection(model.connect([this, &calls] { calls.push_back("refresh " + title); }))
        {
        }
        std::string title = "inbox";
        Signal<>::Connection connection;
    };
    Signal<> model;
    std::unique_ptr<View> view;
    const auto closer = model.connect([&] {
        calls.push_back("close");
        view.reset();
    });
    view = std::make_unique<View>(model, calls);

    model.emit();
    EXPECT_EQ(calls, std::vector<std::string> { "close" });
}

TEST(Signal, SlotsMayConnectAndEmitDuringAnEmit)
{
    Signal<int> signal;
    std::vector<std::string> calls;
    Signal<int>::Connection late;
    const auto first = signal.connect([&](int depth) {
        calls.push_back("first" + std::to_string(depth));
        if (depth == 0) {
            late = signal.connect([&](int d) { calls.push_back("late" + std::to_string(d)); });
            signal.emit(1);
        }
    });

    signal.emit(0);
    // The nested emit sees the new slot; the outer one had already taken its list.
    EXPECT_EQ(calls, (std::vector<std::string> { "first0", "first1", "late1" }));
}

TEST(Signal, ConnectionOutlivingItsSignalIsHarmless)
{
    Signal<>::Connection connection;
    {
        Signal<> shortLived;
        connection = shortLived.connect([] {});
        EXPECT_TRUE(connection.isConnected());
    }
    EXPECT_FALSE(connection.isConnected());
    connection.disconnect();
}

TEST(Signal, ThreadsConnectEmitAndDisconnectAtOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    Signal<int> signal;
    std::vector<std::atomic<int>> ownCalls(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                auto connection = signal.connect([&, t](int from) {
                    if (from == t)
                        ++ownCalls[t];
                });
                signal.emit(t);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // A thread's slot is connected for the whole of that thread's own emit, so it sees each one.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(ownCalls[t].load(), kRounds) << t;
}

} // namespace
