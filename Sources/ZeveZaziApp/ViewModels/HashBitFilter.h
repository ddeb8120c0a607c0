#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zevezazi {

// A bit for each key of a few (the messages of a selection, the selected threads) in a table of
// 8 KiB, set before a walk over a large list: most of a million entries are ruled out by one bit
// that stays in the cache, where an exact look-up for each (a halving over the keys, a hash set)
// cost a bulk edit of hundreds of conversations some 10 ms. A set bit only says "maybe".
class HashBitFilter {
public:
    void add(std::uint64_t key) { m_words[bitOf(key) / 64] |= std::uint64_t { 1 } << (bitOf(key) % 64); }
    bool mayHold(std::uint64_t key) const { return m_words[bitOf(key) / 64] >> (bitOf(key) % 64) & 1; }

    // The key of an address: heap blocks are 16-byte aligned, so the low bits say nothing.
    static std::uint64_t keyOf(const void* address) { return reinterpret_cast<std::uintptr_t>(address) >> 4; }

private:
    static constexpr std::size_t bits = std::size_t { 1 } << 16;
    // The top bits of a multiplicative hash: keys that differ in any bit spread over the table.
    static std::size_t bitOf(std::uint64_t key)
    {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 48);
    }
    std::vector<std::uint64_t> m_words = std::vector<std::uint64_t>(bits / 64);
};

} // namespace zevezazi
