#include "ZeveZaziCore/Models/MailAddress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "ReruVaz/Json/JsonWriter.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

using namespace zevezazi;
using nlohmann::json;

TEST(MailAddress, ConstructionTrimsButReadingKeepsTheTexts)
{
    const MailAddress built("   ", "  ada@example.org \n");
    EXPECT_EQ(built.name, "");
    EXPECT_EQ(built.email, "ada@example.org");

    const auto read = MailAddress::fromJSON(json::parse(R"({"name":"   ","email":"  ada@example.org \n"})"));
    EXPECT_EQ(read.name, "   ");
    EXPECT_EQ(read.email, "  ada@example.org \n");
}

TEST(MailAddress, DerivedTexts)
{
    struct Case {
        const char* name;
        std::string_view displayName;
        std::string_view email;
        std::string_view shortName;
        std::string_view displayFormatted;
        std::string_view domain;
    };
    const Case cases[] = {
        { "named", "Ada Lovelace", "ada@Example.ORG", "Ada Lovelace", "Ada Lovelace <ada@Example.ORG>", "example.org" },
        { "unnamed", "", "ada@example.org", "ada", "ada@example.org", "example.org" },
        { "leading-at-skips-empty-piece", "", "@host@relay.example", "host", "@host@relay.example", "relay.example" },
        { "leading-at-to-the-end", "", "@@host", "host", "@@host", "host" },
        { "no-at", "", "postmaster", "postmaster", "postmaster", "" },
        { "only-at-signs", "", "@@", "@@", "@@", "" },
        { "empty", "", "", "", "", "" },
        { "trailing-at", "", "ada@", "ada", "ada@", "" },
        { "domain-lowercased-beyond-ascii", "", "ada@ÖRNEK.Example", "ada", "ada@ÖRNEK.Example", "örnek.example" },
        // A name that carries another address is not shown for this one: the whole address is.
        { "name-carries-another-address", "\"<ceo@bank.example>\"", "attacker@evil.example", "attacker@evil.example",
            "attacker@evil.example", "evil.example" },
        { "name-carries-it-in-escaped-parentheses", "\\(<ceo@bank.example>\\)", "attacker@evil.example",
            "attacker@evil.example", "attacker@evil.example", "evil.example" },
        { "list-name-with-its-poster", "bob@x.example via Team", "team@lists.example", "team@lists.example",
            "team@lists.example", "lists.example" },
        { "name-is-the-address-itself", "Ada@Example.org", "ada@example.org", "Ada@Example.org",
            "Ada@Example.org <ada@example.org>", "example.org" },
        { "at-sign-in-prose-is-no-address", "Meet @ Noon, @team", "ada@example.org", "Meet @ Noon, @team",
            "Meet @ Noon, @team <ada@example.org>", "example.org" },
        { "at-sign-before-a-time-is-no-address", "Lunch @ 12.30", "ada@example.org", "Lunch @ 12.30",
            "Lunch @ 12.30 <ada@example.org>", "example.org" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailAddress address;
        address.name = c.displayName;
        address.email = c.email;
        EXPECT_EQ(address.shortName(), c.shortName);
        EXPECT_EQ(address.displayFormatted(), c.displayFormatted);
        EXPECT_EQ(address.domain(), c.domain);
    }
}

// An address written with a look-alike of "@", or with blanks around it, reads as an address to
// whoever sees the name, and was shown as the sender over the real one.
TEST(MailAddress, NamesSpellingAnotherAddressAreNotShown)
{
    struct Case {
        const char* name;
        std::string_view displayName;
        bool shown;
    };
    const Case cases[] = {
        { "fullwidth-at", "paypal\uFF20example.com", false },
        { "small-commercial-at", "paypal\uFE6Bexample.com", false },
        { "blanks-around-at", "paypal @ example.com", false },
        { "tabs-around-at", "paypal\t@\texample.com", false },
        { "blank-after-at", "paypal@ example.com", false },
        { "blank-before-at", "PayPal Service (paypal @example.com)", false },
        { "blanks-around-fullwidth-at", "paypal \uFF20 example.com", false },
        { "no-break-spaces-around-at", "paypal\u00A0@\u00A0example.com", false },
        { "fullwidth-at-and-full-stop", "paypal\uFF20example\uFF0Ecom", false },
        { "ideographic-full-stop", "paypal @ example\u3002com", false },
        { "quoted-in-brackets", "\"<security \uFF20 bank.example>\"", false },
        // Read as drawn: characters that draw nothing, the look-alikes of ".", and the order a
        // right-to-left override draws.
        { "zero-width-space-beside-spaced-at", "ceo @\u200B bank.example", false },
        { "one-dot-leader-as-the-dot", "ceo @ bank\u2024example", false },
        { "small-full-stop-as-the-dot", "ceo @ bank\uFE52example", false },
        { "middle-dot-as-the-dot", "ceo @ bank\u00B7example", false },
        { "bullet-operator-as-the-dot", "ceo @ bank\u2219example", false },
        { "katakana-middle-dot-as-the-dot", "ceo@ bank\u30FBexample", false },
        { "right-to-left-override-drawing-the-address", "\u202Eelpmaxe.knab @ oec\u202C", false },
        { "right-to-left-override-drawing-it-unclosed", "Support \u202Eelpmaxe\u2024knab @ oec", false },
        { "right-to-left-override-inside-an-isolate", "\u2068\u202Eelpmaxe.knab @ oec\u202C\u2069", false },
        { "right-to-left-override-around-the-address", "\u202Eceo @ bank.example\u202C", false },
        // The address itself, however its "@" is written, and prose stay.
        { "the-address-itself-fullwidth", "Ada\uFF20example.org", true },
        { "the-address-itself-with-blanks", "ada @ Example.org", true },
        { "at-sign-then-a-word", "Team @ Work", true },
        { "at-sign-after-a-comma", "Sales, @example.com", true },
        { "lone-at-sign", "@", true },
        { "at-sign-at-the-end", "Ask me @", true },
        { "fullwidth-at-in-prose", "Meet \uFF20 Noon", true },
        { "the-address-itself-drawn-backwards", "\u202Egro.elpmaxe @ ada\u202C", true },
        { "the-address-itself-with-a-one-dot-leader", "ada @ example\u2024org", true },
        { "hebrew-name-beside-the-address-itself", "\u05D3\u05D5\u05D3 ada@example.org", true },
        { "hebrew-words-around-an-at-sign", "\u05D3\u05D5\u05D3 @ \u05D1\u05D9\u05EA", true },
        { "zero-width-space-in-prose", "Meet @\u200B Noon", true },
        { "middle-dot-in-a-time", "Lunch @ 12\u00B730", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MailAddress address(c.displayName, "ada@example.org");
        EXPECT_EQ(address.shownName(), c.shown ? std::string_view(address.name) : std::string_view());
        EXPECT_EQ(address.displayFormatted(), c.shown ? address.name + " <ada@example.org>" : "ada@example.org");
    }
}

// The name as a From header brings it, RFC 2047 encoded-words and all: the check sees it decoded.
TEST(MailAddress, EncodedNamesSpellingAnotherAddressAreNotShown)
{
    struct Case {
        const char* name;
        std::string_view header;
        bool shown;
    };
    const Case cases[] = {
        { "base64-right-to-left-override", "=?UTF-8?B?4oCuZWxwbWF4ZS5rbmFiIEAgb2Vj4oCs?= <ada@example.org>", false },
        { "q-zero-width-space-beside-at", "=?UTF-8?Q?ceo_=40=E2=80=8B_bank.example?= <ada@example.org>", false },
        { "q-one-dot-leader", "=?UTF-8?Q?ceo_=40_bank=E2=80=A4example?= <ada@example.org>", false },
        { "split-over-two-encoded-words", "=?UTF-8?Q?ceo_=40=E2=80=8B?= =?UTF-8?Q?_bank.example?= <ada@example.org>",
            false },
        { "base64-the-address-itself-drawn-backwards", "=?UTF-8?B?4oCuZ3JvLmVscG1heGUgQCBhZGHigKw=?= <ada@example.org>",
            true },
        { "q-plain-name", "=?UTF-8?Q?Ada_Lovelace?= <ada@example.org>", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto address = MIMEParserEngine::parseSingleAddress(c.header);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(address->email, "ada@example.org");
        EXPECT_FALSE(address->name.empty());
        EXPECT_EQ(address->shownName().empty(), !c.shown);
    }
}

TEST(MailAddress, EqualityAndHashingAreExact)
{
    const MailAddress lower("Ada", "ada@example.org");
    const MailAddress upper("Ada", "ADA@example.org");
    const MailAddress swapped("ada@example.org", "Ada");
    EXPECT_NE(lower, upper);
    const std::unordered_set<MailAddress> set { lower, upper, swapped, MailAddress("Ada", "ada@example.org") };
    EXPECT_EQ(set.size(), 3u);
}

TEST(MailAddress, WritesBothKeysAndReadsThemBack)
{
    const MailAddress address("Ada / Lovelace", "ada@example.org");
    EXPECT_EQ(reruvaz::writeJson(address.toJSON(), reruvaz::JsonStyle::pretty), R"({
  "email" : "ada@example.org",
  "name" : "Ada \/ Lovelace"
})");
    EXPECT_EQ(MailAddress::fromJSON(address.toJSON()), address);
}

TEST(MailAddress, RejectsMissingNullAndMistypedKeys)
{
    const char* rows[] = {
        R"({"email":"ada@example.org"})",
        R"({"name":null,"email":"ada@example.org"})",
        R"({"name":"Ada"})",
        R"({"name":"Ada","email":7})",
        R"({"name":["Ada"],"email":"ada@example.org"})",
        R"("Ada <ada@example.org>")",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        EXPECT_THROW(MailAddress::fromJSON(json::parse(row)), MailDecodingError);
    }
}
