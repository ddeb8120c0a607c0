#include "ReruVaz/Concurrency/BackgroundPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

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

} // namespace reruvaz::backgroundPriority
