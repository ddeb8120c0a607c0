#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace reruvaz {

// Appends copies of `list[begin, end)` to `copy`. Each copy counts a reference in its record's
// control block, and a large list's records lie scattered over the heap: asked for a few places
// ahead, the blocks arrive while the ones before are counted, instead of one wait for memory each.
template <class T>
void appendSharedList(std::vector<std::shared_ptr<T>>& copy, const std::vector<std::shared_ptr<T>>& list,
    std::size_t begin, std::size_t end)
{
    constexpr std::size_t ahead = 16;
    for (std::size_t i = begin; i < end; ++i) {
        // The control block of a record made by make_shared sits just before it.
        if (i + ahead < end)
            __builtin_prefetch(reinterpret_cast<const char*>(list[i + ahead].get()) - sizeof(void*) * 2, 1);
        copy.push_back(list[i]);
    }
}

// Room kept behind a large list for what is added to it later: growing a full list of a million
// moves each of its records into fresh pages, a tenth of a second and more in the turn that adds one.
inline std::size_t withRoomToGrow(std::size_t size) { return size + size / 16 + 256; }

// A copy of a list of shared records (see appendSharedList).
template <class T> std::vector<std::shared_ptr<T>> copySharedList(const std::vector<std::shared_ptr<T>>& list)
{
    std::vector<std::shared_ptr<T>> copy;
    copy.reserve(list.size());
    appendSharedList(copy, list, 0, list.size());
    return copy;
}

} // namespace reruvaz
