#include "ZeveZaziCore/Triage/TrigramSlices.h"

#include <algorithm>
#include <bit>

namespace zevezazi::SmartTriageEngine {

namespace {

// The distinct bits of the runs of `needle`, ascending.
std::vector<std::size_t> runBitsOf(std::string_view needle)
{
    std::vector<std::size_t> bits;
    for (std::size_t end = 2; end < needle.size(); ++end)
        bits.push_back(TrigramSet::bitOfRunEndingAt(needle, end));
    std::sort(bits.begin(), bits.end());
    bits.erase(std::unique(bits.begin(), bits.end()), bits.end());
    return bits;
}

} // namespace

void TrigramSlices::reserve(std::size_t places) { m_words.reserve((places + 63) / 64 * wordsPerSlice); }

void TrigramSlices::pushBack(const TrigramSet& set)
{
    if (m_size % 64 == 0)
        m_words.resize(m_words.size() + wordsPerSlice, 0);
    std::uint64_t* const slice = m_words.data() + m_size / 64 * wordsPerSlice;
    const std::uint64_t mine = std::uint64_t { 1 } << (m_size % 64);
    for (std::size_t word = 0; word < set.bits.size(); ++word) {
        for (std::uint64_t rest = set.bits[word]; rest != 0; rest &= rest - 1)
            slice[word * 64 + static_cast<std::size_t>(std::countr_zero(rest))] |= mine;
    }
    ++m_size;
}

void TrigramSlices::set(std::size_t place, const TrigramSet& set)
{
    std::uint64_t* const slice = m_words.data() + place / 64 * wordsPerSlice;
    const unsigned shift = place % 64;
    for (std::size_t bit = 0; bit < wordsPerSlice; ++bit) {
        const std::uint64_t has = (set.bits[bit / 64] >> (bit % 64)) & 1;
        slice[bit] = (slice[bit] & ~(std::uint64_t { 1 } << shift)) | (has << shift);
    }
}

bool TrigramSlices::containsAll(std::size_t place, std::string_view needle) const
{
    const std::uint64_t* const slice = m_words.data() + place / 64 * wordsPerSlice;
    for (std::size_t end = 2; end < needle.size(); ++end) {
        if (((slice[TrigramSet::bitOfRunEndingAt(needle, end)] >> (place % 64)) & 1) == 0)
            return false;
    }
    return true;
}

void TrigramSlices::narrow(std::string_view needle, std::span<std::uint64_t> places) const
{
    const std::vector<std::size_t> bits = runBitsOf(needle);
    if (bits.empty())
        return;
    const std::size_t slices = std::min(places.size(), (m_size + 63) / 64);
    for (std::size_t slice = 0; slice < slices; ++slice) {
        const std::uint64_t* const words = m_words.data() + slice * wordsPerSlice;
        // The next slices' words asked for ahead: each is a cache line of its own.
        if (slice + 4 < slices) {
            for (const std::size_t bit : bits)
                __builtin_prefetch(words + 4 * wordsPerSlice + bit);
        }
        std::uint64_t kept = places[slice];
        if (kept == 0)
            continue;
        for (const std::size_t bit : bits)
            kept &= words[bit];
        places[slice] = kept;
    }
}

} // namespace zevezazi::SmartTriageEngine
