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

// Asks for the heap the C library's allocator gives the calling thread to be backed by 2 MiB
// pages as it grows, where it is one of the allocator's per-thread heaps: for a thread whose
// allocations are kept (the catch-up's messages, previews and search texts), each 4 KiB page first
// touched is a fault of some 18 µs of processor time on a virtual machine, and memory in 2 MiB
// pages costs two to three times less. The price is memory taken 2 MiB at a time: up to 2 MiB more
// for each heap advised. Cheap when the heap was already looked at; call it now and then (a heap
// that filled up goes on in a new one). Advice only: with another allocator, in the first thread's
// heap, where memory is committed when mapped, or where the system gives no huge pages, nothing
// changes.
void adviseHugePagesForThreadHeap() noexcept;

} // namespace reruvaz::memory
