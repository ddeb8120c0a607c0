#include "ZeveZaziCore/Models/MailAddress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "ReruVaz/Json/JsonWriter.h"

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
        // The address itself, however its "@" is written, and prose stay.
        { "the-address-itself-fullwidth", "Ada\uFF20example.org", true },
        { "the-address-itself-with-blanks", "ada @ Example.org", true },
        { "at-sign-then-a-word", "Team @ Work", true },
        { "at-sign-after-a-comma", "Sales, @example.com", true },
        { "lone-at-sign", "@", true },
        { "at-sign-at-the-end", "Ask me @", true },
        { "fullwidth-at-in-prose", "Meet \uFF20 Noon", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MailAddress address(c.displayName, "ada@example.org");
        EXPECT_EQ(address.shownName(), c.shown ? std::string_view(address.name) : std::string_view());
        EXPECT_EQ(address.displayFormatted(), c.shown ? address.name + " <ada@example.org>" : "ada@example.org");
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
