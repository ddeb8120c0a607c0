#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Json/JsonReader.h"

namespace reruvaz {
namespace {

using nlohmann::json;
using Reason = JsonReadError::Reason;

// nlohmann's operator== calls 1, 1u and 1.0 equal; the store's decoders do not, so the types must
// match at every depth too (and the sign of a zero double).
::testing::AssertionResult sameValueAndTypes(const json& expected, const json& actual, const std::string& where = "$")
{
    if (expected.type() != actual.type())
        return ::testing::AssertionFailure() << where << ": type " << expected.type_name() << " expected, got "
                                             << actual.type_name() << " (" << actual.dump() << ")";
    if (expected.is_array()) {
        if (expected.size() != actual.size())
            return ::testing::AssertionFailure()
                << where << ": " << expected.size() << " elements expected, got " << actual.size();
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (auto result = sameValueAndTypes(expected[i], actual[i], where + "[" + std::to_string(i) + "]"); !result)
                return result;
        return ::testing::AssertionSuccess();
    }
    if (expected.is_object()) {
        if (expected.size() != actual.size())
            return ::testing::AssertionFailure()
                << where << ": " << expected.size() << " members expected, got " << actual.size();
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (!actual.contains(it.key()))
                return ::testing::AssertionFailure() << where << ": member \"" << it.key() << "\" missing";
            if (auto result = sameValueAndTypes(it.value(), actual.at(it.key()), where + "." + it.key()); !result)
                return result;
        }
        return ::testing::AssertionSuccess();
    }
    if (expected.is_number_float()) {
        const double a = expected.get<double>();
        const double b = actual.get<double>();
        if (a != b || std::signbit(a) != std::signbit(b))
            return ::testing::AssertionFailure()
                << where << ": " << expected.dump() << " expected, got " << actual.dump();
        return ::testing::AssertionSuccess();
    }
    if (expected != actual)
        return ::testing::AssertionFailure() << where << ": " << expected.dump() << " expected, got " << actual.dump();
    return ::testing::AssertionSuccess();
}

struct ValidCase {
    const char* name;
    std::string_view text;
};

constexpr ValidCase kValidCases[] = {
    { "literals", "[null, true, false]" },
    { "top-level-string", R"("text")" },
    { "top-level-number", "42" },
    { "top-level-null", "null" },
    { "empty-containers", R"({"a": [], "b": {}, "c": [[]], "d": [{}]})" },
    { "white-space-everywhere", " \t\r\n[ 1 ,\n\t2 , { \"a\" : \r\n 3 } ]\n " },
    { "byte-order-mark", "\xEF\xBB\xBF{\"a\": 1}" },
    { "zero", "0" },
    { "negative-zero-integer", "-0" },
    { "negative-zero-double", "-0.0" },
    { "unsigned-max", "18446744073709551615" },
    { "unsigned-max-plus-one", "18446744073709551616" },
    { "signed-min", "-9223372036854775808" },
    { "signed-min-minus-one", "-9223372036854775809" },
    { "signed-max", "9223372036854775807" },
    { "huge-integer", "123456789012345678901234567890123456789" },
    { "fractions", "[1.5, -0.25, 0.1, 0.30000000000000004, 3.141592653589793]" },
    { "exponents", "[1e5, 1E+5, 1e-5, -2.5E-3, 0e0, 0e999999, 1e-400000000000000000000]" },
    { "rounding-halfway", "[9007199254740993.0, 9007199254740993e0, 2.2250738585072011e-308]" },
    { "largest-double", "1.7976931348623157e308" },
    { "smallest-subnormal", "4.9e-324" },
    { "underflow-to-zero", "[1e-400, -1e-400, 0.00001e-320, 123456789e-340]" },
    { "simple-escapes", R"("\"\\\/\b\f\n\r\t")" },
    { "unicode-escapes", R"("\u0041\u00e7\u00C7\u20AC\uFFFF")" },
    { "surrogate-pair", R"("\ud83d\ude00 \uD834\uDD1E")" },
    { "escaped-nul", R"("a\u0000b")" },
    { "raw-utf8", "\"\xC5\x9Eirket \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF\"" },
    { "raw-delete", "\"a\x7F\"" },
    { "duplicate-keys-last-wins", R"({"a": 1, "a": [2], "b": 0, "a": "last"})" },
    { "duplicate-key-replacing-a-container", R"({"a": {"x": [1, 2]}, "a": {"y": 3}})" },
    { "unsorted-keys", R"({"z": 1, "a": 2, "m": {"y": 1, "b": 2}, "": 3})" },
    { "escaped-keys", R"({"\u00e7": 1, "a\/b": 2, "\n": 3})" },
    { "mail-record",
        R"({
  "bcc" : [],
  "date" : "2026-03-14T09:26:53Z",
  "from" : {"email" : "finance@example.com", "name" : "Finance Team"},
  "htmlBody" : "<a href=\"https:\/\/example.com\/q3?utm=a&amp;b\">Open<\/a>\n",
  "isRead" : true,
  "uid" : 4294967295,
  "labelIDs" : ["11111111-2222-4333-8444-555555555555"]
})" },
};

TEST(JsonReader, ReadsWhatNlohmannReadsWithTheSameTypes)
{
    for (const auto& c : kValidCases) {
        SCOPED_TRACE(c.name);
        const auto expected = json::parse(c.text);
        const auto read = readJson(c.text);
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_TRUE(sameValueAndTypes(expected, *read));
    }
}

TEST(JsonReader, ArrayElementsMatchTheWholeDocument)
{
    std::string text = "[";
    for (const auto& c : kValidCases) {
        if (c.text.starts_with("\xEF"))
            continue;
        text += text.size() > 1 ? ",\n" : "";
        text += c.text;
    }
    text += "]";
    const auto expected = json::parse(text);
    std::vector<json> elements;
    const auto read = readJsonArrayElements(text, [&](json&& element) { elements.push_back(std::move(element)); });
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_TRUE(sameValueAndTypes(expected, json(std::move(elements))));
}

struct InvalidCase {
    const char* name;
    std::string_view text;
    Reason reason;
    std::size_t offset;
};

using namespace std::string_view_literals;

constexpr InvalidCase kInvalidCases[] = {
    { "empty", "", Reason::unexpectedEnd, 0 },
    { "only-white-space", " \n\t", Reason::unexpectedEnd, 3 },
    { "half-byte-order-mark", "\xEF\xBB{}", Reason::unexpectedCharacter, 0 },
    { "trailing-comma-array", "[1,]", Reason::unexpectedCharacter, 3 },
    { "trailing-comma-object", R"({"a":1,})", Reason::unexpectedCharacter, 7 },
    { "missing-comma", "[1 2]", Reason::unexpectedCharacter, 3 },
    { "leading-comma", "[,1]", Reason::unexpectedCharacter, 1 },
    { "unclosed-array", "[1, [2]", Reason::unexpectedEnd, 7 },
    { "unclosed-object", R"({"a": 1)", Reason::unexpectedEnd, 7 },
    { "mismatched-close", "[1}", Reason::unexpectedCharacter, 2 },
    { "second-value", "{} {}", Reason::trailingText, 3 },
    { "extra-close", "[1]]", Reason::trailingText, 3 },
    { "line-comment", "// note\n1", Reason::unexpectedCharacter, 0 },
    { "block-comment", "[1 /* note */]", Reason::unexpectedCharacter, 3 },
    { "single-quotes", "'a'", Reason::unexpectedCharacter, 0 },
    { "bare-word-key", "{a: 1}", Reason::unexpectedCharacter, 1 },
    { "number-key", "{1: 1}", Reason::unexpectedCharacter, 1 },
    { "missing-colon", R"({"a" 1})", Reason::unexpectedCharacter, 5 },
    { "missing-member-value", R"({"a":})", Reason::unexpectedCharacter, 5 },
    { "vertical-tab-as-space", "\v1", Reason::unexpectedCharacter, 0 },
    { "leading-zero", "01", Reason::invalidNumber, 0 },
    { "negative-leading-zero", "[-012]", Reason::invalidNumber, 1 },
    { "plus-sign", "+1", Reason::unexpectedCharacter, 0 },
    { "bare-minus", "[-]", Reason::invalidNumber, 1 },
    { "minus-at-end", "-", Reason::unexpectedEnd, 1 },
    { "leading-point", ".5", Reason::unexpectedCharacter, 0 },
    { "trailing-point", "[1.]", Reason::invalidNumber, 1 },
    { "empty-exponent", "[1e]", Reason::invalidNumber, 1 },
    { "signed-empty-exponent", "[1e+]", Reason::invalidNumber, 1 },
    { "hex-number", "0x10", Reason::trailingText, 1 },
    { "nan", "NaN", Reason::unexpectedCharacter, 0 },
    { "infinity", "[-Infinity]", Reason::invalidNumber, 1 },
    { "double-overflow", "[1e400]", Reason::numberOutOfRange, 1 },
    { "overflow-from-many-digits", "[123456789e301]", Reason::numberOutOfRange, 1 },
    { "negative-double-overflow", "-1.8e308", Reason::numberOutOfRange, 0 },
    { "short-literal", "tru", Reason::unexpectedEnd, 3 },
    { "wrong-literal", "[nul]", Reason::unexpectedCharacter, 4 },
    { "capital-literal", "True", Reason::unexpectedCharacter, 0 },
    { "unterminated-string", R"(["abc)", Reason::unexpectedEnd, 5 },
    { "raw-tab-in-string", "\"a\tb\"", Reason::controlCharacter, 2 },
    { "raw-line-feed-in-string", "\"a\nb\"", Reason::controlCharacter, 2 },
    { "raw-nul-in-string", "\"a\0b\""sv, Reason::controlCharacter, 2 },
    { "unknown-escape", R"("\x41")", Reason::invalidEscape, 1 },
    { "escaped-apostrophe", R"("\'")", Reason::invalidEscape, 1 },
    { "bad-hex-digit", R"("\u12G4")", Reason::invalidEscape, 1 },
    { "short-unicode-escape", R"("\u12")", Reason::invalidEscape, 1 },
    { "escape-at-end", R"("\)", Reason::unexpectedEnd, 2 },
    { "lone-high-surrogate", R"("\ud800")", Reason::invalidSurrogate, 1 },
    { "high-surrogate-then-text", R"("\ud800x")", Reason::invalidSurrogate, 1 },
    { "high-surrogate-then-letter-escape", R"("\ud800\u0041")", Reason::invalidSurrogate, 1 },
    { "two-high-surrogates", R"("\ud800\ud800")", Reason::invalidSurrogate, 1 },
    { "lone-low-surrogate", R"("a\udc00")", Reason::invalidSurrogate, 2 },
    { "high-surrogate-then-bad-escape", R"("\ud800\n")", Reason::invalidSurrogate, 1 },
    { "lone-continuation-byte", "\"\x80\"", Reason::invalidUtf8, 1 },
    { "overlong-slash", "\"\xC0\xAF\"", Reason::invalidUtf8, 1 },
    { "overlong-three-bytes", "\"\xE0\x80\xAF\"", Reason::invalidUtf8, 1 },
    { "overlong-four-bytes", "\"\xF0\x80\x80\xAF\"", Reason::invalidUtf8, 1 },
    { "encoded-surrogate", "\"\xED\xA0\x80\"", Reason::invalidUtf8, 1 },
    { "beyond-u10ffff", "\"\xF4\x90\x80\x80\"", Reason::invalidUtf8, 1 },
    { "lead-f5", "\"\xF5\x80\x80\x80\"", Reason::invalidUtf8, 1 },
    { "byte-ff", "\"ab\xFF\"", Reason::invalidUtf8, 3 },
    { "truncated-sequence", "\"\xC5\"", Reason::invalidUtf8, 1 },
    { "truncated-at-end", "\"\xE2\x82", Reason::invalidUtf8, 1 },
    { "non-ascii-outside-string", "[\xC3\xA7]", Reason::unexpectedCharacter, 1 },
};

TEST(JsonReader, RefusesWhatNlohmannRefuses)
{
    for (const auto& c : kInvalidCases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(json::accept(c.text));
        const auto read = readJson(c.text);
        ASSERT_FALSE(read.ok()) << read->dump();
        EXPECT_EQ(read.error().reason, c.reason) << read.error().message();
        EXPECT_EQ(read.error().offset, c.offset) << read.error().message();
    }
}

// nlohmann::json takes a NUL byte outside a string as the end of the input and ignores whatever
// follows; a file cut short or padded that way is refused here rather than read in part.
TEST(JsonReader, RefusesTextAfterANulByte)
{
    using namespace std::string_view_literals;
    const auto read = readJson("[1]\0[2]"sv);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().reason, Reason::trailingText);
    EXPECT_EQ(read.error().offset, 3u);
}

// Both readers over the same bytes: a valid document with one byte changed, at every place and to
// the bytes that matter to the grammar. Each must accept exactly what nlohmann::json accepts.
TEST(JsonReader, AgreesWithNlohmannOnMutatedDocuments)
{
    const std::string seeds[] = {
        R"({"a": [1, -2.5e3, true, null], "b": {"c": "x\u00e7\"\/y"}, "d": 18446744073709551615})",
        "[\"\xC5\x9E\xE2\x82\xAC\xF0\x9F\x98\x80\", \"\\ud83d\\ude00\", 0, -0, 1E-2, {}, []]",
    };
    const std::string replacements = std::string("\"\\/{}[],:0123456789+-.eEtfnulrsabu \t\n\x01\x7F\x80\xBF\xC0\xC3\xED"
                                                 "\xF0\xF4\xF5\xFF")
        + '\0';
    std::size_t compared = 0;
    for (const auto& seed : seeds) {
        for (std::size_t at = 0; at < seed.size(); ++at) {
            for (const char replacement : replacements) {
                std::string text = seed;
                text[at] = replacement;
                const bool expected = json::accept(text);
                const auto read = readJson(text);
                ASSERT_EQ(read.ok(), expected)
                    << "byte " << at << " of " << text << (read.ok() ? "" : ": " + read.error().message());
                if (expected) {
                    ASSERT_TRUE(sameValueAndTypes(json::parse(text), *read)) << text;
                }
                ++compared;
            }
            std::string shortened = seed.substr(0, at);
            ASSERT_FALSE(readJson(shortened).ok()) << shortened;
        }
    }
    EXPECT_GT(compared, 1000u);
}

TEST(JsonReader, LongStringsWithEscapesAndUtf8AtEveryAlignment)
{
    // Runs of every length up to past two 16-byte blocks, each ended by an escape, a non-ASCII
    // letter, a surrogate pair or the closing quote, so that each lands on every place of a block.
    const std::string_view enders[]
        = { R"(\/)", R"(\n)", "\xC5\x9F", R"(\u00e7)", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80", R"(\")" };
    std::string text = "[";
    for (std::size_t length = 0; length < 40; ++length) {
        for (const auto ender : enders) {
            text += text.size() > 1 ? ",\"" : "\"";
            text += std::string(length, 'a') + std::string(ender) + std::string(length, 'b');
            text += "\"";
        }
    }
    // And one string of several megabytes, the size of a long mail body.
    text += ",\"";
    for (int i = 0; i < 60'000; ++i)
        text += R"(<a href=\"https:\/\/example.com\/q\">Şirketimizin yıllık</a>\r\n\t)";
    text += "\"]";
    ASSERT_GT(text.size(), 3'000'000u);
    const auto read = readJson(text);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_TRUE(sameValueAndTypes(json::parse(text), *read));
}

// Refusals inside a string that already held an escape, so that the string is being decoded
// block by block when the bad byte comes, at every place of a block.
TEST(JsonReader, RefusalsAfterAnEscapeNameTheirByte)
{
    struct Ender {
        const char* name;
        std::string_view bytes;
        Reason reason;
    };
    using namespace std::string_view_literals;
    const Ender enders[] = {
        { "raw-tab", "\t", Reason::controlCharacter },
        { "raw-nul", "\0"sv, Reason::controlCharacter },
        { "lone-continuation-byte", "\x80", Reason::invalidUtf8 },
        { "encoded-surrogate", "\xED\xA0\x80", Reason::invalidUtf8 },
        { "unknown-escape", R"(\x)", Reason::invalidEscape },
        { "lone-low-surrogate", R"(\udc00)", Reason::invalidSurrogate },
    };
    for (std::size_t length = 0; length < 40; ++length) {
        for (const auto& ender : enders) {
            SCOPED_TRACE(std::string(ender.name) + " after " + std::to_string(length) + " bytes");
            const std::string text = "\"" + std::string(length, 'a') + R"(\n)" + std::string(length, 'b')
                + std::string(ender.bytes) + "and on\"";
            const auto read = readJson(text);
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().reason, ender.reason) << read.error().message();
            EXPECT_EQ(read.error().offset, 1 + 2 * length + 2) << read.error().message();
        }
        SCOPED_TRACE("unterminated after " + std::to_string(length) + " bytes");
        const std::string unterminated = "\"" + std::string(length, 'a') + R"(\n)" + std::string(length, 'b');
        const auto read = readJson(unterminated);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().reason, Reason::unexpectedEnd);
        EXPECT_EQ(read.error().offset, unterminated.size());
    }
}

struct StreamOutcome {
    std::vector<json> elements;
    bool ok = true;
    JsonReadError error;
};

StreamOutcome wholeText(std::string_view text)
{
    StreamOutcome outcome;
    const auto read
        = readJsonArrayElements(text, [&](json&& element) { outcome.elements.push_back(std::move(element)); });
    if (!read) {
        outcome.ok = false;
        outcome.error = read.error();
    }
    return outcome;
}

// The text arrives `piece` bytes at a time, as a file read in chunks: each time the reader gets
// what it left over plus the next piece.
StreamOutcome inPieces(std::string_view text, std::size_t piece)
{
    StreamOutcome outcome;
    JsonArrayStreamReader reader;
    std::string held;
    for (std::size_t next = 0;;) {
        const auto added = text.substr(next, piece);
        held += added;
        next += added.size();
        const bool final = next == text.size();
        const auto read
            = reader.read(held, final, [&](json&& element) { outcome.elements.push_back(std::move(element)); });
        if (!read) {
            outcome.ok = false;
            outcome.error = read.error();
            return outcome;
        }
        if (final)
            return outcome;
        held.erase(0, *read);
    }
}

// Whatever the pieces, the same elements and the same outcome as from the whole text: pieces cut
// UTF-8 sequences, escapes, surrogate pairs, literals and numbers in two.
TEST(JsonReader, AnArrayReadInPiecesGivesWhatTheWholeTextGives)
{
    std::vector<std::string> texts;
    std::string valid = "[";
    for (const auto& c : kValidCases) {
        if (c.text.starts_with("\xEF"))
            continue;
        valid += valid.size() > 1 ? ",\n" : "";
        valid += c.text;
    }
    valid += ", 12345678, -0.5e-3, true, false, null, \"" + std::string(40, 'x') + R"(\u00e7\ud83d\ude00\n)"
        + "\xC5\x9F\"]";
    texts.push_back(valid);
    texts.push_back("\xEF\xBB\xBF [1, 2]");
    texts.push_back(" [ ] ");
    texts.push_back("[12]  ");
    texts.push_back("[1, 2");
    texts.push_back("[1] x");
    texts.push_back(R"({"a": [1]})");
    texts.push_back("5");
    for (const auto& c : kInvalidCases) {
        texts.push_back(std::string(c.text));
        texts.push_back("[1, " + std::string(c.text) + "]");
        texts.push_back("[\"" + std::string(30, 'a') + "\", " + std::string(c.text) + ", 2]");
    }
    for (const auto& text : texts) {
        const auto expected = wholeText(text);
        for (const std::size_t piece : { 1, 2, 3, 5, 16, 17, 64 }) {
            SCOPED_TRACE(text + " in pieces of " + std::to_string(piece));
            const auto actual = inPieces(text, piece);
            ASSERT_EQ(actual.ok, expected.ok) << (actual.ok ? expected : actual).error.message();
            EXPECT_TRUE(sameValueAndTypes(json(expected.elements), json(actual.elements)));
            if (!expected.ok) {
                EXPECT_EQ(actual.error.reason, expected.error.reason) << actual.error.message();
                EXPECT_EQ(actual.error.offset, expected.error.offset) << actual.error.message();
            }
        }
    }
}

// A resynchronising reader drops only the element a damaged spot hits and goes on at the next
// element set out on a line of its own, however the text is cut into pieces.
TEST(JsonReader, AResynchronisingReaderKeepsTheElementsAroundDamage)
{
    struct DamageCase {
        const char* name;
        std::string_view text;
        std::vector<int> kept; // the "n" of each element read
        std::size_t damagedSpots;
    };
    const DamageCase cases[] = {
        { "whole", "[\n  {\"n\" : 1},\n  {\"n\" : 2}\n]", { 1, 2 }, 0 },
        { "bad byte in a string", "[\n  {\"n\" : 1, \"s\" : \"\xFF\"},\n  {\"n\" : 2}\n]", { 2 }, 1 },
        { "lone surrogate", "[\n  {\"n\" : 1},\n  {\"s\" : \"\\ud800\", \"n\" : 2},\n  {\"n\" : 3}\n]", { 1, 3 }, 1 },
        { "open string runs into the next line", "[\n  {\"s\" : \"abc, \"n\" : 1},\n  {\"n\" : 2}\n]", { 2 }, 1 },
        { "cut short", "[\n  {\"n\" : 1},\n  {\"n\" : 2", { 1 }, 1 },
        { "no closing bracket", "[\n  {\"n\" : 1},\n  {\"n\" : 2}\n", { 1, 2 }, 1 },
        { "text after the end", "[\n  {\"n\" : 1}\n]\nx", { 1 }, 1 },
        { "trailing comma", "[\n  {\"n\" : 1},\n]", { 1 }, 1 },
        { "no comma", "[\n  {\"n\" : 1}\n  {\"n\" : 2}\n]", { 1, 2 }, 1 },
        { "stray bracket swallowing the rest", "[\n  [{\"n\" : 1},\n  {\"n\" : 2},\n  {\"n\" : 3}\n]", { 2, 3 }, 1 },
        { "no opening bracket", "\n  {\"n\" : 1},\n  {\"n\" : 2}\n]", { 1, 2 }, 1 },
        { "zeros between elements", std::string_view("[\n  {\"n\" : 1},\0\0\0\n  {\"n\" : 2}\n]", 31), { 1, 2 }, 1 },
        { "nothing of the kind", "hello", {}, 1 },
        { "nested deeper lines are not elements",
            "[\n  {\"n\" : 1, \"a\" : [\n    {\"n\" : 9}\n  ]x},\n  {\"n\" : 2}\n]", { 2 }, 1 },
    };
    for (const auto& c : cases) {
        for (const std::size_t piece :
            { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 3 }, std::size_t { 7 }, std::size_t { 1000 } }) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            JsonArrayStreamReader reader(true);
            std::vector<int> kept;
            std::string held;
            for (std::size_t next = 0;;) {
                const auto added = c.text.substr(next, piece);
                held += added;
                next += added.size();
                const bool final = next == c.text.size();
                const auto read = reader.read(held, final, [&](json&& element) {
                    kept.push_back(element.is_object() && element.contains("n") ? element["n"].get<int>() : -1);
                });
                ASSERT_TRUE(read.ok());
                if (final)
                    break;
                held.erase(0, *read);
            }
            EXPECT_EQ(kept, c.kept);
            EXPECT_EQ(reader.damagedSpots(), c.damagedSpots);
            EXPECT_EQ(reader.firstDamage().has_value(), c.damagedSpots > 0);
        }
    }
}

// Where a sink was told a "body" string lies, and the other members of its object.
struct PlacedObject {
    std::size_t offset = 0;
    std::size_t escapedLength = 0;
    std::size_t decodedLength = 0;
    json members = json::object();
    friend bool operator==(const PlacedObject&, const PlacedObject&) = default;
};

class PlacedBodies final : public JsonArrayElementSink {
public:
    void beginObject() override { m_current = PlacedObject {}; }
    void member(std::string_view name, json&& value) override { m_current.members[std::string(name)] = value; }
    bool wantsStringPlace(std::string_view name) override { return name == "body"; }
    void stringMember(std::string_view, std::string_view escaped, std::size_t offset, std::string_view value) override
    {
        m_current.offset = offset;
        m_current.escapedLength = escaped.size();
        m_current.decodedLength = value.size();
    }
    void longStringMember(
        std::string_view, std::size_t offset, std::size_t escapedLength, std::size_t decodedLength) override
    {
        m_current.offset = offset;
        m_current.escapedLength = escapedLength;
        m_current.decodedLength = decodedLength;
    }
    void endObject() override { objects.push_back(m_current); }
    void element(json&&) override { objects.push_back(PlacedObject {}); }

    std::vector<PlacedObject> objects;

private:
    PlacedObject m_current;
};

// A string member the sink wants the place of is read as it streams past when it does not fit
// in the text at hand: the sink learns the same place and lengths as from the whole text, and a
// damaged byte deep inside it costs that record only.
TEST(JsonReader, AStringLongerThanThePieceAtHandStreamsPast)
{
    std::string body;
    for (int i = 0; body.size() < 40'000; ++i)
        body += "line " + std::to_string(i) + R"( \"quoted\" \/ \u00e7\ud83d\ude00 )" + "\xC5\x9F\\n";
    const std::string text = "[\n  {\"a\" : 1, \"body\" : \"" + body + "\", \"z\" : [true]},\n  {\"body\" : \"" + body
        + "\", \"a\" : 2}\n]";
    const auto read = [](std::string_view text, std::size_t piece) {
        PlacedBodies sink;
        JsonArrayStreamReader reader(true);
        std::string held;
        for (std::size_t next = 0;;) {
            const auto added = text.substr(next, piece);
            held += added;
            next += added.size();
            const bool final = next == text.size();
            const auto done = reader.read(held, final, sink);
            EXPECT_TRUE(done.ok());
            if (!done || final)
                break;
            held.erase(0, *done);
            EXPECT_LE(held.size(), piece + 64); // no more than a piece and a member's name is held
        }
        return std::pair { sink.objects, reader.damagedSpots() };
    };
    const auto whole = read(text, text.size());
    ASSERT_EQ(whole.first.size(), 2u);
    EXPECT_EQ(whole.second, 0u);
    EXPECT_EQ(whole.first[0].offset, text.find(body));
    EXPECT_EQ(whole.first[0].escapedLength, body.size());
    EXPECT_EQ(whole.first[1].members["a"], 2);
    for (const std::size_t piece : { 1, 5, 13, 4096 }) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_EQ(read(text, piece), whole);
    }

    std::string damaged = text;
    damaged[text.find(body) + 30'000] = '\x01';
    for (const std::size_t piece : { std::size_t { 1 }, std::size_t { 4096 }, damaged.size() }) {
        SCOPED_TRACE("damaged, pieces of " + std::to_string(piece));
        const auto [objects, spots] = read(damaged, piece);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0], whole.first[1]);
        EXPECT_EQ(spots, 1u);
    }
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(JsonReader, NestingUpToTheBoundIsReadAndBeyondItRefused)
{
    struct DepthCase {
        const char* name;
        std::string_view open;
        std::string_view inner;
        std::string_view close;
    };
    const DepthCase cases[] = {
        { "arrays", "[", "1", "]" },
        { "empty-innermost-array", "[", "", "]" },
        { "objects", R"({"a":)", "{}", "}" },
        { "mixed", R"([{"k":)", "null", "}]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t perLevel = c.open == R"([{"k":)" ? 2 : 1;
        const std::size_t extra = c.inner == "{}" ? 1 : 0;
        const std::size_t atLimit = (maxJsonNestingDepth - extra) / perLevel;
        const auto deepest = nested(atLimit, c.open, c.inner, c.close);
        const auto read = readJson(deepest);
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_TRUE(sameValueAndTypes(json::parse(deepest), *read));

        const auto tooDeep = nested(atLimit + 1, c.open, c.inner, c.close);
        const auto refused = readJson(tooDeep);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().reason, Reason::tooDeep);
    }
    // A hostile file of nothing but brackets is refused at the bound, not by running out of stack.
    const auto hostile = readJson(std::string(10'000'000, '['));
    ASSERT_FALSE(hostile.ok());
    EXPECT_EQ(hostile.error().reason, Reason::tooDeep);
    EXPECT_EQ(hostile.error().offset, maxJsonNestingDepth);
}

TEST(JsonReader, ArrayElementsCountTheArrayInTheDepth)
{
    std::size_t count = 0;
    const auto atLimit = "[" + nested(maxJsonNestingDepth - 1, "[", "", "]") + "]";
    EXPECT_TRUE(readJsonArrayElements(atLimit, [&](json&&) { ++count; }).ok());
    EXPECT_EQ(count, 1u);
    const auto tooDeep = "[" + nested(maxJsonNestingDepth, "[", "", "]") + "]";
    const auto refused = readJsonArrayElements(tooDeep, [](json&&) {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason, Reason::tooDeep);
    EXPECT_EQ(refused.error().offset, maxJsonNestingDepth);
}

TEST(JsonReader, ArrayElementsAreHandedOverInOrderUntilAnError)
{
    struct ArrayCase {
        const char* name;
        std::string_view text;
        std::size_t handedOver;
        bool ok;
        Reason reason;
        std::size_t offset;
    };
    const ArrayCase cases[] = {
        { "empty", " [ ] ", 0, true, {}, 0 },
        { "three", R"([1, {"a": [2]}, "x"])", 3, true, {}, 0 },
        { "object-document", R"( {"a": [1]})", 0, false, Reason::notAnArray, 1 },
        { "number-document", "5", 0, false, Reason::notAnArray, 0 },
        { "malformed-object-document", R"({"a":)", 0, false, Reason::unexpectedEnd, 5 },
        { "object-document-with-trailing-text", "{} x", 0, false, Reason::trailingText, 3 },
        { "bad-third-element", "[1, 2, x]", 2, false, Reason::unexpectedCharacter, 7 },
        { "missing-comma", "[1 2]", 1, false, Reason::unexpectedCharacter, 3 },
        { "trailing-comma", "[1,]", 1, false, Reason::unexpectedCharacter, 3 },
        { "unclosed", "[1, 2", 2, false, Reason::unexpectedEnd, 5 },
        { "nothing", "", 0, false, Reason::unexpectedEnd, 0 },
        { "trailing-text", "[1] 2", 1, false, Reason::trailingText, 4 },
        { "byte-order-mark", "\xEF\xBB\xBF[1]", 1, true, {}, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<json> elements;
        const auto read
            = readJsonArrayElements(c.text, [&](json&& element) { elements.push_back(std::move(element)); });
        EXPECT_EQ(elements.size(), c.handedOver);
        ASSERT_EQ(read.ok(), c.ok);
        if (c.ok) {
            EXPECT_TRUE(sameValueAndTypes(json::parse(c.text), json(elements)));
        } else {
            EXPECT_EQ(read.error().reason, c.reason) << read.error().message();
            EXPECT_EQ(read.error().offset, c.offset) << read.error().message();
        }
    }
}

TEST(JsonReader, ObjectMembersAreHandedOverAndChosenMapsMemberByMember)
{
    struct ObjectCase {
        const char* name;
        std::string_view text;
        std::string_view handedOver; // "outer/name=value;" each
        bool ok;
        Reason reason;
        std::size_t offset;
    };
    const ObjectCase cases[] = {
        { "empty", " { } ", "", true, {}, 0 },
        { "plain-and-streamed", R"({"a": [1], "big": {"x": {"y": 2}, "z": "s"}, "c": null})",
            R"(/a=[1];big/x={"y":2};big/z="s";/c=null;)", true, {}, 0 },
        { "streamed-name-not-an-object", R"({"big": 5})", "/big=5;", true, {}, 0 },
        { "streamed-empty", R"({"big": {}})", "", true, {}, 0 },
        { "array-document", "[1]", "", false, Reason::notAnObject, 0 },
        { "malformed-document", "[1", "", false, Reason::unexpectedEnd, 2 },
        { "bad-inner-value", R"({"big": {"x": 1, "y": x}})", "big/x=1;", false, Reason::unexpectedCharacter, 22 },
        { "missing-colon", R"({"a" 1})", "", false, Reason::unexpectedCharacter, 5 },
        { "unclosed", R"({"a": 1)", "/a=1;", false, Reason::unexpectedEnd, 7 },
        { "trailing-text", R"({"a": 1} x)", "/a=1;", false, Reason::trailingText, 9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string seen;
        const auto read = readJsonObjectMembers(
            c.text, [](std::string_view name) { return name == "big"; },
            [&](std::string_view outer, std::string&& name, json&& value) {
                seen += std::string(outer) + "/" + name + "=" + value.dump() + ";";
            });
        EXPECT_EQ(seen, c.handedOver);
        ASSERT_EQ(read.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(read.error().reason, c.reason) << read.error().message();
            EXPECT_EQ(read.error().offset, c.offset) << read.error().message();
        }
    }
}

TEST(JsonReader, ErrorMessageNamesTheByte)
{
    const auto read = readJson("[\"\xFF\"]");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message(), "invalid UTF-8 in a string at byte 2");
}

} // namespace
} // namespace reruvaz
