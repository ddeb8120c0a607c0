#include "ReruVaz/Concurrency/RunLoop.h"

#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace reruvaz {

namespace {

using Job = MainActor::Job;

// How often a wait driven by a clock other than the wall clock looks at it again. Such a clock
// (a test's ManualClock) can move without telling the loop, so the loop cannot sleep until a due
// time; posts and quit() still wake it at once.
constexpr std::chrono::milliseconds otherClockRecheckInterval { 10 };

struct DelayedKey {
    TimePoint due;
    std::uint64_t sequence = 0;
    auto operator<=>(const DelayedKey&) const = default;
};

// now + delay, saturated: a caller asking for "practically never" (milliseconds::max()) must not
// wrap round into the past and run at once.
TimePoint dueAfter(TimePoint now, std::chrono::milliseconds delay)
{
    if (delay <= std::chrono::milliseconds::zero())
        return now;
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(TimePoint::max() - now);
    if (delay >= room)
        return TimePoint::max();
    return now + std::chrono::duration_cast<TimePoint::duration>(delay);
}

} // namespace

struct RunLoop::State {
    explicit State(const Clock& clock)
        : clock(clock)
    {
    }

    // Moves the delayed jobs due by `now` behind the ready ones and takes the first ready job.
    // Called with the mutex held.
    std::optional<Job> takeReady(TimePoint now)
    {
        while (!delayed.empty() && delayed.begin()->first.due <= now) {
            ready.push_back(std::move(delayed.begin()->second));
            delayed.erase(delayed.begin());
        }
        if (ready.empty())
            return std::nullopt;
        auto job = std::move(ready.front());
        ready.pop_front();
        return job;
    }

    // Sleeps until a post, a quit, the earliest due time or `deadline`, whichever comes first.
    void waitForWork(std::unique_lock<std::mutex>& lock, std::optional<TimePoint> deadline)
    {
        std::optional<TimePoint> until = deadline;
        if (!delayed.empty() && (!until || delayed.begin()->first.due < *until))
            until = delayed.begin()->first.due;
        if (!until || *until == TimePoint::max())
            wake.wait(lock);
        else if (usesWallClock)
            wake.wait_until(lock, *until);
        else
            wake.wait_for(lock, otherClockRecheckInterval);
    }

    void requireMainThread(const char* operation) const
    {
        if (std::this_thread::get_id() != mainThread)
            throw std::logic_error(std::string("RunLoop::") + operation + " called off the loop's main thread");
    }

    const Clock& clock;
    const bool usesWallClock = &clock == &Clock::system();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> ready;
    std::map<DelayedKey, Job> delayed;
    std::uint64_t nextSequence = 0;
    bool quitRequested = false;
    bool closed = false;
};

RunLoop::RunLoop(const Clock& clock)
    : m_state(std::make_unique<State>(clock))
{
}

RunLoop::~RunLoop()
{
    // Destroyed outside the lock: a job's captures may post again from their destructors, and
    // those posts are dropped because the loop is closed.
    std::deque<Job> ready;
    std::map<DelayedKey, Job> delayed;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        std::swap(ready, m_state->ready);
        std::swap(delayed, m_state->delayed);
    }
}

void RunLoop::post(MainActor::Job job)
{
    // An empty job has nothing to run; queued, it would only throw bad_function_call on the main
    // thread, far from the caller that made the mistake.
    if (!job)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->ready.push_back(std::move(job));
    }
    m_state->wake.notify_one();
}

void RunLoop::postAfter(MainActor::Duration delay, MainActor::Job job)
{
    if (!job)
        return;
    const auto due = dueAfter(m_state->clock.now(), delay);
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return;
        m_state->delayed.emplace(DelayedKey { due, m_state->nextSequence++ }, std::move(job));
    }
    m_state->wake.notify_one();
}

bool RunLoop::isMainThread() const { return std::this_thread::get_id() == m_state->mainThread; }

int RunLoop::runPending()
{
    m_state->requireMainThread("runPending");
    const auto now = m_state->clock.now();
    int count = 0;
    for (;;) {
        std::optional<Job> job;
        {
            std::lock_guard lock(m_state->mutex);
            job = m_state->takeReady(now);
        }
        if (!job)
            return count;
        (*job)();
        ++count;
    }
}

void RunLoop::run()
{
    m_state->requireMainThread("run");
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock lock(m_state->mutex);
            if (std::exchange(m_state->quitRequested, false))
                return;
            job = m_state->takeReady(m_state->clock.now());
            if (!job) {
                m_state->waitForWork(lock, std::nullopt);
                continue;
            }
        }
        (*job)();
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    m_state->requireMainThread("runUntil");
    const auto deadline = dueAfter(m_state->clock.now(), timeout);
    for (;;) {
        if (done())
            return true;
        std::optional<Job> job;
        {
            std::unique_lock lock(m_state->mutex);
            if (std::exchange(m_state->quitRequested, false)) {
                lock.unlock();
                return done();
            }
            const auto now = m_state->clock.now();
            if (now >= deadline)
                return false;
            job = m_state->takeReady(now);
            if (!job) {
                m_state->waitForWork(lock, deadline);
                continue;
            }
        }
        (*job)();
    }
}

void RunLoop::quit()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->quitRequested = true;
    }
    m_state->wake.notify_one();
}

} // namespace reruvaz
