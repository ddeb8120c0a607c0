#pragma once

namespace reruvaz::threadHeaps {

// Has the threads of the process share a few heaps of the C library's allocator, at most one for
// every two cores (two at least), instead of one each: glibc gives a thread a heap of its own up
// to eight times the cores, and memory one heap frees serves only the threads on it. A catch-up's
// reader, enrichment workers, grouping lanes and writers each grew a heap of their own, touching
// fresh pages (each a page fault, tens of microseconds on a virtual machine) where another heap
// held freed ones. Call first thing in main, before any thread is made: a thread keeps the heap
// it first allocated from. It changes where memory comes from, never what the program does.
void shareAmongThreads();

} // namespace reruvaz::threadHeaps
