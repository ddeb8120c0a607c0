#pragma once

// The main actor of a benchmark that holds the main thread to a budget per turn: the run loop,
// each job timed, and every turn over the budget kept with what ran in it (the job's own type,
// which names the function that posted it) and what the benchmark was measuring then. A turn is
// judged by the main thread's own processor time in it: its CPU clock (CLOCK_THREAD_CPUTIME_ID),
// less what the thread's run samples show it did not run (see ThreadRunSamples: the host of
// this virtual machine holding its processor). On a shared machine a turn of a few
// milliseconds' work may wait tens for a core, which is the load's, not the program's. Its wall
// time is kept beside it, and the two apart tell the load from the work.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "Support/ThreadRunSamples.h"

namespace reruvaz::test {

class TimedMainLoop final : public MainActor::Backend {
public:
    struct LongTurn {
        double startMs = 0; // from the loop's construction
        double ms = 0;
        double cpuMs = 0;
        double ownMs = 0; // of cpuMs, what the thread ran (see ThreadRunSamples)
        double readyMs = 0; // ready to run but waiting for a core; the rest of the wall time less
                            // the CPU time it was blocked (a lock, the disk)
        long majorFaults = 0; // pages it waited for the disk to read
        long blocks = 0; // times it gave up the processor to wait
        // Pages it touched first, and the part of its CPU time spent in the kernel: a turn of
        // little work that stalls on the processor is mostly in the kernel (fresh pages, memory
        // taken back from the page cache for them), one that works is mostly not. The kernel
        // splits a thread's time by the clock ticks it saw, so for a turn of a few ticks the split
        // is rough.
        long minorFaults = 0;
        double systemMs = 0;
        std::string phase;
        std::string job;
    };

    explicit TimedMainLoop(std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>(), double budgetMs = 50);
    ~TimedMainLoop() override;
    TimedMainLoop(const TimedMainLoop&) = delete;
    TimedMainLoop& operator=(const TimedMainLoop&) = delete;

    void post(MainActor::Job job) override;
    void postAfter(MainActor::Duration delay, MainActor::Job job) override;
    bool isMainThread() const override;

    struct TurnTime {
        double ms = 0;
        double cpuMs = 0;
        double ownMs = 0; // of cpuMs, what the thread ran
    };
    struct ThreadTimes {
        double cpuMs = 0;
        double readyMs = 0;
        long majorFaults = 0;
        long minorFaults = 0;
        long blocks = 0;
        double systemMs = 0; // in the kernel
    };
    // Runs `work` at once as a turn of its own (a click handled in the window's turn), timed and
    // kept as a posted job is, under `name`.
    TurnTime runTurn(const std::function<void()>& work, const std::string& name = "the click itself");

    // The turns from here on are kept under this name.
    void setPhase(std::string phase) { m_phase = std::move(phase); }
    // The longest turn since the last call by the main thread's own processor time in it (the
    // most of any turn: mostOwnMs); the other figures since then start again too.
    double takeLongest();
    // A moment as the turns' startMs give it: milliseconds from the loop's construction.
    double msSinceStart(std::chrono::steady_clock::time_point moment) const;

    // One of the last turns, whatever its length: kept without naming its job, which would cost
    // the main thread a demangling per turn; describe() names it.
    struct RecentTurn {
        double startMs = 0;
        double ms = 0;
        double cpuMs = 0;
        double ownMs = 0; // of cpuMs, what the thread ran
        double readyMs = 0;
        double cpuBeforeMs = 0; // the thread's CPU time since the turn before ended (the loop's own)
        long minorFaults = 0; // pages it touched first
        const std::type_info* job = nullptr; // a posted job's type; null for runTurn()'s work
        std::string work; // runTurn()'s name for its work
    };
    // The turns kept of those that began from `fromMs` on, oldest first (the last 1,024 are
    // kept), into `turns` (its room used again: called from a turn, it allocates nothing).
    void recentTurnsSince(double fromMs, std::vector<RecentTurn>& turns) const;

    std::shared_ptr<RunLoop> loop;
    double budgetMs;
    double longestMs = 0; // the longest turn by the clock, its waits for a core or the disk in it
    double mostCpuMs = 0; // the most any turn's CPU clock counted
    double mostOwnMs = 0; // the most own processor time any turn took
    std::size_t turnsOverBudget = 0; // by their own processor time
    // Every one over the budget by the clock (so every one over it by its processor time too),
    // never cleared.
    std::vector<LongTurn> longTurns;
    // The wall time turns spent blocked, in all: a turn that gave up the processor to wait (a
    // lock, the disk), less its CPU time and its wait for a core. Never cleared.
    double blockedMs = 0;

private:
    MainActor::Job timed(MainActor::Job job);
    TurnTime measure(
        const std::function<void()>& work, const std::function<std::string()>& name, const std::type_info* type);
    ThreadTimes threadTimes();
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    int m_schedstat = -1; // the main thread's /proc/thread-self/schedstat, opened by it
    std::unique_ptr<ThreadRunSamples> m_runSamples; // of the thread that made the loop; none where not allowed
    std::string m_phase;
    std::array<RecentTurn, 1024> m_recent {};
    std::size_t m_recentCount = 0; // all turns so far; the latest is at (count - 1) % size
    double m_cpuAtLastTurnEnd = 0;
};

// The readable type of the callable a job holds ("zevezazi::DuruVuvezoViewModel::copyForRegroup(...)
// const::{lambda()#1}"), or "(empty)".
std::string jobName(const MainActor::Job& job);

// One line per long turn: its start, wall, CPU and own processor time, phase and job.
std::string describe(const TimedMainLoop::LongTurn& turn);
// The same line for a recent turn, without its phase.
std::string describe(const TimedMainLoop::RecentTurn& turn);

} // namespace reruvaz::test
