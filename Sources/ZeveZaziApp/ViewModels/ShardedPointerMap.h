#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zevezazi {

// A hash map keyed by address, split into `shardCount` maps by the address's bits, so that growing
// rehashes one shard at a time: a single map of a million entries rehashes them all inside one
// insertion (a sixth of a second and more), which on the main thread is a frozen window. Entries
// never move once made, as in std::unordered_map.
template <class Key, class Value, std::size_t shardCount = 64> class ShardedPointerMap {
    static_assert(std::has_single_bit(shardCount));

public:
    Value* find(const Key* key)
    {
        auto& shard = shardOf(key);
        const auto found = shard.find(key);
        return found == shard.end() ? nullptr : &found->second;
    }
    const Value* find(const Key* key) const { return const_cast<ShardedPointerMap*>(this)->find(key); }
    // The entry of `key`, value-initialised when new, and whether it is new.
    std::pair<Value*, bool> tryEmplace(const Key* key)
    {
        auto [entry, added] = shardOf(key).try_emplace(key);
        return { &entry->second, added };
    }
    std::size_t size() const
    {
        std::size_t total = 0;
        for (const auto& shard : m_shards)
            total += shard.size();
        return total;
    }
    using Shard = std::unordered_map<const Key*, Value>;
    static constexpr std::size_t shards = shardCount;
    // Takes the entries of one shard (below `shards`) that `predicate` picks out of the map; the
    // caller lets go of them, outside any lock it holds over the map, or keeps them.
    template <class Predicate> std::vector<typename Shard::node_type> extractIf(std::size_t shard, Predicate predicate)
    {
        std::vector<typename Shard::node_type> taken;
        Shard& entries = m_shards[shard];
        for (auto at = entries.begin(); at != entries.end();) {
            const auto next = std::next(at);
            if (predicate(at->second))
                taken.push_back(entries.extract(at));
            at = next;
        }
        return taken;
    }

private:
    Shard& shardOf(const Key* key)
    {
        // Above the bits that allocation alignment leaves zero, mixed so that objects allocated a
        // fixed stride apart still spread.
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return m_shards[((bits >> 4) * 0x9E3779B97F4A7C15ULL >> 58) & (shardCount - 1)];
    }
    std::array<Shard, shardCount> m_shards;
};

} // namespace zevezazi
