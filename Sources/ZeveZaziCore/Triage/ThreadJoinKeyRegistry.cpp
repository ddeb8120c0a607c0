#include "ZeveZaziCore/Triage/ThreadJoinKeyRegistry.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "ZeveZaziCore/Triage/ThreadGroupingRoom.h"

namespace zevezazi::SmartTriageEngine {

namespace {

// The texts' blocks, and a table of a million texts' slots, lie in huge pages where the system
// gives them (see adviseHugePages): they are filled at random, once, and a fresh 4 KiB page is a
// fault each, some 40,000 of a mailbox of a million's first grouping.
constexpr std::size_t blockSize = std::size_t { 8 } << 20;
constexpr std::size_t firstSlotCount = 1024;

// `size` bytes of zeros, untouched until written (calloc maps a large block afresh), with huge
// pages asked for before they are.
void* zeroedBytes(std::size_t size)
{
    void* bytes = std::calloc(1, size);
    if (!bytes)
        throw std::bad_alloc();
    adviseHugePages(bytes, size);
    return bytes;
}

std::uint64_t hashOfText(std::string_view text) { return std::hash<std::string_view> {}(text); }

std::string_view textAt(const char* stored)
{
    std::uint32_t length = 0;
    std::memcpy(&length, stored, sizeof length);
    return std::string_view(stored + sizeof length, length);
}

std::atomic<ThreadJoinKeyRegistry*> replacement { nullptr };

} // namespace

void ThreadJoinKeyRegistry::Free::operator()(void* bytes) const { std::free(bytes); }

ThreadJoinKeyRegistry::ThreadJoinKeyRegistry(Hash hash)
    : m_hash(hash ? hash : &hashOfText)
{
    resize(firstSlotCount);
}

void ThreadJoinKeyRegistry::idsOf(std::span<const std::string_view> texts, std::span<std::uint64_t> ids)
{
    const std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < texts.size(); ++i)
        ids[i] = idOf(texts[i]);
}

void ThreadJoinKeyRegistry::reserve(std::size_t texts)
{
    const std::lock_guard lock(m_mutex);
    std::size_t slots = m_slotCount;
    while (slots < 2 * texts)
        slots *= 2;
    if (slots > m_slotCount)
        resize(slots);
}

std::size_t ThreadJoinKeyRegistry::size() const
{
    const std::lock_guard lock(m_mutex);
    return m_count;
}

ThreadJoinKeyRegistry& ThreadJoinKeyRegistry::shared()
{
    if (ThreadJoinKeyRegistry* test = replacement.load(std::memory_order_acquire))
        return *test;
    static ThreadJoinKeyRegistry registry;
    return registry;
}

ThreadJoinKeyRegistry::ScopedForTesting::ScopedForTesting(Hash hash)
    : m_registry(std::make_unique<ThreadJoinKeyRegistry>(hash))
    , m_before(replacement.exchange(m_registry.get(), std::memory_order_acq_rel))
{
}

ThreadJoinKeyRegistry::ScopedForTesting::~ScopedForTesting() { replacement.store(m_before, std::memory_order_release); }

// The first id from the text's hash on that is the text's or no text's: equal texts always walk
// the same ids to the same one.
std::uint64_t ThreadJoinKeyRegistry::idOf(std::string_view text)
{
    for (std::uint64_t id = m_hash(text);; ++id) {
        Slot& slot = m_slots[place(id)];
        if (!slot.text) {
            slot = { id, store(text) };
            if (2 * ++m_count > m_slotCount)
                resize(2 * m_slotCount);
            return id;
        }
        if (textAt(slot.text) == text)
            return id;
    }
}

// The slot holding `id`, or the empty one where it would go; half the slots at most are taken.
std::size_t ThreadJoinKeyRegistry::place(std::uint64_t id) const
{
    const std::size_t mask = m_slotCount - 1;
    // Ids are hashes, or a few values after one: their low bits place them.
    std::size_t at = id & mask;
    while (m_slots[at].text && m_slots[at].id != id)
        at = (at + 1) & mask;
    return at;
}

const char* ThreadJoinKeyRegistry::store(std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("a join key too long to keep");
    const auto length = static_cast<std::uint32_t>(text.size());
    const std::size_t size = sizeof length + text.size();
    char* at = nullptr;
    if (size > blockSize) {
        // A block of its own; the one being filled stays so.
        at = m_blocks.emplace_back(static_cast<char*>(zeroedBytes(size))).get();
    } else {
        if (!m_current || blockSize - m_used < size) {
            m_current = m_blocks.emplace_back(static_cast<char*>(zeroedBytes(blockSize))).get();
            m_used = 0;
        }
        at = m_current + m_used;
        m_used += size;
    }
    std::memcpy(at, &length, sizeof length);
    std::memcpy(at + sizeof length, text.data(), text.size());
    return at;
}

// The slots made `slots` (a power of two), each text placed again by its id.
void ThreadJoinKeyRegistry::resize(std::size_t slots)
{
    std::unique_ptr<Slot[], Free> before(static_cast<Slot*>(zeroedBytes(slots * sizeof(Slot))));
    std::swap(before, m_slots);
    const std::size_t beforeCount = std::exchange(m_slotCount, slots);
    for (std::size_t at = 0; at < beforeCount; ++at) {
        if (before[at].text)
            m_slots[place(before[at].id)] = before[at];
    }
}

} // namespace zevezazi::SmartTriageEngine
