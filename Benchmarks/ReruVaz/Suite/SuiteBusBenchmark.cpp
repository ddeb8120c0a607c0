// The suite bus on a real session bus (run it under scripts/test-session.sh): what a command
// costs beside the bare notification it rides on, and the two queries the suite widgets make
// while drawing. A command is by design a file in the shared commands folder (written to a
// temporary name and renamed, taken by a rename, read and removed) plus the signal that says it
// is there, so its round trip is held against those two parts timed alone in the same loop: at
// most 1.25 times their sum ("x_parts"). "ratio", against the bare signal alone, is printed
// beside it: on a loaded machine the four file-system calls alone cost about as much as a signal
// round trip on the session bus, which a bound of twice the signal does not leave room for.
// Expected besides:
// isRunning of an absent sibling under 2 ms, the memory summary under 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"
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
    Clock::duration fileTime {};
    const std::string fileBytes(320, 'x'); // about an encoded envelope's size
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

        started = Clock::now();
        const auto folder = bus.commandsDirectory();
        const auto taken = folder / ".bench-cmd.json.taken";
        const bool written = suitefiles::writeSharedFile(folder, "bench-cmd.json", fileBytes)
            && std::rename((folder / "bench-cmd.json").c_str(), taken.c_str()) == 0;
        benchmark::DoNotOptimize(suitefiles::readSharedFile(taken, suitefiles::maxCommandFileBytes));
        std::filesystem::remove(taken);
        fileTime += Clock::now() - started;
        if (!written) {
            state.SkipWithError("cannot write to the commands folder");
            break;
        }
    }
    const auto micros = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
    };
    state.counters["signal_us"] = micros(signalTime);
    state.counters["command_us"] = micros(commandTime);
    state.counters["file_us"] = micros(fileTime);
    state.counters["ratio"] = micros(commandTime) / micros(signalTime);
    state.counters["x_parts"] = micros(commandTime) / (micros(signalTime) + micros(fileTime));
    state.SetLabel("target x_parts <= 1.25");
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
