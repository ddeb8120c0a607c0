#pragma once

// A whole program started by a benchmark, timed through the moments it writes to its start-up
// trace (ZEVEZAZI_STARTUP_TRACE, App/StartupTrace.h): one line "<moment> <CLOCK_MONOTONIC ns>"
// each. Header-only; needs only the kit.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Processes/ZirnProcessCancellation.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

// Calls `each` with every whole line of a trace file; a last line still being written (no line
// break yet) is left out.
template <typename Each> void forEachTraceLine(const std::filesystem::path& trace, Each each)
{
    const std::string text = readAll(trace);
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        each(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}

// The moments a program wrote to its trace file, by name (the first of each).
inline std::map<std::string, std::int64_t> readTrace(const std::filesystem::path& file)
{
    std::map<std::string, std::int64_t> moments;
    forEachTraceLine(file, [&](std::string_view line) {
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos)
            return;
        if (const auto value = reruvaz::number::parseInteger(line.substr(blank + 1)))
            moments.emplace(std::string(line.substr(0, blank)), *value);
    });
    return moments;
}

// One "main-thread-turn <end ns> <length ns> [<CPU ns> [<run-queue wait ns> [<major faults>
// [<voluntary switches> [<minor faults> [<kernel CPU ns> [<outside ns>]]]]]]]" line of a trace: a
// turn of the program's main thread of 10 ms or more, the main thread's running time in it, its
// time ready to run with no core running it, the pages it waited for the disk to read, the times
// it gave its core up, the pages it touched first, its running time in the kernel and its time
// outside every event and job it delivered (-1 where not written).
struct MainThreadTurn {
    std::int64_t end = 0;
    std::int64_t length = 0;
    std::int64_t cpu = -1;
    std::int64_t waited = -1;
    std::int64_t majorFaults = -1;
    std::int64_t voluntarySwitches = -1;
    std::int64_t minorFaults = -1;
    std::int64_t kernelCpu = -1;
    std::int64_t outside = -1;
};

inline std::vector<MainThreadTurn> mainThreadTurns(const std::filesystem::path& trace)
{
    std::vector<MainThreadTurn> turns;
    constexpr std::string_view name = "main-thread-turn ";
    forEachTraceLine(trace, [&](std::string_view line) {
        if (!line.starts_with(name))
            return;
        std::vector<std::optional<std::int64_t>> values;
        for (std::string_view rest = line.substr(name.size()); !rest.empty();) {
            const auto blank = rest.find(' ');
            values.push_back(reruvaz::number::parseInteger(rest.substr(0, blank)));
            rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        }
        if (values.size() < 2 || !values[0] || !values[1])
            return;
        const auto optional = [&](std::size_t i) { return i < values.size() && values[i] ? *values[i] : -1; };
        turns.push_back({ *values[0], *values[1], optional(2), optional(3), optional(4), optional(5), optional(6),
            optional(7), optional(8) });
    });
    return turns;
}

// One "main-thread-work <end ns> <length ns> <depth> <what>" line of a trace: a piece of the main
// thread's work of 5 ms or more (an event Qt delivered, a main-actor job), depth 0 for work the
// event loop started; or one "main-thread-work-sum <end ns> <total ns> <pieces> <what>" line: the
// pieces of one kind the loop ran in a long turn that ended at `end`, summed.
struct MainThreadWork {
    std::int64_t end = 0;
    std::int64_t length = 0;
    int depth = 0;
    std::string what;
    std::int64_t pieces = 0; // of a sum; 0 for one piece
};

inline std::vector<MainThreadWork> mainThreadWork(const std::filesystem::path& trace)
{
    std::vector<MainThreadWork> works;
    constexpr std::string_view pieceName = "main-thread-work ";
    constexpr std::string_view sumName = "main-thread-work-sum ";
    forEachTraceLine(trace, [&](std::string_view rest) {
        const bool sum = rest.starts_with(sumName);
        if (!sum && !rest.starts_with(pieceName))
            return;
        rest.remove_prefix(sum ? sumName.size() : pieceName.size());
        std::optional<std::int64_t> values[3];
        for (auto& value : values) {
            const auto blank = rest.find(' ');
            if (blank == std::string_view::npos)
                return;
            value = reruvaz::number::parseInteger(rest.substr(0, blank));
            rest.remove_prefix(blank + 1);
        }
        if (!values[0] || !values[1] || !values[2] || rest.empty())
            return;
        if (sum)
            works.push_back({ *values[0], *values[1], 0, std::string(rest), *values[2] });
        else
            works.push_back({ *values[0], *values[1], static_cast<int>(*values[2]), std::string(rest), 0 });
    });
    return works;
}

// One "main-thread-sample <turn's end ns> <sample's time ns> <frame>..." line of a trace: the
// main thread's stack sampled in a long turn, innermost frame first, each "<module>+0x<offset>".
struct MainThreadSample {
    std::int64_t turnEnd = 0;
    std::int64_t at = 0;
    std::vector<std::string> frames;
};

inline std::vector<MainThreadSample> mainThreadSamples(const std::filesystem::path& trace)
{
    std::vector<MainThreadSample> samples;
    constexpr std::string_view name = "main-thread-sample ";
    forEachTraceLine(trace, [&](std::string_view rest) {
        if (!rest.starts_with(name))
            return;
        rest.remove_prefix(name.size());
        std::vector<std::string_view> words;
        while (!rest.empty()) {
            const auto blank = rest.find(' ');
            if (blank > 0)
                words.push_back(rest.substr(0, blank));
            rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        }
        if (words.size() < 3)
            return;
        const auto turnEnd = reruvaz::number::parseInteger(words[0]);
        const auto at = reruvaz::number::parseInteger(words[1]);
        if (!turnEnd || !at)
            return;
        samples.push_back({ *turnEnd, *at, { words.begin() + 2, words.end() } });
    });
    return samples;
}

// The functions of sampled frames ("<module>+0x<offset>"), by frame, as llvm-symbolizer reads
// them from each module's symbols; a frame it cannot name (or no symbolizer installed) is left
// out, and the caller shows the frame itself.
inline std::map<std::string, std::string> symbolizeFrames(const std::vector<std::string>& frames)
{
    std::set<std::string> seen;
    std::vector<std::string> asked;
    std::string input;
    for (const auto& frame : frames) {
        const auto plus = frame.rfind("+0x");
        if (plus == std::string::npos || plus == 0 || !seen.insert(frame).second)
            continue;
        asked.push_back(frame);
        input += "\"" + frame.substr(0, plus) + "\" " + frame.substr(plus + 1) + "\n";
    }
    const std::filesystem::path symbolizer = "/usr/bin/llvm-symbolizer";
    std::map<std::string, std::string> found;
    if (asked.empty() || !std::filesystem::exists(symbolizer))
        return found;
    std::string output;
    try {
        output = reruvaz::ZirnProcessRunner::run(symbolizer, { "--demangle", "--no-inlines", "--functions=linkage" },
            { .standardInput = input, .captureFullStdout = true, .timeout = std::chrono::seconds(120) })
                     .stdoutString();
    } catch (const std::exception& error) {
        std::cerr << "llvm-symbolizer: " << error.what() << "\n";
        return found;
    }
    // A block of lines per frame, the function first, a blank line after each.
    std::size_t at = 0;
    for (const auto& frame : asked) {
        const auto end = output.find('\n', at);
        if (end == std::string::npos)
            break;
        std::string function = output.substr(at, end - at);
        const auto blank = output.find("\n\n", end);
        at = blank == std::string::npos ? output.size() : blank + 2;
        if (!function.empty() && function != "??")
            found[frame] = std::move(function);
    }
    return found;
}

// The longest turn that overlaps [from, to], in milliseconds.
inline double longestMainThreadTurn(const std::filesystem::path& trace, std::int64_t from, std::int64_t to)
{
    std::int64_t longest = 0;
    for (const MainThreadTurn& turn : mainThreadTurns(trace))
        if (turn.end > from && turn.end - turn.length < to)
            longest = std::max(longest, turn.length);
    return static_cast<double>(longest) / 1e6;
}

// The steady clock's nanoseconds, the clock the trace's moments are on.
inline std::int64_t traceClockNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until the trace holds `moment`; `bound` is a safety net.
inline std::optional<std::int64_t> waitForMoment(
    const std::filesystem::path& trace, const std::string& moment, std::chrono::seconds bound = stateBound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        const auto moments = readTrace(trace);
        if (const auto found = moments.find(moment); found != moments.end())
            return found->second;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::cerr << "no " << moment << " in " << trace << "\n";
    return std::nullopt;
}

// The environment of a program of its own on folders under `home` (data, config, cache), on the
// session bus at `bus`, in English, tracing its start into `trace`; the caller names the display.
inline std::map<std::string, std::string> tracedProgramEnvironment(
    const std::filesystem::path& home, const std::filesystem::path& trace, const std::string& bus)
{
    std::map<std::string, std::string> values {
        { "DBUS_SESSION_BUS_ADDRESS", bus },
        { "XDG_DATA_HOME", (home / "data").string() },
        { "XDG_CONFIG_HOME", (home / "config").string() },
        { "XDG_CACHE_HOME", (home / "cache").string() },
        { "HOME", home.string() },
        { "LANGUAGE", "en" },
        { "ZEVEZAZI_STARTUP_TRACE", trace.string() },
    };
    // The browser engine has no sandbox as root; the program says so itself when it is not set.
    if (::geteuid() == 0)
        values["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    return values;
}

// One started program: runs on a thread of its own until stopped (SIGTERM, which the program
// takes as Quit) or until it ends by itself.
class TracedProgram {
public:
    TracedProgram(const std::filesystem::path& executable, std::vector<std::string> arguments,
        std::map<std::string, std::string> environment,
        std::chrono::seconds terminationGrace = std::chrono::seconds(30))
    {
        m_thread = std::thread([this, executable, arguments = std::move(arguments),
                                   environment = std::move(environment), terminationGrace] {
            try {
                const auto result = reruvaz::ZirnProcessRunner::run(executable, arguments,
                    { .environment = environment,
                        .inheritVariable = [](std::string_view name) { return name != "WAYLAND_DISPLAY"; },
                        .cancellation = m_cancellation,
                        .timeout = std::chrono::seconds(3600),
                        .endGroupOnExit = true,
                        .terminationGrace = terminationGrace });
                if (result.exitCode != 0)
                    std::cerr << executable.filename().string() << " ended with " << result.exitCode << ": "
                              << result.stderrString() << "\n";
            } catch (const std::exception&) {
                // Stopped by the cancellation.
            }
        });
    }
    TracedProgram(const TracedProgram&) = delete;
    TracedProgram& operator=(const TracedProgram&) = delete;
    ~TracedProgram() { stop(); }
    void stop()
    {
        m_cancellation->cancel();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::shared_ptr<reruvaz::ZirnProcessCancellation> m_cancellation
        = std::make_shared<reruvaz::ZirnProcessCancellation>();
    std::thread m_thread;
};

} // namespace reruvaz::test
