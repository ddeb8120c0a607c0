#pragma once

// Finite State Entropy (tANS) decoding as LZFSE uses it: tables built from symbol frequencies and a
// bit stream read backwards, from its last byte towards its first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace reruvaz::lzfse {

// One decoder state: the symbol it yields and how the next state is formed (`delta` plus `bits` bits
// read from the stream).
struct FseEntry {
    std::uint16_t delta = 0;
    std::uint8_t bits = 0;
    std::uint8_t symbol = 0;
};

// Builds the table of `stateCount` (a power of two) states. Each symbol owns as many consecutive
// states as its frequency, in symbol order. Returns nothing unless the frequencies add up to exactly
// `stateCount`: a short table would leave states without a symbol, a long one would overrun it.
std::optional<std::vector<FseEntry>> buildFseTable(std::span<const std::uint16_t> frequencies, std::size_t stateCount);

// The encoder writes bits upwards from the first byte, so the decoder reads the stream as one
// little-endian number from its most significant end. The last byte holds 8 + finalBits bits; its
// unused high bits must be zero.
class BackwardBitReader {
public:
    // Nothing when finalBits is outside -7...0 or the unused bits are set.
    static std::optional<BackwardBitReader> open(std::string_view stream, int finalBits);

    // Reads `count` (at most 32) bits; false when the stream has fewer left.
    [[nodiscard]] bool read(unsigned count, std::uint32_t& value);

private:
    explicit BackwardBitReader(std::string_view stream)
        : m_stream(stream)
        , m_unread(stream.size())
    {
    }

    std::string_view m_stream;
    std::size_t m_unread = 0; // bytes [0, m_unread) not yet moved into the accumulator
    std::uint64_t m_accumulator = 0;
    unsigned m_accumulatorBits = 0;
};

// Decodes one symbol and moves `state` on. A table built by buildFseTable only leads to valid states;
// the check keeps a state from outside (a header field) from ever indexing past the table.
[[nodiscard]] inline bool decodeFseSymbol(
    const std::vector<FseEntry>& table, std::uint32_t& state, BackwardBitReader& in, std::uint8_t& symbol)
{
    if (state >= table.size()) {
        return false;
    }
    const FseEntry& entry = table[state];
    std::uint32_t bits = 0;
    if (!in.read(entry.bits, bits)) {
        return false;
    }
    symbol = entry.symbol;
    state = entry.delta + bits;
    return true;
}

} // namespace reruvaz::lzfse
