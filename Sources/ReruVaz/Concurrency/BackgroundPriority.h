#pragma once

namespace reruvaz::backgroundPriority {

// The niceness that background threads run at: the workers of every WorkerPool take it as they
// start, and a dedicated background thread takes it by calling applyToThisThread(). An
// interactive program sets it first thing, so that on a busy machine its main thread gets a core
// ahead of its own background work (eight workers reading a large mailbox held the main thread off
// every core for tens of milliseconds at a time). 0, the default, leaves threads as they start.
void setNiceness(int niceness);
// What the mail program sets: its background work gives way to its window, and still to
// everything run at the usual "nice" of 10. Benchmarks of its view model set the same.
inline constexpr int interactiveProgramNiceness = 5;
int niceness();
// Lowers the calling thread to that niceness (a thread's own on Linux); never raises it.
void applyToThisThread();
// Asks the kernel to run the calling thread, the window's, as soon as it wakes. Linux's EEVDF
// scheduler (6.12 and later) lets a waking thread with a shorter time slice preempt the one
// running on its core at once; at the default slice (about 3 ms) it often waited behind it, and
// on a busy machine waiting for a core made up most of the window's longest stall during a sync
// (13 of 13 ms). The thread's share of the processor stays what its niceness gives. Older kernels
// take the request and ignore it. Returns whether the kernel took it.
bool runThisThreadPromptly();
// Gives glib's shared thread pools (libsecret's and GIO's workers) the background niceness. Call
// once, after setNiceness() and before anything in the process makes a glib thread pool.
void shareWithGlibThreadPools();

} // namespace reruvaz::backgroundPriority
