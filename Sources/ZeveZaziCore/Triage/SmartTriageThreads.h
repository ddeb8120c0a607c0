#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailListOptions.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailThread.h"
#include "ZeveZaziCore/Triage/ThreadGroupingRoom.h"

namespace zevezazi::SmartTriageEngine {

// The subject without its leading reply and forward prefixes ("Re:", "Fwd:", "Ynt:", "RE[2]:" ...),
// white-space runs made one blank, lower-cased. Also what a reply's or forward's subject is built on.
std::string normalizeSubjectForThreading(std::string_view subject);

// The conversation key stored in a message's threadID: "rfc:" and a Message-ID from References,
// In-Reply-To or Message-ID (lower-cased), "subj:" and the normalised subject, or "msg:" and the
// message's UUID. Never empty.
std::string computeThreadID(const MailMessage& message);

// What grouping joins messages by.
enum class ThreadJoinKind : std::uint8_t {
    messageID, // the message's own Message-ID
    referenced, // a Message-ID it names in In-Reply-To or References
    subject, // its account and normalised subject
};
// Calls `visit` with each key grouping joins `message` by: two messages join where one's
// messageID key equals the other's messageID or referenced key, or where their subject keys are
// equal. A key may come more than once. `room` is reused from call to call; the keys live in it.
struct ThreadJoinKeyRoom {
    std::string key;
    std::string subject;
};
void forEachThreadJoinKey(const MailMessage& message, ThreadJoinKeyRoom& room,
    const std::function<void(ThreadJoinKind, std::string_view)>& visit);

// The hash a table of join keys files `key` of `kind` under, from the key text's
// std::hash<std::string_view>.
std::uint64_t threadJoinKeyHash(ThreadJoinKind kind, std::uint64_t textHash);

// The join keys of each thread a grouping made, hashed (threadJoinKeyHash), for a caller that
// keeps a table of them: those of the thread at place t of the grouping's result are
// keys[firstKey[t]] up to keys[firstKey[t + 1]], each hash once, ascending, with the place in the
// thread of its first message that has it. The keys lie in a block of the grouping's room.
struct ThreadJoinKeyHashes {
    struct Key {
        std::uint64_t hash;
        std::uint32_t message;
    };
    std::vector<std::uint32_t> firstKey;
    RoomArray<Key> keys;
};

// All conversations of `messages`, newest first. Messages join through Message-ID, In-Reply-To
// and References, and through equal normalised subjects within one account. `now` decides which
// snooze dates still lie ahead. Threads with the same latest date keep the order of their first
// message in the input. The threads share the given messages; nothing is copied.
// With `keyHashes`, the keys it joined by are left there as well, so that a table of them is made
// without reading every message again. Its large blocks (the key tables, the join keys, the
// tables of each message) come from `room` where one is given, and go back to it.
std::vector<MailThread> groupSharedThreads(std::span<const SharedMailMessage> messages,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now, ThreadJoinKeyHashes* keyHashes = nullptr,
    const std::shared_ptr<ThreadGroupingRoom>& room = nullptr);
// The newest `limit` of those conversations alone, the same and in the same order: every message
// is joined, but no other thread is built (a few of a million messages' conversations, as the
// tray's popover lists them).
std::vector<MailThread> groupNewestSharedThreads(std::span<const SharedMailMessage> messages, std::size_t limit,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now);
// The same, each thread held shared from the moment it is made, in a list with room for
// `capacityFor(count)` threads (none: for the threads alone): a million threads made as records
// and then moved into shared ones were written twice, first into a block of some hundred MiB
// that the allocator maps afresh for each list, every page of it a fault.
std::vector<std::shared_ptr<const MailThread>> groupSharedThreadsHeldShared(std::span<const SharedMailMessage> messages,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now, ThreadJoinKeyHashes* keyHashes = nullptr,
    std::size_t (*capacityFor)(std::size_t threads) = nullptr,
    const std::shared_ptr<ThreadGroupingRoom>& room = nullptr);
// The same for plain records, which are moved into shared messages first.
std::vector<MailThread> groupThreads(std::vector<MailMessage> messages,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now);

// One conversation as grouping builds it, from its messages in date order (oldest first): what
// a caller that changed some messages of a known conversation uses instead of grouping all again.
MailThread makeThread(std::span<const SharedMailMessage> messagesInDateOrder,
    const std::unordered_set<std::string>& vipEmails, const std::unordered_set<std::string>& mutedThreadIDs,
    reruvaz::TimePoint now);

// A stable sort of `threads` in the user's order.
std::vector<MailThread> sortThreads(std::vector<MailThread> threads, MailSortOrder order);
// The same for threads held shared (the lists of the view model), sorted where they stand.
void sortThreads(std::vector<std::shared_ptr<const MailThread>>& threads, MailSortOrder order);
// Whether `a` stands before `b` in the user's order (neither: the sort keeps them as they came).
bool sortsBefore(const MailThread& a, const MailThread& b, MailSortOrder order);

} // namespace zevezazi::SmartTriageEngine
