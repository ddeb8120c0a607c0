#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ReruVaz/Encoding/Base64.h"

using namespace zevezazi::MIMEParserEngine;

namespace {

std::string decodedText(const MIMEBytes& bytes) { return { bytes.begin(), bytes.end() }; }

std::span<const std::uint8_t> bytesOf(std::string_view s)
{
    return { reinterpret_cast<const std::uint8_t*>(s.data()), s.size() };
}

struct QpCase {
    const char* name;
    std::string_view in;
    std::string_view out;
};
constexpr QpCase qpCases[] = {
    { "escaped-equals", "a=3Db", "a=b" },
    { "upper-and-lower-hex", "=C3=a7", "\xC3\xA7" },
    { "soft-break-lf", "ab=\ncd", "abcd" },
    { "soft-break-crlf", "ab=\r\ncd", "abcd" },
    { "spaces-before-soft-break-kept", "ab  =\ncd", "ab  cd" },
    // Blanks an encoder or relay left between "=" and the line end (RFC 2045 section 6.7).
    { "blanks-after-soft-break-lf", "ab= \t\ncd", "abcd" },
    { "blanks-after-soft-break-crlf", "ab=  \r\ncd", "abcd" },
    { "hard-crlf-becomes-lf", "a\r\nb", "a\nb" },
    { "lone-cr-kept", "a\rb\r", "a\rb\r" },
    { "escape-at-the-very-end", "ab=41", "abA" },
    { "non-hex-letters-stay", "=GH=gh", "=GH=gh" },
    { "equals-last", "abc=", "abc=" },
    { "equals-one-digit-at-end", "abc=4", "abc=4" },
    { "equals-then-non-hex-read-normally", "=\t=41", "=\tA" },
    // A raw 8-bit octet (here Latin-5 "ı") is a byte of the body, not a character to re-encode.
    { "raw-8bit-octet-kept", "k\xFDz=FE", "k\xFDz\xFE" },
};

TEST(QuotedPrintable, DecodesOnBytes)
{
    for (const auto& c : qpCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedText(decodeQuotedPrintableToData(c.in)), c.out);
    }
}

// Plain runs are passed over eight bytes at a time: an escape, a soft break or a CR at any place
// of such a word, two of them in one word, and bytes of every value around them, still decode as
// they would one by one.
TEST(QuotedPrintable, EscapesAtEveryPlaceOfALongRun)
{
    const std::string filler = "xy\xC3\xA7\x80\xFF~?";
    for (const auto& [escape, decoded] : { std::pair<std::string_view, std::string_view> { "=41", "A" },
             { "=\r\n", "" }, { "\r\n", "\n" }, { "\r", "\r" }, { "=\n", "" }, { "=", "=" }, { "=41=42", "AB" },
             { "\r=41", "\rA" }, { "=3D=\r\n\r\n", "=\n" } }) {
        for (std::size_t before = 0; before <= 17; ++before) {
            std::string in;
            std::string out;
            for (std::size_t i = 0; i < before; ++i) {
                in += filler[i % filler.size()];
                out += filler[i % filler.size()];
            }
            in.append(escape).append(filler).append(filler);
            out.append(decoded).append(filler).append(filler);
            EXPECT_EQ(decodedText(decodeQuotedPrintableToData(in)), out) << escape << " after " << before;
        }
    }
}

struct Base64Case {
    const char* name;
    std::string_view in;
    std::optional<std::string_view> out;
};
constexpr Base64Case base64Cases[] = {
    { "padded", "SGVsbG8=", "Hello" },
    { "unpadded-one-byte-short", "SGVsbG8", "Hello" },
    { "unpadded-two-bytes-short", "SGVsbA", "Hell" },
    { "line-breaks-and-spaces", "SGVs\r\n bG8g\nd29y\tbGQ=", "Hello world" },
    { "garbage-skipped", "SG!Vs*bG8=", "Hello" },
    { "concatenated-encodings", "QQ==Qg==", "AB" },
    { "blank", " \r\n", "" },
    { "lone-trailing-character", "SGVsbG8gA", std::nullopt },
    { "nothing-of-the-alphabet", "!!!!", std::nullopt },
    { "only-padding", "====", std::nullopt },
    { "group-split-by-line-break", "SGV\r\nsbG8=", "Hello" },
    { "junk-before-every-group", "*SGVs*bG8=", "Hello" },
    { "padded-groups-back-to-back", "SGk=SGk=SGk", "HiHiHi" },
    { "lone-character-before-padding", "SGVsb=", std::nullopt },
    { "eight-bit-junk-inside-group", "SG\xC3\xA7Vs", "Hel" },
};

TEST(Base64Flexible, DecodesLeniently)
{
    for (const auto& c : base64Cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeBase64Flexible(c.in);
        ASSERT_EQ(decoded.has_value(), c.out.has_value());
        if (decoded) {
            EXPECT_EQ(decodedText(*decoded), *c.out);
        }
    }
}

TEST(Base64Flexible, DecodesBinaryAt76CharacterLinesWithoutPadding)
{
    // The bytes i * 7 mod 256 for i below 100, encoded by python3's base64 module, wrapped at 76
    // characters with the trailing "==" removed.
    constexpr std::string_view wrapped
        = "AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tng5+71/AMKERgfJi00O0JJUFdeZWxzeoGI\r\n"
          "j5adpKuyucDHztXc4+rx+P8GDRQbIikwNz5FTFNaYWhvdn2Ei5KZoKeutQ\r\n";
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected.push_back(static_cast<char>((i * 7) % 256));
    const auto decoded = decodeBase64Flexible(wrapped);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decodedText(*decoded), expected);
}

// A large body decodes whole through any mix of line breaks and junk between its characters.
TEST(Base64Flexible, DecodesLargeBodyWithJunkAnywhere)
{
    std::string binary;
    std::uint32_t state = 20261213;
    for (int i = 0; i < 50'000; ++i) {
        state = state * 1103515245 + 12345;
        binary.push_back(static_cast<char>(state >> 24));
    }
    const std::string encoded = reruvaz::base64::encoded(binary);
    std::string wrapped;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (i % 76 == 0 && i > 0)
            wrapped += "\r\n";
        if (i % 997 == 5)
            wrapped += i % 2 ? "!" : " \t";
        if (i % 1999 == 11)
            wrapped += "\xE2\x80\x8B";
        wrapped += encoded[i];
    }
    const auto decoded = decodeBase64Flexible(wrapped);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decodedText(*decoded), binary);
}

// Long runs are decoded sixteen characters at a time: every character of the alphabet keeps its
// value there, and a byte just outside one of its ranges, at any place of a run, is skipped.
TEST(Base64Flexible, DecodesLongRunsCharacterByCharacterAlike)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string everyCharacter
        = std::string(alphabet) + std::string(alphabet) + std::string(alphabet) + std::string(alphabet);
    const auto whole = decodeBase64Flexible(everyCharacter);
    ASSERT_TRUE(whole);
    EXPECT_EQ(reruvaz::base64::encoded(decodedText(*whole)), everyCharacter);

    std::string binary;
    for (int i = 0; i < 60; ++i)
        binary.push_back(static_cast<char>((i * 37 + 11) % 256));
    const std::string encoded = reruvaz::base64::encoded(binary);
    for (const char junk : { '*', ',', '-', '.', ':', '@', '[', '`', '{', '_', '\0', '\x80', '\xFF' }) {
        for (std::size_t place = 0; place < 40; ++place) {
            SCOPED_TRACE(std::to_string(static_cast<unsigned char>(junk)) + " at " + std::to_string(place));
            std::string text = encoded;
            text.insert(place, 1, junk);
            const auto decoded = decodeBase64Flexible(text);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decodedText(*decoded), binary);
        }
    }
}

// Base64 read one character at a time, as decodeBase64Flexible promises to read it: what every
// wider step has to give.
std::optional<std::string> base64OneByOne(std::string_view text)
{
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    bool sawAlphabet = false;
    bool sawOther = false;
    const auto closeGroup = [&] {
        if (count == 1)
            return false;
        if (count >= 2)
            out.push_back(static_cast<char>(bits >> (count == 2 ? 4 : 10)));
        if (count == 3)
            out.push_back(static_cast<char>(bits >> 2));
        bits = 0;
        count = 0;
        return true;
    };
    for (const char c : text) {
        const int value = reruvaz::base64::sextetValue(c);
        if (value >= 0) {
            sawAlphabet = true;
            bits = bits << 6 | static_cast<std::uint32_t>(value);
            if (++count == 4) {
                out += { static_cast<char>(bits >> 16), static_cast<char>(bits >> 8), static_cast<char>(bits) };
                bits = 0;
                count = 0;
            }
        } else if (c == '=') {
            sawOther = true;
            if (!closeGroup())
                return std::nullopt;
        } else if (std::string_view(" \t\r\n\f\v").find(c) == std::string_view::npos) {
            sawOther = true;
        }
    }
    if (!closeGroup() || (!sawAlphabet && sawOther))
        return std::nullopt;
    return out;
}

std::string pseudoRandomBytes(std::size_t count, std::uint32_t seed)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245 + 12345;
        bytes.push_back(static_cast<char>(seed >> 24));
    }
    return bytes;
}

std::string wrappedAt(std::string_view encoded, std::size_t width, std::string_view lineBreak)
{
    std::string text;
    for (std::size_t at = 0; at < encoded.size(); at += width)
        text += std::string(encoded.substr(at, width)) + std::string(lineBreak);
    return text;
}

// The texts where a vector step could read differently from one character at a time: bodies of
// every length unwrapped and wrapped at widths around and between the steps' sixteen and
// thirty-two, a body starting at every place of a step, a stray character (padding, junk, eight-bit,
// a blank, a line break) at every place of a wrapped body, and that body cut at every length.
std::vector<std::pair<std::string, std::string>> base64StepTexts()
{
    std::vector<std::pair<std::string, std::string>> texts;
    for (std::size_t length = 0; length <= 130; ++length) {
        const std::string encoded = reruvaz::base64::encoded(pseudoRandomBytes(length, 7 + length));
        const std::string name = std::to_string(length) + " bytes";
        texts.emplace_back(name, encoded);
        texts.emplace_back(name + " unpadded", encoded.substr(0, encoded.find('=')));
        for (const std::size_t width : { 4, 8, 12, 16, 20, 28, 32, 36, 44, 48, 52, 60, 64, 68, 72, 76, 5, 17, 33 }) {
            texts.emplace_back(name + " CRLF lines of " + std::to_string(width), wrappedAt(encoded, width, "\r\n"));
            texts.emplace_back(name + " LF lines of " + std::to_string(width), wrappedAt(encoded, width, "\n"));
        }
    }
    const std::string body = wrappedAt(reruvaz::base64::encoded(pseudoRandomBytes(300, 1213)), 76, "\r\n");
    for (std::size_t shift = 0; shift <= 40; ++shift) {
        texts.emplace_back("body after " + std::to_string(shift) + " blanks", std::string(shift, ' ') + body);
        texts.emplace_back("body after " + std::to_string(shift) + " junk", std::string(shift, '*') + body);
    }
    for (std::size_t place = 0; place <= body.size(); ++place) {
        using namespace std::string_view_literals;
        for (const std::string_view stray : { "="sv, "=="sv, "*"sv, "-"sv, "\x80"sv, "\xFF"sv, "\0"sv, " "sv, "\r\n"sv,
                 "\n"sv, "\r"sv, "\t"sv, "\r\n\r\n"sv, "  \r\n"sv }) {
            std::string text = body;
            text.insert(place, stray);
            texts.emplace_back(
                "stray " + std::to_string(static_cast<unsigned char>(stray[0])) + " at " + std::to_string(place),
                std::move(text));
        }
        texts.emplace_back("cut at " + std::to_string(place), body.substr(0, place));
    }
    // A line break replaced by two other characters, where a step expects the break of a line as
    // long as the last one.
    for (std::size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at + 2)) {
        for (const std::string_view pair : { "==", "*-", "\n\r", "  ", "A=" }) {
            std::string text = body;
            text.replace(at, 2, pair);
            texts.emplace_back("line break " + std::to_string(at) + " as " + std::string(pair), std::move(text));
        }
    }
    // Padded encodings line after line, as a concatenation of parts arrives.
    std::string padded;
    for (int i = 0; i < 40; ++i)
        padded += reruvaz::base64::encoded(pseudoRandomBytes(static_cast<std::size_t>(i % 7 + 1), 99)) + "\r\n";
    texts.emplace_back("padded encodings line after line", padded);
    texts.emplace_back("padding alone", std::string(64, '=') + "\r\n" + std::string(64, '='));
    return texts;
}

TEST(Base64Flexible, EveryStepDecodesAsOneCharacterAtATime)
{
    using detail::Base64Step;
    std::vector<Base64Step> steps { Base64Step::four };
    if (detail::widestBase64Step() != Base64Step::four)
        steps.push_back(Base64Step::sixteen);
    if (detail::widestBase64Step() == Base64Step::thirtyTwo)
        steps.push_back(Base64Step::thirtyTwo);
    for (const auto& [name, text] : base64StepTexts()) {
        const std::optional<std::string> expected = base64OneByOne(text);
        for (const Base64Step step : steps) {
            const auto decoded = detail::decodeBase64FlexibleWith(text, step);
            const std::optional<std::string> got
                = decoded ? std::optional<std::string>(decodedText(*decoded)) : std::nullopt;
            ASSERT_EQ(got, expected) << name << ", step " << static_cast<int>(step);
        }
    }
}

struct TransferCase {
    const char* name;
    std::optional<std::string_view> encoding;
    std::string_view in;
    std::string_view out;
};
constexpr TransferCase transferCases[] = {
    { "base64-label-trimmed-any-case", " Base64 \r\n", "SGk=", "Hi" },
    { "undecodable-base64-kept-raw", "base64", "not base64!", "not base64!" },
    { "quoted-printable-8bit-body", "Quoted-Printable",
        "\xC7"
        "ay=FD",
        "\xC7"
        "ay\xFD" },
    { "absent-is-7bit", std::nullopt, "a=3Db", "a=3Db" },
    { "8bit-unchanged", "8bit", "\xFF\x01x", "\xFF\x01x" },
    { "unknown-label-unchanged", "x-unknown", "SGk=", "SGk=" },
    // Old mailers sent attachments as x-uuencode; kept as it came, a photo was its encoded text.
    { "uuencode-decoded", "X-UUEncode", "begin 644 a.txt\r\n,2&5L;&\\L('=O<FQD\r\n#0V%T\r\n`\r\nend\r\n",
        "Hello, worldCat" },
    // A relay strips the blanks that end a line: they stood for zero bits.
    { "uuencode-stripped-line-end", "x-uuencode", "begin 600 z\n#\n`\nend\n", std::string_view("\0\0\0", 3) },
    { "uuencode-without-begin-unchanged", "x-uuencode", "SGk=", "SGk=" },
    // Lines of a lone length character would each stand for up to 63 zero bytes.
    { "uuencode-larger-than-its-text-unchanged", "x-uuencode", "begin 644 z\nM\nM\nM\nend\n",
        "begin 644 z\nM\nM\nM\nend\n" },
};

TEST(TransferEncoding, DecodesByLabel)
{
    for (const auto& c : transferCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedText(decodeTransferEncoding(bytesOf(c.in), c.encoding)), c.out);
    }
    EXPECT_TRUE(decodeTransferEncodingReporting(bytesOf("A"), "base64").keptUndecodable);
    EXPECT_FALSE(decodeTransferEncodingReporting(bytesOf("QQ"), "base64").keptUndecodable);
}

TEST(Sha256Hex, MatchesKnownDigests)
{
    EXPECT_EQ(sha256Hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
