#include "Support/LzfseTestEncoder.h"

#include <algorithm>
#include <cstdint>

#include "ReruVaz/Compression/LzfseFormat.h"
#include "Support/LzfseTestFseBlock.h"
#include "Support/LzfseTestMatchFinder.h"

namespace reruvaz::test {

using namespace reruvaz::lzfse;
using detail::TestSequence;

namespace {

// Small enough that a few hundred KiB make several blocks of every kind; LZVN distances are 16-bit.
constexpr std::size_t maxUncompressedBlockBytes = 64 * 1024;
constexpr std::size_t maxLzvnBlockBytes = 64 * 1024;
constexpr std::size_t maxLzfseBlockBytes = 30000;

void appendLe32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

void appendByte(std::string& out, std::size_t value) { out.push_back(static_cast<char>(value & 0xFF)); }

// Literal-only opcodes: up to 15 in the opcode's low bits, up to 271 with a length byte.
void writeLzvnLiterals(std::string& out, std::string_view literals)
{
    while (!literals.empty()) {
        const auto count = std::min<std::size_t>(literals.size(), 271);
        if (count >= 16) {
            appendByte(out, 0xE0);
            appendByte(out, count - 16);
        } else {
            appendByte(out, 0xE0 | count);
        }
        out.append(literals.substr(0, count));
        literals.remove_prefix(count);
    }
}

std::string encodeLzvnPayload(std::string_view block, const std::vector<TestSequence>& sequences)
{
    // Opcodes that carry L literals leave fewer bits for the match length, since the byte values
    // 0x70-0x7F and 0xA0-0xDF belong to other opcodes.
    constexpr std::size_t maxShortMatch[] = { 10, 8, 6, 4 };
    std::string out;
    std::size_t pos = 0;
    std::size_t lastDistance = 0;
    for (const auto& sequence : sequences) {
        const auto literals = block.substr(pos, sequence.literalCount);
        pos += sequence.literalCount + sequence.matchLength;
        if (sequence.matchLength == 0) {
            writeLzvnLiterals(out, literals);
            continue;
        }
        const std::size_t distance = sequence.distance;
        std::size_t carried = std::min<std::size_t>(literals.size(), 3);
        writeLzvnLiterals(out, literals.substr(0, literals.size() - carried));
        std::size_t length = sequence.matchLength;
        if (distance != lastDistance || carried > 0) {
            std::size_t part = std::min(length, maxShortMatch[carried]);
            if (distance == lastDistance) {
                appendByte(out, (carried << 6) | ((part - 3) << 3) | 6);
            } else if (distance < 0x600) {
                appendByte(out, (carried << 6) | ((part - 3) << 3) | (distance >> 8));
                appendByte(out, distance);
            } else if (distance < 0x4000) {
                part = std::min<std::size_t>(length, 34);
                appendByte(out, 0xA0 | (carried << 3) | ((part - 3) >> 2));
                appendByte(out, ((distance & 63) << 2) | ((part - 3) & 3));
                appendByte(out, distance >> 6);
            } else {
                appendByte(out, (carried << 6) | ((part - 3) << 3) | 7);
                appendByte(out, distance);
                appendByte(out, distance >> 8);
            }
            out.append(literals.substr(literals.size() - carried));
            length -= part;
            lastDistance = distance;
        }
        while (length > 0) {
            const auto part = std::min<std::size_t>(length, 271);
            if (part >= 16) {
                appendByte(out, 0xF0);
                appendByte(out, part - 16);
            } else {
                appendByte(out, 0xF0 | part);
            }
            length -= part;
        }
    }
    out.append("\x06\0\0\0\0\0\0\0", 8);
    return out;
}

std::string encodeBlock(std::string_view block, LzfseBlockKind kind)
{
    std::string out;
    switch (kind) {
    case LzfseBlockKind::uncompressed:
        appendLe32(out, uncompressedMagic);
        appendLe32(out, static_cast<std::uint32_t>(block.size()));
        out.append(block);
        break;
    case LzfseBlockKind::lzvn: {
        const auto payload = encodeLzvnPayload(block, detail::findTestSequences(block, 0xFFFF));
        appendLe32(out, lzvnMagic);
        appendLe32(out, static_cast<std::uint32_t>(block.size()));
        appendLe32(out, static_cast<std::uint32_t>(payload.size()));
        out += payload;
        break;
    }
    case LzfseBlockKind::lzfseV1:
    case LzfseBlockKind::lzfseV2:
        out = detail::encodeLzfseTestBlock(
            block, detail::findTestSequences(block, maxDValue), kind == LzfseBlockKind::lzfseV2);
        break;
    }
    return out;
}

std::size_t maxBlockBytes(LzfseBlockKind kind)
{
    switch (kind) {
    case LzfseBlockKind::uncompressed:
        return maxUncompressedBlockBytes;
    case LzfseBlockKind::lzvn:
        return maxLzvnBlockBytes;
    case LzfseBlockKind::lzfseV1:
    case LzfseBlockKind::lzfseV2:
        return maxLzfseBlockBytes;
    }
    return maxLzfseBlockBytes;
}

} // namespace

std::string lzfseEncode(std::string_view data, LzfseBlockKind kind)
{
    std::string out;
    for (std::size_t pos = 0; pos < data.size(); pos += maxBlockBytes(kind)) {
        out += encodeBlock(data.substr(pos, maxBlockBytes(kind)), kind);
    }
    appendLe32(out, endOfStreamMagic);
    return out;
}

} // namespace reruvaz::test
