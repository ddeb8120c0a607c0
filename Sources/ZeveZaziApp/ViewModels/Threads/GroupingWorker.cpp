#include "ZeveZaziApp/ViewModels/Threads/GroupingWorker.h"

#include <malloc.h>

namespace zevezazi {

namespace {

// A list of a million messages' conversations is some 350 MB of records of a few hundred bytes
// on this thread's heap. glibc hands the free end of a thread's heap back to the system (its 64 MiB
// pieces unmapped once wholly free, the last cut back past the trim threshold), so each list let
// go of gave back much of its memory and the next touched those pages afresh: tens of thousands
// of page faults a list from some 400,000 messages on, while a list of 100,000 reused its memory.
// A top pad of a whole piece keeps it: each thread's heap holds what it freed for its next use,
// never more than the most it held at once (the grouping's thread: its largest list and tables,
// 200 MB at 400,000 messages), and the first thread's heap keeps at most 64 MiB free at its end.
// Setting a pad stops glibc's thresholds from following the blocks freed, so they are fixed where
// that would have taken them, as the enrichment's workers fix them: blocks up to 32 MiB come from
// the heaps, and a heap keeps up to 64 MiB free at its end. Set once, when the first mailbox too
// large to group on the main thread is grouped; it changes where memory comes from, never what
// the program does with it.
void keepFreedMemoryInEachHeap()
{
    constexpr int heapPieceBytes = 64 << 20;
    (void)::mallopt(M_MMAP_THRESHOLD, heapPieceBytes / 2);
    (void)::mallopt(M_TRIM_THRESHOLD, heapPieceBytes);
    (void)::mallopt(M_TOP_PAD, heapPieceBytes);
}

} // namespace

reruvaz::WorkerPool& groupingWorker()
{
    static reruvaz::WorkerPool worker = [] {
        keepFreedMemoryInEachHeap();
        return reruvaz::WorkerPool(1);
    }();
    return worker;
}

} // namespace zevezazi
