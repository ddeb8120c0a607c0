#pragma once

#include <QApplication>

namespace zevezazi {

// The program's application object. In a traced run (StartupTrace) it names each event it
// delivers on the main thread that takes long, by its receiver and the event's type; otherwise, and
// on other threads, it only delivers.
class TracedApplication final : public QApplication {
public:
    TracedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    bool m_traced = false;
};

} // namespace zevezazi
