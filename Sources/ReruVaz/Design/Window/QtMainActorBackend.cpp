#include "ReruVaz/Design/Window/QtMainActorBackend.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace reruvaz {

namespace {

struct ApplicationLink {
    std::mutex mutex;
    QCoreApplication* application = nullptr;
};

ApplicationLink& applicationLink()
{
    // Never destroyed: workers may still post while the process exits.
    static auto* const link = new ApplicationLink;
    return *link;
}

// Runs first thing in the application object's destructor, as a Qt post routine. Checking
// QCoreApplication::instance() alone would race: a worker could read the pointer just before the
// main thread starts destroying the object and then post into freed memory. Posting under the
// same lock that this routine takes closes that window.
void forgetApplication()
{
    auto& link = applicationLink();
    std::lock_guard lock(link.mutex);
    link.application = nullptr;
}

// Qt timers take int milliseconds; a longer delay runs in steps instead of wrapping round into
// the past or firing early.
constexpr MainActor::Duration longestQtTimer { std::numeric_limits<int>::max() };

void startTimerOnMainThread(MainActor::Duration delay, MainActor::Job job)
{
    auto* application = QCoreApplication::instance();
    if (!application)
        return;
    if (delay > longestQtTimer) {
        QTimer::singleShot(static_cast<int>(longestQtTimer.count()), application,
            [rest = delay - longestQtTimer, job = std::move(job)]() mutable {
                startTimerOnMainThread(rest, std::move(job));
            });
        return;
    }
    // The application object as context: its destruction discards the timers still waiting.
    const auto milliseconds = std::max(delay, MainActor::Duration::zero()).count();
    QTimer::singleShot(static_cast<int>(milliseconds), application, std::move(job));
}

} // namespace

QtMainActorBackend::QtMainActorBackend()
{
    auto* application = QCoreApplication::instance();
    if (!application)
        throw std::logic_error("QtMainActorBackend needs the Qt application object to exist");
    auto& link = applicationLink();
    std::lock_guard lock(link.mutex);
    if (link.application != application) {
        link.application = application;
        // Post routines run once per application object; a later one (tests make several in
        // turn) registers again through its own first backend.
        qAddPostRoutine(&forgetApplication);
    }
}

void QtMainActorBackend::post(MainActor::Job job)
{
    if (!job)
        return;
    auto& link = applicationLink();
    std::lock_guard lock(link.mutex);
    if (link.application)
        QMetaObject::invokeMethod(link.application, std::move(job), Qt::QueuedConnection);
    // A job that was not posted is destroyed after the lock is released, with the parameter: its
    // captures may post again.
}

void QtMainActorBackend::postAfter(MainActor::Duration delay, MainActor::Job job)
{
    if (!job)
        return;
    if (isMainThread()) {
        startTimerOnMainThread(delay, std::move(job));
        return;
    }
    post([delay, job = std::move(job)]() mutable { startTimerOnMainThread(delay, std::move(job)); });
}

bool QtMainActorBackend::isMainThread() const
{
    auto& link = applicationLink();
    std::lock_guard lock(link.mutex);
    return link.application && QThread::currentThread() == link.application->thread();
}

} // namespace reruvaz
