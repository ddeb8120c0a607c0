#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace reruvaz::test::detail {

// `literalCount` bytes copied as they are, then `matchLength` bytes copied from `distance` bytes back.
// The last sequence of a block may have no match.
struct TestSequence {
    std::size_t literalCount = 0;
    std::size_t matchLength = 0;
    std::size_t distance = 0;
};

// A greedy parse of `block` with a small hash chain; matches stay inside the block, are at least 4
// bytes and at most `maxDistance` back. A match at the previous distance is taken first, so encoders
// get to use their repeat-distance codes.
std::vector<TestSequence> findTestSequences(std::string_view block, std::size_t maxDistance);

} // namespace reruvaz::test::detail
