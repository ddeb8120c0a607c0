#pragma once

#include <cstdint>
#include <functional>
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
// <its time in it ready to run with no core running it, ns, -1 where unknown>":
// a precise timer due every 2 ms that comes late by that much. Main thread, with the application object; nothing
// without the variable.
void watchMainThreadTurns();
// The process's peak resident memory so far (VmHWM).
void markPeakMemory();
// The main thread's time spent ready to run while no core ran it, from the kernel's scheduler
// statistics; -1 where they cannot be read. Main thread only: the file is opened once, for the
// thread that first asks.
std::int64_t threadRunQueueWaitNanoseconds();

} // namespace zevezazi::startupTrace
