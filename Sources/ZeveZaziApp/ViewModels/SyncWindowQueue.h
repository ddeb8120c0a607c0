#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ReruVaz/Concurrency/WakeWord.h"
#include "ZeveZaziApp/ViewModels/SyncFolderFacts.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"

namespace zevezazi {

// Fetched sync windows on their way from the thread that fetches them to the main thread, which
// stores them. The fetching thread waits while `capacity` windows are still waiting, so a main
// thread that falls behind holds a bounded number of messages and the fetch never runs far ahead
// of what is stored. The main thread takes one window and the steps before it at a time and runs
// them a turn each (the window a slice a turn), so windows that piled up never hold it for long;
// the store writer merges their saves. Items keep their order: a step queued after the windows (the end of
// a sync) runs after them.
class SyncWindowQueue {
public:
    struct Item {
        std::optional<IMAPFetchResult> window; // its messages moved into `records`
        // The window's messages, each already in the record the list will share.
        std::vector<std::shared_ptr<MailMessage>> records;
        std::optional<SyncFolderFacts> facts; // what the fetching thread read about the window's folder
        std::function<void()> after; // run on the main thread once the windows before it are stored
    };

    explicit SyncWindowQueue(std::size_t capacity);
    SyncWindowQueue(const SyncWindowQueue&) = delete;
    SyncWindowQueue& operator=(const SyncWindowQueue&) = delete;

    // Fetching thread. Queues the item, first waiting (a second at most) while the queue holds
    // `capacity` windows (a step never waits). Returns whether the caller must post a drain to the main thread: none
    // is posted or running yet. After close() nothing waits any more.
    bool push(Item item);
    // Main thread, in a drain: the items queued up to and with the first window (all of them when
    // none is a window), which makes room for the fetching thread.
    std::vector<Item> take();
    // Main thread, at the end of a drain: true when items came in meanwhile (the caller posts
    // the drain again); otherwise the next push asks for a new drain.
    bool finishDrain();
    // Main thread, once a window is stored: what is left of its records (the list holding the
    // stored ones, and those not stored) is let go of by the fetching thread at its next push.
    // They came from its allocator's arena, and freed here each waited for that arena's lock,
    // which a fetching thread preempted on a busy machine held for 15-25 ms.
    void giveBack(std::vector<std::shared_ptr<MailMessage>>&& records);
    // Main thread, at the end of a drain: the items it took, once used (their steps run and let
    // go of), are let go of by the fetching thread at its next push, for the same reason.
    void giveBack(std::vector<Item>&& items);
    // The program is ending: the fetching thread stops waiting and is told to stop.
    void close();
    bool isClosed() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    // The main thread takes windows and makes room: it never waits for the fetching thread to
    // run (see WakeWord).
    reruvaz::WakeWord m_room;
    // Taken from the front without letting go of any memory: the main thread never frees what
    // the fetching thread allocated (a deque freed a block of it at each window taken).
    std::vector<Item> m_items;
    std::vector<std::vector<std::shared_ptr<MailMessage>>> m_spent;
    std::vector<std::vector<Item>> m_spentItems;
    std::size_t m_windows = 0;
    bool m_drainPosted = false;
    bool m_closed = false;
};

} // namespace zevezazi
