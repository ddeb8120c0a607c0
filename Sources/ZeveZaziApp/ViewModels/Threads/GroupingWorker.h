#pragma once

#include "ReruVaz/Concurrency/WorkerPool.h"

namespace zevezazi {

// The one thread that groups a large mailbox's messages into the lists and counts a view model
// shows, for as long as the program runs. On one thread the list's records come from one heap of
// the allocator, and the next list reuses the memory the last one gave back; made on whichever
// worker of the shared pool was free, a list of a million took some fifty thousand pages afresh
// from another heap. That heap keeps what a list let go of for the next (see the .cpp). A view
// model makes one grouping at a time, so they never queue behind each other for long.
reruvaz::WorkerPool& groupingWorker();

} // namespace zevezazi
