#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "ZeveZaziCore/Models/MailPendingWriteBack.h"

namespace zevezazi {

// The changes for the servers as the store writes them, in the order of their sequences: shared
// records in shared chunks. A copy shares every chunk, and a change to either copies only the
// chunk it touches, so that the list a save still holds and the list after the next click cost
// that click its own change and the chunks' pointers, not a copy of every change waiting.
class MailPendingWriteBackList {
public:
    using Record = std::shared_ptr<const MailPendingWriteBack>;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MailPendingWriteBack;
        using difference_type = std::ptrdiff_t;
        using pointer = const MailPendingWriteBack*;
        using reference = const MailPendingWriteBack&;

        reference operator*() const { return *record(); }
        pointer operator->() const { return record().get(); }
        const Record& record() const { return (*(*m_chunks)[m_chunk])[m_at]; }
        Iterator& operator++();
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_chunk == other.m_chunk && m_at == other.m_at; }

    private:
        friend class MailPendingWriteBackList;
        using Chunks = std::vector<std::shared_ptr<std::vector<Record>>>;
        Iterator(const Chunks* chunks, std::size_t chunk)
            : m_chunks(chunks)
            , m_chunk(chunk)
        {
        }
        const Chunks* m_chunks = nullptr;
        std::size_t m_chunk = 0;
        std::size_t m_at = 0;
    };

    MailPendingWriteBackList() = default;
    // The changes copied, sorted by their sequences (a list restored from the store).
    explicit MailPendingWriteBackList(std::vector<MailPendingWriteBack> changes);

    std::size_t size() const { return m_ends.empty() ? 0 : m_ends.back(); }
    bool empty() const { return m_chunks.empty(); }
    // The change at `index` in the order of the sequences: a look through the chunks' ends.
    const MailPendingWriteBack& operator[](std::size_t index) const;
    Iterator begin() const { return Iterator(&m_chunks, 0); }
    Iterator end() const { return Iterator(&m_chunks, m_chunks.size()); }
    bool contains(std::uint64_t sequence) const;

    // Adds a change whose sequence follows every one held.
    void append(Record change);
    // Each change replaces the one of its sequence, or goes in its place by its sequence.
    void put(std::vector<Record> changes);
    // Takes out the changes of these sequences (any not held is passed over).
    void erase(std::vector<std::uint64_t> sequences);

    // The changes of `newer` and, where it holds none of their sequence, those of `older`.
    static MailPendingWriteBackList unionOf(
        const MailPendingWriteBackList& older, const MailPendingWriteBackList& newer);

private:
    using Chunk = std::vector<Record>;
    // Chunks grow to this many changes; two neighbours that fit in one are joined, so that a
    // list that lost most of its changes does not keep a chunk a change.
    static constexpr std::size_t chunkSize = 128;

    // The chunk, made this list's own first where another list shares it.
    Chunk& own(std::size_t chunk);
    // The first chunk from `from` on whose last change's sequence is not below `sequence`; the
    // count of chunks when none.
    std::size_t chunkFor(std::uint64_t sequence, std::size_t from = 0) const;
    // Splits the chunks grown too large, joins small neighbours and counts the ends again.
    void settle();

    // Shared with the lists copied from this one: changed in place only while none holds it.
    std::vector<std::shared_ptr<Chunk>> m_chunks;
    std::vector<std::size_t> m_ends; // per chunk, the index after its last change
};

} // namespace zevezazi
