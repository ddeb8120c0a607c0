#pragma once

// One figure beside the anchor it is held to, as the benchmarks that report their own ratios
// print it: "<what>: <value> ms against <anchor> ms = <ratio>x (target <target>x) met".

#include <iostream>
#include <string>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz::test {

inline std::string fixed(double value, int decimals) { return reruvaz::number::formatFixed(value, decimals); }

inline void reportRatio(const std::string& what, double value, double anchor, double target, int decimals = 3)
{
    const double ratio = anchor > 0 ? value / anchor : 0;
    std::cout << what << ": " << fixed(value, decimals) << " ms against " << fixed(anchor, decimals)
              << " ms = " << fixed(ratio, 2) << "x (target " << fixed(target, 2) << "x) "
              << (ratio <= target ? "met" : "MISSED") << "\n";
}

} // namespace reruvaz::test
