#pragma once

// Shared by the reader's tests: the view model's posted jobs and the redraw they ask for.

#include <QCoreApplication>

#include "Support/ViewModelHarness.h"

namespace zevezazi::test {

// Runs the view model's posted jobs, then the pane's redraw that their changes asked for (it
// comes on the next turn of Qt's event loop), then the messages that redraw builds in a pass of
// their own and what it posted in turn.
inline void settleReader(ViewModelHarness& harness)
{
    harness.loop->runPending();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    harness.loop->runPending();
}

} // namespace zevezazi::test
