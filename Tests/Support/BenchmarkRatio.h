#pragma once

// One figure beside the anchor it is held to, as the benchmarks that report their own ratios
// print it: "<what>: <value> ms against <anchor> ms = <ratio>x (target <target>x) met".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "Support/BenchmarkVerdict.h"

namespace reruvaz::test {

inline std::string fixed(double value, int decimals) { return reruvaz::number::formatFixed(value, decimals); }

// A positive count from the environment variable `name` (runs, messages), else `fallback`.
inline std::size_t countFromEnvironment(const char* name, std::size_t fallback)
{
    const char* text = std::getenv(name);
    const auto parsed = text ? reruvaz::number::parseInteger(text) : std::nullopt;
    return parsed && *parsed > 0 ? static_cast<std::size_t>(*parsed) : fallback;
}

inline void reportRatio(const std::string& what, double value, double anchor, double target, int decimals = 3)
{
    const double ratio = anchor > 0 ? value / anchor : 0;
    std::cout << what << ": " << fixed(value, decimals) << " ms against " << fixed(anchor, decimals)
              << " ms = " << fixed(ratio, 2) << "x (target " << fixed(target, 2) << "x) " << verdict(ratio <= target)
              << "\n";
}

// A figure held to an argued bound of its own, where no outside tool does the same work:
// "<what>: <value> <unit> (target at most <limit> <unit>) met".
inline void reportLimit(const std::string& what, double value, const std::string& unit, double limit, int decimals = 3)
{
    std::cout << what << ": " << fixed(value, decimals) << " " << unit << " (target at most " << fixed(limit, decimals)
              << " " << unit << ") " << verdict(value <= limit) << "\n";
}

// The best of `rounds` rounds of `calls` calls, in milliseconds per call.
template <typename Call> double bestMillisecondsPerCall(Call&& call, int calls, int rounds = 5)
{
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int index = 0; index < calls; ++index)
            call();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = round == 0 ? took.count() / calls : std::min(best, took.count() / calls);
    }
    return best;
}

// Ours and its anchor in alternating rounds, so that a busy moment of a shared machine falls on
// both alike: the best round of each, in milliseconds per call (first ours, then the anchor's).
template <typename Ours, typename Anchor>
std::pair<double, double> bestMillisecondsPerCallInTurns(Ours&& ours, Anchor&& anchor, int calls, int rounds = 7)
{
    double bestOurs = 0;
    double bestAnchor = 0;
    for (int round = 0; round < rounds; ++round) {
        const double oursNow = bestMillisecondsPerCall(ours, calls, 1);
        const double anchorNow = bestMillisecondsPerCall(anchor, calls, 1);
        bestOurs = round == 0 ? oursNow : std::min(bestOurs, oursNow);
        bestAnchor = round == 0 ? anchorNow : std::min(bestAnchor, anchorNow);
    }
    return { bestOurs, bestAnchor };
}

// The middle value (the mean of the two middle ones for an even count); 0 for none.
inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct TurnsMedian {
    double ours = 0; // milliseconds per call, median over the turns
    double anchor = 0;
    double ratio = 0; // median of the turns' ratios of ours to the anchor
};

// Ours and its anchor in alternating turns, the anchor first in every other turn, so that a busy
// moment of a shared machine falls on both alike and neither always runs in the other's wake:
// the ratio of each turn, and the median of those ratios. A turn that load stretches on one side
// moves the median by one place, where the best time of each side may come from two different
// quiet moments.
template <typename Ours, typename Anchor>
TurnsMedian medianMillisecondsPerCallInTurns(Ours&& ours, Anchor&& anchor, int calls, int turns = 9)
{
    std::vector<double> oursTimes;
    std::vector<double> anchorTimes;
    std::vector<double> ratios;
    for (int turn = 0; turn < turns; ++turn) {
        double oursNow = 0;
        double anchorNow = 0;
        if (turn % 2 == 0) {
            oursNow = bestMillisecondsPerCall(ours, calls, 1);
            anchorNow = bestMillisecondsPerCall(anchor, calls, 1);
        } else {
            anchorNow = bestMillisecondsPerCall(anchor, calls, 1);
            oursNow = bestMillisecondsPerCall(ours, calls, 1);
        }
        oursTimes.push_back(oursNow);
        anchorTimes.push_back(anchorNow);
        ratios.push_back(anchorNow > 0 ? oursNow / anchorNow : 0);
    }
    return { medianOf(oursTimes), medianOf(anchorTimes), medianOf(ratios) };
}

// reportRatio's line for turns: the median times, and the median of the turns' ratios.
inline void reportRatioOfTurns(const std::string& what, const TurnsMedian& turns, double target, int decimals = 3)
{
    std::cout << what << ": " << fixed(turns.ours, decimals) << " ms against " << fixed(turns.anchor, decimals)
              << " ms = " << fixed(turns.ratio, 2) << "x (target " << fixed(target, 2) << "x) "
              << verdict(turns.ratio <= target) << "\n";
}

// main() of a benchmark program that prints its targets after the runs: `summary` times ours
// beside its anchors and prints a line for each; non-zero on any missed target.
inline int runBenchmarksThenSummary(int argc, char** argv, const std::function<void()>& summary)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return exitStatusOfTargets();
}

} // namespace reruvaz::test
