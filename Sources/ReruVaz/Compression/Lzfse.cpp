#include "ReruVaz/Compression/Lzfse.h"

#include <cstdint>

#include "ReruVaz/Compression/LzfseBlockDecoder.h"
#include "ReruVaz/Compression/LzfseBlockHeader.h"
#include "ReruVaz/Compression/LzfseOutput.h"
#include "ReruVaz/Compression/LzvnDecoder.h"

namespace reruvaz {

using namespace lzfse;

namespace {

// Walks the block headers up to the end marker and adds up the declared raw sizes. Decoding starts
// only when the whole chain is present and its total fits the limit, so the output is allocated once
// at its final size: a stream claiming gigabytes costs nothing, and growing a string can never
// overshoot the limit.
Result<std::size_t, LzfseError> measureStream(std::string_view rest, std::size_t maxOutputBytes)
{
    std::uint64_t total = 0;
    while (true) {
        const auto layout = readBlockLayout(rest);
        if (!layout) {
            return fail(layout.error());
        }
        total += layout->rawBytes;
        if (total > maxOutputBytes) {
            return fail(LzfseError::outputLimitExceeded);
        }
        if (layout->blockBytes > rest.size()) {
            return fail(LzfseError::truncated);
        }
        if (layout->kind == BlockKind::endOfStream) {
            return static_cast<std::size_t>(total);
        }
        rest.remove_prefix(static_cast<std::size_t>(layout->blockBytes));
    }
}

Result<void, LzfseError> decodeBlock(const BlockLayout& layout, std::string_view block, LzfseOutput& out)
{
    out.beginBlock(layout.rawBytes);
    switch (layout.kind) {
    case BlockKind::endOfStream:
        return {};
    case BlockKind::uncompressed:
        if (!out.appendLiterals(block.substr(uncompressedHeaderBytes))) {
            return fail(LzfseError::corruptBlock);
        }
        return {};
    case BlockKind::lzvn:
        return decodeLzvnBlock(block.substr(lzvnHeaderBytes), out);
    case BlockKind::lzfseV1:
    case BlockKind::lzfseV2: {
        const auto header = layout.kind == BlockKind::lzfseV1 ? parseV1Header(block) : parseV2Header(block);
        if (!header) {
            return fail(header.error());
        }
        return decodeLzfseBlock(*header, block.substr(header->headerBytes), out);
    }
    }
    return fail(LzfseError::badBlockMagic);
}

} // namespace

std::string_view describe(LzfseError error)
{
    switch (error) {
    case LzfseError::truncated:
        return "The compressed data ends too early.";
    case LzfseError::badBlockMagic:
        return "The compressed data contains an unknown block type.";
    case LzfseError::corruptBlock:
        return "The compressed data is corrupt.";
    case LzfseError::outputLimitExceeded:
        return "The compressed data expands to more than the allowed size.";
    }
    return "The compressed data cannot be read.";
}

Result<std::string, LzfseError> lzfseDecompress(std::string_view compressed, std::size_t maxOutputBytes)
{
    const auto total = measureStream(compressed, maxOutputBytes);
    if (!total) {
        return fail(total.error());
    }
    std::string output(*total, '\0');
    LzfseOutput out(output);
    std::string_view rest = compressed;
    while (true) {
        const auto layout = readBlockLayout(rest);
        if (!layout) {
            return fail(layout.error());
        }
        const auto block = rest.substr(0, static_cast<std::size_t>(layout->blockBytes));
        if (const auto decoded = decodeBlock(*layout, block, out); !decoded) {
            return fail(decoded.error());
        }
        if (layout->kind == BlockKind::endOfStream) {
            return output;
        }
        rest.remove_prefix(block.size());
    }
}

} // namespace reruvaz
