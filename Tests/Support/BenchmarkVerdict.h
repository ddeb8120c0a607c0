#pragma once

// The one rule every benchmark program follows: each target line ends in "met" or "MISSED" from
// verdict(), and the program's exit status is non-zero when any target of the run was missed, so
// that a script running the benchmarks sees a miss without reading the lines.

#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace reruvaz::test {

inline std::atomic<int>& missedTargets()
{
    static std::atomic<int> count { 0 };
    return count;
}

// "met" or "MISSED" for a target line; a miss is remembered for the program's exit status.
inline const char* verdict(bool met)
{
    if (!met)
        missedTargets().fetch_add(1);
    return met ? "met" : "MISSED";
}

struct LastRuns {
    std::mutex mutex;
    std::map<std::string, bool> metByTarget;
};

inline LastRuns& lastRuns()
{
    static LastRuns runs;
    return runs;
}

// verdict() for a target judged inside a benchmark's function, which the library may call several
// times while it settles on an iteration count: only the last call's verdict on `target` counts.
inline const char* verdictOfLastRun(const std::string& target, bool met)
{
    auto& runs = lastRuns();
    const std::lock_guard lock(runs.mutex);
    runs.metByTarget[target] = met;
    return met ? "met" : "MISSED";
}

// What main() returns once every target has been printed: 0 when all were met, 1 on any miss.
inline int exitStatusOfTargets()
{
    if (missedTargets().load() != 0)
        return 1;
    auto& runs = lastRuns();
    const std::lock_guard lock(runs.mutex);
    for (const auto& [target, met] : runs.metByTarget) {
        if (!met)
            return 1;
    }
    return 0;
}

// main() of a program whose targets are judged inside its benchmarks (in their labels).
inline int runBenchmarksThenVerdict(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return exitStatusOfTargets();
}

} // namespace reruvaz::test
