#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Logging/LogLineWriter.h"
#include "ReruVaz/Logging/ZirnLogEntry.h"

namespace reruvaz {
namespace {

// The line as it was written before the direct writer: the entry's JSON value through the kit's
// writer in the compact form.
std::string referenceLine(const ZirnLogEntry& entry) { return writeJson(entry.toJSON(), JsonStyle::compact); }

LogLineFields fieldsOf(const ZirnLogEntry& entry)
{
    return { entry.id, entry.timestamp, entry.level, entry.category, entry.message, entry.version, entry.build };
}

std::string everyAsciiControl()
{
    std::string text;
    for (int c = 0; c < 0x20; ++c)
        text.push_back(static_cast<char>(c));
    return text + "\x7f";
}

// Long enough to take the escaping writer through many of its blocks, with escapes and multi-byte
// sequences falling across block edges.
std::string longMixedText()
{
    std::string text;
    while (text.size() < 200'000)
        text += "plain words \"quoted\" back\\slash a/b \t\x01 \xC5\x9F\xE2\x80\xA8\xF0\x9F\x93\xA7 ";
    return text;
}

struct LineCase {
    const char* name;
    ZirnLogEntry entry;
};

TEST(LogLineWriter, WritesTheBytesOfTheJsonValueForHostileTexts)
{
    const std::string controls = everyAsciiControl();
    const std::string longText = longMixedText();
    const LineCase cases[] = {
        { "ordinary",
            { "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "2026-01-31T09:15:02.123Z", ZirnLogLevel::info, "imap",
                "synced folder INBOX: 42 new messages", "2.3.4", "567" } },
        { "all-empty", { "", "", ZirnLogLevel::debug, "", "", "", "" } },
        { "control-characters", { controls, controls, ZirnLogLevel::warn, controls, controls, controls, controls } },
        { "nul-inside", { "a", "t", ZirnLogLevel::error, std::string("c\0d", 3), std::string("m\0\0n", 4), "v", "b" } },
        { "quotes-and-backslashes",
            { "\"", "\\", ZirnLogLevel::info, "\\\"", R"({"password":"[REDACTED]"})", "\"1.0\"", "\\\\" } },
        { "slashes", { "/", "//", ZirnLogLevel::info, "a/b", "https:\\/\\/host/path", "1/2", "</script>" } },
        { "line-and-paragraph-separators",
            { "\xE2\x80\xA8", "t", ZirnLogLevel::info, "\xE2\x80\xA9",
                "before\xE2\x80\xA8"
                "after\xE2\x80\xA9",
                "v", "b" } },
        { "non-ascii", { "id", "t", ZirnLogLevel::info, "şifre", "çok gizli \xF0\x9F\x94\x91 Ümit", "1.0-β", "٤٢" } },
        { "replacement-character", { "id", "t", ZirnLogLevel::info, "imap\xEF\xBF\xBD", "caf\xEF\xBF\xBD", "v", "b" } },
        { "very-long", { "id", "t", ZirnLogLevel::debug, longText.substr(0, 5000), longText, "v", "b" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.entry.encodedLine(), referenceLine(c.entry));
        EXPECT_EQ(ZirnLogEntry::decodeLine(c.entry.encodedLine()), c.entry) << "the line reads back";
        std::string buffer = "an earlier line\n";
        appendLogLine(buffer, fieldsOf(c.entry));
        EXPECT_EQ(buffer, "an earlier line\n" + referenceLine(c.entry));
    }
    for (const auto level : allLogLevels) {
        SCOPED_TRACE(toRaw(level));
        const ZirnLogEntry entry { "id", "t", level, "c", "m", "v", "b" };
        EXPECT_EQ(entry.encodedLine(), referenceLine(entry));
    }
}

// The logger repairs texts before they get here; a caller that does not gets the writer's refusal,
// as from writeJson, and the buffer it appends to keeps what it held.
TEST(LogLineWriter, RefusesTextThatIsNotUtf8AndLeavesTheBufferAsItWas)
{
    const std::string invalid[] = { "\xFF", "caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "truncated \xE2\x82" };
    for (const auto& bad : invalid) {
        SCOPED_TRACE(bad);
        const ZirnLogEntry inMessage { "id", "t", ZirnLogLevel::info, "c", bad, "v", "b" };
        const ZirnLogEntry inVersion { "id", "t", ZirnLogLevel::info, "c", "m", bad, "b" };
        for (const auto& entry : { inMessage, inVersion }) {
            EXPECT_THROW((void)referenceLine(entry), std::invalid_argument);
            EXPECT_THROW((void)entry.encodedLine(), std::invalid_argument);
            std::string buffer = "an earlier line\n";
            EXPECT_THROW(appendLogLine(buffer, fieldsOf(entry)), std::invalid_argument);
            EXPECT_EQ(buffer, "an earlier line\n");
        }
    }
}

} // namespace
} // namespace reruvaz
