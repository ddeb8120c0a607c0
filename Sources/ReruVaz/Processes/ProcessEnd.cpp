#include "ReruVaz/Processes/ProcessEnd.h"

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace reruvaz::processEnd {

namespace {

// More would be a program of its own kind: the rest end with the process.
constexpr std::size_t maxLeftFiles = 64;

struct Helper {
    std::array<int, maxLeftFiles + 1> kept {}; // rising: the files and the process's own pidfd
    std::size_t count = 0;
    int ended = -1; // the pidfd, readable once every thread of the process has ended
};

// Static: the helper may read it after the thread that made it has gone.
Helper helper;

__attribute__((no_sanitize("address", "undefined"))) void closeRange(unsigned first, unsigned last)
{
    if (::syscall(SYS_close_range, first, last, 0U) == 0)
        return;
    rlimit limit {};
    const unsigned end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1U << 20))
        : 65536U;
    for (unsigned fd = first; fd <= last && fd < end; ++fd)
        ::close(static_cast<int>(fd));
}

// The helper, on a stack of its own in the process's memory and with a copy of its descriptors:
// system calls only, as after a fork. It lets go of every other descriptor at once (a lock, a
// pipe that a caller reads to its end), so that they end with the process as before.
__attribute__((no_sanitize("address", "undefined"))) int runHelper(void*)
{
    unsigned next = 0;
    for (std::size_t i = 0; i < helper.count; ++i) {
        const auto fd = static_cast<unsigned>(helper.kept[i]);
        if (fd > next)
            closeRange(next, fd - 1);
        next = fd + 1;
    }
    closeRange(next, ~0U);
    pollfd ended { helper.ended, POLLIN, 0 };
    while (::poll(&ended, 1, -1) < 0) { }
    ::_exit(0);
}

bool isLargeRemovedFile(int fd)
{
    struct stat info { };
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 0
        && static_cast<std::uint64_t>(info.st_blocks) * 512 >= largeRemovedFileBytes;
}

} // namespace

void keepRemovedUntilEnd(UniqueFd fd)
{
    // A small one is freed at once, as a large one is when it ends (or its helper after it).
    if (fd && isLargeRemovedFile(fd.get()))
        (void)fd.release();
}

void exitLeavingRemovedFiles(int status)
{
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(folder);
        while (const dirent* entry = ::readdir(folder)) {
            int fd = -1;
            const char* end = entry->d_name + std::strlen(entry->d_name);
            if (std::from_chars(entry->d_name, end, fd).ptr != end || fd == own)
                continue;
            if (helper.count < maxLeftFiles && isLargeRemovedFile(fd))
                helper.kept[helper.count++] = fd;
        }
        ::closedir(folder);
    }
    if (helper.count == 0)
        std::_Exit(status);
    helper.ended = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0U));
    if (helper.ended < 0)
        std::_Exit(status);
    helper.kept[helper.count++] = helper.ended;
    std::sort(helper.kept.begin(), helper.kept.begin() + static_cast<std::ptrdiff_t>(helper.count));
    // Never unmapped: the process ends, and the helper runs on it until it ends too.
    constexpr std::size_t stackBytes = 64 * 1024;
    void* stack = ::mmap(nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        std::_Exit(status);
    // The helper takes every signal blocked but SIGKILL: a signal to the process group (a
    // desktop's logout, a test's runner) is the process's, not its helper's, and the helper ends
    // with it anyway. Sharing the memory, the helper costs no copy of the page tables, and the
    // process's end no longer unmaps them either.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    (void)::clone(runHelper, static_cast<char*>(stack) + stackBytes, CLONE_VM | SIGCHLD, nullptr);
    std::_Exit(status);
}

} // namespace reruvaz::processEnd
