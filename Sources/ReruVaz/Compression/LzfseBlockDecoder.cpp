#include "ReruVaz/Compression/LzfseBlockDecoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Compression/FseDecoder.h"

namespace reruvaz::lzfse {

namespace {

// An L, M or D stream: FSE symbols that each stand for a base value plus extra bits.
struct ValueStream {
    std::vector<FseEntry> table;
    const std::uint8_t* extraBits = nullptr;
    const std::uint32_t* baseValues = nullptr;
    std::uint32_t state = 0;

    [[nodiscard]] bool decode(BackwardBitReader& in, std::uint32_t& value)
    {
        std::uint8_t symbol = 0;
        std::uint32_t extra = 0;
        if (!decodeFseSymbol(table, state, in, symbol) || !in.read(extraBits[symbol], extra)) {
            return false;
        }
        value = baseValues[symbol] + extra;
        return true;
    }
};

template <std::size_t N>
std::optional<ValueStream> makeValueStream(const std::array<std::uint16_t, N>& frequencies, std::size_t stateCount,
    std::uint32_t state, const std::array<std::uint8_t, N>& extraBits, const std::array<std::uint32_t, N>& baseValues)
{
    auto table = buildFseTable(frequencies, stateCount);
    if (!table || state >= stateCount) {
        return std::nullopt;
    }
    return ValueStream { std::move(*table), extraBits.data(), baseValues.data(), state };
}

// The literal stream interleaves four FSE states: literal i comes from state i mod 4.
std::optional<std::string> decodeLiterals(const LzfseBlockHeader& header, std::string_view payload)
{
    std::string literals;
    if (header.literalCount == 0) {
        return literals;
    }
    const auto table = buildFseTable(header.literalFrequencies, literalStateCount);
    auto in = BackwardBitReader::open(payload, header.literalBits);
    if (!table || !in) {
        return std::nullopt;
    }
    std::array<std::uint32_t, 4> states {};
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (header.literalStates[i] >= literalStateCount) {
            return std::nullopt;
        }
        states[i] = header.literalStates[i];
    }
    literals.resize((std::size_t { header.literalCount } + 3) & ~std::size_t { 3 });
    for (std::size_t i = 0; i < literals.size(); ++i) {
        std::uint8_t symbol = 0;
        if (!decodeFseSymbol(*table, states[i % 4], *in, symbol)) {
            return std::nullopt;
        }
        literals[i] = static_cast<char>(symbol);
    }
    literals.resize(header.literalCount);
    return literals;
}

bool decodeMatches(
    const LzfseBlockHeader& header, std::string_view payload, std::string_view literals, LzfseOutput& out)
{
    if (header.matchCount == 0) {
        return true;
    }
    auto l = makeValueStream(header.lFrequencies, lStateCount, header.lState, lExtraBits, lBaseValues);
    auto m = makeValueStream(header.mFrequencies, mStateCount, header.mState, mExtraBits, mBaseValues);
    auto d = makeValueStream(header.dFrequencies, dStateCount, header.dState, dExtraBits, dBaseValues);
    auto in = BackwardBitReader::open(payload, header.lmdBits);
    if (!l || !m || !d || !in) {
        return false;
    }
    std::uint32_t distance = 0;
    for (std::uint32_t i = 0; i < header.matchCount; ++i) {
        std::uint32_t literalLength = 0;
        std::uint32_t matchLength = 0;
        std::uint32_t newDistance = 0;
        if (!l->decode(*in, literalLength) || !m->decode(*in, matchLength) || !d->decode(*in, newDistance)) {
            return false;
        }
        // A distance value of 0 repeats the previous distance.
        if (newDistance != 0) {
            distance = newDistance;
        }
        if (literalLength > literals.size() || !out.appendLiterals(literals.substr(0, literalLength))) {
            return false;
        }
        literals.remove_prefix(literalLength);
        if (matchLength > 0 && !out.appendMatch(distance, matchLength)) {
            return false;
        }
    }
    return true;
}

} // namespace

Result<void, LzfseError> decodeLzfseBlock(const LzfseBlockHeader& header, std::string_view payload, LzfseOutput& out)
{
    // Literals are output bytes (the count is padded up to a multiple of four), so more than the raw
    // size plus padding is a lie that would only make us allocate.
    if (header.literalCount > std::uint64_t { header.rawBytes } + 3 || header.literalCount > maxBlockCount
        || header.matchCount > maxBlockCount
        || payload.size() != std::uint64_t { header.literalPayloadBytes } + header.lmdPayloadBytes) {
        return fail(LzfseError::corruptBlock);
    }
    const auto literals = decodeLiterals(header, payload.substr(0, header.literalPayloadBytes));
    if (!literals || !decodeMatches(header, payload.substr(header.literalPayloadBytes), *literals, out)
        || out.blockRemaining() != 0) {
        return fail(LzfseError::corruptBlock);
    }
    return {};
}

} // namespace reruvaz::lzfse
