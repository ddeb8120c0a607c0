#pragma once

// The derived-state caches the view model's thread caches keep; only the view model's own files
// include this.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ZeveZaziApp/ViewModels/MessageThreadPlaces.h"
#include "ZeveZaziApp/ViewModels/ShardedPointerMap.h"
#include "ZeveZaziApp/ViewModels/SharedMailThread.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreads.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"
#include "ZeveZaziCore/Triage/TrigramSlices.h"

namespace zevezazi {

// The order of the list of messages: newest first (a stable sort keeps equal dates as they came).
inline bool isNewerMessage(const SharedMailMessage& a, const SharedMailMessage& b) { return a->date > b->date; }

// Everything the sidebar, the badges and the tile count, computed in one walk over the messages.
// Valid for one data revision and, since snoozes end and codes age with the clock alone, from
// `computedAt` until `validUntil`.
struct DuruVuvezoViewModelThreads::Summary {
    std::uint64_t revision = 0;
    reruvaz::TimePoint computedAt {};
    reruvaz::TimePoint validUntil {};

    std::array<std::int64_t, 11> mailboxCounts {}; // by MailMailboxKind, in account scope
    std::unordered_map<reruvaz::Uuid, std::pair<std::int64_t, std::int64_t>> labelCounts; // all, unread
    std::array<std::int64_t, 5> categoryCounts {}; // by SmartSplitCategory: threads with unread mail
    std::int64_t unreadInbox = 0; // every account
    std::optional<ActiveOTP> otp;
    reruvaz::TimePoint otpDate {}; // of the message `otp` comes from
    std::int64_t blockedTrackers = 0;
    // The messages with a snooze date, ahead or due, by that date; every account. The maintenance
    // pass finds those that came due at its front instead of walking every message.
    std::multiset<std::pair<reruvaz::TimePoint, SharedMailMessage>> snoozes;
    std::vector<SharedMailMessage> invoices;
    // Messages by account, every account, the demo's left out; in the order of each account's
    // first message. So few accounts that a walk finds one sooner than a hash would.
    std::vector<std::pair<reruvaz::Uuid, std::int64_t>> accountMessageCounts;
    // The active inbox of the account scope grouped into threads, newest first; the visible
    // inbox list is filtered from it instead of grouping again.
    std::vector<SharedMailThread> inboxThreads; // shared with the visible inbox list
    MessageThreadPlaces inboxPlaces; // of `inboxThreads`
    // Names the grouping `inboxThreads` were made by (see nextSourceRevision); none (0) before.
    std::uint64_t inboxMade = 0;
    // The counts take in new mail that `inboxThreads` lacks until a grouping on a worker replaces
    // them (see DuruVuvezoViewModelThreads::startThreadRegroup).
    bool regrouping = false;
    // An edit too large to patch in one turn (everything shown marked read) left these counts and
    // threads as they were: later edits are not patched onto them either, since the grouping's
    // worker, which replaces them, takes those from its copy or its log.
    bool awaitsRegroup = false;
    // Kept shown, and patched, after only the clock ran past them (a snooze ended, a code aged)
    // until the grouping's worker has made them anew; an edit that the clock may have moved the
    // messages of (the maintenance pass's) leaves them behind instead of patching them.
    bool clockRanPast = false;

    // The counts one message adds (`sign` 1) or takes back (`sign` -1); the rest of the summary
    // (codes, invoices, the inbox threads) is gathered by the walk.
    void tally(const SharedMailMessage& message, reruvaz::TimePoint now, const std::optional<reruvaz::Uuid>& scope,
        const std::set<std::string>& vipEmails, std::int64_t sign);
    // The category counts of one inbox thread.
    void tallyThread(const MailThread& thread, std::int64_t sign);
};

// The folded search texts of stored messages, made in the background after messages arrive or,
// for one a search reaches first, on the spot; a keystroke then only scans folded text. A stored
// message never changes: an edit stores a new one, whose texts are made afresh, and the entries
// of messages that are gone are dropped once they could outnumber the live ones.
// Shared with the workers that fold texts and index the visible list's source, hence the lock:
// an entry, once made for a live message, stays where it is and as it is until that message is
// gone, so a text handed out may be read without the lock while its message lives.
class MessageSearchTexts : public std::enable_shared_from_this<MessageSearchTexts> {
public:
    const SmartTriageEngine::MessageSearchText& of(const SharedMailMessage& message)
    {
        {
            const auto lock = lockFirst();
            if (const Entry* found = m_entries.find(message.get()); found && isLive(*found))
                return found->text;
        }
        // Folded outside the lock, so the other side is not held up meanwhile.
        return add(message, SmartTriageEngine::makeMessageSearchText(*message));
    }
    // Appends those of `messages` without texts to `missing`, unless a worker holds the lock (then
    // false): a worker that has to wait for memory while it holds it kept the main thread's look
    // waiting a tenth of a second. One lock for them all: taken per message, it goes back and
    // forth with the workers adding texts and costs microseconds each.
    bool collectMissing(std::span<const SharedMailMessage> messages, std::vector<SharedMailMessage>& missing) const
    {
        const std::unique_lock lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        for (const SharedMailMessage& message : messages) {
            const Entry* found = m_entries.find(message.get());
            if (!found || !isLive(*found))
                missing.push_back(message);
        }
        return true;
    }
    // Texts made elsewhere (a worker) for `message`; an entry already made for it stays, since its
    // texts are the same and may be being read.
    const SmartTriageEngine::MessageSearchText& add(
        const SharedMailMessage& message, SmartTriageEngine::MessageSearchText text)
    {
        const auto lock = lockFirst();
        auto [entry, added] = m_entries.tryEmplace(message.get());
        if (added || !isLive(*entry))
            *entry = { message, std::move(text) };
        return entry->text;
    }
    // Texts made elsewhere for many messages, under one lock.
    void addAll(std::vector<std::pair<SharedMailMessage, SmartTriageEngine::MessageSearchText>>& made)
    {
        const auto lock = lockAfterWaiters();
        for (auto& [message, text] : made) {
            auto [entry, added] = m_entries.tryEmplace(message.get());
            if (added || !isLive(*entry))
                *entry = { message, std::move(text) };
        }
    }
    // `edited` is `original` with other flags: it has the same texts.
    void carryOver(const SharedMailMessage& original, const SharedMailMessage& edited)
    {
        std::optional<SmartTriageEngine::MessageSearchText> text;
        {
            const auto lock = lockFirst();
            const Entry* found = m_entries.find(original.get());
            if (!found || !isLive(*found))
                return;
            text = found->text;
        }
        add(edited, std::move(*text));
    }
    // The same for many pairs of an original and its edited version. On a worker: the lock is
    // taken for a short run of them at a time and the texts copied outside it, since a worker that
    // takes it back at once, message after message, keeps the main thread's search waiting on it
    // for tens of milliseconds.
    void carryOver(std::span<const std::pair<SharedMailMessage, SharedMailMessage>> pairs)
    {
        constexpr std::size_t run = 256;
        std::vector<const SmartTriageEngine::MessageSearchText*> found;
        std::vector<std::pair<SharedMailMessage, SmartTriageEngine::MessageSearchText>> made;
        for (std::size_t from = 0; from < pairs.size(); from += run) {
            const auto part = pairs.subspan(from, std::min(run, pairs.size() - from));
            found.clear();
            {
                const auto lock = lockAfterWaiters();
                for (const auto& [original, edited] : part) {
                    const Entry* entry = m_entries.find(original.get());
                    found.push_back(entry && isLive(*entry) ? &entry->text : nullptr);
                }
            }
            // An entry of a live original stays as it is (the caller holds the originals).
            made.clear();
            for (std::size_t k = 0; k < part.size(); ++k) {
                if (found[k])
                    made.emplace_back(part[k].second, *found[k]);
            }
            addAll(made);
        }
    }
    // Drops the entries of messages that are gone once they could outnumber the live ones
    // (`live` is the number of messages). On a worker: over a million entries the walk is a main
    // thread turn of a tenth of a second. It holds the lock a shard at a time and lets go of the
    // entries outside it, so a reader waits for one shard's walk at most; the entries of live
    // messages stay where they are.
    void prune(std::size_t live)
    {
        {
            const std::unique_lock lock(m_mutex, std::try_to_lock); // busy: pruned at a later look
            if (!lock.owns_lock())
                return;
            if (m_pruning || m_entries.size() <= 2 * live + 64)
                return;
            m_pruning = true;
        }
        try {
            reruvaz::WorkerPool::shared().post([self = shared_from_this()] { self->pruneShards(); });
        } catch (const std::exception&) {
            // The pool is gone (the program ends): the entries stay.
            const auto lock = lockFirst();
            m_pruning = false;
        }
    }

private:
    struct Entry {
        std::weak_ptr<const MailMessage> message;
        SmartTriageEngine::MessageSearchText text;
    };
    void pruneShards()
    {
        for (std::size_t shard = 0; shard < Entries::shards; ++shard) {
            std::vector<Entries::Shard::node_type> gone;
            const auto lock = lockAfterWaiters();
            gone = m_entries.extractIf(shard, [](const Entry& entry) { return entry.message.expired(); });
        }
        const auto lock = lockAfterWaiters();
        m_pruning = false;
    }
    // While the weak reference holds, the message at the entry's address is the one it was made for.
    static bool isLive(const Entry& entry) { return !entry.message.expired(); }
    using Entries = ShardedPointerMap<MailMessage, Entry, 256>; // a shard a short hold for the prune
    // The lock for a short look or addition (the main thread's).
    std::unique_lock<std::mutex> lockFirst() const
    {
        m_waiting.fetch_add(1, std::memory_order_relaxed);
        std::unique_lock lock(m_mutex);
        m_waiting.fetch_sub(1, std::memory_order_relaxed);
        return lock;
    }
    // The lock for one of a worker's many runs (texts added, carried over, pruned), which waits
    // while a short taker does: a mutex let go of and taken again at once, run after run, keeps a
    // thread woken to take it off it, and the main thread's search waited tens of milliseconds.
    std::unique_lock<std::mutex> lockAfterWaiters() const
    {
        while (m_waiting.load(std::memory_order_relaxed) > 0)
            std::this_thread::yield();
        return std::unique_lock(m_mutex);
    }
    mutable std::mutex m_mutex;
    mutable std::atomic<int> m_waiting { 0 }; // short takers waiting for the lock
    Entries m_entries;
    bool m_pruning = false; // a worker drops the entries of gone messages
};

// Where the folded texts of each thread of a source of the visible list are, by its place, so a
// keystroke over many threads neither looks messages up nor compares subjects. The texts live in
// a MessageSearchTexts, whose entries for the source's messages stay where they are while the
// source holds the messages.
struct ThreadSourceTexts {
    std::uint64_t sourceRevision = 0;
    std::vector<std::uint32_t> firstText; // by place, into `texts`; one more at the end
    std::vector<const SmartTriageEngine::MessageSearchText*> texts;
    std::vector<std::string_view> subjects; // by place: the thread's subject folded
    // By place: the bytes of the folded subject and of the messages' free texts, so a letter
    // that a thread does not hold rules it out without reading its texts.
    std::vector<SmartTriageEngine::ByteSet> freeTextBytes;
    // By place: the same for their runs of three bytes, so that a word or number rules out most
    // threads by reading a few bits of each.
    SmartTriageEngine::TrigramSlices freeTextTrigrams;
    std::deque<std::string> ownSubjects; // folded subjects that no message of their thread has
    // By place: a hash of the thread's id (threadIDHash), so that the threads of a selection are
    // found without reading every thread of the list.
    std::vector<std::uint64_t> idHashes;

    // Whether `idHashes` is made for the source that `visible` shows.
    bool hashesIDsOf(const VisibleThreadList& visible) const
    {
        return sourceRevision == visible.sourceRevision() && idHashes.size() == visible.sourceSize();
    }
};

inline std::uint64_t threadIDHash(const std::string& id) { return std::hash<std::string> {}(id); }

// The hold of the worker indexing a source on it. A flag edit of that source stops the worker and
// takes the hold back instead of copying the source to edit it.
struct SourceIndexHold {
    std::mutex mutex; // held while the worker reads the source
    std::shared_ptr<const VisibleThreadList::Source> source;
    std::atomic<bool> stop = false;
};

// The visible list's parts: the sorted threads of the current mailbox, label or folder (the
// source, valid for one data and view revision and, like the summary, until a snooze ends or a
// code ages), and the places in it that a split category and a search text keep, a few of them
// kept so that a tab switch or a letter typed or taken back reuses or narrows an earlier one.
struct DuruVuvezoViewModelThreads::ThreadCache {
    // Shared with the worker that indexes a source, and kept when the caches are dropped.
    std::shared_ptr<MessageSearchTexts> searchTexts = std::make_shared<MessageSearchTexts>();
    std::uint64_t dataRevision = 0;
    std::uint64_t viewRevision = 0;
    reruvaz::TimePoint computedAt {};
    reruvaz::TimePoint validUntil {};
    std::shared_ptr<VisibleThreadList::Source> source;
    MessageThreadPlaces sourcePlaces; // of `source`
    std::uint64_t sourceRevision = 0;
    std::uint64_t orderRevision = 0;
    std::uint64_t marksRevision = 0;
    // The source lacks new mail until a grouping on a worker replaces it.
    bool regrouping = false;
    // Left as it was by an edit too large to patch (see Summary::awaitsRegroup).
    bool awaitsRegroup = false;
    bool clockRanPast = false; // see Summary::clockRanPast
    // The source is an empty stand-in, shown while a worker makes the list of the mailbox, label
    // or folder chosen (see DuruVuvezoViewModelThreads::isMakingThreadList); edits meanwhile reach the
    // list made there, not the stand-in.
    bool making = false;

    // The search index of the source: made on a worker once the source's texts are folded, or by
    // the first search that comes before it, and patched with flag edits.
    ThreadSourceTexts sourceTexts;

    // The source revision the source was put in at (see installThreadSource).
    std::uint64_t sourceMade = 0;
    // Whether the source holds the very same threads as the summary's inbox, in the same order:
    // the plain inbox's list made from it does, and keeps holding them while both are patched
    // together; a patch of either alone ends that. Compared once for each source put in and each
    // grouping of the inbox (`sourceMade`, Summary::inboxMade).
    std::uint64_t comparedSourceMade = 0;
    std::uint64_t comparedInboxMade = 0;
    bool sameAsInbox = false;

    struct Filtered {
        std::optional<SmartSplitCategory> category; // none: every category
        std::string query; // as typed; empty: no search
        std::optional<SmartTriageEngine::SearchQuery> parsed;
        std::shared_ptr<const VisibleThreadList::Places> places;
        std::uint64_t lastUse = 0;
    };
    std::vector<Filtered> filtered;
    std::uint64_t uses = 0;
};

} // namespace zevezazi
