#pragma once

// For widget tests (Qt): waits that keep the event loop turning until a state comes, bounded by
// stateBound (Support/WaitUntil.h). QtTest's own bound of five seconds is reached on a loaded
// machine while a window is still on its way to the screen.

#include <QTest>

#include <chrono>

#include "Support/WaitUntil.h"

namespace reruvaz::test {

inline constexpr int stateBoundMilliseconds
    = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stateBound).count());

// Turns the event loop until `condition` holds; false when it never did.
template <typename Condition> bool waitWithEvents(Condition condition)
{
    return QTest::qWaitFor(condition, stateBoundMilliseconds);
}

template <typename Window> bool waitUntilExposed(Window* window)
{
    return QTest::qWaitForWindowExposed(window, stateBoundMilliseconds);
}

template <typename Window> bool waitUntilActive(Window* window)
{
    return QTest::qWaitForWindowActive(window, stateBoundMilliseconds);
}

} // namespace reruvaz::test
