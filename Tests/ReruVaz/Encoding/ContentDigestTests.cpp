#include "ReruVaz/Encoding/ContentDigest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace reruvaz {
namespace {

// Values of xxHash's own XXH64 (seed 0): an oracle independent of our code. The rows reach every
// part of the function: no whole stripe, exactly one, and stripes followed by 8-, 4- and 1-byte
// tails.
struct DigestCase {
    const char* name;
    std::string_view bytes;
    std::uint64_t digest;
};
constexpr DigestCase kDigestCases[] = {
    { "empty", "", 0xEF46'DB37'51D8'E999ull },
    { "one byte", "a", 0xD24E'C4F1'A98C'6E5Bull },
    { "three bytes", "abc", 0x44BC'2CF5'AD77'0999ull },
    { "one stripe", "0123456789abcdefghijklmnopqrstuv", 0xBF7C'9DBE'16B5'C6E2ull },
    { "a stripe and every tail", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJK", 0xE7F6'F7FE'6DB7'FF27ull },
    { "three stripes and a tail",
        "The quick brown fox jumps over the lazy dog, twice: the quick brown fox jumps over the lazy dog...",
        0x6D73'4101'9014'984Eull },
};

TEST(ContentDigest, GivesXXH64HoweverTheBytesAreSplit)
{
    for (const auto& c : kDigestCases) {
        SCOPED_TRACE(c.name);
        ContentDigest whole;
        whole.update(c.bytes);
        EXPECT_EQ(whole.value(), c.digest);
        // Split in two at every place, and fed a byte at a time, as a file read in chunks is.
        for (std::size_t at = 0; at <= c.bytes.size(); ++at) {
            ContentDigest split;
            split.update(c.bytes.substr(0, at));
            split.update(c.bytes.substr(at));
            EXPECT_EQ(split.value(), c.digest) << at;
        }
        ContentDigest bytewise;
        for (std::size_t at = 0; at < c.bytes.size(); ++at)
            bytewise.update(c.bytes.substr(at, 1));
        EXPECT_EQ(bytewise.value(), c.digest);
    }
}

} // namespace
} // namespace reruvaz
