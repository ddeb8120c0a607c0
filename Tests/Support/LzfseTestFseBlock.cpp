#include "Support/LzfseTestFseBlock.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "ReruVaz/Compression/LzfseFormat.h"

namespace reruvaz::test::detail {

using namespace reruvaz::lzfse;

namespace {

// Collects bits from the lowest up and writes them as little-endian bytes.
class BitWriter {
public:
    void write(std::uint32_t value, unsigned count)
    {
        m_accumulator |= std::uint64_t { value } << m_bits;
        m_bits += count;
        while (m_bits >= 8) {
            m_bytes.push_back(static_cast<char>(m_accumulator & 0xFF));
            m_accumulator >>= 8;
            m_bits -= 8;
        }
    }
    // Flushes the partial last byte; `finalBits` is minus the number of its unused high bits.
    std::string finish(int& finalBits)
    {
        finalBits = 0;
        if (m_bits > 0) {
            finalBits = static_cast<int>(m_bits) - 8;
            m_bytes.push_back(static_cast<char>(m_accumulator));
        }
        return std::move(m_bytes);
    }
    void writeZeroBytes(std::size_t count) { m_bytes.append(count, '\0'); }

private:
    std::string m_bytes;
    std::uint64_t m_accumulator = 0;
    unsigned m_bits = 0;
};

// Encoder side of a table whose states hold each symbol's slots consecutively, in symbol order.
class FseEncoder {
public:
    FseEncoder(std::vector<std::uint16_t> frequencies, std::size_t stateCount)
        : m_frequencies(std::move(frequencies))
        , m_starts(m_frequencies.size())
        , m_stateCount(stateCount)
    {
        std::uint32_t start = 0;
        for (std::size_t s = 0; s < m_frequencies.size(); ++s) {
            m_starts[s] = start;
            start += m_frequencies[s];
        }
    }

    // Encoding runs backwards: `state` is the state the decoder reaches after this symbol; on return
    // it is the state the decoder must be in to read the symbol.
    void encode(std::size_t symbol, std::uint32_t& state, BitWriter& out) const
    {
        const std::uint32_t f = m_frequencies[symbol];
        const auto p = static_cast<unsigned>(std::bit_width(f) - 1);
        const auto k = static_cast<unsigned>(std::bit_width(m_stateCount) - 1) - p;
        const std::uint32_t wideSlots = (2u << p) - f;
        const std::uint32_t wideStart = (f - (1u << p)) << k;
        std::uint32_t slot = 0;
        if (state >= wideStart) {
            const std::uint32_t widened = state + static_cast<std::uint32_t>(m_stateCount);
            slot = (widened >> k) - f;
            out.write(widened & ((1u << k) - 1), k);
        } else {
            slot = wideSlots + (state >> (k - 1));
            out.write(state & ((1u << (k - 1)) - 1), k - 1);
        }
        state = m_starts[symbol] + slot;
    }

    const std::vector<std::uint16_t>& frequencies() const { return m_frequencies; }

private:
    std::vector<std::uint16_t> m_frequencies;
    std::vector<std::uint32_t> m_starts;
    std::size_t m_stateCount;
};

std::vector<std::uint16_t> normalize(const std::vector<std::uint32_t>& counts, std::size_t stateCount)
{
    std::vector<std::uint16_t> frequencies(counts.size(), 0);
    std::uint64_t total = 0;
    for (const auto count : counts) {
        total += count;
    }
    if (total == 0) {
        return frequencies;
    }
    std::size_t sum = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] > 0) {
            frequencies[s] = static_cast<std::uint16_t>(std::max<std::uint64_t>(1, counts[s] * stateCount / total));
            sum += frequencies[s];
        }
    }
    const auto largest = std::max_element(frequencies.begin(), frequencies.end());
    while (sum < stateCount) {
        ++*largest;
        ++sum;
    }
    while (sum > stateCount) {
        --*std::max_element(frequencies.begin(), frequencies.end());
        --sum;
    }
    return frequencies;
}

template <std::size_t N> std::size_t symbolFor(std::uint32_t value, const std::array<std::uint32_t, N>& bases)
{
    return static_cast<std::size_t>(std::upper_bound(bases.begin(), bases.end(), value) - bases.begin() - 1);
}

struct Lmd {
    std::uint32_t l;
    std::uint32_t m;
    std::uint32_t d; // 0: the previous distance
};

// Splits each sequence into L/M/D triples within the format's maxima; long runs and long matches
// become several triples, the later ones repeating the distance.
std::vector<Lmd> makeLmds(const std::vector<TestSequence>& sequences)
{
    std::vector<Lmd> lmds;
    std::size_t lastDistance = 0;
    for (const auto& sequence : sequences) {
        auto literals = static_cast<std::uint32_t>(sequence.literalCount);
        auto length = static_cast<std::uint32_t>(sequence.matchLength);
        while (literals > maxLValue) {
            lmds.push_back({ maxLValue, 0, 0 });
            literals -= maxLValue;
        }
        if (length == 0) {
            if (literals > 0) {
                lmds.push_back({ literals, 0, 0 });
            }
            continue;
        }
        const auto distance = sequence.distance == lastDistance ? 0u : static_cast<std::uint32_t>(sequence.distance);
        lastDistance = sequence.distance;
        const auto first = std::min(length, maxMValue);
        lmds.push_back({ literals, first, distance });
        for (length -= first; length > 0;) {
            const auto part = std::min(length, maxMValue);
            lmds.push_back({ 0, part, 0 });
            length -= part;
        }
    }
    return lmds;
}

template <std::size_t N>
std::vector<std::uint32_t> countSymbols(
    const std::vector<Lmd>& lmds, std::uint32_t Lmd::*member, const std::array<std::uint32_t, N>& bases)
{
    std::vector<std::uint32_t> counts(N, 0);
    for (const auto& lmd : lmds) {
        ++counts[symbolFor(lmd.*member, bases)];
    }
    return counts;
}

template <std::size_t N>
void encodeValue(std::uint32_t value, const std::array<std::uint32_t, N>& bases,
    const std::array<std::uint8_t, N>& extraBits, const FseEncoder& encoder, std::uint32_t& state, BitWriter& out)
{
    const auto symbol = symbolFor(value, bases);
    // The decoder reads the state bits before the extra bits, and reads the stream backwards.
    out.write(value - bases[symbol], extraBits[symbol]);
    encoder.encode(symbol, state, out);
}

void appendLe(std::string& out, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void writeFrequency(BitWriter& out, std::uint32_t value)
{
    if (value < 2) {
        out.write(value << 1, 2);
    } else if (value < 4) {
        out.write(1 | ((value - 2) << 2), 3);
    } else if (value < 8) {
        out.write(3 | ((value - 4) << 3), 5);
    } else if (value < 24) {
        out.write(7 | ((value - 8) << 4), 8);
    } else {
        out.write(15 | ((value - 24) << 4), 14);
    }
}

} // namespace

std::string encodeLzfseTestBlock(std::string_view block, const std::vector<TestSequence>& sequences, bool v2)
{
    const auto lmds = makeLmds(sequences);
    std::string literals;
    std::size_t pos = 0;
    for (const auto& sequence : sequences) {
        literals.append(block.substr(pos, sequence.literalCount));
        pos += sequence.literalCount + sequence.matchLength;
    }
    literals.resize((literals.size() + 3) & ~std::size_t { 3 }, '\0');

    std::vector<std::uint32_t> literalCounts(literalSymbolCount, 0);
    for (const char c : literals) {
        ++literalCounts[static_cast<unsigned char>(c)];
    }
    const FseEncoder literalEncoder(normalize(literalCounts, literalStateCount), literalStateCount);
    const FseEncoder lEncoder(normalize(countSymbols(lmds, &Lmd::l, lBaseValues), lStateCount), lStateCount);
    const FseEncoder mEncoder(normalize(countSymbols(lmds, &Lmd::m, mBaseValues), mStateCount), mStateCount);
    const FseEncoder dEncoder(normalize(countSymbols(lmds, &Lmd::d, dBaseValues), dStateCount), dStateCount);

    // Eight zero bytes lead each stream, so a decoder that refills a word at a time never reads
    // before its start.
    BitWriter literalOut;
    literalOut.writeZeroBytes(8);
    std::array<std::uint32_t, 4> literalStates {};
    for (std::size_t i = literals.size(); i-- > 0;) {
        literalEncoder.encode(static_cast<unsigned char>(literals[i]), literalStates[i % 4], literalOut);
    }
    int literalBits = 0;
    const std::string literalPayload = literalOut.finish(literalBits);

    BitWriter lmdOut;
    lmdOut.writeZeroBytes(8);
    std::uint32_t lState = 0;
    std::uint32_t mState = 0;
    std::uint32_t dState = 0;
    for (std::size_t i = lmds.size(); i-- > 0;) {
        encodeValue(lmds[i].d, dBaseValues, dExtraBits, dEncoder, dState, lmdOut);
        encodeValue(lmds[i].m, mBaseValues, mExtraBits, mEncoder, mState, lmdOut);
        encodeValue(lmds[i].l, lBaseValues, lExtraBits, lEncoder, lState, lmdOut);
    }
    int lmdBits = 0;
    const std::string lmdPayload = lmdOut.finish(lmdBits);

    const std::array<const std::vector<std::uint16_t>*, 4> tables
        = { &lEncoder.frequencies(), &mEncoder.frequencies(), &dEncoder.frequencies(), &literalEncoder.frequencies() };
    std::string out;
    if (v2) {
        BitWriter tableOut;
        for (const auto* table : tables) {
            for (const auto frequency : *table) {
                writeFrequency(tableOut, frequency);
            }
        }
        int unusedBits = 0;
        const std::string tableBytes = tableOut.finish(unusedBits);
        appendLe(out, lzfseV2Magic, 4);
        appendLe(out, block.size(), 4);
        appendLe(out,
            literals.size() | (std::uint64_t { literalPayload.size() } << 20) | (std::uint64_t { lmds.size() } << 40)
                | (std::uint64_t(literalBits + 7) << 60),
            8);
        appendLe(out,
            literalStates[0] | (std::uint64_t { literalStates[1] } << 10) | (std::uint64_t { literalStates[2] } << 20)
                | (std::uint64_t { literalStates[3] } << 30) | (std::uint64_t { lmdPayload.size() } << 40)
                | (std::uint64_t(lmdBits + 7) << 60),
            8);
        appendLe(out,
            (v2FixedHeaderBytes + tableBytes.size()) | (std::uint64_t { lState } << 32)
                | (std::uint64_t { mState } << 42) | (std::uint64_t { dState } << 52),
            8);
        out += tableBytes;
    } else {
        appendLe(out, lzfseV1Magic, 4);
        for (const std::uint64_t value : { std::uint64_t { block.size() },
                 std::uint64_t { literalPayload.size() + lmdPayload.size() }, std::uint64_t { literals.size() },
                 std::uint64_t { lmds.size() }, std::uint64_t { literalPayload.size() },
                 std::uint64_t { lmdPayload.size() }, std::uint64_t(std::uint32_t(literalBits)) }) {
            appendLe(out, value, 4);
        }
        for (const auto state : literalStates) {
            appendLe(out, state, 2);
        }
        appendLe(out, std::uint32_t(lmdBits), 4);
        for (const auto state : { lState, mState, dState }) {
            appendLe(out, state, 2);
        }
        for (const auto* table : tables) {
            for (const auto frequency : *table) {
                appendLe(out, frequency, 2);
            }
        }
        out.append(2, '\0');
    }
    return out + literalPayload + lmdPayload;
}

} // namespace reruvaz::test::detail
