// The suite bus on a real session bus (run it under scripts/test-session.sh): what a command
// costs beside the bare notification it rides on, and the two queries the suite widgets make
// while drawing. Expected: the command round trip at most twice the bare signal round trip,
// isRunning of an absent sibling under 2 ms, the memory summary under 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "ReruVaz/Suite/ZirnSuiteTelemetryBus.h"
#include "Support/TempDir.h"

namespace {

using namespace reruvaz;
using Clock = std::chrono::steady_clock;

// Runs the main actor until `done` holds.
bool pump(RunLoop& loop, const std::function<bool()>& done)
{
    return loop.runUntil(done, std::chrono::seconds(10));
}

// Both round trips in one run, alternating, so the ratio compares like with like.
void BM_CommandVersusBareSignalRoundTrip(benchmark::State& state)
{
    auto loop = std::make_shared<RunLoop>();
    MainActor::install(loop);
    test::TempDir base;
    const ZirnSuiteCommandBus bus(base.path());
    auto& center = ZirnSuiteNotificationCenter::shared();
    if (!center.isConnected()) {
        state.SkipWithError("no session bus");
        MainActor::uninstall();
        return;
    }
    int commands = 0;
    int signals = 0;
    auto listening = bus.startListening(ZirnSuiteApp::zirnType, [&](const auto&) { ++commands; });
    auto bare = center.observe("com.davovav.suite.benchmark.bare", [&](auto) { ++signals; });
    Clock::duration commandTime {};
    Clock::duration signalTime {};
    for (auto _ : state) {
        auto started = Clock::now();
        const int signalsBefore = signals;
        center.post("com.davovav.suite.benchmark.bare");
        pump(*loop, [&] { return signals > signalsBefore; });
        signalTime += Clock::now() - started;

        started = Clock::now();
        const int commandsBefore = commands;
        bus.enqueue({ Uuid::random(), reruvaz::Clock::system().now(), ZirnSuiteApp::zeveZazi, ZirnSuiteApp::zirnType,
            ZirnSuiteCommandKind::mailCompose, std::nullopt, std::nullopt, "mailto:a@example.org" });
        center.post(ZirnSuiteCommandBus::notificationName(ZirnSuiteApp::zirnType));
        pump(*loop, [&] { return commands > commandsBefore; });
        commandTime += Clock::now() - started;
    }
    const auto micros = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["signal_us"] = micros(signalTime);
    state.counters["command_us"] = micros(commandTime);
    state.counters["ratio"] = micros(commandTime) / micros(signalTime);
    MainActor::uninstall();
}

void BM_IsRunningOfAnAbsentSibling(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(suitepresence::isRunning(ZirnSuiteApp::zirnBattery));
}

void BM_ReadVirtualMemorySummary(benchmark::State& state)
{
    test::TempDir base;
    const ZirnSuiteTelemetryBus bus(base.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.readVirtualMemorySummary(reruvaz::Clock::system().now()));
}

} // namespace

BENCHMARK(BM_CommandVersusBareSignalRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsRunningOfAnAbsentSibling)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadVirtualMemorySummary)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
