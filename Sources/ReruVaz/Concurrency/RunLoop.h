#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Concurrency/MainActor.h"

namespace reruvaz {

// The kit's own main-thread loop for tests and command-line runs. The thread that creates it is
// the main thread. Delayed jobs fall due by the given clock, so a test can use a ManualClock,
// advance it and call runPending() without sleeping. Jobs posted with post() run in posting
// order; delayed jobs in order of due time, then of posting. A job that throws ends the running
// call with its exception; the loop stays usable. Destroying the loop drops the jobs still queued
// without running them.
class RunLoop final : public MainActor::Backend, public std::enable_shared_from_this<RunLoop> {
public:
    explicit RunLoop(const Clock& clock = Clock::system());
    ~RunLoop() override;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    void post(MainActor::Job job) override;
    void postAfter(MainActor::Duration delay, MainActor::Job job) override;
    bool isMainThread() const override;

    // run(), runUntil() and runPending() throw std::logic_error off the main thread: jobs run
    // there would see isMainThread() false and touch view state from a second thread.

    // Runs every job that is ready now (including those they post) and returns how many ran.
    // "Now" is read once at the start, so a repeating timer cannot keep the call going forever.
    int runPending();
    // Runs jobs until quit() is called.
    void run();
    // Runs jobs until `done` returns true (checked first, after each job and at each wake-up) or
    // the clock passes the time-out; returns whether `done` held. quit() also ends it.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Callable from any thread and from jobs. Ends the current run() or runUntil() after the job
    // in progress; when none is running, the next one returns at once, so a quit from a worker
    // that races the start of run() is not lost.
    void quit();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace reruvaz
