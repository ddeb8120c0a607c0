#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <memory>
#include <string>
#include <string_view>

#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/VisibleText.h"

namespace reruvaz::text {
namespace {

struct Row {
    const char* name;
    std::string_view in;
    std::string_view out;
};

TEST(VisibleText, LeavesOutWhatDrawsNothing)
{
    const Row rows[] = {
        { "zero-width-space-and-joiners", "ceo @\u200B bank\u200C.\u200Dexample", "ceo @ bank.example" },
        { "soft-hyphen-and-word-joiner", "pay\u00ADpal\u2060.com", "paypal.com" },
        { "bidirectional-controls", "\u202Eabc\u202C \u2066d\u2069\u200E", "abc d" },
        { "variation-selector", "a\uFE0Fb", "ab" },
        { "visible-characters-stay", "Ay\u015Fe \u05D3 \u00A0x", "Ay\u015Fe \u05D3 \u00A0x" },
        { "ill-formed-bytes-stay", "a\xFF\u200B\xC0", "a\xFF\xC0" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(withoutInvisibleCharacters(row.in), row.out);
    }
}

struct SpoofCheckerCloser {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// The list is held to ICU's own data: each character whose confusable skeleton is "." or the
// middle dot, but digits, reads as ".". A newer ICU that adds one fails here, not in a spoof.
TEST(VisibleText, ReadsEveryLookAlikeOfAFullStopAsOne)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<USpoofChecker, SpoofCheckerCloser> checker(uspoof_open(&status));
    ASSERT_TRUE(U_SUCCESS(status));
    int lookAlikes = 0;
    for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
        if (U_IS_SURROGATE(c) || u_isdigit(c))
            continue;
        char character[U8_MAX_LENGTH] = {};
        std::int32_t length = 0;
        UBool failed = false;
        U8_APPEND(character, length, U8_MAX_LENGTH, c, failed);
        if (failed)
            continue;
        char skeleton[32] = {};
        status = U_ZERO_ERROR;
        const auto skeletonLength
            = uspoof_getSkeletonUTF8(checker.get(), 0, character, length, skeleton, sizeof skeleton, &status);
        const std::string_view read(skeleton, U_SUCCESS(status) ? static_cast<std::size_t>(skeletonLength) : 0);
        if (read != "." && read != "\u00B7")
            continue;
        ++lookAlikes;
        SCOPED_TRACE(c);
        EXPECT_EQ(withPlainFullStops(std::string_view(character, static_cast<std::size_t>(length))), ".");
    }
    EXPECT_GE(lookAlikes, 20);

    const Row rows[] = {
        { "browser-full-stops", "a\u3002b\uFF0Ec\uFF61d", "a.b.c.d" },
        { "small-full-stop", "bank\uFE52example", "bank.example" },
        { "in-a-sentence", "ceo @ bank\u2219example and Col\u00B7legi", "ceo @ bank.example and Col.legi" },
        { "arabic-indic-zero-is-a-digit", "1\u06602", "1\u06602" },
        { "ascii-stays", "12.30 a-b", "12.30 a-b" },
        { "ill-formed-bytes-stay", "a\xFF\u2024\xC0", "a\xFF.\xC0" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(withPlainFullStops(row.in), row.out);
    }
}

TEST(VisibleText, GivesTheOrderCharactersAreDrawnIn)
{
    const Row rows[] = {
        { "left-to-right", "ceo@bank.example", "ceo@bank.example" },
        { "right-to-left-override", "\u202Eelpmaxe.knab @ oec\u202C", "ceo @ bank.example" },
        { "override-in-the-middle", "Support \u202Emoc.lapyap\u202C team", "Support paypal.com team" },
        { "override-mirrors-brackets", "\u202E>moc.lapyap<\u202C", ">paypal.com<" },
        { "hebrew-beside-latin-keeps-the-latin", "\u05D3\u05D5\u05D3 ada@example.org",
            "ada@example.org \u05D3\u05D5\u05D3" },
        { "isolate-of-latin-stays", "\u2067elpmaxe.knab\u2069", "elpmaxe.knab" },
        { "ill-formed-byte-drawn-as-replacement", "\u202Eab\xFF", "\uFFFDba" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(inDrawnOrder(row.in), row.out);
    }
}

// A server's words as a notice shows them. Before, a refusal was shown as the server sent it:
// its bell, escape and NUL bytes went to the screen, and an unclosed right-to-left override
// turned the program's own sentence after it around.
TEST(VisibleText, MakesAServersWordsOnePlainLine)
{
    using namespace std::string_view_literals;
    const Row rows[] = {
        { "bell-escape-backspace-nul", "Denied\a\x1B red\b\0!"sv, "Denied red!" },
        { "terminal-control-sequences", "\x1B[2J\x1B[1;31mRed\x1B[0m \u009B2Kline", "Red line" },
        { "terminal-title-command", "\x1B]0;pwned\a\x1B]2;again\x1B\\Denied \u009D8;;x\a.", "Denied ." },
        { "a-command-never-ended-keeps-its-words", "\x1B]0;Denied", "]0;Denied" },
        { "line-breaks-and-tabs-fold", "  Permission\r\n\tdenied  \r\n", "Permission denied" },
        { "c1-controls", "a\u0085b\u0080c\u009F", "a bc" },
        { "right-to-left-override", "Denied \u202Eeno siht\u202C.", "Denied eno siht." },
        { "unclosed-override", "Denied \u202E", "Denied" },
        { "embeddings-isolates-and-marks", "\u202Aa\u202B\u2066b\u2069\u200Ec\u200F\u061Cd\u2067e\u2068", "abcde" },
        { "zero-width-and-byte-order-mark", "\uFEFFx\u200By\u2060z\u00AD", "xyz" },
        { "no-break-and-line-separators-are-blanks", "a\u00A0\u00A0b\u2028c\u2029d", "a b c d" },
        { "markup-stays-text", "<b>x</b> & <img src=a>", "<b>x</b> & <img src=a>" },
        { "letters-of-every-script-stay", "\u0130zin yok: \u011F\u00FC\u015F \u05D3\u05D5 \u4E0D",
            "\u0130zin yok: \u011F\u00FC\u015F \u05D3\u05D5 \u4E0D" },
        { "ill-formed-bytes-read-as-replacement", "a\xFF b\xC0", "a\uFFFD b\uFFFD" },
        { "nothing-but-controls", "\x1B\a\r\n\u202E", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(asPlainLine(row.in), row.out);
    }
}

TEST(VisibleText, CutsAPlainLineAtACharacter)
{
    std::string words;
    while (words.size() < 64 * 1024)
        words += "denied ";
    std::string stacked = "a";
    for (int i = 0; i < 50000; ++i)
        stacked += "\u0301";
    struct Cut {
        const char* name;
        std::string in;
        std::size_t maxCharacters;
        std::string out;
    };
    const Cut rows[] = {
        { "at-the-bound", std::string(200, 'a'), 200, std::string(200, 'a') },
        { "one-over", std::string(201, 'a'), 200, std::string(199, 'a') + "\u2026" },
        { "a-mark-stays-with-its-letter", std::string(198, 'a') + "e\u0301bb", 200,
            std::string(198, 'a') + "e\u0301\u2026" },
        { "a-flag-is-one-character", "\U0001F1F9\U0001F1F7\U0001F1EC\U0001F1E7ab", 3,
            "\U0001F1F9\U0001F1F7\U0001F1EC\U0001F1E7\u2026" },
        { "no-blank-before-the-ellipsis", "abc def", 5, "abc\u2026" },
        { "controls-do-not-count",
            "a\x1B\x1B\x1B\x1B"
            "bc",
            3, "abc" },
        { "none-wanted", "abc", 0, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(asPlainLine(row.in, row.maxCharacters), row.out);
    }

    // 64 KB of a server's words: 200 characters.
    const std::string line = asPlainLine(words);
    EXPECT_EQ(graphemeCount(line), plainLineCharacters);
    EXPECT_TRUE(line.starts_with("denied denied ")) << line;
    EXPECT_TRUE(line.ends_with(" den\u2026")) << line;
    // A character of 50,000 stacked marks: the line stays small, well-formed and marked as cut.
    const std::string marks = asPlainLine(stacked);
    EXPECT_LE(marks.size(), plainLineCharacters * 16 + 3);
    EXPECT_TRUE(isValidUtf8(marks));
    EXPECT_EQ(marks, "\u2026");
}

} // namespace
} // namespace reruvaz::text
