#pragma once

#include <chrono>
#include <thread>

namespace reruvaz::test {

// How long a test waits for a state it needs before it gives up: a window that shows, a peer that
// answers, a sync that lands, a process that ends. Far past what the slowest such step takes on a
// machine loaded several times over by other work, since a passing test never waits for it; it
// only ends a test whose state never comes, with that test's own message instead of the test
// runner's kill.
inline constexpr std::chrono::seconds stateBound = std::chrono::minutes(5);

// Polls `condition` every 100 ms until it holds or `bound` passes; false when it never held. The
// bound is a safety net for a peer or a program that never gets there, not a timing assumption.
template <typename Condition> bool waitUntil(Condition condition, std::chrono::seconds bound = stateBound)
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
