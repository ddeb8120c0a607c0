#include "ThreadRunSamples.h"

#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace reruvaz::test {

namespace {

// Room for a few seconds of samples between two reads (16 bytes each).
constexpr std::size_t ringPages = 64;
constexpr std::chrono::milliseconds readEvery { 10 };

} // namespace

std::unique_ptr<ThreadRunSamples> ThreadRunSamples::start(pid_t tid, std::chrono::microseconds period)
{
    perf_event_attr attr {};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_CPU_CLOCK;
    attr.sample_period = static_cast<std::uint64_t>(std::chrono::nanoseconds(period).count());
    attr.sample_type = PERF_SAMPLE_TIME;
    attr.use_clockid = 1;
    attr.clockid = CLOCK_MONOTONIC;
    const long fd = ::syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes = (1 + ringPages) * page;
    void* ring = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(fd), 0);
    if (ring == MAP_FAILED) {
        ::close(static_cast<int>(fd));
        return nullptr;
    }
    return std::unique_ptr<ThreadRunSamples>(new ThreadRunSamples(static_cast<int>(fd), ring, bytes, period));
}

ThreadRunSamples::ThreadRunSamples(int fd, void* ring, std::size_t ringBytes, std::chrono::microseconds period)
    : m_fd(fd)
    , m_ring(ring)
    , m_ringBytes(ringBytes)
    , m_period(period)
    , m_reader([this](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(readEvery);
            drain();
        }
    })
{
}

ThreadRunSamples::~ThreadRunSamples()
{
    m_reader.request_stop();
    if (m_reader.joinable())
        m_reader.join();
    ::munmap(m_ring, m_ringBytes);
    ::close(m_fd);
}

void ThreadRunSamples::drain()
{
    const std::lock_guard lock(m_mutex);
    auto* header = static_cast<perf_event_mmap_page*>(m_ring);
    const auto* data = static_cast<const unsigned char*>(m_ring) + header->data_offset;
    const std::uint64_t size = header->data_size;
    const std::uint64_t head = __atomic_load_n(&header->data_head, __ATOMIC_ACQUIRE);
    std::uint64_t tail = header->data_tail;
    // A record may run over the ring's end: read a piece at a time.
    const auto read = [&](std::uint64_t at, void* into, std::size_t count) {
        const std::uint64_t offset = at % size;
        const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
        std::memcpy(into, data + offset, first);
        std::memcpy(static_cast<unsigned char*>(into) + first, data, count - first);
    };
    bool lost = false;
    while (tail + sizeof(perf_event_header) <= head) {
        perf_event_header record {};
        read(tail, &record, sizeof record);
        if (record.size < sizeof record)
            break;
        if (record.type == PERF_RECORD_SAMPLE && record.size >= sizeof record + sizeof(std::uint64_t)) {
            std::uint64_t time = 0;
            read(tail + sizeof record, &time, sizeof time);
            m_times.push_back(static_cast<std::int64_t>(time));
            if (std::exchange(lost, false))
                m_lostAt.push_back(static_cast<std::int64_t>(time));
        } else if (record.type == PERF_RECORD_LOST) {
            lost = true;
            if (!m_times.empty())
                m_lostAt.push_back(m_times.back());
        }
        tail += record.size;
    }
    __atomic_store_n(&header->data_tail, tail, __ATOMIC_RELEASE);
}

std::optional<double> ThreadRunSamples::runningMs(std::int64_t begin, std::int64_t end)
{
    drain();
    const std::lock_guard lock(m_mutex);
    if (std::any_of(m_lostAt.begin(), m_lostAt.end(), [&](std::int64_t at) { return at >= begin && at <= end; }))
        return std::nullopt;
    const auto from = std::lower_bound(m_times.begin(), m_times.end(), begin);
    const auto to = std::upper_bound(m_times.begin(), m_times.end(), end);
    const auto periodMs = std::chrono::duration<double, std::milli>(m_period).count();
    return static_cast<double>(to - from + 1) * periodMs;
}

double ThreadRunSamples::ownMs(double cpuMs, std::int64_t begin, std::int64_t end)
{
    const std::optional<double> running = runningMs(begin, end);
    return running ? std::min(cpuMs, *running) : cpuMs;
}

} // namespace reruvaz::test
