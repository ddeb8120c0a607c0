#pragma once

// The desktop around the widgets of the *X11Tests programs: helper programs run beside a test
// (openbox, a compositor) and the X tools that read the server's side back (xprop, xclip,
// xdotool). Header-only: the support library itself links no Qt.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "Support/WidgetWaits.h"

namespace reruvaz::test {

// A helper program that runs alongside the test and is stopped by it.
class X11Helper {
public:
    explicit X11Helper(const QString& program, const QStringList& arguments = {})
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~X11Helper()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    X11Helper(const X11Helper&) = delete;
    X11Helper& operator=(const X11Helper&) = delete;
    bool started() { return m_process.waitForStarted(stateBoundMilliseconds); }

private:
    QProcess m_process;
};

// Runs a tool to its end while this process's event loop keeps turning (xclip asks us for the
// clipboard); returns its standard output.
inline QByteArray runX11Tool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForStarted(stateBoundMilliseconds)) << program.toStdString();
    EXPECT_TRUE(waitWithEvents([&] { return process.state() == QProcess::NotRunning; })) << program.toStdString();
    return process.readAllStandardOutput();
}

inline bool windowManagerRuns()
{
    return runX11Tool(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
        .contains("window id");
}

// Openbox announces itself before it is ready (and the announcement of one that has just quit
// may linger), and a window asking to be mapped in between may never be: a throwaway window is
// shown until the window manager has taken it in (WM_STATE is the manager's to write), each look
// twice as long as the one before, so that a loaded machine gets its time.
inline bool windowManagerManagesWindows()
{
    QWidget probe;
    probe.resize(40, 30);
    const auto end = std::chrono::steady_clock::now() + stateBound;
    for (int look = 3000; std::chrono::steady_clock::now() < end; look = std::min(look * 2, 60000)) {
        probe.show();
        if (QTest::qWaitFor(
                [&] {
                    return runX11Tool(QStringLiteral("xprop"),
                        { QStringLiteral("-id"), QString::number(probe.winId()), QStringLiteral("WM_STATE") })
                        .contains("Normal");
                },
                look))
            return true;
        probe.hide();
    }
    return false;
}

} // namespace reruvaz::test
