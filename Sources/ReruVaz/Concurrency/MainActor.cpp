#include "ReruVaz/Concurrency/MainActor.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace reruvaz {

namespace {

struct InstalledBackend {
    std::mutex mutex;
    std::shared_ptr<MainActor::Backend> backend;
};

InstalledBackend& installedBackend()
{
    // Never destroyed: worker threads may still post while the process exits, after static
    // destructors would have torn the mutex down.
    static auto* const installed = new InstalledBackend;
    return *installed;
}

// The copy keeps the backend alive for the call even if another thread uninstalls it meanwhile;
// calling it outside the lock lets a backend post back into the main actor without deadlock.
std::shared_ptr<MainActor::Backend> currentBackend()
{
    auto& installed = installedBackend();
    std::lock_guard lock(installed.mutex);
    return installed.backend;
}

std::shared_ptr<MainActor::Backend> requireBackend(const char* operation)
{
    auto backend = currentBackend();
    if (!backend)
        throw std::logic_error(std::string("MainActor::") + operation + " called with no backend installed");
    return backend;
}

} // namespace

struct MainActor::Timer::Shared : std::enable_shared_from_this<Shared> {
    Shared(Duration interval, Job job)
        : interval(interval)
        , job(std::move(job))
    {
    }

    // A cancelled flag instead of withdrawing the queued tick keeps timers independent of what a
    // backend can do: every backend can postAfter, few can take a job back.
    void scheduleOn(Backend& backend)
    {
        backend.postAfter(interval, [self = shared_from_this()] { self->fire(); });
    }

    void fire()
    {
        if (cancelled.load())
            return;
        const auto backend = currentBackend();
        if (!backend) {
            cancelled.store(true);
            return;
        }
        // Scheduled before the job runs, so a job that throws does not end the timer silently.
        scheduleOn(*backend);
        job();
    }

    std::atomic<bool> cancelled = false;
    const Duration interval;
    // Only ever called on the main thread.
    Job job;
};

MainActor::Timer::Timer(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

MainActor::Timer& MainActor::Timer::operator=(Timer&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_shared = std::move(other.m_shared);
    }
    return *this;
}

MainActor::Timer::~Timer() { cancel(); }

void MainActor::Timer::cancel()
{
    if (m_shared) {
        m_shared->cancelled.store(true);
        // The queued tick still holds the shared state and releases the job when it is dropped.
        m_shared.reset();
    }
}

bool MainActor::Timer::isActive() const { return m_shared && !m_shared->cancelled.load(); }

void MainActor::install(std::shared_ptr<Backend> backend)
{
    auto& installed = installedBackend();
    std::unique_lock lock(installed.mutex);
    std::swap(installed.backend, backend);
    lock.unlock();
    // The replaced backend may be the last owner of a run loop whose queued jobs are destroyed
    // now; they must not find the lock held.
    backend.reset();
}

void MainActor::uninstall() { install(nullptr); }

bool MainActor::isInstalled() { return currentBackend() != nullptr; }

void MainActor::post(Job job) { requireBackend("post")->post(std::move(job)); }

void MainActor::postAfter(Duration delay, Job job) { requireBackend("postAfter")->postAfter(delay, std::move(job)); }

MainActor::Timer MainActor::startRepeating(Duration interval, Job job)
{
    if (interval <= Duration::zero())
        throw std::invalid_argument("MainActor::startRepeating needs a positive interval");
    auto backend = requireBackend("startRepeating");
    auto shared = std::make_shared<Timer::Shared>(interval, std::move(job));
    shared->scheduleOn(*backend);
    return Timer(std::move(shared));
}

bool MainActor::isMainThread()
{
    const auto backend = currentBackend();
    return backend && backend->isMainThread();
}

} // namespace reruvaz
