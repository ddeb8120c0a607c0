#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace zevezazi::SmartTriageEngine {

// A 64-bit id for each join key's text, the same for equal texts and never the same for two
// texts, for the life of the process: grouping joins messages by the ids their keys were given
// once, without reading a key's text again, and without ever taking two keys whose hashes agree
// for one. A text's id is its hash; where another text took that hash first, the next value no
// text took. Each text is kept once (a million messages' keys: some 100 MB), since a text that
// comes later must be told from it. Safe on any thread.
class ThreadJoinKeyRegistry {
public:
    using Hash = std::uint64_t (*)(std::string_view text);

    // Hashes by std::hash<std::string_view> unless told otherwise.
    explicit ThreadJoinKeyRegistry(Hash hash = nullptr);
    ThreadJoinKeyRegistry(const ThreadJoinKeyRegistry&) = delete;
    ThreadJoinKeyRegistry& operator=(const ThreadJoinKeyRegistry&) = delete;

    // The id of each of `texts` into `ids` (as many), under one lock.
    void idsOf(std::span<const std::string_view> texts, std::span<std::uint64_t> ids);
    // Room for `texts` texts in all, made at once: a mailbox's first grouping gives a million
    // texts ids, and a table grown by doubling to that size is written some twice over.
    void reserve(std::size_t texts);
    std::size_t size() const;

    // The registry of the process, or the one a test put in its place.
    static ThreadJoinKeyRegistry& shared();

    // Puts a registry of `hash` in the place of the process's until it ends, so that a test can
    // make texts share a hash: ids given meanwhile are that registry's. Not nested, and made while
    // no grouping runs.
    class ScopedForTesting {
    public:
        explicit ScopedForTesting(Hash hash);
        ScopedForTesting(const ScopedForTesting&) = delete;
        ScopedForTesting& operator=(const ScopedForTesting&) = delete;
        ~ScopedForTesting();

    private:
        std::unique_ptr<ThreadJoinKeyRegistry> m_registry;
        ThreadJoinKeyRegistry* m_before = nullptr;
    };

private:
    struct Slot {
        std::uint64_t id = 0;
        const char* text = nullptr; // its length (32 bits), then its bytes; null: empty
    };

    struct Free {
        void operator()(void* bytes) const;
    };

    std::uint64_t idOf(std::string_view text);
    std::size_t place(std::uint64_t id) const;
    const char* store(std::string_view text);
    void resize(std::size_t slots);

    Hash m_hash;
    mutable std::mutex m_mutex;
    std::unique_ptr<Slot[], Free> m_slots; // all bits zero: empty
    std::size_t m_slotCount = 0;
    std::size_t m_count = 0;
    std::vector<std::unique_ptr<char[], Free>> m_blocks;
    char* m_current = nullptr; // the block being filled
    std::size_t m_used = 0; // of it
};

} // namespace zevezazi::SmartTriageEngine
