#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "ReruVaz/System/MainActor.h"
#include "ReruVaz/Utilities/Clock.h"

namespace reruvaz {

// The kit's own main-thread loop for tests and command-line runs. The thread that creates it is
// the main thread. Delayed jobs fall due by the given clock, so a test can use a ManualClock,
// advance it and call runPending() without sleeping.
class RunLoop final : public MainActor::Backend, public std::enable_shared_from_this<RunLoop> {
public:
    explicit RunLoop(const Clock& clock = Clock::system());
    ~RunLoop() override;

    void post(MainActor::Job job) override;
    void postAfter(MainActor::Duration delay, MainActor::Job job) override;
    bool isMainThread() const override;

    // Runs every job that is ready now (including those they post) and returns how many ran.
    int runPending();
    // Runs jobs until quit() is called.
    void run();
    // Runs jobs until `done` returns true (checked after each job and at each wake-up) or the
    // clock passes the time-out; returns whether `done` held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void quit();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace reruvaz
