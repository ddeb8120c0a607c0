#include "ReruVaz/Compression/LzfseBlockHeader.h"

#include <cstddef>
#include <span>

namespace reruvaz::lzfse {

namespace {

std::uint32_t field(std::uint64_t word, unsigned offset, unsigned width)
{
    return static_cast<std::uint32_t>((word >> offset) & ((std::uint64_t { 1 } << width) - 1));
}

// The v2 header's fixed part: three little-endian 64-bit words after the magic and the raw size.
struct V2Words {
    std::uint64_t counts; // literal count, literal payload size, match count, literal final bits
    std::uint64_t streams; // four literal states, L/M/D payload size, L/M/D final bits
    std::uint64_t tables; // header size, L, M and D states
};

// The four frequency tables in the order both header versions store them.
std::array<std::span<std::uint16_t>, 4> frequencyTables(LzfseBlockHeader& header)
{
    return { header.lFrequencies, header.mFrequencies, header.dFrequencies, header.literalFrequencies };
}

V2Words readV2Words(std::string_view block) { return { readLe64(block, 8), readLe64(block, 16), readLe64(block, 24) }; }

// Frequencies of the v2 header, one variable-length code each, read from the low bits up.
// Low bits ..00 and ..10 are 0 and 1 in 2 bits; .001 and .101 are 2 and 3 in 3 bits; ..011 plus 2
// more bits are 4-7 in 5 bits; 0111 plus 4 bits are 8-23 in 8 bits; 1111 plus 10 bits are
// 24-1047 in 14 bits.
void decodeFrequency(std::uint32_t bits, unsigned& length, std::uint16_t& value)
{
    if ((bits & 1) == 0) {
        length = 2;
        value = static_cast<std::uint16_t>((bits >> 1) & 1);
    } else if ((bits & 3) == 1) {
        length = 3;
        value = static_cast<std::uint16_t>(2 + ((bits >> 2) & 1));
    } else if ((bits & 7) == 3) {
        length = 5;
        value = static_cast<std::uint16_t>(4 + ((bits >> 3) & 3));
    } else if ((bits & 15) == 7) {
        length = 8;
        value = static_cast<std::uint16_t>(8 + ((bits >> 4) & 15));
    } else {
        length = 14;
        value = static_cast<std::uint16_t>(24 + ((bits >> 4) & 1023));
    }
}

bool decodeV2Frequencies(std::string_view tables, LzfseBlockHeader& header)
{
    std::uint32_t accumulator = 0;
    unsigned accumulatorBits = 0;
    std::size_t next = 0;
    for (const auto frequencies : frequencyTables(header)) {
        for (auto& frequency : frequencies) {
            while (accumulatorBits <= 24 && next < tables.size()) {
                accumulator |= std::uint32_t { static_cast<unsigned char>(tables[next++]) } << accumulatorBits;
                accumulatorBits += 8;
            }
            unsigned length = 0;
            decodeFrequency(accumulator, length, frequency);
            if (length > accumulatorBits) {
                return false; // the code runs past the header's end
            }
            accumulator >>= length;
            accumulatorBits -= length;
        }
    }
    return true;
}

} // namespace

Result<BlockLayout, LzfseError> readBlockLayout(std::string_view rest)
{
    if (rest.size() < 4) {
        return fail(LzfseError::truncated);
    }
    BlockLayout layout;
    switch (readLe32(rest, 0)) {
    case endOfStreamMagic:
        layout.kind = BlockKind::endOfStream;
        layout.blockBytes = 4;
        return layout;
    case uncompressedMagic:
        if (rest.size() < uncompressedHeaderBytes) {
            return fail(LzfseError::truncated);
        }
        layout.kind = BlockKind::uncompressed;
        layout.rawBytes = readLe32(rest, 4);
        layout.blockBytes = uncompressedHeaderBytes + std::uint64_t { layout.rawBytes };
        return layout;
    case lzvnMagic:
        if (rest.size() < lzvnHeaderBytes) {
            return fail(LzfseError::truncated);
        }
        layout.kind = BlockKind::lzvn;
        layout.rawBytes = readLe32(rest, 4);
        layout.blockBytes = lzvnHeaderBytes + std::uint64_t { readLe32(rest, 8) };
        return layout;
    case lzfseV1Magic: {
        if (rest.size() < 28) {
            return fail(LzfseError::truncated);
        }
        const std::uint64_t payload = readLe32(rest, 8);
        const std::uint64_t literalPayload = readLe32(rest, 20);
        const std::uint64_t lmdPayload = readLe32(rest, 24);
        if (payload != literalPayload + lmdPayload) {
            return fail(LzfseError::corruptBlock);
        }
        layout.kind = BlockKind::lzfseV1;
        layout.rawBytes = readLe32(rest, 4);
        layout.blockBytes = v1HeaderBytes + payload;
        return layout;
    }
    case lzfseV2Magic: {
        if (rest.size() < v2FixedHeaderBytes) {
            return fail(LzfseError::truncated);
        }
        const V2Words words = readV2Words(rest);
        const std::uint64_t headerBytes = field(words.tables, 0, 32);
        if (headerBytes < v2FixedHeaderBytes) {
            return fail(LzfseError::corruptBlock);
        }
        layout.kind = BlockKind::lzfseV2;
        layout.rawBytes = readLe32(rest, 4);
        layout.blockBytes = headerBytes + field(words.counts, 20, 20) + field(words.streams, 40, 20);
        return layout;
    }
    default:
        return fail(LzfseError::badBlockMagic);
    }
}

Result<LzfseBlockHeader, LzfseError> parseV1Header(std::string_view block)
{
    LzfseBlockHeader header;
    header.rawBytes = readLe32(block, 4);
    header.literalCount = readLe32(block, 12);
    header.matchCount = readLe32(block, 16);
    header.literalPayloadBytes = readLe32(block, 20);
    header.lmdPayloadBytes = readLe32(block, 24);
    header.literalBits = static_cast<std::int32_t>(readLe32(block, 28));
    for (std::size_t i = 0; i < 4; ++i) {
        header.literalStates[i] = readLe16(block, 32 + 2 * i);
    }
    header.lmdBits = static_cast<std::int32_t>(readLe32(block, 40));
    header.lState = readLe16(block, 44);
    header.mState = readLe16(block, 46);
    header.dState = readLe16(block, 48);
    std::size_t offset = 50;
    for (const auto frequencies : frequencyTables(header)) {
        for (auto& frequency : frequencies) {
            frequency = readLe16(block, offset);
            offset += 2;
        }
    }
    header.headerBytes = v1HeaderBytes;
    return header;
}

Result<LzfseBlockHeader, LzfseError> parseV2Header(std::string_view block)
{
    const V2Words words = readV2Words(block);
    LzfseBlockHeader header;
    header.rawBytes = readLe32(block, 4);
    header.literalCount = field(words.counts, 0, 20);
    header.literalPayloadBytes = field(words.counts, 20, 20);
    header.matchCount = field(words.counts, 40, 20);
    header.literalBits = static_cast<std::int32_t>(field(words.counts, 60, 3)) - 7;
    for (unsigned i = 0; i < 4; ++i) {
        header.literalStates[i] = static_cast<std::uint16_t>(field(words.streams, 10 * i, 10));
    }
    header.lmdPayloadBytes = field(words.streams, 40, 20);
    header.lmdBits = static_cast<std::int32_t>(field(words.streams, 60, 3)) - 7;
    header.headerBytes = field(words.tables, 0, 32);
    header.lState = static_cast<std::uint16_t>(field(words.tables, 32, 10));
    header.mState = static_cast<std::uint16_t>(field(words.tables, 42, 10));
    header.dState = static_cast<std::uint16_t>(field(words.tables, 52, 10));
    const auto tables = block.substr(v2FixedHeaderBytes, header.headerBytes - v2FixedHeaderBytes);
    if (!decodeV2Frequencies(tables, header)) {
        return fail(LzfseError::corruptBlock);
    }
    return header;
}

} // namespace reruvaz::lzfse
