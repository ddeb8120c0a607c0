#include "ZeveZaziCore/Triage/SmartTriageMatching.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>

using zevezazi::SmartTriageEngine::detail::containsAny;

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

} // namespace
