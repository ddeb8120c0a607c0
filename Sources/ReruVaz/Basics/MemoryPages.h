#pragma once

#include <cstddef>

// Bringing in the pages of memory about to be written, ahead of the writes.
namespace reruvaz::memory {

// Asks the system to back the whole pages inside [begin, begin + size) with memory now, in one
// call, rather than one page fault at a time as they are first written: on a virtual machine a
// page touched first cost some 40 µs of processor time and one populated ahead some 20. Pages
// already backed stay as they are. Advice only: where the system cannot take it (a kernel before
// 5.14), the pages come in on their first write as before. Nothing is written.
void populateForWriting(void* begin, std::size_t size) noexcept;

} // namespace reruvaz::memory
