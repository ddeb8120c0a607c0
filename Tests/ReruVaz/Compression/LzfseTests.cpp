#include "ReruVaz/Compression/Lzfse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "Support/LzfseTestEncoder.h"

using reruvaz::lzfseDecompress;
using reruvaz::LzfseError;
using reruvaz::test::LzfseBlockKind;
using reruvaz::test::lzfseEncode;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
const std::string kEnd = "bvx$";
const std::string kLzvnEnd("\x06\0\0\0\0\0\0\0", 8);

std::string le32(std::uint32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

void patchLe32(std::string& data, std::size_t offset, std::uint32_t value) { data.replace(offset, 4, le32(value)); }
void patchLe16(std::string& data, std::size_t offset, std::uint16_t value)
{
    data[offset] = static_cast<char>(value & 0xFF);
    data[offset + 1] = static_cast<char>(value >> 8);
}
std::uint32_t readLe32(std::string_view data, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::uint32_t { static_cast<unsigned char>(data[offset + i]) } << (8 * i);
    }
    return value;
}

std::string rawBlock(std::string_view bytes)
{
    return "bvx-" + le32(static_cast<std::uint32_t>(bytes.size())) + std::string(bytes);
}
std::string lzvnBlock(std::string_view payload, std::uint32_t rawBytes)
{
    return "bvxn" + le32(rawBytes) + le32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}
// A stream's blocks without its end marker, to splice streams together.
std::string blocksOf(std::string stream) { return stream.substr(0, stream.size() - kEnd.size()); }

std::string randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string out(size, '\0');
    for (auto& c : out) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return out;
}

// Something like a language pack: repeated keys, varying values.
std::string packText(std::size_t entries)
{
    std::string out = "{\n";
    for (std::size_t i = 0; i < entries; ++i) {
        const auto n = std::to_string(i * 7919 % 1000);
        out += "  \"settings.row." + std::to_string(i) + ".title\" : \"Einstellung " + n + " für Konto "
            + std::to_string(i % 13) + "\",\n";
    }
    return out + "}\n";
}

constexpr LzfseBlockKind kKinds[]
    = { LzfseBlockKind::uncompressed, LzfseBlockKind::lzvn, LzfseBlockKind::lzfseV1, LzfseBlockKind::lzfseV2 };
std::string_view kindName(LzfseBlockKind kind)
{
    switch (kind) {
    case LzfseBlockKind::uncompressed:
        return "bvx-";
    case LzfseBlockKind::lzvn:
        return "bvxn";
    case LzfseBlockKind::lzfseV1:
        return "bvx1";
    case LzfseBlockKind::lzfseV2:
        return "bvx2";
    }
    return "";
}

void expectError(const std::string& stream, LzfseError expected, std::size_t limit = 64 * kMiB)
{
    const auto result = lzfseDecompress(stream, limit);
    ASSERT_FALSE(result.ok()) << "decoded " << result->size() << " bytes";
    EXPECT_EQ(result.error(), expected) << reruvaz::describe(result.error());
}

} // namespace

TEST(Lzfse, DecodesHandBuiltStreams)
{
    // Opcodes: large literal (20 bytes); small distance L=1 M=4 D=20; previous distance L=2 M=3; a no-op;
    // medium distance M=5 D=30; large distance M=10 D=33; small match M=5 and large match M=18 at the
    // previous distance (the last overlapping its own output); small literal; end of stream.
    const std::string opcodes = std::string("\xE0\x04"
                                            "ABCDEFGHIJKLMNOPQRST"
                                            "\x48\x14x"
                                            "\x86yz"
                                            "\x0E"
                                            "\xA0\x7A\x00"
                                            "\x3F\x21\x00"
                                            "\xF5"
                                            "\xF0\x02"
                                            "\xE3"
                                            "end",
                                    42)
        + kLzvnEnd;
    const std::string opcodeOutput = "ABCDEFGHIJKLMNOPQRSTxBCDEyzHIJABCDECDEFGHIJKLMNOPQRSTxBCDEyzHIJABCDEend";
    struct Case {
        const char* name;
        std::string stream;
        std::string expected;
    };
    const Case cases[] = {
        { "end marker only", kEnd, "" },
        { "one raw block", rawBlock("hello") + kEnd, "hello" },
        { "empty raw block", rawBlock("") + rawBlock("x") + kEnd, "x" },
        { "bytes after the end marker are ignored", rawBlock("hi") + kEnd + "bvx-garbage", "hi" },
        { "every LZVN opcode kind", lzvnBlock(opcodes, 71) + kEnd, opcodeOutput },
        { "LZVN end opcode without its padding", lzvnBlock("\xE2hi\x06", 2) + kEnd, "hi" },
        // A match may reach back into an earlier block of the stream.
        { "match into the previous block",
            rawBlock("abcdef") + lzvnBlock(std::string("\x18\x06", 2) + kLzvnEnd, 6) + kEnd, "abcdefabcdef" },
        { "mixed block kinds",
            blocksOf(lzfseEncode("first part, ", LzfseBlockKind::lzfseV2))
                + blocksOf(lzfseEncode("second part, ", LzfseBlockKind::lzvn)) + rawBlock("third part")
                + blocksOf(lzfseEncode(" and the end", LzfseBlockKind::lzfseV1)) + kEnd,
            "first part, second part, third part and the end" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = lzfseDecompress(c.stream);
        ASSERT_TRUE(result.ok()) << reruvaz::describe(result.error());
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(Lzfse, RejectsBrokenBlocks)
{
    struct Case {
        const char* name;
        std::string stream;
        LzfseError expected;
    };
    const Case cases[] = {
        { "no end marker", rawBlock("abc"), LzfseError::truncated },
        { "raw block shorter than declared", "bvx-" + le32(10) + "abc", LzfseError::truncated },
        { "LZVN payload past the input", "bvxn" + le32(5) + le32(100) + "\xE5hello", LzfseError::truncated },
        { "unknown magic", "bvxz" + le32(0) + kEnd, LzfseError::badBlockMagic },
        { "distance before the start", lzvnBlock("\x48\x14x" + kLzvnEnd, 5) + kEnd, LzfseError::corruptBlock },
        { "explicit zero distance", lzvnBlock(std::string("\x08\x00x", 3) + kLzvnEnd, 4) + kEnd,
            LzfseError::corruptBlock },
        { "previous distance before any distance", lzvnBlock("\x46x" + kLzvnEnd, 4) + kEnd, LzfseError::corruptBlock },
        { "undefined opcode", lzvnBlock("\xE1x\x70" + kLzvnEnd, 1) + kEnd, LzfseError::corruptBlock },
        { "no end-of-stream opcode", lzvnBlock("\xE1x", 1) + kEnd, LzfseError::corruptBlock },
        { "fewer bytes than declared", lzvnBlock("\xE1x" + kLzvnEnd, 2) + kEnd, LzfseError::corruptBlock },
        { "more bytes than declared", lzvnBlock("\xE2xy" + kLzvnEnd, 1) + kEnd, LzfseError::corruptBlock },
        { "literals past the payload", lzvnBlock("\xE5xy", 5) + kEnd, LzfseError::corruptBlock },
        { "operand past the payload", lzvnBlock("\xE1x\x3F\x01", 11) + kEnd, LzfseError::corruptBlock },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(c.stream, c.expected);
    }
}

TEST(Lzfse, RoundTripsEveryBlockKind)
{
    std::string longRuns = std::string(70000, 'a') + "b" + std::string(5000, 'a') + "xyz";
    for (int i = 0; i < 200; ++i) {
        longRuns += "abcab" + std::string(static_cast<std::size_t>(i % 7), 'c');
    }
    struct Case {
        const char* name;
        std::string input;
        bool compressible;
    };
    const Case cases[] = {
        { "empty", "", false },
        { "one byte", "x", false },
        { "language pack", packText(40), true },
        { "long matches and repeated distances", longRuns, true },
        { "random 200 KiB (long literal runs)", randomBytes(200 * 1024, 7), false },
        { "several blocks of text", packText(6000), true },
    };
    for (const auto& c : cases) {
        for (const auto kind : kKinds) {
            SCOPED_TRACE(std::string(c.name) + " as " + std::string(kindName(kind)));
            const auto encoded = lzfseEncode(c.input, kind);
            if (!c.input.empty()) {
                // The round trip only proves something if the encoder used the block kind asked for.
                EXPECT_EQ(encoded.substr(0, 4), kindName(kind));
            }
            if (c.compressible && kind != LzfseBlockKind::uncompressed) {
                EXPECT_LT(encoded.size(), c.input.size() / 2);
            }
            const auto decoded = lzfseDecompress(encoded);
            ASSERT_TRUE(decoded.ok()) << reruvaz::describe(decoded.error());
            EXPECT_TRUE(*decoded == c.input) << "decoded " << decoded->size() << " of " << c.input.size() << " bytes";
        }
    }
}

TEST(Lzfse, V1AndV2HeadersOfTheSameContentDecodeAlike)
{
    const auto input = packText(30);
    const auto v1 = lzfseEncode(input, LzfseBlockKind::lzfseV1);
    const auto v2 = lzfseEncode(input, LzfseBlockKind::lzfseV2);
    // One block each: the payloads after the two headers are the same bytes.
    const std::size_t v1Header = 772;
    const std::size_t v2Header = readLe32(v2, 24);
    ASSERT_EQ(v1.size() - v1Header, v2.size() - v2Header);
    EXPECT_EQ(v1.substr(v1Header), v2.substr(v2Header));

    const auto fromV1 = lzfseDecompress(v1);
    const auto fromV2 = lzfseDecompress(v2);
    ASSERT_TRUE(fromV1.ok() && fromV2.ok());
    EXPECT_EQ(*fromV1, input);
    EXPECT_EQ(*fromV2, input);
}

TEST(Lzfse, EveryTruncationFailsAsTruncated)
{
    const auto input = packText(4);
    for (const auto kind : kKinds) {
        SCOPED_TRACE(kindName(kind));
        const auto encoded = lzfseEncode(input, kind);
        for (std::size_t size = 0; size < encoded.size(); ++size) {
            const auto result = lzfseDecompress(std::string_view(encoded).substr(0, size));
            ASSERT_FALSE(result.ok()) << "prefix of " << size << " bytes";
            ASSERT_EQ(result.error(), LzfseError::truncated) << "prefix of " << size << " bytes";
        }
    }
}

TEST(Lzfse, CorruptedBytesNeverCrash)
{
    const auto input = packText(6) + std::string(300, 'z');
    for (const auto kind : kKinds) {
        SCOPED_TRACE(kindName(kind));
        const auto encoded = lzfseEncode(input, kind);
        std::size_t failures = 0;
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            for (const unsigned char mask : { 0x01, 0x10, 0x80, 0xFF }) {
                auto corrupted = encoded;
                corrupted[i] = static_cast<char>(corrupted[i] ^ mask);
                const auto result = lzfseDecompress(corrupted, kMiB);
                if (result.ok()) {
                    EXPECT_LE(result->size(), kMiB);
                } else {
                    ++failures;
                }
            }
        }
        // Header damage at least must be noticed.
        EXPECT_GT(failures, 0u);
    }
}

TEST(Lzfse, OutputLimitIsCheckedBeforeDecoding)
{
    auto v2 = lzfseEncode(packText(10), LzfseBlockKind::lzfseV2);
    patchLe32(v2, 4, 0x7FFFFFFF);
    const std::string large(1000, 'q');
    struct Case {
        const char* name;
        std::string stream;
        std::size_t limit;
        bool fits;
    };
    const Case cases[] = {
        { "raw block claiming 4 GiB", "bvx-" + le32(0xFFFFFFFF) + "abc", kMiB, false },
        { "LZVN block claiming 1 GiB from 8 bytes", lzvnBlock(kLzvnEnd, 1u << 30) + kEnd, kMiB, false },
        { "v2 block claiming 2 GiB", v2, kMiB, false },
        { "blocks that fit alone but not together",
            rawBlock(randomBytes(600 * 1024, 1)) + rawBlock(randomBytes(600 * 1024, 2)) + kEnd, kMiB, false },
        { "exactly at the limit", rawBlock(large) + kEnd, 1000, true },
        { "one byte over the limit", rawBlock(large) + kEnd, 999, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = lzfseDecompress(c.stream, c.limit);
        if (c.fits) {
            EXPECT_TRUE(result.ok());
        } else {
            expectError(c.stream, LzfseError::outputLimitExceeded, c.limit);
        }
    }
}

// Fields of a v1 header sit at fixed offsets, which makes it the easy one to damage on purpose.
TEST(Lzfse, RejectsInconsistentLzfseHeaders)
{
    const auto input = packText(8);
    const auto v1 = lzfseEncode(input, LzfseBlockKind::lzfseV1);
    const auto v2 = lzfseEncode(input, LzfseBlockKind::lzfseV2);
    const auto patched = [](std::string stream, auto patch) {
        patch(stream);
        return stream;
    };
    const std::uint32_t rawBytes = readLe32(v1, 4);
    struct Case {
        const char* name;
        std::string stream;
    };
    const Case cases[] = {
        { "L frequencies add up to more than the states",
            patched(v1,
                [](std::string& s) { patchLe16(s, 50, static_cast<std::uint16_t>((readLe32(s, 50) & 0xFFFF) + 1)); }) },
        { "literal frequencies add up to less than the states",
            patched(v1, [](std::string& s) { patchLe16(s, 258 + 2 * 'e', 0); }) },
        { "literal state out of range", patched(v1, [](std::string& s) { patchLe16(s, 32, 1024); }) },
        { "L state out of range", patched(v1, [](std::string& s) { patchLe16(s, 44, 64); }) },
        { "D state out of range", patched(v1, [](std::string& s) { patchLe16(s, 48, 256); }) },
        { "final literal bits above zero", patched(v1, [](std::string& s) { patchLe32(s, 28, 1); }) },
        { "final L/M/D bits below -7", patched(v1, [](std::string& s) { patchLe32(s, 40, 0xFFFFFFF8); }) },
        { "more literals than the block holds", patched(v1, [&](std::string& s) { patchLe32(s, 12, rawBytes + 8); }) },
        { "payload size disagrees with its parts",
            patched(v1, [](std::string& s) { patchLe32(s, 8, readLe32(s, 8) + 1); }) },
        { "v2 header size below its fixed part", patched(v2, [](std::string& s) { patchLe32(s, 24, 31); }) },
        // The L state is bits 32-41 of the third packed word: setting its top two bits makes it 768 or more.
        { "v2 L state out of range", patched(v2, [](std::string& s) { s[29] = static_cast<char>(s[29] | 0x03); }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(c.stream, LzfseError::corruptBlock);
    }
}

TEST(Lzfse, RejectsSetPaddingBitsInABitStream)
{
    // The unused high bits of a stream's last byte must be zero; find a text whose literal stream has some.
    for (std::size_t entries = 3; entries < 40; ++entries) {
        auto v1 = lzfseEncode(packText(entries), LzfseBlockKind::lzfseV1);
        const auto literalBits = static_cast<std::int32_t>(readLe32(v1, 28));
        if (literalBits == 0) {
            continue;
        }
        const std::size_t lastLiteralByte = 772 + readLe32(v1, 20) - 1;
        v1[lastLiteralByte] = static_cast<char>(v1[lastLiteralByte] | 0x80);
        expectError(v1, LzfseError::corruptBlock);
        return;
    }
    FAIL() << "no sample text left padding bits in its literal stream";
}
