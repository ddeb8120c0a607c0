#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"

namespace zevezazi {

// The read and starred changes and the moves made here whose write-back to the server has not
// ended, so that flags read from the server meanwhile do not overturn them, and a message we
// move is not taken for one removed by another mail program. The main thread begins a write,
// the write-back lane ends it, a sync's worker holds a read: one mutex guards it all.
class LocalFlagWrites : public std::enable_shared_from_this<LocalFlagWrites> {
public:
    // Held while a read of the server's flags is in the works, from right before it asks the
    // server until its changes are applied.
    class Read {
    public:
        Read(Read&& other) noexcept;
        Read& operator=(Read&&) = delete;
        ~Read();
        std::uint64_t stamp() const { return m_stamp; }

    private:
        friend class LocalFlagWrites;
        Read(std::shared_ptr<LocalFlagWrites> owner, std::uint64_t stamp);
        std::shared_ptr<LocalFlagWrites> m_owner;
        std::uint64_t m_stamp = 0;
    };

    // Which flags a write-back carries; a move carries neither.
    struct Flags {
        bool read = false;
        bool starred = false;
    };

    // A write-back of these messages begins; it ends when the last copy of the returned handle
    // goes (the write-back's job is done, or was never started).
    std::shared_ptr<void> beginWrite(std::vector<reruvaz::Uuid> ids, Flags flags);
    // The same, carrying no flag, for a round of many changes: `ids` names the messages when they
    // are first needed (listRunning, or a question about one), not now, so that beginning a
    // round of a day's changes does not look up each of its messages on the main thread.
    std::shared_ptr<void> beginWriteOf(std::function<std::vector<reruvaz::Uuid>()> ids);
    // Names the messages of every write begun by beginWriteOf not named yet: called by the thread
    // that sends them, so that a question about one finds them named.
    void listRunning();
    // A change of these messages' flags is stored for the server, not yet confirmed: their flags
    // stand against a read (writing), but a removal the server reports is not held back for it
    // (keepsLocal), as it is while a write-back of them runs.
    std::shared_ptr<void> beginStored(std::vector<reruvaz::Uuid> ids, Flags flags);
    Read beginRead();
    // Whether the message keeps its local flags against a read: a write-back of it still runs,
    // or one ended after the read began (the server may have answered the read before it).
    bool keepsLocal(const reruvaz::Uuid& id, const Read& read) const;
    // The flags the user's word on which stands against a read: a write-back of the message that
    // carries it still runs, or ended after the read began (it may have failed after the server
    // answered the read with the state before it).
    Flags writing(const reruvaz::Uuid& id, const Read& read) const;

private:
    struct Entry {
        int running = 0;
        int readsRunning = 0;
        int starsRunning = 0;
        std::uint64_t endedAt = 0;
        std::uint64_t readEndedAt = 0; // of the last write-back carrying the read flag
        std::uint64_t starEndedAt = 0;
    };
    std::shared_ptr<void> begin(std::vector<reruvaz::Uuid> ids, Flags flags, bool running);
    // A write begun by beginWriteOf: its messages, named when first needed.
    struct Group {
        std::function<std::vector<reruvaz::Uuid>()> ids; // until named
        std::unordered_set<reruvaz::Uuid> named;
        std::uint64_t endedAt = 0; // 0 while it runs
    };
    // Whether the group names the message; names its messages first if needed. Lock held.
    static bool groupHolds(Group& group, const reruvaz::Uuid& id);
    void endWrite(const std::vector<reruvaz::Uuid>& ids, Flags flags, bool running);
    void endRead(std::uint64_t stamp);
    // Drops what no running read can need. Lock held.
    void forgetEnded();

    mutable std::mutex m_mutex;
    std::uint64_t m_clock = 0;
    std::unordered_map<reruvaz::Uuid, Entry> m_entries;
    std::multiset<std::uint64_t> m_reads;
    // The messages whose write-back ended, with when, in that order: what forgetEnded looks at,
    // so that ending a write-back costs its own messages, not a pass over every message held (the
    // changes waiting for a server out of reach may hold every message of the mailbox).
    std::deque<std::pair<std::uint64_t, reruvaz::Uuid>> m_ended;
    // The writes of beginWriteOf that run, and those ended that a running read may still need.
    mutable std::list<std::shared_ptr<Group>> m_groups;
};

} // namespace zevezazi
