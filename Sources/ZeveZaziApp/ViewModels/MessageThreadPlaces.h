#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ZeveZaziApp/ViewModels/SharedMailThread.h"
#include "ZeveZaziCore/Models/MailThread.h"
#include "ZeveZaziCore/Triage/ThreadGroupingRoom.h"

namespace zevezazi {

namespace SmartTriageEngine {
struct ThreadJoinKeyHashes;
}

// Which thread of a list of threads holds each message, by the message's address: an edit of a
// few messages then rebuilds their threads without reading every thread of a large mailbox (a
// walk over a million messages' threads costs a star tens of milliseconds of waiting for memory).
// Beside it, which threads hold the keys grouping joins messages by (Message-IDs, the ones they
// refer to, account and subject), so that new mail finds the conversations it joins.
// Threads are named by their address, not their place in the list: a thread put in at the top of
// a list of a million moves every other one a place, which would be a pass over every message.
// Made with the list and kept in step with each thread the list replaces, takes out or puts in.
// Flat tables with linear probing, sized to what they hold: at most half full, with room for an
// eighth more before they grow. A million messages take some 36 MiB of threads and 70 MiB of
// keys, where a node per entry would take more and be scattered over the heap; the blocks come
// from the grouping's room (none: the heap) and go back to it when the table is let go of.
class MessageThreadPlaces {
public:
    MessageThreadPlaces() = default;
    // The threads must stay where they are while the table names them.
    explicit MessageThreadPlaces(
        std::span<const SharedMailThread> threads, std::shared_ptr<ThreadGroupingRoom> room = nullptr);
    // The same from the keys the grouping that made `threads` (in its order) joined them by: the
    // messages are not read again for them.
    MessageThreadPlaces(std::span<const SharedMailThread> threads,
        const SmartTriageEngine::ThreadJoinKeyHashes& joinKeys, std::shared_ptr<ThreadGroupingRoom> room = nullptr);

    // The thread holding `message`, none when no thread holds it.
    const MailThread* threadOf(const MailMessage* message) const;
    // `before` was replaced by `after`. `alike`, the table of another list holding the same
    // threads, takes the same change, the keys worked out once for both.
    void replace(const MailThread& before, const MailThread& after, MessageThreadPlaces* alike = nullptr);
    // Whether each message of `after` is the one at its place in `before` or a copy with the same
    // join keys, which replace then carries over instead of entering them again.
    static bool keepsJoinKeys(const MailThread& before, const MailThread& after);
    // A thread taken out of the list, or put in (a message it holds already moves to it).
    void remove(const MailThread& thread, MessageThreadPlaces* alike = nullptr);
    void add(const MailThread& thread, MessageThreadPlaces* alike = nullptr);
    std::size_t size() const { return m_count; }

    // The threads that `message`, which none of them holds, would join in a grouping of the list
    // with it, each once; none when two keys of one hash make it unsure (the caller groups again).
    std::optional<std::vector<const MailThread*>> joinedThreads(const MailMessage& message) const;

private:
    struct Slot {
        const MailMessage* message = nullptr;
        const MailThread* thread = nullptr;
    };
    // A key of a thread, held for it by the first of its messages that has it.
    struct KeySlot {
        std::uint64_t hash = 0;
        const MailMessage* message = nullptr; // none: empty
    };
    // A key to enter for a thread, once it holds it.
    struct PendingKey {
        std::uint64_t hash;
        const MailMessage* message;
        const MailThread* thread;
    };
    std::size_t slotOf(const MailMessage* message) const;
    // The slot after `at` in a table of `size`.
    static std::size_t after(std::size_t at, std::size_t size) { return at + 1 == size ? 0 : at + 1; }
    template <class ThreadAt> void build(std::size_t count, const ThreadAt& threadAt);
    // Enters every message of the threads; returns how many there are.
    template <class ThreadAt> std::size_t enterMessages(std::size_t count, const ThreadAt& threadAt);
    // Sizes the table of keys for `count` keys, then enters them block by block.
    void sizeKeys(std::size_t count);
    void enterKeys(std::span<const PendingKey> block);
    void insert(const MailMessage* message, const MailThread* thread);
    void erase(const MailMessage* message);
    void rehash(std::size_t capacity);
    void prefetchSlots(const MailThread& thread) const;
    void prefetchKeys(std::span<const PendingKey> keys) const;
    // Entered for `thread`, unless one of its messages holds it already.
    void insertKey(std::uint64_t hash, const MailMessage* message, const MailThread& thread);
    // Takes out the key `hash` that a message of `thread` holds for it.
    void eraseThreadKey(std::uint64_t hash, const MailThread& thread);
    // Whether `slot`'s message is one of `thread`'s.
    bool holdsForThread(const KeySlot& slot, const MailThread& thread) const;
    // The keys of `thread`'s messages, each once, their slots asked for.
    std::vector<PendingKey> keysOf(const MailThread& thread) const;
    // The key `hash` held by `from` is held by `to` instead.
    void handOverKey(std::uint64_t hash, const MailMessage* from, const MailMessage* to);
    void rehashKeys(std::size_t capacity);

    std::shared_ptr<ThreadGroupingRoom> m_room;
    RoomArray<Slot> m_slots; // at least twice m_count, or empty
    std::size_t m_count = 0;
    RoomArray<KeySlot> m_keys; // at least twice m_keyCount, or empty
    std::size_t m_keyCount = 0;
};

} // namespace zevezazi
