#include "Support/LzfseTestMatchFinder.h"

#include <cstdint>

namespace reruvaz::test::detail {

namespace {

constexpr std::size_t minMatch = 4;
constexpr std::size_t hashBits = 14;
constexpr std::size_t chainDepth = 16;
constexpr std::size_t noPosition = SIZE_MAX;

std::size_t hashAt(std::string_view data, std::size_t pos)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < minMatch; ++i) {
        word = (word << 8) | static_cast<unsigned char>(data[pos + i]);
    }
    return (word * 2654435761u) >> (32 - hashBits);
}

std::size_t matchLength(std::string_view data, std::size_t pos, std::size_t from)
{
    std::size_t length = 0;
    while (pos + length < data.size() && data[pos + length] == data[from + length]) {
        ++length;
    }
    return length;
}

} // namespace

std::vector<TestSequence> findTestSequences(std::string_view block, std::size_t maxDistance)
{
    std::vector<std::size_t> head(std::size_t { 1 } << hashBits, noPosition);
    std::vector<std::size_t> previous(block.size(), noPosition);
    const auto insert = [&](std::size_t pos) {
        if (pos + minMatch <= block.size()) {
            const auto hash = hashAt(block, pos);
            previous[pos] = head[hash];
            head[hash] = pos;
        }
    };

    std::vector<TestSequence> sequences;
    std::size_t literalStart = 0;
    std::size_t lastDistance = 0;
    std::size_t pos = 0;
    while (pos + minMatch <= block.size()) {
        std::size_t bestLength = 0;
        std::size_t bestDistance = 0;
        if (lastDistance != 0 && lastDistance <= pos) {
            bestLength = matchLength(block, pos, pos - lastDistance);
            bestDistance = lastDistance;
        }
        if (bestLength < minMatch) {
            bestLength = 0;
            std::size_t candidate = head[hashAt(block, pos)];
            for (std::size_t depth = 0; depth < chainDepth && candidate != noPosition; ++depth) {
                if (pos - candidate > maxDistance) {
                    break;
                }
                const auto length = matchLength(block, pos, candidate);
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = pos - candidate;
                }
                candidate = previous[candidate];
            }
        }
        if (bestLength < minMatch) {
            insert(pos++);
            continue;
        }
        sequences.push_back({ pos - literalStart, bestLength, bestDistance });
        lastDistance = bestDistance;
        for (std::size_t i = 0; i < bestLength; ++i) {
            insert(pos + i);
        }
        pos += bestLength;
        literalStart = pos;
    }
    if (literalStart < block.size()) {
        sequences.push_back({ block.size() - literalStart, 0, 0 });
    }
    return sequences;
}

} // namespace reruvaz::test::detail
