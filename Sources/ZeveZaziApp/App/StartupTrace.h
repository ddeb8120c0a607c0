#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace zevezazi::startupTrace {

// Moments of a start, for measuring it from outside (the start-up benchmark): when the
// environment variable ZEVEZAZI_STARTUP_TRACE names a file, each moment is appended to it as one
// line "<moment> <CLOCK_MONOTONIC nanoseconds>", the peak memory as "peak-memory-kib <KiB>".
// Without the variable every call returns at once.
bool isEnabled();
void mark(std::string_view moment);
// Marks `moment` once, as soon as `widget` has been painted for the first time and the event
// loop has turned (so the frame has gone out).
void markWhenFirstPainted(QWidget* widget, std::string_view moment);
// Runs `then` once at that same moment, traced or not; not at all if `widget` goes first.
void afterFirstPaint(QWidget* widget, std::function<void()> then);
// From now on, each turn of the main thread's event loop of 10 ms or more is appended as
// "main-thread-turn <end, CLOCK_MONOTONIC ns> <length ns> <the main thread's CPU time in it, ns>
// <its time in it ready to run with no core running it, ns, -1 where unknown> <its major page
// faults in it> <its voluntary context switches in it> <the pages it touched first in it> <its
// processor time in the kernel in it, ns> <its time outside every event and job, ns>" (-1 where
// unknown): a precise timer due every 2 ms that comes late by that much. Samples of the main
// thread's stack taken in such a turn (App/MainThreadSampler.h) follow as "main-thread-sample
// <turn's end ns> <sample's time ns> <frame>...", innermost first, each frame
// "<module>+0x<offset>". Main thread, with the application object; nothing without the variable.
void watchMainThreadTurns();
// One piece of main-thread work (an event Qt delivers, a main-actor job), named in the trace when
// it took 5 ms or more: "main-thread-work <end ns> <length ns> <depth> <what>", depth 0 for work
// the event loop started, one more for each piece it is nested in. The loop's own pieces are also
// summed by kind over each turn, and a long turn (see watchMainThreadTurns) writes its largest
// sums as "main-thread-work-sum <end ns> <total ns> <pieces> <what>": a turn of many short pieces
// is told apart by them. Without the variable the span reads no clock.
class WorkSpan {
public:
    WorkSpan();
    ~WorkSpan();
    WorkSpan(const WorkSpan&) = delete;
    WorkSpan& operator=(const WorkSpan&) = delete;
    // `kind` and `subKind` tell pieces of one kind (the receiver's class and the event's type, or
    // the job's function); `describe` names them, called only when a line needs it.
    template <typename Describe> void end(const void* kind, int subKind, Describe&& describe)
    {
        const auto length = elapsed();
        if (!length)
            return;
        if (m_depth == 0)
            addToSum(kind, subKind, *length, describe);
        if (*length >= namedNanoseconds)
            write(*length, describe());
    }

private:
    static constexpr std::int64_t namedNanoseconds = 5'000'000;
    std::optional<std::int64_t> elapsed() const;
    void addToSum(const void* kind, int subKind, std::int64_t length, const std::function<std::string()>& describe);
    void write(std::int64_t length, const std::string& what) const;
    std::int64_t m_start = -1;
    int m_depth = 0;
};
// The readable name of a type (a job's function), for WorkSpan's lines.
std::string readableTypeName(const char* mangled);
// The process's peak resident memory so far (VmHWM).
void markPeakMemory();
// The main thread's time spent ready to run while no core ran it, from the kernel's scheduler
// statistics; -1 where they cannot be read. Main thread only: the file is opened once, for the
// thread that first asks.
std::int64_t threadRunQueueWaitNanoseconds();

} // namespace zevezazi::startupTrace
