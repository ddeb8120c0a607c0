#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "ReruVaz/Json/JsonWriter.h"

// The writer scans text sixteen or eight bytes at a time; these rows put every kind of byte that
// needs a look at every position of a block and across block boundaries, and check the result
// against nlohmann's own escaping (which differs only in leaving "/" as it is).
namespace reruvaz {
namespace {

using nlohmann::json;

std::string referenceForm(const std::string& text)
{
    std::string out;
    for (const char c : json(text).dump()) {
        if (c == '/')
            out += "\\/";
        else
            out.push_back(c);
    }
    return out;
}

TEST(JsonWriterLongText, EscapesAtEveryOffsetOfAWord)
{
    const std::string specials[] = { "\"", "\\", "/", "\n", "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80", "\"/\\", "\xC3\xA9/\xE2\x82\xAC\n" };
    for (const auto& special : specials) {
        for (std::size_t before = 0; before <= 33; ++before) {
            for (const std::size_t after : { 0, 1, 7, 8, 9, 15, 16, 17 }) {
                const auto text = std::string(before, 'a') + special + std::string(after, 'b');
                SCOPED_TRACE(testing::PrintToString(text));
                const auto written = writeJson(json(text), JsonStyle::compact);
                ASSERT_EQ(written, referenceForm(text));
                ASSERT_EQ(json::parse(written).get<std::string>(), text);
            }
        }
    }
}

TEST(JsonWriterLongText, DenseEscapesAndLongPlainRuns)
{
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "<a href=\"https://example.com/" + std::to_string(i) + "\">\xC3\xBC\xC3\xA7</a>\r\n"
            + std::string(i % 23, 'x');
    const json document = { { "html", text }, { "plain", std::string(100'000, 'p') }, { "key/with\"escapes", 1 } };
    for (const auto style : { JsonStyle::compact, JsonStyle::pretty }) {
        const auto written = writeJson(document, style);
        EXPECT_EQ(json::parse(written), document);
    }
    EXPECT_EQ(writeJson(json(text), JsonStyle::compact), referenceForm(text));
}

TEST(JsonWriterLongText, RejectsInvalidUtf8AtEveryOffset)
{
    const std::string invalid[] = { "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF", "\xED\xA0\x80", "\xFF" };
    for (const auto& bytes : invalid) {
        for (std::size_t before = 0; before <= 9; ++before) {
            for (const std::size_t after : { 0, 8 }) {
                const auto text = std::string(before, 'a') + bytes + std::string(after, 'b');
                SCOPED_TRACE(testing::PrintToString(text));
                EXPECT_THROW((void)writeJson(json(text), JsonStyle::compact), std::invalid_argument);
            }
        }
    }
}

// Two-byte letters (Turkish, accented Latin) are written sixteen bytes at a time with the ASCII
// around them; a byte that breaks a sequence must still be refused, at the same byte, wherever it
// falls next to such letters, whether the letters are whole or cut by a block's end.
TEST(JsonWriterLongText, TwoByteLettersBesideIllFormedBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t badAt; // offset of the refused byte inside `bytes`; npos when well-formed
    };
    constexpr auto none = std::string::npos;
    const Case cases[] = {
        { "letters-in-a-row", "\xC5\x9F\xC4\x9F\xC4\xB1\xC3\xA7\xC3\xB6\xC3\xBC\xC4\xB0\xC3\x87\xC5\x9E\xC4\x9E",
            none },
        { "letters-and-escapes", "\xC3\xA7\"\xC4\x9F/\n\xC5\x9F\\\xC3\xBC\r\n", none },
        { "letter-then-three-and-four-byte", "\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA7", none },
        { "lowest-and-highest-two-byte", "\xC2\x80\xDF\xBF\xC2\xBF\xDF\x80", none },
        { "letter-then-lone-continuation", "\xC3\xA7\x80", 2 },
        { "letter-then-second-continuation", "\xC3\xA7\xA7", 2 },
        { "lead-then-letter", "\xC3\xC3\xA7", 0 },
        { "overlong-c0", "a\xC0\x80\xC3\xA7", 1 },
        { "overlong-c1", "\xC3\xA7\xC1\xBF", 2 },
        { "three-byte-lead-then-letter", "\xE2\xC3\xA7", 0 },
        { "four-byte-lead-then-letter", "\xF0\xC3\xA7\xC3\xA7", 0 },
        { "letter-then-cut-lead", "\xC3\xA7\xC5", 2 },
        { "lead-then-ascii", "\xC3\xA7\xC4z", 2 },
        { "latin1-letter", "\xC3\xA7 \xE7 \xC3\xA7", 3 },
    };
    for (const auto& c : cases) {
        for (std::size_t before = 0; before <= 33; ++before) {
            for (const std::size_t letters : { 0, 1, 7, 8, 9 }) {
                std::string text = std::string(before, 'a') + c.bytes;
                for (std::size_t letter = 0; letter < letters; ++letter)
                    text += "\xC3\xBC";
                SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before) + " bytes, before "
                    + std::to_string(letters) + " letters");
                std::string out;
                JsonPrettyWriter writer(out);
                if (c.badAt == none) {
                    const auto written = writeJson(json(text), JsonStyle::compact);
                    ASSERT_EQ(written, referenceForm(text));
                    writer.string(text);
                    ASSERT_EQ(out, written);
                    continue;
                }
                const std::string refusal
                    = "JSON text contains invalid UTF-8 at byte " + std::to_string(before + c.badAt);
                for (const bool streaming : { false, true }) {
                    try {
                        if (streaming)
                            writer.string(text);
                        else
                            (void)writeJson(json(text), JsonStyle::compact);
                        ADD_FAILURE() << (streaming ? "streaming" : "whole") << " writer wrote it";
                    } catch (const std::invalid_argument& error) {
                        EXPECT_EQ(error.what(), refusal) << (streaming ? "streaming" : "whole");
                    }
                }
                EXPECT_EQ(out, "");
            }
        }
    }
}

// The streaming writer appends a string's escaped form piece by piece into the caller's text: the
// same bytes as writeJson wherever in a long text the bytes that need a look fall (including a
// UTF-8 sequence or a run of six-byte escapes across the pieces), after what the text held before.
TEST(JsonWriterLongText, PrettyWriterStringsMatchWriteJson)
{
    const std::string specials[] = { "\"", "\\", "/", "\n", "\x01", "\x7F", "\xC3\xA9", "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80", std::string(3000, '\x1F'), std::string(5000, '"') };
    for (const auto& special : specials) {
        for (const std::size_t before : { 0, 1, 7, 8, 4088, 4093, 4094, 4095, 4096, 4097, 8191, 70'000 }) {
            const auto text = std::string(before, 'a') + special + std::string(9, 'b');
            SCOPED_TRACE(testing::PrintToString(text.substr(before > 8 ? before - 8 : 0, 24)));
            std::string out = "[1,";
            JsonPrettyWriter writer(out);
            writer.string(text);
            ASSERT_EQ(out, "[1," + writeJson(json(text), JsonStyle::compact));
        }
    }
    std::string out;
    JsonPrettyWriter(out).string("");
    EXPECT_EQ(out, "\"\"");
}

TEST(JsonWriterLongText, PrettyWriterRefusalLeavesTheTextAsItWas)
{
    const std::string invalid[] = { "\x80", "\xC3", "\xF0\x9F\x98", "\xED\xA0\x80", "\xFF" };
    for (const auto& bytes : invalid) {
        for (const std::size_t before : { 0, 9, 4095, 4096, 70'000 }) {
            for (const std::size_t after : { 0, 8 }) {
                const auto text = std::string(before, '/') + bytes + std::string(after, 'b');
                SCOPED_TRACE(testing::PrintToString(bytes) + " after " + std::to_string(before));
                std::string out = "kept";
                JsonPrettyWriter writer(out);
                EXPECT_THROW(writer.string(text), std::invalid_argument);
                EXPECT_EQ(out, "kept");
            }
        }
    }
}

} // namespace
} // namespace reruvaz
