#pragma once

#include <exception>
#include <memory>
#include <utility>

#include "ReruVaz/Concurrency/WorkerPool.h"

namespace reruvaz {

// Lets go of `value` on the shared worker pool. Letting go of a large list of shared records
// touches each record's reference count, scattered over the heap: a million cost the main thread
// a tenth of a second. Where the pool is gone, `value` goes here.
template <class T> void releaseInBackground(T value)
{
    try {
        WorkerPool::shared().post([held = std::make_shared<T>(std::move(value))] {});
    } catch (const std::exception&) {
    }
}

} // namespace reruvaz
