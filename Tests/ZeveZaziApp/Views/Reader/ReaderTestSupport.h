#pragma once

// Shared by the reader's tests: the view model's posted jobs and the redraw they ask for.

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"

namespace zevezazi::test {

// Whether a reader pane still has a conversation's messages to build in a turn of their own.
inline bool readerMessagesPending()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (const auto* pane = qobject_cast<const MailReaderPaneView*>(widget); pane && pane->messagesPending())
            return true;
    return false;
}

// Runs the view model's posted jobs, then the pane's redraw that their changes asked for (it
// comes on the next turn of Qt's event loop), then the messages that redraw builds in a turn of
// their own and what it posted in turn.
inline void settleReader(ViewModelHarness& harness)
{
    harness.loop->runPending();
    QCoreApplication::sendPostedEvents();
    // The messages' turn is a timer's: the loop is turned until it has come (bounded, so that a
    // build that never comes fails the test's own checks instead of hanging it).
    for (int turns = 0; readerMessagesPending() && turns < 1'000; ++turns)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents();
    harness.loop->runPending();
}

} // namespace zevezazi::test
