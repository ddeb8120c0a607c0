#pragma once

// When one thread ran, as the kernel saw it: a sample of the thread each period of its running
// time (a perf cpu-clock event on the thread, timed by CLOCK_MONOTONIC, the clock of the steady
// clock and of the program's trace). On this shared virtual machine the host holds a processor
// now and then for tens of milliseconds, and the guest counts that time into the CPU clock of
// the thread that was on it (CLOCK_THREAD_CPUTIME_ID) however little it did: a main-thread turn
// of 2 ms of work read 75 ms. The samples come from a timer of the guest, which does not fire
// while the host holds it: a turn that ran gets one each period, one the host held gets one at
// its resume. A turn's own processor time is its CPU time, but never more than its samples say.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace reruvaz::test {

class ThreadRunSamples {
public:
    static constexpr std::chrono::microseconds defaultPeriod { 1000 };

    // Samples the thread `tid` (a process's main thread: its pid) from now on; none where the
    // kernel allows no perf event here (the caller then has the CPU clock alone).
    static std::unique_ptr<ThreadRunSamples> start(pid_t tid, std::chrono::microseconds period = defaultPeriod);
    ~ThreadRunSamples();
    ThreadRunSamples(const ThreadRunSamples&) = delete;
    ThreadRunSamples& operator=(const ThreadRunSamples&) = delete;

    // The running time in [begin, end] (steady clock, ns) that the samples stand for, a period at
    // most more than it was (the sample after the last full period); none when samples were lost
    // (the buffer was full) in that span.
    std::optional<double> runningMs(std::int64_t begin, std::int64_t end);
    // `cpuMs`, the CPU clock's count for [begin, end], less what the samples show the thread did
    // not run; `cpuMs` itself where they cannot tell.
    double ownMs(double cpuMs, std::int64_t begin, std::int64_t end);

private:
    ThreadRunSamples(int fd, void* ring, std::size_t ringBytes, std::chrono::microseconds period);
    // Moves what the kernel wrote into `m_times`; called by the reader every few milliseconds and
    // before each answer.
    void drain();

    int m_fd;
    void* m_ring;
    std::size_t m_ringBytes;
    std::chrono::microseconds m_period;
    std::mutex m_mutex;
    std::vector<std::int64_t> m_times; // of the samples, ascending
    std::vector<std::int64_t> m_lostAt; // when the kernel said it lost samples
    std::jthread m_reader;
};

} // namespace reruvaz::test
