#pragma once

// Constants of the LZFSE container and its block kinds, shared by the decoder and the test encoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reruvaz::lzfse {

// Block magics as little-endian 32-bit words: "bvx$", "bvx-", "bvxn", "bvx1", "bvx2".
inline constexpr std::uint32_t endOfStreamMagic = 0x24787662;
inline constexpr std::uint32_t uncompressedMagic = 0x2d787662;
inline constexpr std::uint32_t lzvnMagic = 0x6e787662;
inline constexpr std::uint32_t lzfseV1Magic = 0x31787662;
inline constexpr std::uint32_t lzfseV2Magic = 0x32787662;

inline constexpr std::size_t uncompressedHeaderBytes = 8; // magic, raw size
inline constexpr std::size_t lzvnHeaderBytes = 12; // magic, raw size, payload size
// Seven 32-bit counts, the literal and L/M/D stream set-up and 360 16-bit frequencies make 770 bytes;
// the header was written as a 4-byte-aligned record, so two padding bytes follow.
inline constexpr std::size_t v1HeaderBytes = 772;
// Magic, raw size and three 64-bit words of packed fields; the compressed frequencies follow.
inline constexpr std::size_t v2FixedHeaderBytes = 32;

// FSE states and alphabets of the four streams of a compressed block.
inline constexpr std::size_t literalStateCount = 1024;
inline constexpr std::size_t lStateCount = 64;
inline constexpr std::size_t mStateCount = 64;
inline constexpr std::size_t dStateCount = 256;
inline constexpr std::size_t literalSymbolCount = 256;
inline constexpr std::size_t lSymbolCount = 20;
inline constexpr std::size_t mSymbolCount = 20;
inline constexpr std::size_t dSymbolCount = 64;

// The v2 header stores counts in 20-bit fields; v1 counts are held to the same range so a v1 header
// cannot make the decoder loop billions of times over zero-bit symbols.
inline constexpr std::uint32_t maxBlockCount = (1u << 20) - 1;

// L (literal run), M (match length) and D (distance) symbols each stand for a base value plus a number
// of extra bits read after the symbol; each base follows the previous symbol's range.
inline constexpr std::array<std::uint8_t, lSymbolCount> lExtraBits
    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8 };
inline constexpr std::array<std::uint8_t, mSymbolCount> mExtraBits
    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11 };
inline constexpr std::array<std::uint8_t, dSymbolCount> dExtraBits
    = { 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 9,
          9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15 };

template <std::size_t N> constexpr std::array<std::uint32_t, N> baseValues(const std::array<std::uint8_t, N>& extraBits)
{
    std::array<std::uint32_t, N> bases {};
    for (std::size_t i = 1; i < N; ++i) {
        bases[i] = bases[i - 1] + (std::uint32_t { 1 } << extraBits[i - 1]);
    }
    return bases;
}

inline constexpr auto lBaseValues = baseValues(lExtraBits);
inline constexpr auto mBaseValues = baseValues(mExtraBits);
inline constexpr auto dBaseValues = baseValues(dExtraBits);

inline constexpr std::uint32_t maxLValue = lBaseValues.back() + (1u << lExtraBits.back()) - 1; // 315
inline constexpr std::uint32_t maxMValue = mBaseValues.back() + (1u << mExtraBits.back()) - 1; // 2359
inline constexpr std::uint32_t maxDValue = dBaseValues.back() + (1u << dExtraBits.back()) - 1; // 262139

inline std::uint16_t readLe16(std::string_view bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(
        static_cast<unsigned char>(bytes[offset]) | (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

inline std::uint32_t readLe32(std::string_view bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::uint32_t { static_cast<unsigned char>(bytes[offset + i]) } << (8 * i);
    }
    return value;
}

inline std::uint64_t readLe64(std::string_view bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value |= std::uint64_t { static_cast<unsigned char>(bytes[offset + i]) } << (8 * i);
    }
    return value;
}

} // namespace reruvaz::lzfse
