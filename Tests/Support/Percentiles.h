#pragma once

// Figures of timed rounds for the benchmarks that report their own percentiles.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace reruvaz::test {

// The value below which `fraction` of the values lie (nearest rank below); values must not be empty.
inline double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace reruvaz::test
