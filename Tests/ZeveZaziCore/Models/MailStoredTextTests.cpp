// Texts of stored messages left in their file: which escaped forms may be copied back as they
// stand, and reading them back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ReruVaz/Json/JsonWriter.h"
#include "ZeveZaziCore/Models/MailStoredText.h"

namespace zevezazi {
namespace {

// The text between the quotes that the store's writer gives for `text`.
std::string writersForm(std::string_view text)
{
    std::string out;
    reruvaz::JsonPrettyWriter writer(out);
    writer.string(text);
    return out.substr(1, out.size() - 2);
}

struct FormCase {
    const char* name;
    std::string_view escaped;
    bool writers;
};

constexpr FormCase kFormCases[] = {
    { "plain", "Merhaba d\xC3\xBCnya", true },
    { "escaped-slash", "<\\/p>", true },
    { "raw-slash", "</p>", false },
    { "named-escapes", "a\\n\\r\\t\\b\\f\\\"\\\\z", true },
    { "control-as-u", "\\u0001\\u001f", true },
    { "upper-case-hex", "\\u001F", false },
    { "named-control-as-u", "\\u000a", false },
    { "letter-as-u", "\\u0041", false },
    { "non-ascii-as-u", "\\u00e7", false },
    { "escaped-backslash-then-raw-slash", "\\\\/", false },
    { "escaped-backslash-then-escaped-slash", "\\\\\\/", true },
    { "empty", "", true },
};

TEST(MailStoredText, OnlyTheWritersOwnEscapingIsCopiedBack)
{
    for (const auto& c : kFormCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWritersEscapedForm(c.escaped), c.writers);
    }
}

TEST(MailStoredText, TheWritersFormReadsBackAsTheText)
{
    const std::string texts[] = {
        "",
        "<p style=\"color:#333\">\xC5\x9Eirket <a href=\"https://x.example/a/b\">raporu</a></p>\r\n",
        std::string("tab\tnul") + '\0' + "\x1F end \\ /",
        "\xF0\x9F\x98\x80",
    };
    for (const auto& text : texts) {
        const auto escaped = writersForm(text);
        EXPECT_TRUE(isWritersEscapedForm(escaped)) << escaped;
        EXPECT_EQ(decodeEscapedJsonText(escaped), text);
    }
    EXPECT_THROW(decodeEscapedJsonText("a\"b"), MailStoredTextError);
    EXPECT_THROW(decodeEscapedJsonText("\\x"), MailStoredTextError);
}

// A file that only notes which ranges it is asked to read ahead.
struct ReadAheadFile final : MailStoredTextFile {
    std::string readEscaped(std::uint64_t, std::size_t) const override { return {}; }
    void readAhead(std::uint64_t offset, std::uint64_t length) const override
    {
        ranges.emplace_back(offset, offset + length);
    }
    mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges; // begin, end
};

TEST(MailStoredText, ReadsAheadTextsCloseTogetherAsOneRangePerFile)
{
    const auto first = std::make_shared<ReadAheadFile>();
    const auto second = std::make_shared<ReadAheadFile>();
    const MailStoredText texts[] = {
        MailStoredText::inFile(first, 5'000, 100, 90), // given out of order
        MailStoredText::inFile(first, 1'000, 50, 40),
        MailStoredText::inFile(first, 1'020, 10, 10), // inside the one before
        MailStoredText::inFile(first, 40'000'000, 20, 20), // far from the others
        MailStoredText::inFile(second, 1'000, 30, 30),
        MailStoredText("in memory"),
        MailStoredText(),
    };
    std::vector<const MailStoredText*> pointers { nullptr };
    for (const MailStoredText& text : texts)
        pointers.push_back(&text);
    MailStoredText::readAhead(pointers);

    const std::vector<std::pair<std::uint64_t, std::uint64_t>> firstRanges { { 1'000, 5'100 },
        { 40'000'000, 40'000'020 } };
    EXPECT_EQ(first->ranges, firstRanges);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> secondRanges { { 1'000, 1'030 } };
    EXPECT_EQ(second->ranges, secondRanges);
}

// A piece of a shared text stands for exactly its bytes, whatever else the shared text holds.
TEST(MailStoredText, APieceOfASharedTextIsThatText)
{
    const auto whole = std::make_shared<const std::string>("From: a\r\n\r\nMerhaba d\xC3\xBCnya, long enough\r\n");
    struct PieceCase {
        const char* name;
        std::size_t offset;
        std::size_t size;
    };
    const PieceCase cases[] = {
        { "start", 0, 7 },
        { "middle", 11, 20 },
        { "end", whole->size() - 6, 6 },
        { "whole", 0, whole->size() },
        { "empty", 11, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = whole->substr(c.offset, c.size);
        const MailStoredText piece = MailStoredText::sharing(whole, c.offset, c.size);
        const MailStoredText own(expected);
        EXPECT_TRUE(piece.has_value());
        EXPECT_FALSE(piece.isInFile());
        EXPECT_EQ(piece.size(), c.size);
        EXPECT_EQ(piece.empty(), c.size == 0);
        EXPECT_EQ(piece.value(), expected);
        std::string storage;
        EXPECT_EQ(piece.view(storage), expected);
        EXPECT_EQ(piece.inMemory(), std::optional<std::string_view>(expected));
        EXPECT_EQ(piece.optional(), std::optional<std::string>(expected));
        EXPECT_EQ(piece, own);
        EXPECT_EQ(own, piece);
        EXPECT_EQ(piece, expected);
        EXPECT_TRUE(piece.isKnownSame(own));
        EXPECT_TRUE(own.isKnownSame(piece));
        EXPECT_FALSE(piece == MailStoredText(expected + "x"));
        EXPECT_FALSE(piece == MailStoredText());
    }
    EXPECT_EQ(MailStoredText::sharing(whole).value(), *whole);
}

} // namespace
} // namespace zevezazi
