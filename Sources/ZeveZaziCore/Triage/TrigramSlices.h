#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/Triage/SmartTriageSearch.h"

namespace zevezazi::SmartTriageEngine {

// The trigram sets of a list of conversations, kept sixty-four places at a time bit by bit: for
// each slice of 64 places, a word for each bit of a TrigramSet, whose bit i tells whether the
// place 64 * slice + i has it. A needle is looked for in a slice by the few words of its runs'
// bits. Read set after set, a search through a million messages' conversations streamed their
// 128 bytes each, some 40 MiB that no cache held, where a mailbox of 100,000 had them at hand;
// the words of one run's bit are a sixteenth of a cache line a slice.
class TrigramSlices {
public:
    void reserve(std::size_t places);
    std::size_t size() const { return m_size; }

    // The set of the place after the last.
    void pushBack(const TrigramSet& set);
    // The set of `place` (below size()) replaced.
    void set(std::size_t place, const TrigramSet& set);
    // Whether the set of `place` has every run of `needle`, as TrigramSet::containsAll tells.
    bool containsAll(std::size_t place, std::string_view needle) const;
    // Clears the bit of each place in `places` (a bit a place, 64 places a word, at least a word
    // for each slice) whose set lacks a run of `needle`. A needle of fewer than three bytes rules
    // out none.
    void narrow(std::string_view needle, std::span<std::uint64_t> places) const;

private:
    static constexpr std::size_t wordsPerSlice = TrigramSet::bitCount;

    std::vector<std::uint64_t> m_words; // slice s's word for bit b at s * wordsPerSlice + b
    std::size_t m_size = 0;
};

} // namespace zevezazi::SmartTriageEngine
