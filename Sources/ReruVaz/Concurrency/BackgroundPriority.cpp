#include "ReruVaz/Concurrency/BackgroundPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace reruvaz::backgroundPriority {

namespace {

std::atomic<int> backgroundNiceness { 0 };

// The shortest slice the kernel grants (it clamps shorter requests to it).
constexpr std::uint64_t promptSliceNanoseconds = 100'000;
// SCHED_FLAG_RESET_ON_FORK: the threads and processes the thread starts take the default slice
// (they would inherit the short one, and every worker would then preempt as promptly).
constexpr std::uint64_t resetOnForkFlag = 0x01;

// The kernel's struct sched_attr (its first version, 56 bytes): its header cannot be included
// beside glibc's <sched.h>, which defines struct sched_param too.
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0; // for the normal policy: the slice asked for
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
    std::uint32_t utilizationMinimum = 0;
    std::uint32_t utilizationMaximum = 0;
};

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

bool runThisThreadPromptly()
{
    // sched_setattr has no glibc wrapper on Debian 12. The thread's own policy and niceness go
    // back unchanged; only the slice (sched_runtime, read for the normal policy) is new.
    SchedulingAttributes attributes;
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0 || attributes.policy != SCHED_OTHER)
        return false;
    attributes.size = sizeof attributes;
    attributes.flags = resetOnForkFlag;
    attributes.runtime = promptSliceNanoseconds;
    return ::syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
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
