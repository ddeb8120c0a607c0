#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Text/TextDetail.h"

namespace reruvaz::text {
namespace {

using namespace std::string_view_literals;

struct TrimCase {
    const char* name;
    std::string_view in;
    std::string_view out;
};

TEST(TextTrim, WhitespaceAndNewlinesUsesTheWhiteSpaceProperty)
{
    const TrimCase cases[] = {
        { "ascii-blanks-and-breaks", " \t\r\n token \n", "token" },
        { "inner-blanks-stay", "  a  b  ", "a  b" },
        { "no-break-space", "\u00A0key\u00A0", "key" },
        { "next-line", "\u0085key\u0085", "key" },
        { "line-and-paragraph-separator", "\u2028key\u2029", "key" },
        { "ideographic-space", "\u3000key\u3000", "key" },
        { "vertical-tab-form-feed", "\v\fkey\v\f", "key" },
        { "zero-width-space-is-not-white-space", "\u200Bkey\u200B", "\u200Bkey\u200B" },
        { "only-blanks", " \n\u00A0\u2029 ", "" },
        { "empty", "", "" },
        { "ill-formed-bytes-are-kept", " \xFF key \xC0 ", "\xFF key \xC0" },
        { "ascii-then-wide-blanks-at-the-end", "key \u3000 \n", "key" },
        { "truncated-character-at-the-end", "key\xE2\x82", "key\xE2\x82" },
        // The end is found walking back; each piece must be the one reading forward gives.
        { "wide-blanks-between-ascii-blanks", "key\u00A0 \u3000\n\u2029 ", "key" },
        { "truncated-character-before-a-wide-blank", "key\xE3\x80\u3000", "key\xE3\x80" },
        { "stray-continuation-before-a-wide-blank", "key\x80\u3000", "key\x80" },
        { "four-continuation-bytes-at-the-end", "key\xF0\x9F\x98\x80\x80", "key\xF0\x9F\x98\x80\x80" },
        { "four-byte-letter-then-blank", "key\U0001F600\u00A0", "key\U0001F600" },
        { "two-byte-letter-at-the-end", "key \u015F \u00A0", "key \u015F" },
        { "lead-byte-then-no-break-space", "key\xC2\xC2\xA0", "key\xC2" },
        { "one-wide-letter-between-blanks", "\u3000\u0131\u3000", "\u0131" },
        { "stray-continuation-alone-between-blanks", " \x80\u00A0", "\x80" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimWhitespaceAndNewlines(c.in), c.out);
        std::string inPlace(c.in);
        trimWhitespaceAndNewlinesInPlace(inPlace);
        EXPECT_EQ(inPlace, c.out);
    }
}

// In ASCII the White_Space property holds tab to carriage return and the space, and no other
// control (the separators 1C to 1F are none); the blanks trimWhitespace takes are the tab and space.
TEST(TextTrim, AsciiBlanksAreTheUnicodeOnes)
{
    for (int byte = 1; byte < 0x80; ++byte) {
        SCOPED_TRACE(byte);
        const std::string c(1, static_cast<char>(byte));
        const bool whiteSpace = byte == ' ' || (byte >= '\t' && byte <= '\r');
        EXPECT_EQ(trimWhitespaceAndNewlines(c + "x" + c), whiteSpace ? "x" : c + "x" + c);
        const bool blank = byte == ' ' || byte == '\t';
        EXPECT_EQ(trimWhitespace(c + "x" + c), blank ? "x" : c + "x" + c);
    }
}

TEST(TextTrim, WhitespaceKeepsLineBreaks)
{
    const TrimCase cases[] = {
        { "space-and-tab", " \t key \t ", "key" },
        { "line-feed-stays", "\nkey\n", "\nkey\n" },
        { "carriage-return-stays", "\r\nkey \r\n", "\r\nkey \r\n" },
        { "next-line-stays", "\u0085key", "\u0085key" },
        { "line-separator-stays", "key\u2028", "key\u2028" },
        { "no-break-space-is-a-blank", "\u00A0key\u202F", "key" },
        { "ideographic-space", "\u3000key", "key" },
        { "only-blanks", " \t\u00A0", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimWhitespace(c.in), c.out);
    }
}

struct GraphemeCase {
    const char* name;
    std::string_view text;
    std::size_t count;
};

TEST(TextGraphemes, CountsExtendedClusters)
{
    const GraphemeCase cases[] = {
        { "empty", "", 0 },
        { "ascii", "abc", 3 },
        { "combining-acute", "e\u0301", 1 },
        { "many-combining-marks", "a\u0301\u0302\u0303\u0304", 1 },
        { "turkish", "Çağrı", 5 },
        { "flag", "🇹🇷", 1 },
        { "two-flags", "🇹🇷🇬🇧", 2 },
        { "zwj-family", "👩‍👩‍👧", 1 },
        { "skin-tone", "👍🏽", 1 },
        { "cr-lf-is-one", "\r\n", 1 },
        { "lf-cr-is-two", "\n\r", 2 },
        { "hangul-jamo", "\u1100\u1161\u11A8", 1 },
        { "ill-formed-bytes",
            "a\xE2\x82"
            "b\xFF",
            4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeCount(c.text), c.count);
    }
}

TEST(TextGraphemes, SlicesNeverSplitACluster)
{
    struct SliceCase {
        const char* name;
        std::string actual;
        std::string_view expected;
    };
    const std::string flags = "🇹🇷🇬🇧x";
    const std::string accents = "e\u0301xe\u0301";
    const SliceCase cases[] = {
        { "prefix-one-flag", graphemePrefix(flags, 1), "🇹🇷" },
        { "prefix-two-flags", graphemePrefix(flags, 2), "🇹🇷🇬🇧" },
        { "prefix-zero", graphemePrefix(flags, 0), "" },
        { "prefix-more-than-there-are", graphemePrefix(flags, 99), flags },
        { "prefix-keeps-cr-lf-together", graphemePrefix("\r\nx", 1), "\r\n" },
        { "suffix-combining", graphemeSuffix(accents, 1), "e\u0301" },
        { "suffix-family", graphemeSuffix("a👩‍👩‍👧", 1), "👩‍👩‍👧" },
        { "suffix-more-than-there-are", graphemeSuffix(accents, 99), accents },
        { "suffix-zero", graphemeSuffix(accents, 0), "" },
        { "drop-both-ends", dropGraphemes(accents, 1, 1), "x" },
        { "drop-quotes", dropGraphemes("«alıntı»", 1, 1), "alıntı" },
        { "drop-start-only", dropGraphemes(flags, 1, 0), "🇬🇧x" },
        { "drop-end-only", dropGraphemes(flags, 0, 1), "🇹🇷🇬🇧" },
        { "drop-touching", dropGraphemes("ab", 1, 1), "" },
        { "drop-overlapping", dropGraphemes("abc", 2, 2), "" },
        { "drop-more-than-there-are", dropGraphemes("abc", 5, 0), "" },
        { "prefix-of-ill-formed",
            graphemePrefix("a\xE2\x82"
                           "b",
                2),
            "a\xE2\x82" },
        { "ill-formed-then-valid", graphemePrefix("\xFF\xC3\xA9", 1), "\xFF" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(TextGraphemes, HostileSizes)
{
    // A base letter followed by a long run of combining marks stays one character.
    std::string stacked = "a";
    for (int i = 0; i < 100000; ++i)
        stacked += "\u0301";
    EXPECT_EQ(graphemeCount(stacked), 1u);
    EXPECT_EQ(graphemeSuffix(stacked, 1), stacked);

    std::string big;
    while (big.size() < (1u << 20))
        big += "🇹🇷e\u0301\r\n";
    const std::size_t repeats = big.size() / std::string_view("🇹🇷e\u0301\r\n").size();
    EXPECT_EQ(graphemeCount(big), repeats * 3);
    EXPECT_EQ(dropGraphemes(big, 1, 1).size(), big.size() - std::string_view("🇹🇷\r\n").size());
}

TEST(TextCaseMapping, UsesRootRulesNotTurkish)
{
    const TrimCase lower[] = {
        { "dotted-capital-i", "İSTANBUL", "i\u0307stanbul" },
        { "capital-i-is-plain-i", "INVOICE", "invoice" },
        { "greek-final-sigma", "ΟΔΟΣ", "οδος" },
        { "turkish-letters", "ÇAĞRI", "çağri" },
        { "ill-formed-becomes-replacement",
            "A\xFF"
            "B",
            "a\uFFFD"
            "b" },
    };
    for (const auto& c : lower) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lowercased(c.in), c.out);
    }
    const TrimCase upper[] = {
        { "small-i-is-plain-capital", "invoice", "INVOICE" },
        { "dotless-i", "ı", "I" },
        { "sharp-s-expands", "straße", "STRASSE" },
        { "ligature-expands", "ﬁle", "FILE" },
    };
    for (const auto& c : upper) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uppercased(c.in), c.out);
    }
}

TEST(TextNormalization, ComposesCanonicalForms)
{
    const TrimCase cases[] = {
        { "combining-acute", "Cafe\u0301", "Café" },
        { "already-composed", "Çağrı", "Çağrı" },
        { "angstrom-sign", "\u212B", "\u00C5" },
        { "hangul-jamo", "\u1100\u1161", "\uAC00" },
        { "marks-reordered", "a\u0301\u0323", "\u1EA1\u0301" },
        { "ill-formed-becomes-replacement", "e\u0301\xC0", "é\uFFFD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizedNFC(c.in), c.out);
    }
}

TEST(TextFolding, EnglishAndTurkishSpellingsMeet)
{
    const TrimCase cases[] = {
        { "lower", "invoice", "invoice" },
        { "title", "Invoice", "invoice" },
        { "upper", "INVOICE", "invoice" },
        { "turkish-upper", "İNVOİCE", "invoice" },
        { "dotless-lower", "ınvoıce", "invoice" },
        { "decomposed-dotted-capital", "I\u0307NVOI\u0307CE", "invoice" },
        { "english-phrase", "SECURITY ALERT", "security alert" },
        { "turkish-name", "Çağrı", "cagri" },
        { "turkish-name-upper", "ÇAĞRI", "cagri" },
        { "turkish-city", "İstanbul", "istanbul" },
        { "turkish-city-ascii-upper", "ISTANBUL", "istanbul" },
        { "turkish-words", "Şükrü Öztürk", "sukru ozturk" },
        { "composed-accent", "Café", "cafe" },
        { "decomposed-accent", "Cafe\u0301", "cafe" },
        { "sharp-s", "Straße", "strasse" },
        { "ligature", "ﬁle", "file" },
        { "greek-tonos-and-sigma", "ΟΔΌΣ", "οδοσ" },
        { "hangul-survives", "\uAC00", "\uAC00" },
        { "ill-formed", "A\xFF", "a\uFFFD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldForSearch(c.in), c.out);
        // Folded after text already there, as a message's search text is made piece by piece:
        // what goes to ICU takes back only the fold of the letter before it, never the text before.
        std::string appended = "Kept É";
        appendFoldedForSearch(c.in, appended);
        EXPECT_EQ(appended, "Kept É" + std::string(c.out));
    }
}

TEST(TextFolding, WholeMegabyte)
{
    std::string big;
    while (big.size() < (1u << 20))
        big += "İNVOİCE Çağrı ";
    const std::string folded = foldForSearch(big);
    EXPECT_EQ(folded.substr(0, 28), "invoice cagri invoice cagri ");
    EXPECT_EQ(folded.find_first_not_of("invoice cagr"), std::string::npos);
}

// The ASCII shortcut must give exactly what ICU gives, wherever the text is cut between them.
TEST(TextFolding, AsciiShortcutMatchesIcuOnTrickyTexts)
{
    const std::string sixteen(16, 'A');
    const std::string cases[] = {
        "",
        "Plain ASCII, with punctuation: (a) [b] {c} <d> \"e\" 'f' `g` ~!@#$%^&*-_=+|\\/?.;",
        std::string("controls \x01\x02\x1F\t\r\n\v\f\x7F and a NUL \0 inside"sv),
        "I",
        "İ",
        "ı",
        "i",
        "ß",
        "STRASSE Straße",
        "e\u0301",
        "cafE\u0301 cafe\u0301 Café",
        "I\u0307NVOI\u0307CE",
        "\u0301 starts with a mark",
        "mark at the end e\u0301\u0327\u0302",
        "=\u0338 <\u0338 >\u0338 ≠",
        "a\u0345 A\u0345",
        "enclosing e\u20DD and spacing mark a\u0903",
        "KELVIN \u212A and k",
        "ﬁle FILE",
        "İNVOİCE invoice INVOICE ınvoıce Çağrı ŞÜKRÜ",
        "Ελληνικά ΟΔΌΣ οδος mixed with English",
        "日本語 text, Кириллица TEXT, עברית text",
        "Hangul \u1100\u1161\u11A8 and \uAC00\u11A8 jamo",
        "emoji \xF0\x9F\x98\x80 between words",
        "ill-formed A\xFF B\xC3"
        "C \xE2\x82"
        "D \x80 \xED\xA0\x80 E\xF4\x90\x80\x80",
        "\xC3",
        "é" + std::string(15, 'A') + "é",
        "é" + sixteen + "é",
        "é" + sixteen + "A\u0301" + sixteen,
        "A long ASCII stretch well over sixteen bytes, then Çağrı İstanbul, then more ASCII to end",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(foldForSearch(text), detail::foldForSearchThroughIcu(text));
    }
}

// A mark that takes back the fold of the letter before it, wherever that letter falls in a long
// text, and folds that grow the text a long way in.
TEST(TextFolding, TakesBackTheLetterBeforeAMarkAnywhereInALongText)
{
    for (std::size_t lead = 490; lead < 530; ++lead) {
        for (const std::string_view tail : { "E\u0301", "ÉE\u0301", "a\u0307İ", "\u0149\u0149\u0149 I\u0307" }) {
            const std::string text = std::string(lead, 'A') + std::string(tail) + std::string(lead, 'b');
            SCOPED_TRACE(testing::Message() << lead << " " << tail);
            ASSERT_EQ(foldForSearch(text), detail::foldForSearchThroughIcu(text));
        }
    }
    std::string growing;
    for (int i = 0; i < 700; ++i)
        growing += "\u0149";
    EXPECT_EQ(foldForSearch(growing), detail::foldForSearchThroughIcu(growing));
}

TEST(TextFolding, AsciiShortcutMatchesIcuOnRandomMixedTexts)
{
    const std::string_view pieces[] = { "a", "e", "i", "I", "K", "Z", "invoice", "SECURITY ALERT ", "0123456789", " ",
        "\t", "\r\n", "\x01", "\x7F", ".", ",", "(", "=", "<", "\u0301", "\u0307", "\u0308", "\u0327", "\u0338",
        "\u0345", "\u20DD", "\u0903", "İ", "ı", "ş", "Ğ", "ç", "Ö", "ü", "ß", "ẞ", "ﬁ", "Σ", "ς", "Ό", "\u212A",
        "\u1100", "\u1161", "\u11A8", "\uAC00", "日", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xE2\x82", "\x80",
        "\xED\xA0\x80", "A long ASCII stretch of more than sixteen bytes ", "\u00B5", "\u00C5", "\u00DF", "\u00FF",
        "\u0130", "\u0149", "\u017F", "\u01C5", "\u01F0", "\u0250", "\u02BC", "\u02FF", "\xC2", "\xCB", "\xC1\xA9",
        "\xE2", "\xF0\x9F", "Çağrı Şükrü Öğüt teşekkürler ", "Здравствуйте", "Ёлка", "й", "\u0419", "\u0306", "ΆΣ" };
    std::minstd_rand random(20261213); // a fixed seed, so every run checks the same texts
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const auto count = random() % 24;
        for (unsigned n = 0; n < count; ++n)
            text += pieces[random() % std::size(pieces)];
        SCOPED_TRACE(text);
        ASSERT_EQ(foldForSearch(text), detail::foldForSearchThroughIcu(text)) << "round " << round;
    }
}

// Every code point below U+0300 folds through a table instead of ICU: each one alone, between
// letters, doubled, and before the marks and letters that combine with what precedes them.
TEST(TextFolding, TwoByteShortcutMatchesIcuForEveryCodePoint)
{
    const std::string_view after[] = { "", "x", "\u0301", "\u0307", "\u0338", "\u0345", "\u0903", "\u1161", "\u11A8",
        "\xCC", "\x80", "\u00E9", "I" };
    for (char32_t c = 0x80; c < 0x300; ++c) {
        const std::string character { static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)) };
        for (const auto next : after) {
            for (const std::string& text : { character + std::string(next), "A" + character + std::string(next) + "b",
                     character + character + std::string(next), "\u0301" + character + std::string(next),
                     "\u1100" + character + std::string(next) }) {
                ASSERT_EQ(foldForSearch(text), detail::foldForSearchThroughIcu(text)) << "U+" << std::hex << +c;
            }
        }
    }
}

// Above U+02FF the code points that never combine with a neighbour skip ICU too, those that fold
// to themselves (CJK, kana, Arabic, Hebrew) and those folded from a table (Greek and Cyrillic
// capitals, "й"): every one of the Basic Multilingual Plane, alone, between letters, doubled, after
// a mark, and before a mark, a Hangul vowel and a composing vowel sign.
TEST(TextFolding, ShortcutAboveTwoBytesMatchesIcuForEveryCodePoint)
{
    for (char32_t c = 0x300; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        std::string character;
        if (c < 0x800)
            character = { static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)) };
        else
            character = { static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F)) };
        for (const std::string& text : { "A" + character + "b", character + "\u0301", "\u1100" + character + "\u1161",
                 character + "\u09BE", character + character, "e\u0301" + character + "\u0419x" }) {
            ASSERT_EQ(foldForSearch(text), detail::foldForSearchThroughIcu(text)) << "U+" << std::hex << +c;
        }
    }
}

// Texts of every script, with what joins characters in each.
struct ScriptCase {
    const char* name;
    std::string_view text;
};
constexpr ScriptCase kScriptCases[] = {
    { "ascii-and-line-breaks", "abcdefgh\r\nijklmnopq\r\n\r\nrstuvwxyz0123456789\rX\n\x01y" },
    { "latin-with-marks", "Çağrı Şükrü e\u0301 I\u0307 n\u0303 ßẞ" },
    { "greek-and-cyrillic", "Καλημέρα κόσμε, Привет мир\r\nЁж ё" },
    { "arabic-with-harakat", "مَرْحَبًا بِكُمْ في العالم" },
    { "arabic-prepended-mark", "\u0600\u0661\u0662 \u0627\u0644" },
    { "hebrew-with-points", "שָׁלוֹם עוֹלָם" },
    { "cjk-and-kana", "你好，世界。こんにちは、カタカナ\u30AB\u3099ー" },
    { "hangul-syllables-and-jamo", "안녕하세요 \u1100\u1161\u11A8\uAC00\u11A8 한" },
    { "devanagari-conjuncts", "नमस्ते क्षत्रिय हिन्दी" },
    { "thai-spacing-marks", "สวัสดีครับ น้ำ" },
    { "emoji-sequences", "a\U0001F468\u200D\U0001F469\u200D\U0001F467b\U0001F44D\U0001F3FDc\u2764\uFE0F" },
    { "flags", "\U0001F1F9\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1FA x" },
    { "joiners-and-controls", "ab\u200Cc\u200Dd\u2028e\u00ADf\u200Bg\r\n" },
    { "ill-formed-bytes", "abc\xE4\xBD\xA0\xFF\xE4\xBDx\xC0\x80y" },
    // Long enough to be counted sixteen bytes a step, with each kind of byte at the steps' edges.
    { "turkish-lines",
        "Toplantı notları ektedir;\r\nteşekkürler, görüşmek üzere.\r\n\r\nÇağrı Şükrü IĞDIR ıi\r\r\n\n" },
    { "two-byte-letters-at-every-place",
        "aaaaaaaaaaaaaaaşbbbbbbbbbbbbbbşşccccccccccccccçdddddddddddddddddğğğğğğğğğğğğğğğğğğğğ" },
    { "cr-lf-across-a-step", "abcdefghijklmno\r\nabcdefghijklmn\r\nabcdefghijklmnop\r\n\r\r\r\n\n\nxyz" },
    { "marks-after-a-step", "abcdefghijklmnop\u0301abcdefghijklmnoş\u0308abcdefghijklmnopq\u200Dr\u02FF\u0300" },
    { "ill-formed-after-a-step",
        "abcdefghijklmnop\xC3"
        "abcdefghijklmnop\xC2\xC2\xA0"
        "abcdefghijklmnop\x80\x80"
        "abcdefghijklm\xCB\xBF\xCC\x80x" },
    { "c1-controls-and-overlong",
        "abcdefgh\xC2\x85ijklmnopq\xC0\x80rstuvwxyzabcde\xC1\xBF"
        "abcdefghijklmnop" },
};

// ASCII, Latin and letters of other scripts are counted without the break iterator where nothing
// can join them; every prefix must still end where the iterator puts the boundary, next to marks, joiners,
// spacing marks, prepended signs, Hangul jamo, regional indicators and emoji sequences.
TEST(TextGraphemes, PrefixAgreesWithTheBreakIteratorInEveryScript)
{
    const auto& cases = kScriptCases;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t characters = graphemeCount(c.text) + 2;
        for (std::size_t count = 0; count <= characters; ++count)
            EXPECT_EQ(graphemePrefixLength(c.text, count), detail::graphemePrefixLengthThroughIcu(c.text, count))
                << count;
    }
}

// The detectors' prefixes of one body are measured in one walk, each count starting where the
// one before ended: every pair of counts must end where each measured alone ends, including a
// count that ends beside a mark, a joiner, a regional indicator or ill-formed bytes.
TEST(TextGraphemes, PrefixesMeasuredInOneWalkEndWhereEachAloneEnds)
{
    for (const auto& c : kScriptCases) {
        SCOPED_TRACE(c.name);
        const std::size_t characters = graphemeCount(c.text) + 2;
        for (std::size_t first = 0; first <= characters; ++first) {
            for (std::size_t second = first; second <= characters; ++second) {
                const std::size_t counts[] = { first, second, second + 1 };
                std::size_t lengths[3] = {};
                graphemePrefixLengths(c.text, counts, lengths);
                for (std::size_t i = 0; i < 3; ++i)
                    EXPECT_EQ(lengths[i], graphemePrefixLength(c.text, counts[i]))
                        << first << " " << second << " " << i;
            }
        }
    }
}

TEST(TextCompare, EqualsIgnoringCaseUsesFullFolding)
{
    struct EqualCase {
        const char* name;
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const EqualCase cases[] = {
        { "ascii", "Invoice", "INVOICE", true },
        { "sharp-s-expands", "Straße", "STRASSE", true },
        { "greek-sigmas", "ΟΔΟΣ", "οδος", true },
        { "canonical-equivalents", "CAFÉ", "cafe\u0301", true },
        { "accent-matters", "cafe", "café", false },
        { "dotless-i-is-not-i", "ı", "I", false },
        { "dotted-capital-is-not-i", "İ", "i", false },
        { "different-length", "abc", "ab", false },
        { "both-empty", "", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal);
    }
}

TEST(TextCompare, SortsLanguageNames)
{
    std::vector<std::string> names
        = { "Norwegian Bokmål", "Chinese (Traditional)", "croatian", "Chinese (Simplified)" };
    std::sort(names.begin(), names.end(),
        [](const std::string& a, const std::string& b) { return localizedCaseInsensitiveCompare(a, b) < 0; });
    EXPECT_EQ(names,
        (std::vector<std::string> { "Chinese (Simplified)", "Chinese (Traditional)", "croatian", "Norwegian Bokmål" }));
}

TEST(TextCompare, LocalizedCompareIgnoresCaseNotAccents)
{
    EXPECT_EQ(localizedCaseInsensitiveCompare("apple", "APPLE"), 0);
    EXPECT_LT(localizedCaseInsensitiveCompare("apple", "Banana"), 0);
    EXPECT_GT(localizedCaseInsensitiveCompare("Zebra", "apple"), 0);
    EXPECT_NE(localizedCaseInsensitiveCompare("resume", "résumé"), 0);
    EXPECT_EQ(localizedCaseInsensitiveCompare("Café", "CAFE\u0301"), 0);
    EXPECT_EQ(localizedCaseInsensitiveCompare("", ""), 0);
    // Turkish puts ç after every c; English treats it as an accented c.
    EXPECT_LT(localizedCaseInsensitiveCompare("çay", "cez", "en"), 0);
    EXPECT_GT(localizedCaseInsensitiveCompare("çay", "cez", "tr"), 0);
    EXPECT_GT(localizedCaseInsensitiveCompare("çay", "cez", "tr_TR"), 0);
    // Alternating locales on one thread must not reuse the other locale's rules.
    EXPECT_LT(localizedCaseInsensitiveCompare("çay", "cez", "en"), 0);
}

TEST(TextValidation, RejectsIllFormedUtf8)
{
    struct ValidCase {
        const char* name;
        std::string text;
        bool valid;
    };
    const ValidCase cases[] = {
        { "empty", "", true },
        { "ascii", "abc", true },
        { "two-byte", "é", true },
        { "four-byte", "𝄞", true },
        { "highest-scalar", "\xF4\x8F\xBF\xBF", true },
        { "embedded-nul", std::string("a\0b"sv), true },
        { "overlong-slash", "\xC0\xAF", false },
        { "overlong-three-byte", "\xE0\x80\xAF", false },
        { "overlong-four-byte", "\xF0\x80\x80\xAF", false },
        { "high-surrogate", "\xED\xA0\x80", false },
        { "low-surrogate", "\xED\xBF\xBF", false },
        { "above-10FFFF", "\xF4\x90\x80\x80", false },
        { "f5-lead", "\xF5\x80\x80\x80", false },
        { "truncated", "a\xE2\x82", false },
        { "lone-continuation", "\x80", false },
        { "ff-byte", "\xFF", false },
        // Long ASCII runs are taken eight bytes at a time: a bad byte at each place in a word.
        { "long-ascii", "0123456789abcdefghijklmnopqrstuvwxyz", true },
        { "bad-byte-first-in-a-word",
            "01234567\xFF"
            "9abcdefghij",
            false },
        { "bad-byte-last-in-a-word",
            "0123456\xFF"
            "89abcdefghij",
            false },
        { "bad-byte-in-the-tail", "0123456789abcdef01234\xFF", false },
        { "truncated-after-words", "0123456789abcdef\xC3", false },
        { "sequence-across-words",
            "0123456\xF0\x9D\x84\x9E"
            "bcdefgh",
            true },
        { "surrogate-after-words",
            "0123456789abcdef\xED\xA0\x80"
            "abc",
            false },
        // And thirty-two at a time before that: a bad byte last in such a block, just after one,
        // and a sequence across two of them.
        { "bad-byte-last-in-a-block",
            "0123456789abcdef0123456789abcde\xFF"
            "0123456789",
            false },
        { "bad-byte-after-a-block",
            "0123456789abcdef0123456789abcdef\xFF"
            "123456789",
            false },
        { "sequence-across-blocks",
            "0123456789abcdef0123456789abcd\xF0\x9D\x84\x9E"
            "0123456789abcdef0123456789",
            true },
        { "truncated-after-blocks", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\xE2\x82", false },
        // Two-byte letters amid ASCII words, as in Turkish mail, are checked without ICU.
        { "two-byte-letters-amid-words", "0123 teşekkürler sipariş toplantı 0123456789abcdef", true },
        { "two-byte-lead-then-ascii",
            "0123 te\xC5"
            "3ekk 0123456789abcdef",
            false },
        { "two-byte-lead-then-lead", "0123 te\xC5\xC5\x9F 0123456789abcdef", false },
        { "overlong-two-byte-mid-word", "0123 te\xC1\xBF 0123456789abcdef", false },
        { "two-byte-lead-last", "0123456789abcdef\xDF", false },
        // Sixteen bytes of ASCII and two-byte forms a step: a form across a step's edge, a stray
        // byte at a step's start, and text of other scripts between such steps.
        { "two-byte-form-across-a-step",
            "0123456789abcde\xC5\x9F"
            "0123456789abcdef",
            true },
        { "two-byte-lead-last-in-a-step-then-ascii",
            "0123456789abcde\xC5"
            "0123456789abcdef",
            false },
        { "continuation-first-in-a-step",
            "0123456789abcdef\x9F"
            "0123456789abcdef",
            false },
        { "three-byte-lead-in-a-step",
            "0123456\xE2\x82\xAC"
            "89abcdef0123456789",
            true },
        { "lead-at-the-top-of-two-byte-forms",
            "0123456789\xDF\xBF"
            "abcdef0123456789",
            true },
        { "cjk-then-turkish", "会議の議事録を添付します。teşekkürler, görüşmek üzere 0123456789", true },
        // Sixty-four ASCII bytes at once before those steps: a bad byte last among them, one
        // right after them, and a letter across their end.
        { "bad-byte-last-of-sixty-four", std::string(63, 'a') + "\xFF" + std::string(40, 'b'), false },
        { "bad-byte-after-sixty-four", std::string(64, 'a') + "\xFF" + std::string(40, 'b'), false },
        { "letter-across-sixty-four", std::string(63, 'a') + "\xC5\x9F" + std::string(63, 'b') + "\xE2\x82\xAC", true },
        { "cjk-then-a-bad-byte", "会議の議事録を添付します。teşekkürler\xFF 0123456789abcdef", false },
        { "turkish-then-a-surrogate", "teşekkürler, görüşmek üzere\xED\xA0\x80 0123456789abcdef", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
    }
}

TEST(TextValidation, RepairReplacesEachIllFormedSubpart)
{
    struct RepairCase {
        const char* name;
        std::string_view text;
        std::string_view repaired;
    };
    const RepairCase cases[] = {
        { "valid-unchanged", "Çağrı 𝄞", "Çağrı 𝄞" },
        { "lone-byte",
            "a\xFF"
            "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "truncated-at-end", "a\xE2\x82", "a\xEF\xBF\xBD" },
        { "overlong-two-subparts", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "latin1-word", "caf\xE9!", "caf\xEF\xBF\xBD!" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto repaired = repairedUtf8(c.text);
        EXPECT_EQ(repaired, c.repaired);
        EXPECT_TRUE(isValidUtf8(repaired));
    }
}

struct ReplaceCase {
    const char* name;
    std::string_view text;
    std::string_view from;
    std::string_view to;
    std::string_view expected;
};

TEST(TextReplace, LiteralLeftToRightWithoutRescanningInsertedText)
{
    const ReplaceCase cases[] = {
        { "every-occurrence", "a&amp;b&amp;c", "&amp;", "&", "a&b&c" },
        { "inserted-text-not-searched-again", "{{name}}", "{{name}}", "{{name}}{{name}}", "{{name}}{{name}}" },
        { "overlapping-runs-left-to-right", "....", "..", "_", "__" },
        { "odd-run-keeps-the-rest", "...", "..", "_", "_." },
        { "longer-replacement", "a&b", "&", "&amp;", "a&amp;b" },
        { "to-empty", "12px", "px", "", "12" },
        { "empty-from-leaves-text", "abc", "", "x", "abc" },
        { "no-match", "abc", "z", "y", "abc" },
        { "empty-text", "", "a", "b", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(replacingAll(c.text, c.from, c.to), c.expected) << c.name;
}

TEST(TextReplace, SeveralTextsAtOnceFirstListedWins)
{
    constexpr std::string_view dots[] = { "\u3002", "", "\uFF0E", "\uFF0E\uFF0E" };
    EXPECT_EQ(replacingAll("a\u3002b\uFF0Ec", dots, "."), "a.b.c");
    EXPECT_EQ(replacingAll("a\uFF0E\uFF0Eb", dots, "-"), "a--b") << "the first listed that matches wins";
    EXPECT_EQ(replacingAll("plain", dots, "."), "plain");
    EXPECT_EQ(replacingAll("", dots, "."), "");
    EXPECT_EQ(replacingAll("\u3002\u3002", dots, "\u3002\u3002"), "\u3002\u3002\u3002\u3002")
        << "inserted text is not searched again";
}

TEST(TextReplace, HTMLEscapingCoversContentAndQuotedAttributes)
{
    EXPECT_EQ(
        escapedHTML(R"(<a href="x">Tom & Jerry's</a>)"), "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
    EXPECT_EQ(escapedHTML("Şifre ğüİ"), "Şifre ğüİ");
}

} // namespace
} // namespace reruvaz::text
