#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

// Which thread of a list of threads holds each message, by the message's address: an edit of a
// few messages then rebuilds their threads without reading every thread of a large mailbox (a
// walk over a million messages' threads costs a star tens of milliseconds of waiting for memory).
// Beside it, which threads hold the keys grouping joins messages by (Message-IDs, the ones they
// refer to, account and subject), so that new mail finds the conversations it joins.
// Made with the list and kept in step with each thread the list replaces in place.
// Flat tables with linear probing, at most half full: a million messages take 32 MiB of places
// and about 128 MiB of keys, where a node per entry would take more and be scattered over the heap.
class MessageThreadPlaces {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    MessageThreadPlaces() = default;
    explicit MessageThreadPlaces(std::span<const MailThread> threads);

    // The place in the list of the thread holding `message`, none when no thread holds it.
    std::uint32_t placeOf(const MailMessage* message) const;
    // The thread at `place` was `before` and is now `after`.
    void replace(std::uint32_t place, const MailThread& before, const MailThread& after);
    // A thread taken out of the list, or put in at `place` (a message it holds already moves
    // there).
    void remove(const MailThread& thread);
    void add(std::uint32_t place, const MailThread& thread);
    // The thread already at some place now stands at `place`; its keys stay as they are.
    void move(std::uint32_t place, const MailThread& thread);
    // Every message of a thread standing at a place in [from, to) moves by `delta` places: one
    // pass over the table.
    void shift(std::uint32_t from, std::uint32_t to, std::int32_t delta);
    // The threads at the places `removed` (ascending; taken out of the table already) leave the
    // list, then threads are put in before the places `before` of the list without them
    // (ascending, once for each thread put in there): every message moves to its thread's new
    // place, in one pass over the table.
    void renumber(std::span<const std::uint32_t> removed, std::span<const std::uint32_t> before);
    std::size_t size() const { return m_count; }

    // The places of the threads that `message`, which none of them holds, would join in a
    // grouping of the list with it, ascending; none when two keys of one hash make it unsure
    // (the caller groups again).
    std::optional<std::vector<std::uint32_t>> joinedPlaces(const MailMessage& message) const;

private:
    struct Slot {
        const MailMessage* message = nullptr;
        std::uint32_t place = 0;
    };
    // A key of a thread, held for it by the first of its messages that has it.
    struct KeySlot {
        std::uint64_t hash = 0;
        const MailMessage* message = nullptr; // none: empty
    };
    std::size_t slotOf(const MailMessage* message) const;
    void insert(const MailMessage* message, std::uint32_t place);
    void erase(const MailMessage* message);
    void rehash(std::size_t capacity);
    void addKeys(const MailThread& thread);
    void removeKeys(const MailThread& thread);
    // Entered for `thread`, unless one of its messages holds it already.
    void insertKey(std::uint64_t hash, const MailMessage* message, const MailThread& thread);
    void eraseKey(std::uint64_t hash, const MailMessage* message);
    void rehashKeys(std::size_t capacity);

    std::vector<Slot> m_slots; // a power of two in size, or empty
    std::size_t m_count = 0;
    std::vector<KeySlot> m_keys; // a power of two in size, or empty
    std::size_t m_keyCount = 0;
};

} // namespace zevezazi
