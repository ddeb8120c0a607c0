#include "ReruVaz/Compression/FseDecoder.h"

#include <bit>

namespace reruvaz::lzfse {

std::optional<std::vector<FseEntry>> buildFseTable(std::span<const std::uint16_t> frequencies, std::size_t stateCount)
{
    std::size_t total = 0;
    for (const auto frequency : frequencies) {
        total += frequency;
    }
    if (total != stateCount || frequencies.size() > 256 || !std::has_single_bit(stateCount)) {
        return std::nullopt;
    }

    // A symbol of frequency f owns states whose sub-states f...2f-1 each widen back into the state
    // range by k or k-1 bits; the widened ranges of its states tile 0...stateCount-1 exactly.
    const auto stateBits = static_cast<unsigned>(std::bit_width(stateCount) - 1);
    std::vector<FseEntry> table(stateCount);
    std::size_t next = 0;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        const std::size_t frequency = frequencies[symbol];
        if (frequency == 0) {
            continue;
        }
        const auto k = stateBits - static_cast<unsigned>(std::bit_width(frequency) - 1);
        const std::size_t wideStates = ((2 * stateCount) >> k) - frequency;
        for (std::size_t j = 0; j < frequency; ++j) {
            FseEntry& entry = table[next++];
            entry.symbol = static_cast<std::uint8_t>(symbol);
            if (j < wideStates) {
                entry.bits = static_cast<std::uint8_t>(k);
                entry.delta = static_cast<std::uint16_t>(((frequency + j) << k) - stateCount);
            } else {
                entry.bits = static_cast<std::uint8_t>(k - 1);
                entry.delta = static_cast<std::uint16_t>((j - wideStates) << (k - 1));
            }
        }
    }
    return table;
}

std::optional<BackwardBitReader> BackwardBitReader::open(std::string_view stream, int finalBits)
{
    if (finalBits < -7 || finalBits > 0) {
        return std::nullopt;
    }
    BackwardBitReader reader(stream);
    if (stream.empty()) {
        if (finalBits != 0) {
            return std::nullopt;
        }
        return reader;
    }
    const auto validBits = static_cast<unsigned>(8 + finalBits);
    const auto last = static_cast<unsigned char>(stream.back());
    if ((last >> validBits) != 0) {
        return std::nullopt;
    }
    reader.m_accumulator = last;
    reader.m_accumulatorBits = validBits;
    reader.m_unread = stream.size() - 1;
    return reader;
}

bool BackwardBitReader::read(unsigned count, std::uint32_t& value)
{
    if (count > 32) {
        return false;
    }
    while (m_accumulatorBits < count && m_unread > 0) {
        m_accumulator = (m_accumulator << 8) | static_cast<unsigned char>(m_stream[--m_unread]);
        m_accumulatorBits += 8;
    }
    if (m_accumulatorBits < count) {
        return false;
    }
    m_accumulatorBits -= count;
    value = static_cast<std::uint32_t>(m_accumulator >> m_accumulatorBits);
    m_accumulator &= (std::uint64_t { 1 } << m_accumulatorBits) - 1;
    return true;
}

} // namespace reruvaz::lzfse
