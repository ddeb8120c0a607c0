#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reruvaz {

// A 64-bit digest of bytes handed over in pieces, the same however they are split: XXH64 with
// seed 0 (xxHash's 64-bit function). It tells a file's content from another one's at the speed
// the disk reads, where SHA-256 would add seconds to reading gigabytes; a check against chance,
// not against anyone who means harm.
class ContentDigest {
public:
    void update(std::string_view bytes);
    // The digest of everything handed over so far; more may follow.
    std::uint64_t value() const;

private:
    static constexpr std::size_t stripeBytes = 32;
    std::array<std::uint64_t, 4> m_lanes { 0x9E37'79B1'85EB'CA87ull + 0xC2B2'AE3D'27D4'EB4Full,
        0xC2B2'AE3D'27D4'EB4Full, 0, 0 - 0x9E37'79B1'85EB'CA87ull };
    std::array<char, stripeBytes> m_pending {}; // the start of a stripe not yet whole
    std::size_t m_pendingBytes = 0;
    std::uint64_t m_total = 0;
};

} // namespace reruvaz
