#include "ReruVaz/Concurrency/WakeWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace reruvaz {

namespace {

long futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* timeout)
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, timeout, nullptr, 0);
}

} // namespace

void WakeWord::wakeAll()
{
    m_word.fetch_add(1, std::memory_order_release);
    futex(m_word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

void WakeWord::wakeOne()
{
    m_word.fetch_add(1, std::memory_order_release);
    futex(m_word, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

bool WakeWord::sleepWhile(std::uint32_t seen, Clock::time_point deadline)
{
    const bool forever = deadline == Clock::time_point::max();
    if (!forever && Clock::now() >= deadline)
        return false;
    // FUTEX_WAIT takes a relative time on CLOCK_MONOTONIC, which steady_clock reads on Linux.
    timespec timeout {};
    if (!forever) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        const auto nanoseconds = std::max<std::int64_t>(left.count(), 0);
        timeout.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    }
    // Returns on a wake, on the word having moved already (EAGAIN), on a signal, or spuriously:
    // the caller checks its condition again in every case.
    if (futex(m_word, FUTEX_WAIT_PRIVATE, seen, forever ? nullptr : &timeout) == -1 && errno == ETIMEDOUT)
        return false;
    return true;
}

} // namespace reruvaz
