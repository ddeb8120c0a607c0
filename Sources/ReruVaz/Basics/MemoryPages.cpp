#include "ReruVaz/Basics/MemoryPages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace reruvaz::memory {

namespace {

// Linux 5.14; Debian 12's C library headers do not name it yet.
#ifdef MADV_POPULATE_WRITE
constexpr int populateWrite = MADV_POPULATE_WRITE;
#else
constexpr int populateWrite = 23;
#endif

// The C library's per-thread heaps: each is a reservation of this size at an address aligned to
// it, made writable from its start as the heap grows (the rest stays inaccessible until then).
constexpr std::uintptr_t threadHeapBytes = std::uintptr_t { 64 } << 20;

struct Mapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::string_view permissions;
    bool anonymous = false; // no file, no name such as [heap] or [stack]
};

// One line of /proc/self/maps: "begin-end perms offset dev inode [path]".
std::optional<Mapping> parseMapping(std::string_view line)
{
    Mapping mapping;
    const char* const last = line.data() + line.size();
    const auto begin = std::from_chars(line.data(), last, mapping.begin, 16);
    if (begin.ec != std::errc {} || begin.ptr == last || *begin.ptr != '-')
        return std::nullopt;
    const auto end = std::from_chars(begin.ptr + 1, last, mapping.end, 16);
    if (end.ec != std::errc {} || end.ptr == last || *end.ptr != ' ')
        return std::nullopt;
    const char* const at = end.ptr;
    std::string_view rest(at + 1, static_cast<std::size_t>(last - at - 1));
    const auto field = [&rest]() {
        const std::size_t space = rest.find(' ');
        const std::string_view text = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        return text;
    };
    mapping.permissions = field();
    (void)field(); // offset
    (void)field(); // device
    const std::string_view inode = field();
    mapping.anonymous = inode == "0" && rest.find_first_not_of(' ') == std::string_view::npos;
    return mapping;
}

// Whether [base, base + threadHeapBytes) is, as the system maps it now, one of the allocator's
// per-thread heaps holding `pointer`: anonymous private memory, writable from `base` past
// `pointer`, then inaccessible to its end (or writable to its end, a heap grown full).
class ThreadHeapCheck {
public:
    ThreadHeapCheck(std::uintptr_t base, std::uintptr_t pointer)
        : m_base(base)
        , m_pointer(pointer)
        , m_covered(base)
    {
    }

    // Takes the mappings in the order of their addresses; false once the answer is known.
    bool take(const Mapping& mapping)
    {
        const std::uintptr_t end = m_base + threadHeapBytes;
        if (mapping.end <= m_covered)
            return true;
        const bool writable = m_covered == m_base && mapping.begin <= m_base && mapping.permissions == "rw-p"
            && m_pointer < mapping.end;
        const bool reserved = m_covered > m_base && mapping.begin == m_covered && mapping.permissions == "---p";
        if (!mapping.anonymous || !(writable || reserved))
            return false;
        m_covered = mapping.end;
        m_isHeap = m_covered >= end;
        return !m_isHeap;
    }
    bool isHeap() const { return m_isHeap; }

private:
    std::uintptr_t m_base;
    std::uintptr_t m_pointer;
    std::uintptr_t m_covered; // the heap is as it should be below this
    bool m_isHeap = false;
};

// Whether the mappings at `base` are a per-thread heap holding `pointer` (see ThreadHeapCheck).
// Unused where the advice is not given (a sanitizer's allocator has heaps of its own).
[[maybe_unused]] bool isThreadHeap(std::uintptr_t base, std::uintptr_t pointer)
{
    const int file = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    ThreadHeapCheck check(base, pointer);
    std::array<char, 16384> buffer;
    std::size_t held = 0;
    bool reading = true;
    while (reading) {
        const ssize_t got = ::read(file, buffer.data() + held, buffer.size() - held);
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
        std::string_view text(buffer.data(), held);
        std::size_t newline = 0;
        while (reading && (newline = text.find('\n')) != std::string_view::npos) {
            const auto mapping = parseMapping(text.substr(0, newline));
            reading = !mapping || check.take(*mapping);
            text.remove_prefix(newline + 1);
        }
        // A line longer than the buffer (a very long path) is no line of a heap: dropped.
        held = text.size() == buffer.size() ? 0 : text.size();
        std::memmove(buffer.data(), text.data(), held);
    }
    ::close(file);
    return check.isHeap();
}

// Whether the system counts writable private memory against a fixed limit when it is mapped
// rather than when it is touched (vm.overcommit_memory = 2): a heap's 64 MiB made writable at once
// would then take that much of the limit, and other allocations could fail for it.
[[maybe_unused]] bool isCommitLimited()
{
    const int file = ::open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return true;
    char mode = 0;
    const bool read = ::read(file, &mode, 1) == 1;
    ::close(file);
    return !read || mode == '2';
}

} // namespace

void populateForWriting(void* begin, std::size_t size) noexcept
{
    constexpr std::uintptr_t page = 4096;
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(page - 1);
    if (end > first)
        (void)::madvise(reinterpret_cast<void*>(first), end - first, populateWrite);
}

void adviseHugePagesForThreadHeap() noexcept
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Callers ask once per message or body read; a heap fills up only after thousands of them. So
    // the heap is looked at on the first call and then every so many, not each time (the probe is
    // an allocation and a release).
    constexpr unsigned callsBetweenLooks = 16;
    thread_local unsigned callsUntilLook = 0;
    if (callsUntilLook > 0) {
        --callsUntilLook;
        return;
    }
    callsUntilLook = callsBetweenLooks - 1;
    // Larger than the allocator's per-thread cache serves, which may hold another heap's memory:
    // this comes from the thread's own heap, mostly from where it grows.
    void* probe = std::malloc(2048);
    if (!probe)
        return;
    const auto pointer = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    const std::uintptr_t base = pointer & ~(threadHeapBytes - 1);
    thread_local std::uintptr_t lastBase = 0;
    if (base == lastBase)
        return;
    static std::mutex mutex;
    static std::vector<std::uintptr_t> seen; // heaps looked at, advised or not
    const std::lock_guard lock(mutex);
    lastBase = base;
    for (const std::uintptr_t heap : seen) {
        if (heap == base)
            return;
    }
    try {
        seen.push_back(base);
    } catch (...) {
        return; // out of memory: no advice
    }
    static const bool commitLimited = isCommitLimited();
    if (commitLimited)
        return;
    if (!isThreadHeap(base, pointer))
        return;
    // A huge page is given only to a 2 MiB range inside one mapping that asks for them, and the
    // writable part of the heap grows a few pages at a time: made writable whole (the allocator
    // makes it so as it grows anyway), every 2 MiB of it can be. Memory is taken only as it is
    // touched, 2 MiB at a time.
    auto* const heap = reinterpret_cast<void*>(base);
    if (::mprotect(heap, threadHeapBytes, PROT_READ | PROT_WRITE) == 0)
        (void)::madvise(heap, threadHeapBytes, MADV_HUGEPAGE);
#endif
}

} // namespace reruvaz::memory
