#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using reruvaz::MainActor;
using reruvaz::ManualClock;
using reruvaz::RunLoop;

TEST(MainActorWithoutBackend, RefusesWorkInsteadOfLosingIt)
{
    MainActor::uninstall();
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case kCases[] = {
        { "post", [] { MainActor::post([] {}); } },
        { "postAfter", [] { MainActor::postAfter(1ms, [] {}); } },
        { "startRepeating", [] { (void)MainActor::startRepeating(1ms, [] {}); } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.call(), std::logic_error);
    }
    EXPECT_FALSE(MainActor::isInstalled());
    EXPECT_FALSE(MainActor::isMainThread());
}

class MainActorTest : public ::testing::Test {
protected:
    void SetUp() override { MainActor::install(loop); }
    void TearDown() override { MainActor::uninstall(); }

    void advanceAndRun(std::chrono::milliseconds by)
    {
        clock.advance(by);
        loop->runPending();
    }

    ManualClock clock;
    std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>(clock);
};

TEST_F(MainActorTest, PostsReachTheInstalledBackendsMainThread)
{
    std::vector<int> ran;
    bool onMainThread = true;
    MainActor::postAfter(50ms, [&] { ran.push_back(2); });
    std::thread worker([&] {
        MainActor::post([&] {
            onMainThread = onMainThread && MainActor::isMainThread();
            ran.push_back(1);
        });
    });
    worker.join();

    loop->runPending();
    EXPECT_EQ(ran, std::vector<int> { 1 });
    advanceAndRun(50ms);
    EXPECT_EQ(ran, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(onMainThread);

    bool workerIsMain = true;
    std::thread([&] { workerIsMain = MainActor::isMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

TEST_F(MainActorTest, RepeatingTimerFiresOncePerIntervalUntilStopped)
{
    struct Case {
        const char* name;
        std::function<void(std::optional<MainActor::Timer>&)> stop;
        bool holderActiveAfter;
    };
    const Case kCases[] = {
        { "cancel", [](auto& timer) { timer->cancel(); }, false },
        { "destroy", [](auto& timer) { timer.reset(); }, false },
        { "move-assign another timer over it", [](auto& timer) { *timer = MainActor::startRepeating(1h, [] {}); },
            true },
        { "cancel on another thread", [](auto& timer) { std::thread([&] { timer->cancel(); }).join(); }, false },
        { "uninstall the backend", [](auto&) { MainActor::uninstall(); }, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MainActor::install(loop);
        int fired = 0;
        std::optional<MainActor::Timer> timer = MainActor::startRepeating(100ms, [&] { ++fired; });

        advanceAndRun(99ms);
        EXPECT_EQ(fired, 0);
        advanceAndRun(1ms);
        EXPECT_EQ(fired, 1);
        advanceAndRun(100ms);
        advanceAndRun(100ms);
        EXPECT_EQ(fired, 3);
        EXPECT_TRUE(timer->isActive());

        c.stop(timer);
        for (int i = 0; i < 3; ++i)
            EXPECT_NO_THROW(advanceAndRun(100ms));
        EXPECT_EQ(fired, 3);
        EXPECT_EQ(timer && timer->isActive(), c.holderActiveAfter);
    }
}

TEST_F(MainActorTest, TimerStoppedFromItsOwnJobDoesNotFireAgain)
{
    struct Case {
        const char* name;
        void (*stop)(std::optional<MainActor::Timer>&);
    };
    constexpr Case kCases[] = {
        { "cancel", [](auto& timer) { timer->cancel(); } },
        { "destroy", [](auto& timer) { timer.reset(); } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        int fired = 0;
        std::optional<MainActor::Timer> timer;
        timer = MainActor::startRepeating(10ms, [&] {
            if (++fired == 2)
                c.stop(timer);
        });
        for (int i = 0; i < 5; ++i)
            advanceAndRun(10ms);
        EXPECT_EQ(fired, 2);
        EXPECT_FALSE(timer && timer->isActive());
    }
}

TEST_F(MainActorTest, MovedTimerKeepsRunningAfterItsOldHolderGoes)
{
    int fired = 0;
    MainActor::Timer kept;
    {
        auto first = MainActor::startRepeating(10ms, [&] { ++fired; });
        kept = std::move(first);
        EXPECT_FALSE(first.isActive());
    }
    advanceAndRun(10ms);
    advanceAndRun(10ms);
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(kept.isActive());
}

TEST_F(MainActorTest, TimerWhoseJobThrowsReportsItAndKeepsFiring)
{
    int fired = 0;
    const auto timer = MainActor::startRepeating(10ms, [&] {
        if (++fired == 1)
            throw std::runtime_error("tick failed");
    });
    clock.advance(10ms);
    EXPECT_THROW(loop->runPending(), std::runtime_error);
    advanceAndRun(10ms);
    EXPECT_EQ(fired, 2);
}

TEST_F(MainActorTest, RepeatingNeedsAPositiveInterval)
{
    for (const auto interval : { 0ms, -1ms }) {
        SCOPED_TRACE(interval.count());
        EXPECT_THROW((void)MainActor::startRepeating(interval, [] {}), std::invalid_argument);
    }
}

// Workers post while the main thread swaps backends under them: every post either reaches a
// backend or is refused with logic_error, and nothing touches a backend after it is freed.
TEST(MainActorInstall, PostingRacesWithInstallAndUninstallSafely)
{
    constexpr int kWorkers = 4;
    constexpr int kSwaps = 200;
    std::atomic<bool> stop = false;
    std::atomic<int> refused = 0;
    std::atomic<int> unexpected = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            while (!stop) {
                try {
                    MainActor::post([] {});
                    MainActor::postAfter(1ms, [] {});
                    (void)MainActor::isMainThread();
                } catch (const std::logic_error&) {
                    ++refused;
                } catch (...) {
                    ++unexpected;
                }
            }
        });
    }
    for (int i = 0; i < kSwaps; ++i) {
        auto loop = std::make_shared<RunLoop>();
        MainActor::install(loop);
        loop->runPending();
        MainActor::uninstall();
    }
    stop = true;
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(unexpected, 0);
}

} // namespace
