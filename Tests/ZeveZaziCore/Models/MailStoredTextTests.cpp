// Texts of stored messages left in their file: which escaped forms may be copied back as they
// stand, and reading them back.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
        "", "<p style=\"color:#333\">\xC5\x9Eirket <a href=\"https://x.example/a/b\">raporu</a></p>\r\n",
        std::string("tab\tnul") + '\0' + "\x1F end \\ /", "\xF0\x9F\x98\x80",
    };
    for (const auto& text : texts) {
        const auto escaped = writersForm(text);
        EXPECT_TRUE(isWritersEscapedForm(escaped)) << escaped;
        EXPECT_EQ(decodeEscapedJsonText(escaped), text);
    }
    EXPECT_THROW(decodeEscapedJsonText("a\"b"), MailStoredTextError);
    EXPECT_THROW(decodeEscapedJsonText("\\x"), MailStoredTextError);
}

} // namespace
} // namespace zevezazi
