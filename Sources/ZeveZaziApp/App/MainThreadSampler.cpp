#include "ZeveZaziApp/App/MainThreadSampler.h"

#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zevezazi::mainThreadSampler {

namespace {

constexpr int maxFrames = 128;
// Between two takes: a thread stuck for minutes keeps its first samples, not gigabytes of them.
constexpr std::size_t maxKept = 4096;
constexpr auto interval = std::chrono::milliseconds(4);
// The signal handler's own frame and the kernel's return trampoline come first in each sample.
constexpr int handlerFrames = 2;

std::int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<std::int64_t> lastMark { 0 };
std::atomic<std::int64_t> sampleAfter { 0 };
pid_t mainThreadId = 0;

// Written by the handler on the main thread, read by the watcher: the sequence is odd while the
// handler writes, so a copy made while a late handler overwrites the frames is told and dropped.
// SIGPROF is a standard signal: one sent while another is pending merges with it instead of
// queueing a second handler.
std::atomic<unsigned> sequence { 0 };
void* frames[maxFrames];
int depth = 0;

struct Raw {
    std::int64_t at = 0;
    int depth = 0;
    void* frames[maxFrames];
};

std::mutex keptMutex;
std::vector<Raw> kept;

void onSampleSignal(int)
{
    const int saved = errno;
    sequence.fetch_add(1, std::memory_order_acq_rel);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    depth = ::backtrace(frames, maxFrames);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    sequence.fetch_add(1, std::memory_order_acq_rel);
    errno = saved;
}

// One sample of the main thread, or none when it took no signal within a while (it may wait in
// the kernel where no signal reaches it, or not be given a core).
void sampleOnce(std::int64_t at)
{
    const unsigned before = sequence.load(std::memory_order_acquire);
    if (::syscall(SYS_tgkill, ::getpid(), mainThreadId, SIGPROF) != 0)
        return;
    unsigned after = before;
    for (int waited = 0; waited < 200; ++waited) {
        after = sequence.load(std::memory_order_acquire);
        if (after >= before + 2 && after % 2 == 0)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (after < before + 2 || after % 2 != 0)
        return;
    Raw raw;
    raw.at = at;
    raw.depth = std::min(depth, maxFrames);
    std::memcpy(raw.frames, frames, sizeof frames);
    if (sequence.load(std::memory_order_acquire) != after)
        return;
    std::lock_guard lock(keptMutex);
    if (kept.size() < maxKept)
        kept.push_back(raw);
}

// Held while a sample is taken, so that stop() returns with none under way.
std::mutex samplingMutex;

void watch()
{
    for (;;) {
        std::this_thread::sleep_for(interval);
        std::lock_guard lock(samplingMutex);
        const std::int64_t now = nowNanoseconds();
        if (now - lastMark.load(std::memory_order_acquire) >= sampleAfter.load(std::memory_order_relaxed))
            sampleOnce(now);
    }
}

// Where each loaded module's code lies, read once per take from the loader's own list: naming a
// frame by dladdr looks through the module's symbols, and a long turn's samples took the next
// turn 10-15 ms that way.
struct Segment {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::uintptr_t base = 0;
    std::size_t module = 0;
};

struct Modules {
    std::vector<std::string> files;
    std::vector<Segment> segments; // in order of their beginning
};

// How many modules the loader has added and taken away so far: the table is read again only when
// they changed (the browser engine's module loads after the start). Read from the first module
// alone, since the loader's headers of every module may be out of memory on a loaded machine
// (a read of them all took a turn 60 ms of page faults).
std::pair<unsigned long long, unsigned long long> loaderChanges()
{
    std::pair<unsigned long long, unsigned long long> changes;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t size, void* data) {
            if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
                *static_cast<std::pair<unsigned long long, unsigned long long>*>(data)
                    = { info->dlpi_adds, info->dlpi_subs };
            return 1;
        },
        &changes);
    return changes;
}

Modules readModules()
{
    Modules modules;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& found = *static_cast<Modules*>(data);
            // The program itself is named by the loader with an empty name.
            std::string file = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "";
            if (file.empty() && found.files.empty()) {
                std::error_code error;
                file = std::filesystem::read_symlink("/proc/self/exe", error).string();
            }
            if (file.empty())
                return 0;
            const std::size_t module = found.files.size();
            found.files.push_back(std::move(file));
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& header = info->dlpi_phdr[i];
                if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0)
                    continue;
                const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
                found.segments.push_back({ begin, begin + header.p_memsz, info->dlpi_addr, module });
            }
            return 0;
        },
        &modules);
    std::sort(modules.segments.begin(), modules.segments.end(),
        [](const Segment& a, const Segment& b) { return a.begin < b.begin; });
    return modules;
}

// Main thread only.
const Modules& loadedModules()
{
    static Modules modules;
    static std::pair<unsigned long long, unsigned long long> readAt { 0, 0 };
    const auto changes = loaderChanges();
    if (modules.files.empty() || changes != readAt || changes == std::pair<unsigned long long, unsigned long long> {}) {
        modules = readModules();
        readAt = changes;
    }
    return modules;
}

// "+0x" and the offset in hexadecimal, as a symbolizer takes it.
std::string hexOffset(std::uintptr_t offset)
{
    char digits[2 * sizeof offset];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), offset, 16).ptr;
    return "+0x" + std::string(std::begin(digits), end);
}

std::string frameName(const Modules& modules, void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    auto segment = std::upper_bound(modules.segments.begin(), modules.segments.end(), at,
        [](std::uintptr_t value, const Segment& candidate) { return value < candidate.begin; });
    if (segment == modules.segments.begin() || (--segment, at >= segment->end))
        return "?" + hexOffset(at);
    return modules.files[segment->module] + hexOffset(at - segment->base);
}

} // namespace

void start(std::int64_t afterNanoseconds)
{
    static bool started = false;
    if (std::exchange(started, true))
        return;
    mainThreadId = static_cast<pid_t>(::syscall(SYS_gettid));
    sampleAfter.store(afterNanoseconds, std::memory_order_relaxed);
    lastMark.store(nowNanoseconds(), std::memory_order_release);
    // The first backtrace loads the unwinder, which a signal handler must not do.
    void* warm[4];
    ::backtrace(warm, 4);
    struct sigaction action { };
    action.sa_handler = onSampleSignal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    if (::sigaction(SIGPROF, &action, nullptr) != 0)
        return;
    // Ends with the process: it holds nothing to let go of.
    std::thread(watch).detach();
}

void markTurn(std::int64_t now) { lastMark.store(now, std::memory_order_release); }

void stop()
{
    sampleAfter.store(std::numeric_limits<std::int64_t>::max(), std::memory_order_relaxed);
    // A sample under way ends first: its signal reaches this thread while it waits here.
    std::lock_guard lock(samplingMutex);
}

std::vector<Sample> takeSamples()
{
    std::vector<Raw> raws;
    {
        std::lock_guard lock(keptMutex);
        raws.swap(kept);
    }
    std::vector<Sample> samples;
    if (raws.empty())
        return samples;
    const Modules& modules = loadedModules();
    samples.reserve(raws.size());
    for (const Raw& raw : raws) {
        Sample sample { raw.at, {} };
        for (int i = handlerFrames; i < raw.depth; ++i)
            sample.frames.push_back(frameName(modules, raw.frames[i]));
        samples.push_back(std::move(sample));
    }
    return samples;
}

} // namespace zevezazi::mainThreadSampler
