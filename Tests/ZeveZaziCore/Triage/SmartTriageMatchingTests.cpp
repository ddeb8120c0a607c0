#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

using zevezazi::SmartTriageEngine::detail::characterPrefix;
using zevezazi::SmartTriageEngine::detail::containsAny;
using zevezazi::SmartTriageEngine::detail::findDigit;

namespace {

constexpr std::array<std::string_view, 6> phrases { "verification code", "otp", "2fa", "ok", "#", "\xE2\x82\xAC" };
constexpr std::array<std::string_view, 5> withEmpty { "alpha", "beta", "", "gamma", "delta" };

// Long enough for the one-pass walk, and full of near misses: the start of every phrase but one
// byte short of it.
const std::string filler = [] {
    std::string text;
    while (text.size() < 600)
        text += "verification cod o 2f ot verification-code ";
    return text;
}();

struct ContainsCase {
    const char* name;
    std::string text;
    std::span<const std::string_view> entries;
    bool found;
};

TEST(TriageMatching, ContainsAnyFindsEachPhraseAnywhere)
{
    const ContainsCase cases[] = {
        { "short-text", "your otp", phrases, true },
        { "short-text-without", "your ot p", phrases, false },
        { "long-text-without", filler, phrases, false },
        { "phrase-at-the-start", "verification code" + filler, phrases, true },
        { "phrase-at-the-very-end", filler + "2fa", phrases, true },
        { "two-byte-phrase-last", filler + "ok", phrases, true },
        { "one-byte-phrase-in-the-middle", filler + "#" + filler, phrases, true },
        { "non-ascii-phrase", filler + "12 \xE2\x82\xAC" + filler, phrases, true },
        { "only-its-first-bytes-at-the-end", filler + "\xE2\x82", phrases, false },
        { "empty-entry-is-always-there", filler, withEmpty, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(containsAny(c.text, c.entries), c.found);
    }
}

// The text is walked sixteen places a step where the entries begin with few pairs of bytes, and
// with a filter of hashed pairs where they begin with more: an entry must be found at every place
// of a step and across its edge, and only its first bytes must never be taken for it.
TEST(TriageMatching, ContainsAnyFindsAPhraseAtEveryPlace)
{
    constexpr std::array<std::string_view, 2> two { "fatura no", "toplam tutar" };
    constexpr std::array<std::string_view, 11> manyPairs { "alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
        "golf", "hotel", "india", "juliett", "kilo" };
    struct Set {
        const char* name;
        std::span<const std::string_view> entries;
    };
    const Set sets[] = { { "five-pairs", phrases }, { "two-entries", two }, { "eleven-pairs", manyPairs } };
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        for (const auto entry : set.entries) {
            if (entry.size() < 2)
                continue;
            for (std::size_t place = 0; place < 80; ++place) {
                SCOPED_TRACE(std::string(entry) + " at " + std::to_string(place));
                const std::string before(place, '.');
                const std::string after(80 - place, '.');
                EXPECT_TRUE(containsAny(before + std::string(entry) + after, set.entries));
                EXPECT_FALSE(containsAny(before + std::string(entry.substr(0, entry.size() - 1)) + after, set.entries));
            }
        }
    }
}

// Bytes beside the digits ('/' and ':') and bytes that are a digit with the high bit set (the
// continuation bytes B0 to B9, as in "°" and "ı") are no digit, at any place of a step of sixteen.
TEST(TriageMatching, FindDigitFindsTheFirstAsciiDigitFromAPlace)
{
    const std::string noDigits = "/:\xC2\xB0\xC4\xB1\xB9 abc\xE2\x82\xBA";
    std::string filler;
    while (filler.size() < 70)
        filler += noDigits;
    for (std::size_t place = 0; place < 40; ++place) {
        SCOPED_TRACE(place);
        const std::string text = filler.substr(0, place) + "7" + filler.substr(place) + "3";
        EXPECT_EQ(findDigit(text, 0), place);
        EXPECT_EQ(findDigit(text, place), place);
        EXPECT_EQ(findDigit(text, place + 1), text.size() - 1);
        EXPECT_EQ(findDigit(filler.substr(0, place), 0), place);
    }
    EXPECT_EQ(findDigit("", 0), 0U);
    EXPECT_EQ(findDigit("0", 1), 1U);
}

// ASCII is counted eight bytes at a time; a line break or a mark must still end up in one
// character with what it belongs to.
TEST(TriageMatching, CharacterPrefixKeepsCharactersWhole)
{
    struct PrefixCase {
        const char* name;
        std::string_view text;
        std::size_t count;
        std::string_view prefix;
    };
    constexpr PrefixCase cases[] = {
        { "ascii-cut-inside-a-word", "abcdefghijklmnopqrstuvwxyz", 11, "abcdefghijk" },
        { "ascii-exactly-two-words", "abcdefghijklmnop", 16, "abcdefghijklmnop" },
        { "shorter-than-the-count", "abc", 10, "abc" },
        { "crlf-is-one-character", "abcdefg\r\nhijklmnop", 9, "abcdefg\r\nh" },
        { "crlf-after-a-word", "abcdefgh\r\nijklmnop", 10, "abcdefgh\r\ni" },
        { "crlf-across-a-word-edge", "abcdefghijklmno\r\npqrstu", 17, "abcdefghijklmno\r\np" },
        { "mark-right-after-a-word", "abcdefgh\u0301ijklmnop", 8, "abcdefgh\u0301" },
        { "mark-after-the-ninth-byte", "abcdefghe\u0301xyz", 9, "abcdefghe\u0301" },
        { "turkish-letters-between-words", "abcdefghğijklmnopşr", 18, "abcdefghğijklmnopş" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characterPrefix(c.text, c.count), c.prefix);
    }
}

} // namespace
