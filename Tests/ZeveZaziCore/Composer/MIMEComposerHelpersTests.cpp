#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "ReruVaz/Encoding/Base64.h"
#include "ReruVaz/Text/Text.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Models/MailAddress.h"

namespace zevezazi {
namespace {

std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Decodes a run of "=?UTF-8?B?…?=" words, checking each on its own.
std::string decodeWords(const std::string& encoded)
{
    std::string decoded;
    for (const auto& word : wordsOf(encoded)) {
        EXPECT_LE(word.size(), 75u) << word;
        EXPECT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
        const auto bytes = reruvaz::base64::decoded(word.substr(10, word.size() - 12));
        EXPECT_TRUE(bytes.has_value()) << word;
        EXPECT_TRUE(bytes && reruvaz::text::isValidUtf8(*bytes)) << "a character was cut between words: " << word;
        decoded += bytes.value_or("");
    }
    return decoded;
}

TEST(MIMEComposerHelpers, EncodeRFC2047IfNeeded)
{
    EXPECT_EQ(MIMEComposer::encodeRFC2047IfNeeded(""), "");
    EXPECT_EQ(MIMEComposer::encodeRFC2047IfNeeded("Plain ASCII ~ text!"), "Plain ASCII ~ text!");
    EXPECT_EQ(MIMEComposer::encodeRFC2047IfNeeded("Zoë"), "=?UTF-8?B?Wm/Dqw==?=");
    EXPECT_EQ(MIMEComposer::encodeRFC2047IfNeeded("a\tb"), "=?UTF-8?B?YQli?=");

    // Two-, three- and four-byte characters at every offset against the 45-byte word payload.
    const std::vector<std::string> longTexts = {
        std::string(44, 'x') + "€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€€",
        std::string(43, 'y') + "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀",
        "çğıöşüÇĞİÖŞÜ çğıöşüÇĞİÖŞÜ çğıöşüÇĞİÖŞÜ çğıöşüÇĞİÖŞÜ çğıöşüÇĞİÖŞÜ çğıöşüÇĞİÖŞÜ",
    };
    for (const auto& text : longTexts) {
        SCOPED_TRACE(text);
        const std::string encoded = MIMEComposer::encodeRFC2047IfNeeded(text);
        EXPECT_GT(wordsOf(encoded).size(), 1u);
        EXPECT_EQ(decodeWords(encoded), text);
    }
}

TEST(MIMEComposerHelpers, FormatAddressHeader)
{
    struct Row {
        const char* name;
        MailAddress address;
        std::string expected;
    };
    MailAddress untrimmed;
    untrimmed.name = " Spaced  Out ";
    untrimmed.email = "s@x.org";
    const Row rows[] = {
        { "no-name", MailAddress("", "a@x.org"), "<a@x.org>" },
        { "atoms", MailAddress("Ada Lovelace", "ada@x.org"), "Ada Lovelace <ada@x.org>" },
        { "comma-stays-one-mailbox", MailAddress("Doe, John", "j@x.org"), "\"Doe, John\" <j@x.org>" },
        { "period", MailAddress("John Q. Public", "j@x.org"), "\"John Q. Public\" <j@x.org>" },
        { "quote-and-backslash", MailAddress("Say \"hi\" \\o/", "h@x.org"), "\"Say \\\"hi\\\" \\\\o/\" <h@x.org>" },
        { "specials", MailAddress("a(b)c:d;e@f<g>[h]", "s@x.org"), "\"a(b)c:d;e@f<g>[h]\" <s@x.org>" },
        { "blanks-kept", untrimmed, "\" Spaced  Out \" <s@x.org>" },
        { "non-ascii-is-encoded-never-quoted", MailAddress("Zoë, Ç", "z@x.org"), "=?UTF-8?B?Wm/Dqywgw4c=?= <z@x.org>" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MIMEComposer::formatAddressHeader(row.address), row.expected);
    }

    MailAddress both;
    both.name = "x\ny";
    both.email = "a@x\r.org";
    EXPECT_THROW(
        try { MIMEComposer::formatAddressHeader(both); } catch (const MailComposerError& error) {
            EXPECT_EQ(error, MailComposerError::headerInjectionDetected("Address.email"));
            throw;
        },
        MailComposerError);
    both.email = "a@x.org";
    EXPECT_THROW(
        try { MIMEComposer::formatAddressHeader(both); } catch (const MailComposerError& error) {
            EXPECT_EQ(error, MailComposerError::headerInjectionDetected("Address.name"));
            throw;
        },
        MailComposerError);
}

TEST(MIMEComposerHelpers, FormatRFC5322DateInTheCurrentZone)
{
    // 2026-12-12 21:03:04 UTC, a Saturday.
    const reruvaz::TimePoint moment(std::chrono::seconds(1'797'109'384));
    struct Row {
        const char* zone;
        const char* expected;
    };
    const Row rows[] = {
        { "UTC", "Sat, 12 Dec 2026 21:03:04 +0000" },
        { "Etc/GMT-3", "Sun, 13 Dec 2026 00:03:04 +0300" }, // POSIX signs: GMT-3 is three hours east
        { "America/St_Johns", "Sat, 12 Dec 2026 17:33:04 -0330" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.zone);
        const reruvaz::test::ScopedEnv zone("TZ", row.zone);
        EXPECT_EQ(MIMEComposer::formatRFC5322Date(moment), row.expected);
    }
    tzset();
}

TEST(MIMEComposerHelpers, DotStuff)
{
    struct Row {
        const char* name;
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        { "leading-dot", ".hidden\r\nok", "..hidden\r\nok" },
        { "lone-dot-line", "a\n.\nb", "a\r\n..\r\nb" },
        { "lone-cr", "a\r.b\r", "a\r\n..b\r\n" },
        { "dot-inside-line", "a.b\r\n", "a.b\r\n" },
        { "empty", "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MIMEComposer::dotStuff(row.in), row.out);
    }
}

TEST(MIMEComposerHelpers, InjectHTMLBeforeClosingBody)
{
    EXPECT_EQ(MIMEComposer::injectHTMLBeforeClosingBody("<p>f</p>", "<html><body>x</BODY></html>"),
        "<html><body>x\n<p>f</p>\n</BODY></html>");
    EXPECT_EQ(MIMEComposer::injectHTMLBeforeClosingBody("F", "a</body>b</Body>c"), "a</body>b\nF\n</Body>c");
    EXPECT_EQ(MIMEComposer::injectHTMLBeforeClosingBody("F", "<p>no body</p>"), "<p>no body</p>\nF");
    EXPECT_EQ(MIMEComposer::injectHTMLBeforeClosingBody("F", ""), "\nF");
}

} // namespace
} // namespace zevezazi
