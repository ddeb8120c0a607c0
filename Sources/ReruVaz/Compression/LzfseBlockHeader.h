#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Compression/Lzfse.h"
#include "ReruVaz/Compression/LzfseFormat.h"

namespace reruvaz::lzfse {

enum class BlockKind { endOfStream, uncompressed, lzvn, lzfseV1, lzfseV2 };

// Where a block ends and how much it decodes to, read from the fixed part of its header only, so the
// whole stream can be measured before anything is allocated.
struct BlockLayout {
    BlockKind kind = BlockKind::endOfStream;
    std::uint32_t rawBytes = 0;
    std::uint64_t blockBytes = 0; // header and payload
};

// Reads the layout of the block at the start of `rest`. `truncated` when the fixed header part is
// cut off; the caller checks that `blockBytes` are present.
Result<BlockLayout, LzfseError> readBlockLayout(std::string_view rest);

// The header of a "bvx1" or "bvx2" block, in the v1 form (v2 packs the same fields into bits).
struct LzfseBlockHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint64_t headerBytes = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    std::int32_t literalBits = 0;
    std::array<std::uint16_t, 4> literalStates {};
    std::int32_t lmdBits = 0;
    std::uint16_t lState = 0;
    std::uint16_t mState = 0;
    std::uint16_t dState = 0;
    std::array<std::uint16_t, lSymbolCount> lFrequencies {};
    std::array<std::uint16_t, mSymbolCount> mFrequencies {};
    std::array<std::uint16_t, dSymbolCount> dFrequencies {};
    std::array<std::uint16_t, literalSymbolCount> literalFrequencies {};
};

// Both take the whole block (its layout already checked against the input).
Result<LzfseBlockHeader, LzfseError> parseV1Header(std::string_view block);
Result<LzfseBlockHeader, LzfseError> parseV2Header(std::string_view block);

} // namespace reruvaz::lzfse
