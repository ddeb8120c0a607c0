#include "ReruVaz/Encoding/ZirnChecksum.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using test::TempDir;

// The digest as the coreutils tool computes it: an oracle independent of our code.
std::string sha256sumOf(const std::filesystem::path& file)
{
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    char digest[65] = {};
    const auto got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, got);
}

// Bytes that do not repeat with any small period, so a misplaced chunk changes the digest.
std::string pseudoRandomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::uint32_t state = 0x12345678;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string littleEndianSize(std::uint64_t size)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
    return bytes;
}

template <class Operation> std::error_code fileSystemErrorOf(Operation&& operation)
{
    try {
        operation();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

TEST(ZirnChecksum, KnownDigests)
{
    TempDir dir;
    EXPECT_EQ(ZirnChecksum::sha256(dir.write("empty", ""), 1024 * 1024),
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ZirnChecksum::sha256(dir.write("abc", "abc"), 1024 * 1024),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The 256 byte values in order, `times` times over.
std::string everyByteValue(int times)
{
    std::string bytes;
    for (int time = 0; time < times; ++time) {
        for (int value = 0; value < 256; ++value)
            bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

// The check values zlib and the PNG specification's sample code give.
TEST(ZirnChecksum, Crc32KnownValues)
{
    const std::string everyByte = everyByteValue(4);
    struct Case {
        const char* name;
        std::string_view bytes;
        std::uint32_t crc;
    };
    const Case cases[] = {
        { "empty", "", 0 },
        { "standard-check-string", "123456789", 0xCBF4'3926u },
        { "png-end-chunk-type", "IEND", 0xAE42'6082u },
        { "high-bytes-and-nul", std::string_view("\xFF\x00\x80", 3), 0xAC61'6EDFu },
        // Eight bytes at a time and then three: the two ways a text is folded in, one after the other.
        { "eight-at-a-time-and-a-tail", "The quick brown fox jumps over the lazy dog", 0x414F'A339u },
        { "every-byte-value-four-times", everyByte, 0xB70B'4C26u },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnChecksum::crc32(c.bytes), c.crc);
    }
}

// A journal's checks are computed over pieces as they are read: going on from the CRC of the
// bytes before gives the CRC of the whole, wherever the text is cut.
TEST(ZirnChecksum, Crc32GoesOnFromAnyCut)
{
    const std::string text = everyByteValue(4);
    const std::uint32_t whole = ZirnChecksum::crc32(text);
    for (std::size_t cut = 0; cut <= 40; ++cut) {
        const std::string_view all(text);
        EXPECT_EQ(ZirnChecksum::crc32(all.substr(cut), ZirnChecksum::crc32(all.substr(0, cut))), whole)
            << "cut " << cut;
    }
}

// The CRC a bit at a time, straight from the polynomial: an oracle that shares nothing with the
// tables or the carry-less folding.
std::uint32_t crc32BitByBit(std::string_view bytes)
{
    std::uint32_t c = 0xFFFF'FFFFu;
    for (const char byte : bytes) {
        c ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB8'8320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFF'FFFFu;
}

// Long texts are folded sixteen bytes at a time in four lanes, then lane by lane, and the rest
// byte-wise: every length around those steps, at every start modulo sixteen (journal texts lie
// anywhere in memory), and going on from the CRC of a cut anywhere in them.
TEST(ZirnChecksum, Crc32OfLongTextsMatchesTheBitByBitCrc)
{
    const std::string bytes = pseudoRandomBytes(4096 + 16);
    const std::string_view all(bytes);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 300; ++length)
        lengths.push_back(length);
    for (const std::size_t length : { 511u, 512u, 513u, 1000u, 4095u, 4096u })
        lengths.push_back(length);
    for (std::size_t start = 0; start < 16; ++start) {
        for (const std::size_t length : lengths) {
            const auto text = all.substr(start, length);
            ASSERT_EQ(ZirnChecksum::crc32(text), crc32BitByBit(text)) << "start " << start << ", length " << length;
        }
    }
    const auto text = all.substr(3, 4096);
    const std::uint32_t whole = crc32BitByBit(text);
    for (const std::size_t cut : { 1u, 15u, 16u, 63u, 64u, 65u, 200u, 2048u, 4031u, 4032u, 4095u }) {
        EXPECT_EQ(ZirnChecksum::crc32(text.substr(cut), ZirnChecksum::crc32(text.substr(0, cut))), whole)
            << "cut " << cut;
    }
}

TEST(ZirnChecksum, DigestMatchesSha256sumForAnyChunkSize)
{
    TempDir dir;
    const auto small = dir.write("small", pseudoRandomBytes(1000));
    const auto large = dir.write("large", pseudoRandomBytes(3 * 1024 * 1024 + 17));
    const auto smallExpected = sha256sumOf(small);
    const auto largeExpected = sha256sumOf(large);
    ASSERT_EQ(smallExpected.size(), 64u);
    ASSERT_EQ(largeExpected.size(), 64u);

    const std::int64_t smallChunks[] = { 1, 7, 999, 1000, 1001, 1024 * 1024 };
    for (const auto chunk : smallChunks)
        EXPECT_EQ(ZirnChecksum::sha256(small, chunk), smallExpected) << "chunk " << chunk;
    // The last is larger than the file and larger than any buffer we would allocate.
    const std::int64_t largeChunks[] = { 4093, 1024 * 1024, 1024 * 1024 + 1, std::int64_t { 1 } << 40 };
    for (const auto chunk : largeChunks)
        EXPECT_EQ(ZirnChecksum::sha256(large, chunk), largeExpected) << "chunk " << chunk;
}

TEST(ZirnChecksum, FileSystemErrorsAreThrownWithTheirErrno)
{
    TempDir dir;
    const auto missing = dir.path() / "missing";
    EXPECT_EQ(
        fileSystemErrorOf([&] { (void)ZirnChecksum::sha256(missing, 1024); }), std::errc::no_such_file_or_directory);
    EXPECT_EQ(fileSystemErrorOf([&] { (void)ZirnChecksum::partialFingerprint(missing, 1024); }),
        std::errc::no_such_file_or_directory);
    EXPECT_EQ(fileSystemErrorOf([&] { (void)ZirnChecksum::sha256(dir.path(), 1024); }), std::errc::is_a_directory);
    EXPECT_EQ(fileSystemErrorOf([&] { (void)ZirnChecksum::partialFingerprint(dir.path(), 1024); }),
        std::errc::is_a_directory);
}

TEST(ZirnChecksum, RejectsSizesNoCallerMeans)
{
    TempDir dir;
    const auto file = dir.write("file", "abc");
    EXPECT_THROW((void)ZirnChecksum::sha256(file, 0), std::invalid_argument);
    EXPECT_THROW((void)ZirnChecksum::sha256(file, -1), std::invalid_argument);
    EXPECT_THROW((void)ZirnChecksum::partialFingerprint(file, -1), std::invalid_argument);
}

TEST(ZirnChecksum, FingerprintHashesSizeHeadAndTail)
{
    struct Case {
        const char* name;
        std::string content;
        std::int64_t sample;
        std::string hashed; // what goes into the digest
    };
    const std::string text = "abcdefghij";
    const Case cases[] = {
        { "head-and-tail", text, 4, littleEndianSize(10) + "abcd" + "ghij" },
        { "overlapping-head-and-tail", text, 6, littleEndianSize(10) + "abcdef" + "efghij" },
        { "sample-equals-size-reads-once", text, 10, littleEndianSize(10) + text },
        { "sample-beyond-size-reads-once", text, 1 << 20, littleEndianSize(10) + text },
        { "zero-sample-is-size-only", text, 0, littleEndianSize(10) },
        { "empty-file", "", 4, littleEndianSize(0) },
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.write(std::string(c.name) + ".data", c.content);
        const auto oracle = dir.write(std::string(c.name) + ".hashed", c.hashed);
        EXPECT_EQ(ZirnChecksum::partialFingerprint(file, c.sample), sha256sumOf(oracle));
    }
}

TEST(ZirnChecksum, FingerprintSeesSizeHeadAndTailButNotTheMiddle)
{
    TempDir dir;
    constexpr std::int64_t sample = 64 * 1024;
    const auto base = pseudoRandomBytes(3 * sample);

    auto middleChanged = base;
    middleChanged[static_cast<std::size_t>(sample) + 5] ^= 0x01;
    auto headChanged = base;
    headChanged[0] ^= 0x01;
    auto tailChanged = base;
    tailChanged.back() ^= 0x01;
    // Same head and tail, one more byte in the middle.
    const auto longer = base.substr(0, sample) + "x" + base.substr(static_cast<std::size_t>(sample));

    const auto fingerprint = ZirnChecksum::partialFingerprint(dir.write("base", base), sample);
    EXPECT_EQ(ZirnChecksum::partialFingerprint(dir.write("middle", middleChanged), sample), fingerprint);
    EXPECT_NE(ZirnChecksum::partialFingerprint(dir.write("head", headChanged), sample), fingerprint);
    EXPECT_NE(ZirnChecksum::partialFingerprint(dir.write("tail", tailChanged), sample), fingerprint);
    EXPECT_NE(ZirnChecksum::partialFingerprint(dir.write("longer", longer), sample), fingerprint);
}

} // namespace
} // namespace reruvaz
