#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Text/RegularExpression.h"

namespace reruvaz {
namespace {

RegularExpression compiled(std::string_view pattern, unsigned options = 0)
{
    auto result = RegularExpression::compile(pattern, options);
    if (!result.ok())
        throw std::runtime_error("pattern did not compile: " + result.error());
    return std::move(result).value();
}

constexpr std::string_view bearerPattern = R"((?i)(bearer\s+)[A-Za-z0-9._\-]{8,})";

TEST(RegularExpression, CompileErrorsNameTheReason)
{
    struct BadCase {
        const char* name;
        std::string_view pattern;
        std::string_view reason;
    };
    const BadCase cases[] = {
        { "open-group", "ab(c", "U_REGEX_MISMATCHED_PAREN" },
        { "open-set", "[ab", "U_REGEX_MISSING_CLOSE_BRACKET" },
        { "dangling-quantifier", "*a", "U_REGEX_RULE_SYNTAX" },
        { "bad-interval", "a{3,2}", "U_REGEX_MAX_LT_MIN" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = RegularExpression::compile(c.pattern);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().find(c.reason), std::string::npos) << result.error();
    }
}

TEST(RegularExpression, OffsetsAreBytesIntoUtf8)
{
    const std::string text = "Çağrı Öztürk: fatura 2024, ödeme 15";
    const auto numbers = compiled(R"(\d+)").allMatches(text);
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_EQ(numbers[0].whole.begin, text.find("2024"));
    EXPECT_EQ(numbers[0].whole.end, text.find("2024") + 4);
    EXPECT_EQ(numbers[1].whole.begin, text.find("15"));

    const auto word = compiled(R"(ö(\w+))", RegularExpression::caseInsensitive).firstMatch(text);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->whole.begin, text.find("Öztürk"));
    ASSERT_TRUE(word->groups[0]);
    EXPECT_EQ(text.substr(word->groups[0]->begin, word->groups[0]->end - word->groups[0]->begin), "ztürk");
}

TEST(RegularExpression, GroupsThatDidNotTakePartAreNone)
{
    const auto match = compiled("(a)|(b)()").firstMatch("xb");
    ASSERT_TRUE(match);
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_FALSE(match->groups[0]);
    ASSERT_TRUE(match->groups[1]);
    EXPECT_EQ(match->groups[1]->begin, 1u);
    // An empty group that matched is present, unlike one that did not take part.
    ASSERT_TRUE(match->groups[2]);
    EXPECT_EQ(match->groups[2]->begin, 2u);
    EXPECT_EQ(match->groups[2]->end, 2u);
}

TEST(RegularExpression, OptionsChangeMatching)
{
    struct OptionCase {
        const char* name;
        std::string_view pattern;
        unsigned options;
        std::string_view text;
        bool found;
    };
    const OptionCase cases[] = {
        { "case-sensitive-by-default", "invoice", 0, "INVOICE", false },
        { "case-insensitive", "invoice", RegularExpression::caseInsensitive, "INVOICE", true },
        { "case-insensitive-non-ascii", "çağ", RegularExpression::caseInsensitive, "ÇAĞRI", true },
        { "inline-case-flag", "(?i)invoice", 0, "Invoice", true },
        { "caret-at-text-start-only", "^b", 0, "a\nb", false },
        { "multiline-caret", "^b", RegularExpression::multiline, "a\nb", true },
        { "dot-stops-at-line-break", "a.b", 0, "a\nb", false },
        { "dot-matches-line-breaks", "a.b", RegularExpression::dotMatchesLineBreaks, "a\nb", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compiled(c.pattern, c.options).search(c.text), c.found);
    }
}

TEST(RegularExpression, MatchesWholeNeedsTheWholeText)
{
    const auto digits = compiled(R"(\d+)");
    EXPECT_TRUE(digits.matchesWhole("2024"));
    EXPECT_FALSE(digits.matchesWhole("2024a"));
    EXPECT_FALSE(digits.matchesWhole("a2024"));
    EXPECT_TRUE(digits.search("a2024"));
    EXPECT_FALSE(digits.matchesWhole(""));
}

TEST(RegularExpression, FirstMatchFromAnOffset)
{
    const auto ab = compiled("ab");
    const std::string text = "ab ab";
    EXPECT_EQ(ab.firstMatch(text, 0)->whole.begin, 0u);
    EXPECT_EQ(ab.firstMatch(text, 1)->whole.begin, 3u);
    EXPECT_FALSE(ab.firstMatch(text, 4));
    EXPECT_FALSE(ab.firstMatch(text, text.size()));
    EXPECT_FALSE(ab.firstMatch(text, text.size() + 1));

    // An offset inside "é" moves forward, never back before the offset.
    const auto anyCharacter = compiled(".");
    EXPECT_EQ(anyCharacter.firstMatch("éx", 1)->whole.begin, 2u);

    // The text before the offset still decides a word boundary.
    const auto wordStart = compiled(R"(\bab)");
    EXPECT_EQ(wordStart.firstMatch("xab ab", 1)->whole.begin, 4u);
}

TEST(RegularExpression, EmptyMatchesAdvanceByCharacter)
{
    const auto matches = compiled("x*").allMatches("éa");
    std::vector<std::size_t> starts;
    for (const auto& match : matches)
        starts.push_back(match.whole.begin);
    EXPECT_EQ(starts, (std::vector<std::size_t> { 0, 2, 3 }));
}

TEST(RegularExpression, IllFormedTextDoesNotBreakOffsets)
{
    const auto match = compiled("b").firstMatch("a\xFF\xC0"
                                                "b");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->whole.begin, 3u);
}

TEST(RegularExpression, RedactsBearerCredentials)
{
    struct RedactCase {
        const char* name;
        std::string_view in;
        std::string_view out;
    };
    const RedactCase cases[] = {
        { "header", "Authorization: Bearer abc.DEF_123-xyz", "Authorization: Bearer [REDACTED]" },
        { "upper-case-word", "BEARER abcdefgh", "BEARER [REDACTED]" },
        { "blanks-kept", "bearer \t  abcdefgh!", "bearer \t  [REDACTED]!" },
        { "seven-characters-kept", "Bearer abcdefg", "Bearer abcdefg" },
        { "two-credentials", "bearer 12345678 then bearer 87654321", "bearer [REDACTED] then bearer [REDACTED]" },
        { "non-ascii-around", "Çağrı: bearer ğğ12345678ğ", "Çağrı: bearer ğğ12345678ğ" },
        { "non-ascii-after", "Çağrı: bearer 12345678ğ", "Çağrı: bearer [REDACTED]ğ" },
        { "no-match", "nothing to hide", "nothing to hide" },
    };
    const auto bearer = compiled(bearerPattern);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bearer.replaceAll(c.in, "$1[REDACTED]"), c.out);
    }
}

TEST(RegularExpression, ReplacementTemplates)
{
    const auto price = compiled(R"((\d+) (TL|USD))");
    EXPECT_EQ(price.replaceAll("5 TL, 7 USD", "$2 $1"), "TL 5, USD 7");
    EXPECT_EQ(price.replaceAll("5 TL", R"(\$$1)"), "$5");
    EXPECT_EQ(price.replaceAll("5 TL", "[$0]"), "[5 TL]");
    EXPECT_EQ(price.replaceAll("\xFF 5 TL", "$1"), "\uFFFD 5");
    EXPECT_THROW((void)price.replaceAll("5 TL", "$3"), std::runtime_error);
}

TEST(RegularExpression, SharedAcrossThreads)
{
    const auto bearer = compiled(bearerPattern);
    constexpr int threadCount = 8;
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const std::string id = std::to_string(t);
            const std::string text = "ğ" + id + " Bearer token" + id + "xxxxxxxx tail " + id;
            const std::string expected = "ğ" + id + " Bearer [REDACTED] tail " + id;
            for (int i = 0; i < 300; ++i) {
                if (bearer.replaceAll(text, "$1[REDACTED]") != expected)
                    ++failures[t];
                const auto match = bearer.firstMatch(text);
                if (!match || match->whole.begin != text.find("Bearer") || !match->groups[0])
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(threadCount, 0));
}

TEST(RegularExpression, HandlesAMegabyteOfText)
{
    std::string big(1u << 20, 'a');
    for (std::size_t i = 0; i < big.size(); i += 2)
        big[i] = 'b';
    big.back() = 'c';
    // Each character leaves a backtracking entry; ICU's default 8 MiB limit fails this long before 1 MiB.
    const auto looped = compiled("((a|b)(x)?)*c");
    const auto match = looped.firstMatch(big);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->whole.begin, 0u);
    EXPECT_EQ(match->whole.end, big.size());

    std::string log(1u << 20, '.');
    log += " Bearer abcdefghijkl";
    EXPECT_EQ(
        compiled(bearerPattern).replaceAll(log, "$1[REDACTED]"), std::string(1u << 20, '.') + " Bearer [REDACTED]");
}

TEST(RegularExpression, RunningOutOfBacktrackingRoomIsAnError)
{
    // A loop over many capture groups saves about 1 KiB of state per character, four times the
    // bound's allowance. Reporting "no match" here would let a secret through redaction.
    const auto greedy
        = compiled("(?:(a)|(b)|(c)|(d)|(e)|(f)|(g)|(h)|(i)|(j)|(k)|(l)|(m)|(n)|(o)|(p)|(q)|(r)|(s)|(t)|(u)|("
                   "v)|(w)|(x)|(y))*z");
    const std::string text = std::string(64u << 10, 'a') + "z";
    try {
        (void)greedy.search(text);
        FAIL() << "expected the backtracking bound to be reached";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string_view(error.what()).find("U_REGEX_STACK_OVERFLOW"), std::string_view::npos)
            << error.what();
    }
}

} // namespace
} // namespace reruvaz
