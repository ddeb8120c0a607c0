#include "ZeveZaziApp/ViewModels/MessageThreadPlaces.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <string_view>
#include <utility>

#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

namespace {

constexpr std::size_t smallestTable = 16;
// Keys entered together, their slots asked for before any is entered.
constexpr std::size_t blockKeys = 64;

using SmartTriageEngine::ThreadJoinKind;

// The slots a table holding `count` entries has: twice as many, with room for an eighth more
// entries before it grows.
std::size_t tableSizeFor(std::size_t count) { return std::max(smallestTable, 2 * (count + count / 8)); }

// The place in a table of `size` slots of a well-mixed 64-bit `hash`: its high part scaled to the
// size, which need not be a power of two.
std::size_t scaledSlot(std::uint64_t hash, std::size_t size)
{
    return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * size) >> 64);
}

// Empties `hole` of a table with linear probing (its slots empty where their message is none):
// the entries after it up to the next empty slot move back into it unless that would put one
// before its own slot (`homeOf`), so that every look-up still finds its entry without tombstones.
template <class Slots, class HomeOf> void closeHole(Slots& slots, std::size_t hole, const HomeOf& homeOf)
{
    const std::size_t size = slots.size();
    const auto after = [size](std::size_t at) { return at + 1 == size ? 0 : at + 1; };
    for (std::size_t next = after(hole); slots[next].message; next = after(next)) {
        const std::size_t home = homeOf(slots[next]);
        const bool staysAfterHole = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (staysAfterHole)
            continue;
        slots[hole] = slots[next];
        hole = next;
    }
    slots[hole] = {};
}

std::uint64_t keyHash(ThreadJoinKind kind, std::string_view key)
{
    return SmartTriageEngine::threadJoinKeyHash(kind, std::hash<std::string_view> {}(key));
}

std::size_t keySlotOf(std::uint64_t hash, std::size_t slots) { return scaledSlot(hash * 0xC2B2AE3D27D4EB4FULL, slots); }

// Whether `message` joins by `key` of `kind`.
bool hasJoinKey(const MailMessage& message, ThreadJoinKind kind, std::string_view key)
{
    SmartTriageEngine::ThreadJoinKeyRoom room;
    bool found = false;
    SmartTriageEngine::forEachThreadJoinKey(
        message, room, [&](ThreadJoinKind k, std::string_view held) { found = found || (k == kind && held == key); });
    return found;
}

} // namespace

MessageThreadPlaces::MessageThreadPlaces(
    std::span<const SharedMailThread> threads, std::shared_ptr<ThreadGroupingRoom> room)
    : m_room(std::move(room))
{
    build(threads.size(), [&](std::size_t place) -> const MailThread& { return *threads[place]; });
}

MessageThreadPlaces::MessageThreadPlaces(std::span<const SharedMailThread> threads,
    const SmartTriageEngine::ThreadJoinKeyHashes& joinKeys, std::shared_ptr<ThreadGroupingRoom> room)
    : m_room(std::move(room))
{
    if (enterMessages(threads.size(), [&](std::size_t place) -> const MailThread& { return *threads[place]; }) == 0)
        return;
    sizeKeys(joinKeys.keys.size());
    std::vector<PendingKey> block;
    block.reserve(blockKeys);
    for (std::size_t place = 0; place < threads.size(); ++place) {
        const MailThread& thread = *threads[place];
        for (std::uint32_t at = joinKeys.firstKey[place]; at < joinKeys.firstKey[place + 1]; ++at) {
            const auto& key = joinKeys.keys[at];
            block.push_back({ key.hash, thread.messages[key.message].get(), &thread });
            if (block.size() == blockKeys) {
                enterKeys(block);
                block.clear();
            }
        }
    }
    enterKeys(block);
}

template <class ThreadAt> std::size_t MessageThreadPlaces::enterMessages(std::size_t count, const ThreadAt& threadAt)
{
    std::size_t total = 0;
    for (std::size_t place = 0; place < count; ++place)
        total += threadAt(place).messages.size();
    if (total == 0)
        return 0;
    m_slots = RoomArray<Slot>(m_room, tableSizeFor(total));
    // Each thread's list of messages lies apart on the heap: asked for a few threads ahead, they
    // arrive while the ones before are entered. The slots of a block of messages are asked for
    // together before any is entered, as the keys' are: a table of a million messages outgrows the
    // caches, and each slot waited for alone was a miss to memory after another.
    constexpr std::size_t ahead = 8;
    std::array<Slot, blockKeys> block;
    std::size_t held = 0;
    const auto enterBlock = [&] {
        for (std::size_t i = 0; i < held; ++i)
            __builtin_prefetch(&m_slots[slotOf(block[i].message)]);
        for (std::size_t i = 0; i < held; ++i)
            insert(block[i].message, block[i].thread);
        held = 0;
    };
    for (std::size_t place = 0; place < count; ++place) {
        if (place + ahead < count)
            __builtin_prefetch(threadAt(place + ahead).messages.data());
        const MailThread& thread = threadAt(place);
        for (const SharedMailMessage& message : thread.messages) {
            block[held++] = { message.get(), &thread };
            if (held == block.size())
                enterBlock();
        }
    }
    enterBlock();
    return total;
}

void MessageThreadPlaces::sizeKeys(std::size_t count) { m_keys = RoomArray<KeySlot>(m_room, tableSizeFor(count)); }

void MessageThreadPlaces::enterKeys(std::span<const PendingKey> block)
{
    // The block's slots asked for together before any is entered.
    for (const PendingKey& key : block)
        __builtin_prefetch(&m_keys[keySlotOf(key.hash, m_keys.size())]);
    for (const PendingKey& key : block)
        insertKey(key.hash, key.message, *key.thread);
}

template <class ThreadAt> void MessageThreadPlaces::build(std::size_t count, const ThreadAt& threadAt)
{
    const std::size_t total = enterMessages(count, threadAt);
    if (total == 0)
        return;
    constexpr std::size_t ahead = 8;
    // Every key made before the table is sized: about two a message are left once a thread's
    // messages that share one are held by the first, where sizing for a guess of three left the
    // table a fifth full, twice the memory it needs (the first touch of each page costs too).
    // Each message's fields are asked for some messages ahead: a million messages scattered over
    // the heap would otherwise be waited for one by one.
    std::vector<PendingKey> pending;
    pending.reserve(2 * total + smallestTable);
    SmartTriageEngine::ThreadJoinKeyRoom room;
    std::vector<std::pair<const MailMessage*, const MailThread*>> order;
    order.reserve(total);
    for (std::size_t place = 0; place < count; ++place) {
        const MailThread& thread = threadAt(place);
        for (const SharedMailMessage& message : thread.messages)
            order.emplace_back(message.get(), &thread);
    }
    std::size_t threadKeys = 0; // where the keys of the thread being read begin
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + ahead * 2 < order.size()) {
            const MailMessage* next = order[i + ahead * 2].first;
            __builtin_prefetch(&next->messageIDHeader);
            __builtin_prefetch(&next->subject);
            __builtin_prefetch(&next->references);
        }
        if (i + ahead < order.size()) {
            const MailMessage* next = order[i + ahead].first;
            __builtin_prefetch(next->messageIDHeader.data());
            __builtin_prefetch(next->subject.data());
        }
        const auto [message, thread] = order[i];
        SmartTriageEngine::forEachThreadJoinKey(*message, room, [&](ThreadJoinKind kind, std::string_view key) {
            pending.push_back({ keyHash(kind, key), message, thread });
        });
        if (i + 1 == order.size() || order[i + 1].second != thread) {
            // One holder a thread for each key, as insertKey keeps it.
            const auto begin = pending.begin() + static_cast<std::ptrdiff_t>(threadKeys);
            std::stable_sort(
                begin, pending.end(), [](const PendingKey& a, const PendingKey& b) { return a.hash < b.hash; });
            pending.erase(std::unique(begin, pending.end(),
                              [](const PendingKey& a, const PendingKey& b) { return a.hash == b.hash; }),
                pending.end());
            threadKeys = pending.size();
        }
    }
    std::vector<std::pair<const MailMessage*, const MailThread*>>().swap(order);
    sizeKeys(pending.size());
    for (std::size_t first = 0; first < pending.size(); first += blockKeys)
        enterKeys(std::span<const PendingKey>(pending).subspan(first, std::min(blockKeys, pending.size() - first)));
}

std::size_t MessageThreadPlaces::slotOf(const MailMessage* message) const
{
    // Above the bits that allocation alignment leaves zero, mixed so that records allocated a
    // fixed stride apart still spread; the table's size is a power of two.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(message)) >> 4;
    return scaledSlot(bits * 0x9E3779B97F4A7C15ULL, m_slots.size());
}

const MailThread* MessageThreadPlaces::threadOf(const MailMessage* message) const
{
    if (m_slots.empty() || !message)
        return nullptr;
    for (std::size_t at = slotOf(message);; at = after(at, m_slots.size())) {
        if (m_slots[at].message == message)
            return m_slots[at].thread;
        if (!m_slots[at].message)
            return nullptr;
    }
}

void MessageThreadPlaces::replace(const MailThread& before, const MailThread& after, MessageThreadPlaces* alike)
{
    if (!keepsJoinKeys(before, after)) {
        remove(before, alike);
        add(after, alike);
        return;
    }
    // An edit of what grouping does not read (a flag, a label, a snooze) leaves each key where it
    // is: one held by a message replaced is handed to its copy, the keys worked out once and no
    // slot emptied and filled again. Taken out and entered again, a bulk edit of some thousand
    // messages read and rewrote a table of a million messages' keys some ten thousand times.
    SmartTriageEngine::ThreadJoinKeyRoom room;
    for (std::size_t i = 0; i < after.messages.size(); ++i) {
        const MailMessage* old = before.messages[i].get();
        const MailMessage* copy = after.messages[i].get();
        if (old != copy) {
            SmartTriageEngine::forEachThreadJoinKey(*copy, room, [&](ThreadJoinKind kind, std::string_view key) {
                const std::uint64_t hash = keyHash(kind, key);
                handOverKey(hash, old, copy);
                if (alike)
                    alike->handOverKey(hash, old, copy);
            });
            erase(old);
            if (alike)
                alike->erase(old);
        }
        insert(copy, &after);
        if (alike)
            alike->insert(copy, &after);
    }
}

bool MessageThreadPlaces::keepsJoinKeys(const MailThread& before, const MailThread& after)
{
    if (before.messages.size() != after.messages.size())
        return false;
    for (std::size_t i = 0; i < before.messages.size(); ++i) {
        const MailMessage& a = *before.messages[i];
        const MailMessage& b = *after.messages[i];
        if (&a != &b
            && !(a.accountID == b.accountID && a.messageIDHeader == b.messageIDHeader && a.inReplyTo == b.inReplyTo
                && a.references == b.references && a.subject == b.subject))
            return false;
    }
    return true;
}

void MessageThreadPlaces::prefetchSlots(const MailThread& thread) const
{
    if (m_slots.empty())
        return;
    for (const SharedMailMessage& message : thread.messages)
        __builtin_prefetch(&m_slots[slotOf(message.get())]);
}

void MessageThreadPlaces::prefetchKeys(std::span<const PendingKey> keys) const
{
    if (m_keys.empty())
        return;
    for (const PendingKey& key : keys)
        __builtin_prefetch(&m_keys[keySlotOf(key.hash, m_keys.size())]);
}

void MessageThreadPlaces::remove(const MailThread& thread, MessageThreadPlaces* alike)
{
    prefetchSlots(thread);
    const std::vector<PendingKey> keys = keysOf(thread);
    if (alike) {
        alike->prefetchSlots(thread);
        alike->prefetchKeys(keys);
    }
    for (const PendingKey& key : keys) {
        eraseThreadKey(key.hash, thread);
        if (alike)
            alike->eraseThreadKey(key.hash, thread);
    }
    for (const SharedMailMessage& message : thread.messages) {
        erase(message.get());
        if (alike)
            alike->erase(message.get());
    }
}

void MessageThreadPlaces::add(const MailThread& thread, MessageThreadPlaces* alike)
{
    prefetchSlots(thread);
    if (alike)
        alike->prefetchSlots(thread);
    for (const SharedMailMessage& message : thread.messages) {
        insert(message.get(), &thread);
        if (alike)
            alike->insert(message.get(), &thread);
    }
    const std::vector<PendingKey> keys = keysOf(thread);
    if (alike)
        alike->prefetchKeys(keys);
    for (const PendingKey& key : keys) {
        insertKey(key.hash, key.message, thread);
        if (alike)
            alike->insertKey(key.hash, key.message, thread);
    }
}

std::optional<std::vector<const MailThread*>> MessageThreadPlaces::joinedThreads(const MailMessage& message) const
{
    std::vector<const MailThread*> threads;
    bool sure = true;
    // Each thread holding `key` of `kind`, through the message that holds it for the thread.
    const auto look = [&](ThreadJoinKind kind, std::string_view key) {
        if (m_keys.empty() || !sure)
            return;
        const std::uint64_t hash = keyHash(kind, key);
        for (std::size_t at = keySlotOf(hash, m_keys.size()); m_keys[at].message; at = after(at, m_keys.size())) {
            if (m_keys[at].hash != hash)
                continue;
            const MailThread* thread = threadOf(m_keys[at].message);
            // Another key of this hash may stand for this one in its thread.
            if (!thread || !hasJoinKey(*m_keys[at].message, kind, key)) {
                sure = false;
                return;
            }
            threads.push_back(thread);
        }
    };
    SmartTriageEngine::ThreadJoinKeyRoom room;
    SmartTriageEngine::forEachThreadJoinKey(message, room, [&](ThreadJoinKind kind, std::string_view key) {
        switch (kind) {
        case ThreadJoinKind::messageID:
            look(ThreadJoinKind::messageID, key);
            look(ThreadJoinKind::referenced, key);
            break;
        case ThreadJoinKind::referenced:
            look(ThreadJoinKind::messageID, key);
            break;
        case ThreadJoinKind::subject:
            look(ThreadJoinKind::subject, key);
            break;
        }
    });
    if (!sure)
        return std::nullopt;
    std::sort(threads.begin(), threads.end());
    threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
    return threads;
}

std::vector<MessageThreadPlaces::PendingKey> MessageThreadPlaces::keysOf(const MailThread& thread) const
{
    // Each key once, with the first message that has it: the messages of a conversation mostly
    // share theirs (its subject, the first one's Message-ID each reply names).
    std::vector<PendingKey> keys;
    SmartTriageEngine::ThreadJoinKeyRoom room;
    for (const SharedMailMessage& message : thread.messages) {
        SmartTriageEngine::forEachThreadJoinKey(*message, room, [&](ThreadJoinKind kind, std::string_view key) {
            keys.push_back({ keyHash(kind, key), message.get(), &thread });
        });
    }
    std::stable_sort(
        keys.begin(), keys.end(), [](const PendingKey& a, const PendingKey& b) { return a.hash < b.hash; });
    keys.erase(std::unique(
                   keys.begin(), keys.end(), [](const PendingKey& a, const PendingKey& b) { return a.hash == b.hash; }),
        keys.end());
    // Their slots asked for together: a table of a million messages' keys outgrows the caches,
    // and a bulk edit's hundreds of conversations waited for each slot alone.
    prefetchKeys(keys);
    return keys;
}

bool MessageThreadPlaces::holdsForThread(const KeySlot& slot, const MailThread& thread) const
{
    // Its messages are entered before its keys and taken out after them.
    return threadOf(slot.message) == &thread;
}

void MessageThreadPlaces::insertKey(std::uint64_t hash, const MailMessage* message, const MailThread& thread)
{
    if (2 * (m_keyCount + 1) > m_keys.size())
        rehashKeys(std::max(smallestTable, 2 * m_keys.size()));
    std::size_t at = keySlotOf(hash, m_keys.size());
    for (; m_keys[at].message; at = after(at, m_keys.size())) {
        // One holder a thread: the messages of a conversation mostly share their keys, and an
        // entry each would make long runs of one hash.
        if (m_keys[at].hash == hash && holdsForThread(m_keys[at], thread))
            return;
    }
    m_keys[at] = { hash, message };
    ++m_keyCount;
}

void MessageThreadPlaces::eraseThreadKey(std::uint64_t hash, const MailThread& thread)
{
    if (m_keys.empty())
        return;
    std::size_t hole = keySlotOf(hash, m_keys.size());
    while (m_keys[hole].hash != hash || !holdsForThread(m_keys[hole], thread)) {
        if (!m_keys[hole].message)
            return;
        hole = after(hole, m_keys.size());
    }
    closeHole(m_keys, hole, [&](const KeySlot& slot) { return keySlotOf(slot.hash, m_keys.size()); });
    --m_keyCount;
}

void MessageThreadPlaces::handOverKey(std::uint64_t hash, const MailMessage* from, const MailMessage* to)
{
    if (m_keys.empty())
        return;
    // None found: another message of the thread holds the key.
    for (std::size_t at = keySlotOf(hash, m_keys.size()); m_keys[at].message; at = after(at, m_keys.size())) {
        if (m_keys[at].message == from && m_keys[at].hash == hash) {
            m_keys[at].message = to;
            return;
        }
    }
}

void MessageThreadPlaces::rehashKeys(std::size_t capacity)
{
    const RoomArray<KeySlot> old = std::exchange(m_keys, RoomArray<KeySlot>(m_room, capacity));
    for (const KeySlot& slot : old) {
        if (!slot.message)
            continue;
        std::size_t at = keySlotOf(slot.hash, capacity);
        while (m_keys[at].message)
            at = after(at, capacity);
        m_keys[at] = slot;
    }
}

void MessageThreadPlaces::insert(const MailMessage* message, const MailThread* thread)
{
    if (2 * (m_count + 1) > m_slots.size())
        rehash(std::max(smallestTable, 2 * m_slots.size()));
    std::size_t at = slotOf(message);
    while (m_slots[at].message && m_slots[at].message != message)
        at = after(at, m_slots.size());
    if (!m_slots[at].message)
        ++m_count;
    m_slots[at] = { message, thread };
}

void MessageThreadPlaces::erase(const MailMessage* message)
{
    if (m_slots.empty())
        return;
    std::size_t hole = slotOf(message);
    while (m_slots[hole].message != message) {
        if (!m_slots[hole].message)
            return;
        hole = after(hole, m_slots.size());
    }
    closeHole(m_slots, hole, [&](const Slot& slot) { return slotOf(slot.message); });
    --m_count;
}

void MessageThreadPlaces::rehash(std::size_t capacity)
{
    const RoomArray<Slot> old = std::exchange(m_slots, RoomArray<Slot>(m_room, capacity));
    m_count = 0;
    for (const Slot& slot : old) {
        if (slot.message)
            insert(slot.message, slot.thread);
    }
}

} // namespace zevezazi
