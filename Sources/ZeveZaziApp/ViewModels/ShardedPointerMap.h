#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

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
    template <class Predicate> void eraseIf(Predicate predicate)
    {
        for (auto& shard : m_shards)
            std::erase_if(shard, [&](const auto& entry) { return predicate(entry.second); });
    }

private:
    using Shard = std::unordered_map<const Key*, Value>;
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
