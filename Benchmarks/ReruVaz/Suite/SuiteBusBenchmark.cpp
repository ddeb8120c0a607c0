// The suite bus on a real session bus (run it under scripts/test-session.sh): what a command
// costs beside the bare notification it rides on, and the two queries the suite widgets make
// while drawing. A command is by design a file in the shared commands folder (written to a
// temporary name and renamed, taken by a rename, read and removed) plus the signal that says it
// is there, so its round trip is held against those two parts timed alone in the same loop: at
// most 1.25 times their sum ("x_parts", medians of the iterations). "ratio", against the bare signal alone, is printed
// beside it: on a loaded machine the four file-system calls alone cost about as much as a signal
// round trip on the session bus, which a bound of twice the signal does not leave room for.
// Expected besides: isRunning of an absent sibling at most 1.25 times the bare check (below), the
// memory summary under 1 ms.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "ReruVaz/Suite/ZirnSuiteCommandEnvelope.h"
#include "ReruVaz/Suite/ZirnSuiteSharedFiles.h"
#include "ReruVaz/Suite/ZirnSuiteTelemetryBus.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/TempDir.h"

namespace {

using namespace reruvaz;
using Clock = std::chrono::steady_clock;

// Runs the main actor until `done` holds.
bool pump(RunLoop& loop, const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(10)); }

// The median of `samples`, in microseconds.
double medianMicros(std::vector<Clock::duration> samples)
{
    if (samples.empty())
        return 0;
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return std::chrono::duration<double, std::micro>(*middle).count();
}

// The command and its two parts in every iteration, in an order that turns with each iteration so
// that none always runs first or right after another; each figure is the median of its
// iterations: a scheduler's hiccup on a shared machine lands in one part's mean and moved the
// ratio (x_parts 1.07 to 1.28 over runs of the same build with means), while a hiccup is one sample
// among a thousand to a median. A few untimed rounds first take the first-use costs (the folder
// made, the listener's first wake-up). "envelope_us" is the command's own work besides its parts
// (its envelope made, written as JSON and read back, and the random name it is taken under),
// which the 1.25 leaves room for.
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
    const auto envelope = [] {
        return ZirnSuiteCommandEnvelope { Uuid::random(), reruvaz::Clock::system().now(), ZirnSuiteApp::zeveZazi,
            ZirnSuiteApp::zirnType, ZirnSuiteCommandKind::mailCompose, std::nullopt, std::nullopt,
            "mailto:a@example.org" };
    };
    const auto signal = [&] {
        const int signalsBefore = signals;
        center.post("com.davovav.suite.benchmark.bare");
        pump(*loop, [&] { return signals > signalsBefore; });
    };
    const auto command = [&] {
        const int commandsBefore = commands;
        bus.enqueue(envelope());
        center.post(ZirnSuiteCommandBus::notificationName(ZirnSuiteApp::zirnType));
        pump(*loop, [&] { return commands > commandsBefore; });
    };
    const std::string fileBytes(320, 'x'); // about an encoded envelope's size
    bool written = true;
    const auto file = [&] {
        const auto folder = bus.commandsDirectory();
        const auto taken = folder / ".bench-cmd.json.taken";
        written = suitefiles::writeSharedFile(folder, "bench-cmd.json", fileBytes)
            && std::rename((folder / "bench-cmd.json").c_str(), taken.c_str()) == 0;
        benchmark::DoNotOptimize(suitefiles::readSharedFile(taken, suitefiles::maxCommandFileBytes));
        std::filesystem::remove(taken);
    };
    const auto envelopeWork = [&] {
        benchmark::DoNotOptimize(decodeCommandEnvelope(encodeCommandEnvelope(envelope())));
        benchmark::DoNotOptimize(Uuid::random());
    };
    const std::function<void()> parts[] = { signal, command, file };
    for (int round = 0; round < 20; ++round)
        for (const auto& part : parts)
            part();
    std::vector<Clock::duration> times[std::size(parts)];
    std::vector<Clock::duration> envelopeTimes;
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            const std::size_t part = (turn + i) % std::size(parts);
            const auto started = Clock::now();
            parts[part]();
            times[part].push_back(Clock::now() - started);
        }
        ++turn;
        const auto started = Clock::now();
        envelopeWork();
        envelopeTimes.push_back(Clock::now() - started);
        if (!written) {
            state.SkipWithError("cannot write to the commands folder");
            break;
        }
    }
    const double signalUs = medianMicros(times[0]);
    const double commandUs = medianMicros(times[1]);
    const double fileUs = medianMicros(times[2]);
    state.counters["signal_us"] = signalUs;
    state.counters["command_us"] = commandUs;
    state.counters["file_us"] = fileUs;
    state.counters["envelope_us"] = medianMicros(envelopeTimes);
    state.counters["ratio"] = signalUs > 0 ? commandUs / signalUs : 0;
    state.counters["x_parts"] = signalUs + fileUs > 0 ? commandUs / (signalUs + fileUs) : 0;
    state.SetLabel(std::string("target x_parts <= 1.25 (medians): ")
        + reruvaz::test::verdictOfLastRun("x_parts", state.counters["x_parts"] <= 1.25));
    MainActor::uninstall();
}

// The least that answering "not running" takes: one bus query for the name and one read of every
// process's command name in /proc, written plainly.
bool bareAbsenceCheck(ZirnSuiteNotificationCenter& center)
{
    bool found = center.nameHasOwner("com.davovav.zirnbattery");
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const int fd = ::openat(::dirfd(proc), (std::string(entry->d_name) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char name[64];
        const auto count = ::read(fd, name, sizeof name);
        ::close(fd);
        found = found || (count > 0 && std::string_view(name, static_cast<std::size_t>(count)) == "zirnbattery\n");
    }
    ::closedir(proc);
    return found;
}

// Both in turns. An absent sibling can only be known absent by reading every process's name, so
// the time grows with the machine's process count and its system-call cost: the 2 ms once expected
// held at a few hundred processes on a quiet machine and was missed (2.47 ms) on a busier one.
// Held instead against the bare check above in the same loop: at most 1.25 times ("x_bare"), the
// medians of their iterations.
void BM_IsRunningOfAnAbsentSibling(benchmark::State& state)
{
    auto& center = ZirnSuiteNotificationCenter::shared();
    std::vector<Clock::duration> ours;
    std::vector<Clock::duration> bare;
    for (auto _ : state) {
        auto started = Clock::now();
        benchmark::DoNotOptimize(suitepresence::isRunning(ZirnSuiteApp::zirnBattery));
        ours.push_back(Clock::now() - started);
        started = Clock::now();
        benchmark::DoNotOptimize(bareAbsenceCheck(center));
        bare.push_back(Clock::now() - started);
    }
    const double oursUs = medianMicros(std::move(ours));
    const double bareUs = medianMicros(std::move(bare));
    state.counters["is_running_us"] = oursUs;
    state.counters["bare_us"] = bareUs;
    state.counters["x_bare"] = bareUs > 0 ? oursUs / bareUs : 0;
    state.counters["processes"] = static_cast<double>(
        std::distance(std::filesystem::directory_iterator("/proc"), std::filesystem::directory_iterator {}));
    state.SetLabel(std::string("target x_bare <= 1.25: ")
        + reruvaz::test::verdictOfLastRun("x_bare", state.counters["x_bare"] <= 1.25));
}

void BM_ReadVirtualMemorySummary(benchmark::State& state)
{
    test::TempDir base;
    const ZirnSuiteTelemetryBus bus(base.path());
    const auto started = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(bus.readVirtualMemorySummary(reruvaz::Clock::system().now()));
    const double meanMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count()
        / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::string("target < 1 ms: ") + reruvaz::test::verdictOfLastRun("summary", meanMs < 1));
}

} // namespace

BENCHMARK(BM_CommandVersusBareSignalRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsRunningOfAnAbsentSibling)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadVirtualMemorySummary)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenVerdict(argc, argv); }
