#include "ReruVaz/Basics/MemoryPages.h"

#include <cstdint>

#include <sys/mman.h>

namespace reruvaz::memory {

namespace {

// Linux 5.14; Debian 12's C library headers do not name it yet.
#ifdef MADV_POPULATE_WRITE
constexpr int populateWrite = MADV_POPULATE_WRITE;
#else
constexpr int populateWrite = 23;
#endif

} // namespace

void populateForWriting(void* begin, std::size_t size) noexcept
{
    constexpr std::uintptr_t page = 4096;
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(page - 1);
    if (end > first)
        (void)::madvise(reinterpret_cast<void*>(first), end - first, populateWrite);
}

} // namespace reruvaz::memory
