#include "ReruVaz/Concurrency/BackgroundPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

namespace reruvaz::backgroundPriority {

namespace {

std::atomic<int> backgroundNiceness { 0 };

} // namespace

void setNiceness(int niceness) { backgroundNiceness = std::clamp(niceness, 0, 19); }

int niceness() { return backgroundNiceness; }

void applyToThisThread()
{
    const int wanted = backgroundNiceness;
    if (wanted == 0)
        return;
    // On Linux the process's "nice" is each thread's own, named by its thread id.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0 || current >= wanted)
        return;
    // A failure leaves the thread as it was: slower to give way, never wrong.
    (void)::setpriority(PRIO_PROCESS, thread, wanted);
}

void shareWithGlibThreadPools()
{
    // glib 2.74 (Debian 12) gives every thread of its shared pools the scheduling of the thread
    // that made the first such pool. Made from the window's thread, that is niceness 0, and a pool
    // thread that one of our lowered workers happens to start cannot raise itself back to it
    // without privilege: "GLib-CRITICAL: Failed to set scheduler settings: Operation not
    // permitted" on every plain start. Made from a thread at the background niceness, glib's
    // workers run at ours, which any thread may lower itself to.
    std::thread first([] {
        applyToThisThread();
        GThreadPool* pool = g_thread_pool_new([](gpointer, gpointer) {}, nullptr, 1, FALSE, nullptr);
        // One task, so that a thread is started whichever moment the pool reads the settings at.
        if (pool) {
            g_thread_pool_push(pool, GINT_TO_POINTER(1), nullptr);
            g_thread_pool_free(pool, FALSE, TRUE);
        }
    });
    first.join();
}

} // namespace reruvaz::backgroundPriority
