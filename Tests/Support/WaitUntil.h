#pragma once

#include <chrono>
#include <thread>

namespace reruvaz::test {

// Polls `condition` every 100 ms until it holds or `bound` passes; false when it never held. The
// bound is a safety net for a peer or a program that never gets there, not a timing assumption.
template <typename Condition> bool waitUntil(Condition condition, std::chrono::seconds bound = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace reruvaz::test
