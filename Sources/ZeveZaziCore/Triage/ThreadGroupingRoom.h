#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zevezazi {

// The large blocks of memory a grouping into threads and the tables of places made from it use,
// kept from one run to the next. At a million messages each key table, the join keys and a table
// of places is a block of tens of MiB that the allocator maps afresh for every run, and every
// page of a fresh mapping is a fault (some 20 µs each on a virtual machine: a second and a half
// of a label's list of a million went to them). Handed back here, a block serves the next run of
// about the same size instead.
// Holds at most `bytesPerMessage` a message of the mailbox it was last fitted to: beyond that,
// smaller blocks make way for a larger one handed back, else it is let go of; fitted to a mailbox
// that shrank (an account removed), it lets go of what it holds beyond the new bound. Safe on any
// thread; blocks lent out keep it alive.
class ThreadGroupingRoom {
public:
    // A label's list made again asks at once for some 270 bytes a message: the grouping's key
    // tables and join keys and the new list's table of places, while the tables of the list shown
    // and of the inbox stay lent out. Held to 200, a list of 200,000 took 6,000-15,000 pages afresh.
    static constexpr std::size_t bytesPerMessage = 300;
    // Smaller blocks are the allocator's to reuse: it keeps them in its heap anyway.
    static constexpr std::size_t smallestKeptBytes = std::size_t { 256 } << 10;

    struct Block {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t size = 0;
    };

    // Bounds what is kept to `bytesPerMessage` for each of `messages`.
    void fitTo(std::size_t messages);
    // A block of at least `bytes`, its content unspecified: a kept one not more than twice as
    // large where there is one, else a new one with room to spare for a mailbox a little larger.
    Block take(std::size_t bytes);
    void giveBack(Block block);
    std::size_t keptBytes() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Block> m_kept;
    std::size_t m_keptBytes = 0;
    std::size_t m_limit = 0;
};

// Asks for the whole 2 MiB pages inside [bytes, bytes + size) to be backed by huge pages (see the
// room's blocks). Advice only; nothing is written.
void adviseHugePages(void* bytes, std::size_t size);

// `count` records of a trivial type in a block of `room` (none: of the heap), all equal to the
// `fill` given, and handed back to the room when no longer needed. Copies take blocks of their own.
template <class T> class RoomArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    RoomArray() = default;
    RoomArray(std::shared_ptr<ThreadGroupingRoom> room, std::size_t count, const T& fill = T {})
        : m_room(std::move(room))
    {
        allocate(count);
        for (std::size_t i = 0; i < count; ++i)
            new (data() + i) T(fill);
        m_size = count;
    }
    // None yet, with room for `capacity` (see pushBack).
    static RoomArray reserved(std::shared_ptr<ThreadGroupingRoom> room, std::size_t capacity)
    {
        RoomArray array;
        array.m_room = std::move(room);
        array.allocate(capacity);
        return array;
    }
    RoomArray(const RoomArray& other)
        : m_room(other.m_room)
    {
        allocate(other.m_size);
        if (other.m_size > 0)
            std::memcpy(static_cast<void*>(data()), other.data(), other.m_size * sizeof(T));
        m_size = other.m_size;
    }
    RoomArray(RoomArray&& other) noexcept
        : m_room(std::move(other.m_room))
        , m_block(std::exchange(other.m_block, {}))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    RoomArray& operator=(RoomArray other) noexcept
    {
        swap(other);
        return *this;
    }
    ~RoomArray() { release(); }

    void swap(RoomArray& other) noexcept
    {
        std::swap(m_room, other.m_room);
        std::swap(m_block, other.m_block);
        std::swap(m_size, other.m_size);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // How many records the block holds, `size` of them in use.
    std::size_t capacity() const { return m_block.size / sizeof(T); }
    T* data() { return reinterpret_cast<T*>(m_block.bytes.get()); }
    const T* data() const { return reinterpret_cast<const T*>(m_block.bytes.get()); }
    T& operator[](std::size_t at) { return data()[at]; }
    const T& operator[](std::size_t at) const { return data()[at]; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }

    // Appends within the capacity, which the caller sized for it.
    void pushBack(const T& value)
    {
        new (data() + m_size) T(value);
        ++m_size;
    }
    // Keeps the first `count` (not more than there are).
    void truncate(std::size_t count) { m_size = std::min(m_size, count); }

private:
    void allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes == 0)
            return;
        if (m_room && bytes >= ThreadGroupingRoom::smallestKeptBytes) {
            m_block = m_room->take(bytes);
            return;
        }
        m_block = { std::make_unique_for_overwrite<std::byte[]>(bytes), bytes };
    }
    void release()
    {
        if (m_room && m_block.size >= ThreadGroupingRoom::smallestKeptBytes)
            m_room->giveBack(std::move(m_block));
        m_block = {};
        m_size = 0;
    }

    std::shared_ptr<ThreadGroupingRoom> m_room;
    ThreadGroupingRoom::Block m_block;
    std::size_t m_size = 0;
};

} // namespace zevezazi
