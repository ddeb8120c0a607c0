#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace reruvaz {

// A wake-up for threads that wait for a condition guarded by a mutex, whose waking side never
// waits. A std::condition_variable's notify may block until the waiters it woke have run (glibc
// waits for the old group of waiters to leave before it switches groups); on a busy machine a
// main thread that handed a worker a job was held there for tenths of a second while the
// worker, at a lower priority, waited for a core. Here a wake is one futex wake call.
//
// The waiter holds the mutex, checks its condition and, if it does not hold, waits with
// waitUntil(); the waking side changes the state under the mutex, then calls wakeAll() (with or
// without the mutex). A wake between the check and the wait is not lost: the wait returns at once.
// Spurious returns from the futex are absorbed by checking the condition again.
class WakeWord {
public:
    using Clock = std::chrono::steady_clock;

    // Waits while `done` is false, letting go of `lock` meanwhile; returns what `done` last said.
    template <class Done> bool waitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, Done done)
    {
        while (!done()) {
            const std::uint32_t seen = m_word.load(std::memory_order_acquire);
            lock.unlock();
            const bool timedOut = !sleepWhile(seen, deadline);
            lock.lock();
            if (timedOut)
                return done();
        }
        return true;
    }
    template <class Done> void wait(std::unique_lock<std::mutex>& lock, Done done)
    {
        waitUntil(lock, Clock::time_point::max(), done);
    }
    // Wakes every waiter.
    void wakeAll();
    // Wakes one waiter, for state that one of them is enough to take (a job queued).
    void wakeOne();

private:
    // Sleeps while the word is `seen`, until a wake or `deadline`; false once the deadline passed.
    bool sleepWhile(std::uint32_t seen, Clock::time_point deadline);
    std::atomic<std::uint32_t> m_word { 0 };
};

} // namespace reruvaz
