#include "ZeveZaziCore/Triage/TrigramSlices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace zevezazi::SmartTriageEngine;

namespace {

TrigramSet setOf(const std::string& text)
{
    TrigramSet set;
    set.add(text);
    return set;
}

// The places `narrow` keeps of all `count`, ascending.
std::vector<std::size_t> narrowed(const TrigramSlices& slices, std::size_t count, const std::string& needle)
{
    std::vector<std::uint64_t> places((count + 63) / 64, ~std::uint64_t { 0 });
    if (count % 64 != 0)
        places.back() = (std::uint64_t { 1 } << (count % 64)) - 1;
    slices.narrow(needle, places);
    std::vector<std::size_t> kept;
    for (std::size_t place = 0; place < count; ++place) {
        if ((places[place / 64] >> (place % 64)) & 1)
            kept.push_back(place);
    }
    return kept;
}

} // namespace

// Across slices of 64 and a last one part full, the places a needle is narrowed to are exactly
// those whose own set holds all its runs, and one place's set replaced leaves nothing of the old.
TEST(TrigramSlices, NarrowsToThePlacesWhoseSetsHoldTheNeedle)
{
    constexpr std::size_t count = 150;
    std::vector<TrigramSet> sets;
    TrigramSlices slices;
    slices.reserve(count);
    for (std::size_t place = 0; place < count; ++place) {
        sets.push_back(setOf("order #" + std::to_string(place * 7919 % 100'000) + " quarterly"));
        slices.pushBack(sets.back());
    }
    sets[64] = setOf("nothing alike");
    slices.set(64, sets[64]);
    sets[149] = setOf("order #500000 at the end");
    slices.set(149, sets[149]);
    ASSERT_EQ(slices.size(), count);

    struct Case {
        const char* name;
        std::string needle;
    };
    const Case cases[] = {
        { "a-word-every-place-but-one-has", "quarterly" },
        { "a-number", "500000" },
        { "a-part-of-many-numbers", "79" },
        { "too-short-to-rule-out", "qz" },
        { "in-no-place", "zzzz" },
        { "the-replaced-text", "alike" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> expected;
        for (std::size_t place = 0; place < count; ++place) {
            EXPECT_EQ(slices.containsAll(place, c.needle), sets[place].containsAll(c.needle)) << place;
            if (sets[place].containsAll(c.needle))
                expected.push_back(place);
        }
        EXPECT_EQ(narrowed(slices, count, c.needle), expected);
    }
    EXPECT_EQ(narrowed(slices, count, "alike"), std::vector<std::size_t> { 64 });
    EXPECT_EQ(narrowed(slices, count, "qz").size(), count);
}
