#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace reruvaz {

// A copy of a list of shared records. Each copy counts a reference in its record's control
// block, and a large list's records lie scattered over the heap: asked for a few places ahead,
// the blocks arrive while the ones before are counted, and a million copies cost milliseconds
// instead of a tenth of a second spent waiting for memory one block at a time.
template <class T> std::vector<std::shared_ptr<T>> copySharedList(const std::vector<std::shared_ptr<T>>& list)
{
    constexpr std::size_t ahead = 16;
    std::vector<std::shared_ptr<T>> copy;
    copy.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The control block of a record made by make_shared sits just before it.
        if (i + ahead < list.size())
            __builtin_prefetch(reinterpret_cast<const char*>(list[i + ahead].get()) - sizeof(void*) * 2, 1);
        copy.push_back(list[i]);
    }
    return copy;
}

} // namespace reruvaz
