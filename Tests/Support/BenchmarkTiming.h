#pragma once

// The timing the benchmark programs that run a round at a time share: a round's wall time in
// milliseconds, and the median of the rounds.

#include <algorithm>
#include <chrono>
#include <vector>

namespace reruvaz::test {

inline double milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Work> double timed(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return milliseconds(std::chrono::steady_clock::now() - start);
}

} // namespace reruvaz::test
