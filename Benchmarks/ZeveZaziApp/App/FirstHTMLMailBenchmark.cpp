// The first HTML message a person opens after the program's start, the real program on a private
// desktop (Xvfb, a session bus, the accessibility bus), clicked through its window as in
// Tests/ZeveZaziApp/App/HTMLMailAfterStartTests.cpp. From the click to the engine's first paint of
// the page (moment html-page-drawn), this prints the longest turn of the main thread (the program
// traces every turn of 10 ms or more) beside the time to that paint:
// - after the engine was loaded ahead (moment html-engine-ready, once nobody used the window for a
//   second): at most 100 ms, the bound under which a response to a click reads as immediate. What
//   is left on the click is ours (the mail view and its page made, the document handed over); the
//   page's paint comes from the engine's renderer process, which starts with the first page;
// - clicked at once after the start, before the engine is loaded: no target; the engine's load and
//   start fall on the click then, as they all did before the engine was loaded ahead.
// - opened by the program itself at its start, on stored mail whose newest message is HTML (2,000
//   realistic messages, ZEVEZAZI_BENCH_MESSAGES to change): the longest main-thread turn in the
//   first second after the first frame, at most 50 ms like the start's other turns
//   (ShellStartupBenchmark), since the page waits for the load ahead instead of loading the engine
//   in one turn; beside it, when the page was drawn and the longest turn until then.
// Also printed: the longest main-thread turn of the load ahead (while nobody uses the window) and
// the memory the loaded engine holds (the program's proportional set size and its helper
// processes', two seconds after the load), beside the program's before the load. Each figure is
// the median of ZEVEZAZI_BENCH_RUNS runs (default 5). ZEVEZAZI_BENCH_PROGRAM runs another build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/BenchmarkRatio.h"
#include "Support/ProgramOnDesktop.h"
#include "Support/RealisticMailbox.h"
#include "Support/TempDir.h"
#include "Support/TracedProgram.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using reruvaz::test::fixed;

constexpr const char* mainWindowTitle = "ZeveZazi — by Davovav";

// The program built beside this benchmark, or ZEVEZAZI_BENCH_PROGRAM (another build of it, with
// its module beside it, to set two builds side by side on one machine).
std::string program()
{
    const char* chosen = std::getenv("ZEVEZAZI_BENCH_PROGRAM");
    return chosen ? chosen : ZEVEZAZI_EXECUTABLE;
}

// The positive count the environment variable `name` holds, else `fallback`.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The program's proportional set size and its child processes', in MiB.
double memoryMiB(int pid)
{
    const auto pss = [](const std::string& process) {
        std::ifstream rollup("/proc/" + process + "/smaps_rollup");
        std::string key, value;
        while (rollup >> key) {
            if (key == "Pss:") {
                rollup >> value;
                return static_cast<double>(reruvaz::number::parseInteger(value).value_or(0)) / 1024.0;
            }
            std::getline(rollup, value);
        }
        return 0.0;
    };
    double total = pss(std::to_string(pid));
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::string child;
    while (children >> child)
        total += pss(child);
    return total;
}

struct Run {
    double clickToDrawnMs = 0;
    double longestTurnMs = 0;
    double preloadLongestTurnMs = 0;
    double memoryBeforeMiB = 0;
    double memoryLoadedMiB = 0;
};

// Starts the program on a fresh desktop and folders (a desktop's accessibility bus may still answer
// for a program of the same name that ended); `ahead` waits for the engine loaded ahead before the
// click, otherwise the newsletter is clicked as soon as it shows.
std::optional<Run> runOnce(bool ahead)
{
    const reruvaz::test::TempDir pictures;
    const reruvaz::test::ProgramOnDesktop on(program(), pictures.path());
    Run result;
    const auto painted = reruvaz::test::waitForMoment(on.trace, "studio-window-painted");
    if (!painted)
        return std::nullopt;
    const int pid = on.windowProcess(mainWindowTitle);
    if (ahead) {
        result.memoryBeforeMiB = memoryMiB(pid);
        const auto ready = reruvaz::test::waitForMoment(on.trace, "html-engine-ready", 60s);
        if (!ready)
            return std::nullopt;
        result.preloadLongestTurnMs = reruvaz::test::longestMainThreadTurn(on.trace, *painted, *ready);
        // The blank page the engine's start loads (to set up what every page uses) and its
        // renderer process go once it has loaded: the memory is read once they are gone, and the
        // click comes as from a person who opens a message a few seconds after the start.
        std::this_thread::sleep_for(2s);
        result.memoryLoadedMiB = memoryMiB(pid);
    }
    // Found right before the click: the window may have moved since it first showed.
    // A row reads as its card shows it: sender, subject, date and state.
    const auto item = on.person.find(
        { .name = "DevPulse Weekly - Issue #412", .role = "list item", .window = mainWindowTitle, .contains = true });
    const std::int64_t click = reruvaz::test::traceClockNanoseconds();
    on.person.click(item);
    const auto drawn = reruvaz::test::waitForMoment(on.trace, "html-page-drawn", 60s);
    if (!drawn)
        return std::nullopt;
    result.clickToDrawnMs = static_cast<double>(*drawn - click) / 1e6;
    result.longestTurnMs = reruvaz::test::longestMainThreadTurn(on.trace, click, *drawn);
    return result;
}

struct AtStart {
    double firstSecondLongestTurnMs = 0;
    double drawnMs = 0;
    double longestTurnUntilDrawnMs = 0;
};

// Starts the program on `messages` stored realistic messages and waits for the page of the
// conversation it opens by itself, with nobody using the window.
std::optional<AtStart> openedAtStart(std::size_t messages)
{
    const reruvaz::test::TempDir pictures;
    const reruvaz::test::ProgramOnDesktop on(program(), pictures.path(), [messages](const fs::path& data) {
        const reruvaz::test::TempDir logs;
        reruvaz::ZirnAppLogger logger("ZeveZazi", logs.path(), 1 << 20, 1, {});
        zevezazi::test::writeRealisticMailbox(data / "Davovav" / "ZeveZazi", messages, logger);
    });
    const auto painted = reruvaz::test::waitForMoment(on.trace, "studio-window-painted");
    const auto drawn = reruvaz::test::waitForMoment(on.trace, "html-page-drawn", 60s);
    if (!painted || !drawn)
        return std::nullopt;
    constexpr std::int64_t second = 1'000'000'000;
    while (reruvaz::test::traceClockNanoseconds() < *painted + second)
        std::this_thread::sleep_for(20ms);
    AtStart result;
    result.firstSecondLongestTurnMs = reruvaz::test::longestMainThreadTurn(on.trace, *painted, *painted + second);
    result.drawnMs = static_cast<double>(*drawn - *painted) / 1e6;
    result.longestTurnUntilDrawnMs = reruvaz::test::longestMainThreadTurn(on.trace, *painted, *drawn);
    return result;
}

} // namespace

int main()
{
    const std::size_t runs = reruvaz::test::countFromEnvironment("ZEVEZAZI_BENCH_RUNS", 5);
    const std::size_t storedMessages = reruvaz::test::countFromEnvironment("ZEVEZAZI_BENCH_MESSAGES", 2'000);
    std::vector<double> aheadTurn, aheadDrawn, atOnceTurn, atOnceDrawn, preloadTurn, before, loaded;
    std::vector<double> startTurn, startDrawn, startTurnUntilDrawn;
    for (std::size_t i = 0; i < runs; ++i) {
        // In turns, so that a busy moment of a shared machine falls on both alike.
        const auto ahead = runOnce(true);
        const auto atOnce = runOnce(false);
        const auto atStart = openedAtStart(storedMessages);
        if (!ahead || !atOnce || !atStart) {
            std::cerr << "a run did not come to its page drawn\n";
            return 1;
        }
        aheadTurn.push_back(ahead->longestTurnMs);
        aheadDrawn.push_back(ahead->clickToDrawnMs);
        preloadTurn.push_back(ahead->preloadLongestTurnMs);
        before.push_back(ahead->memoryBeforeMiB);
        loaded.push_back(ahead->memoryLoadedMiB);
        atOnceTurn.push_back(atOnce->longestTurnMs);
        atOnceDrawn.push_back(atOnce->clickToDrawnMs);
        startTurn.push_back(atStart->firstSecondLongestTurnMs);
        startDrawn.push_back(atStart->drawnMs);
        startTurnUntilDrawn.push_back(atStart->longestTurnUntilDrawnMs);
    }
    std::cout << "runs: " << runs << "\n";
    reruvaz::test::reportLimit(
        "first HTML message after the engine was loaded ahead: longest main-thread turn from the click "
        "to its page drawn",
        median(aheadTurn), "ms", 100, 1);
    std::cout << "  the engine's first paint of the page: " << fixed(median(aheadDrawn), 1) << " ms after the click\n";
    std::cout << "first HTML message clicked at once after the start: longest main-thread turn "
              << fixed(median(atOnceTurn), 1) << " ms, the engine's first paint of the page "
              << fixed(median(atOnceDrawn), 1) << " ms after the click\n";
    reruvaz::test::reportLimit("stored mail whose newest message is HTML (" + std::to_string(storedMessages)
            + " messages), opened by the program at its start: longest main-thread turn in the first second after the "
              "first frame",
        median(startTurn), "ms", 50, 1);
    std::cout << "  its page drawn " << fixed(median(startDrawn), 1)
              << " ms after the first frame; longest main-thread turn "
              << "until then " << fixed(median(startTurnUntilDrawn), 1) << " ms\n";
    std::cout << "the load ahead, while nobody uses the window: longest main-thread turn "
              << fixed(median(preloadTurn), 1) << " ms\n";
    std::cout << "memory (the program's and its helpers' proportional set size): " << fixed(median(before), 1)
              << " MiB before the load ahead, " << fixed(median(loaded), 1)
              << " MiB with the engine loaded and started\n";
    return reruvaz::test::exitStatusOfTargets();
}
