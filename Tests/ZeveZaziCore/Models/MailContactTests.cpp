#include "ZeveZaziCore/Models/MailContact.h"

#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"

using namespace zevezazi;
using nlohmann::json;

namespace {

constexpr std::string_view kContactGolden = R"({
  "displayName" : "Ada Lovelace",
  "email" : "Ada@Example.org",
  "isBlocked" : false,
  "isVIP" : true,
  "lastSeenDate" : "2026-01-31T09:15:02Z",
  "messageCount" : 42,
  "notes" : "Prefers <b>short<\/b> replies"
})";

reruvaz::TimePoint contactDate(std::string_view text) { return reruvaz::parseIso8601(text).value(); }

MailContact sampleContact()
{
    return MailContact("Ada@Example.org", "Ada Lovelace", 42, contactDate("2026-01-31T09:15:02Z"), true, false,
        "Prefers <b>short</b> replies");
}

} // namespace

TEST(MailContact, WritesTheGoldenFormAndReadsItBack)
{
    const MailContact contact = sampleContact();
    EXPECT_EQ(reruvaz::writeJson(contact.toJSON(), reruvaz::JsonStyle::pretty), kContactGolden);
    const MailContact decoded = MailContact::fromJSON(json::parse(kContactGolden));
    EXPECT_EQ(decoded, contact);
    EXPECT_EQ(std::hash<MailContact> {}(decoded), std::hash<MailContact> {}(contact));
}

TEST(MailContact, InitialiserTrimsAndClampsButKeepsLetterCase)
{
    const auto seen = contactDate("2026-02-01T00:00:00Z");
    const MailContact contact(" \tAda@Example.ORG\n", "  Ada  ", -3, seen, false, true, " note ");
    EXPECT_EQ(contact.email, "Ada@Example.ORG");
    EXPECT_EQ(contact.displayName, "Ada");
    EXPECT_EQ(contact.messageCount, 0);
    EXPECT_EQ(contact.notes, " note ");
    EXPECT_EQ(contact.id(), "ada@example.org");

    EXPECT_EQ(MailContact("a@b", "", std::numeric_limits<std::int64_t>::min(), seen, false, false, "").messageCount, 0);
}

TEST(MailContact, StoredValuesAreNeitherTrimmedNorClamped)
{
    auto object = json::parse(kContactGolden);
    object["email"] = " Ada@Example.org ";
    object["messageCount"] = -7;
    const MailContact stored = MailContact::fromJSON(object);
    EXPECT_EQ(stored.email, " Ada@Example.org ");
    EXPECT_EQ(stored.messageCount, -7);
}

TEST(MailContact, IdentityIgnoresCaseButEqualityDoesNot)
{
    MailContact lower = sampleContact();
    lower.email = "ada@example.org";
    EXPECT_EQ(lower.id(), sampleContact().id());
    EXPECT_NE(lower, sampleContact());
}

TEST(MailContact, FormattedAddressAndShortLabel)
{
    struct LabelCase {
        const char* name;
        std::string_view email;
        std::string_view displayName;
        std::string_view formatted;
        std::string_view shortLabel;
    };
    const LabelCase cases[] = {
        { "address-only", "ada@example.org", "", "ada@example.org", "ada" },
        { "with-name", "ada@example.org", "Ada Lovelace", "Ada Lovelace <ada@example.org>", "Ada Lovelace" },
        { "empty-address", "", "", "", "" },
        { "no-at-sign", "postmaster", "", "postmaster", "postmaster" },
        // Empty pieces are skipped when the address is split at "@".
        { "leading-at", "@example.org", "", "@example.org", "example.org" },
        { "only-at-signs", "@@", "", "@@", "@@" },
        { "two-at-signs", "a@b@c", "", "a@b@c", "a" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailContact contact;
        contact.email = c.email;
        contact.displayName = c.displayName;
        EXPECT_EQ(contact.formattedAddress(), c.formatted);
        EXPECT_EQ(contact.shortLabel(), c.shortLabel);
    }
}

TEST(MailContact, RefusesMissingNullOrMistypedFields)
{
    for (const char* key : { "email", "displayName", "messageCount", "lastSeenDate", "isVIP", "isBlocked", "notes" }) {
        SCOPED_TRACE(key);
        auto absent = json::parse(kContactGolden);
        absent.erase(key);
        EXPECT_THROW(MailContact::fromJSON(absent), MailDecodingError);
        auto null = json::parse(kContactGolden);
        null[key] = nullptr;
        EXPECT_THROW(MailContact::fromJSON(null), MailDecodingError);
    }

    struct Failure {
        const char* name;
        const char* key;
        json value;
    };
    const Failure failures[] = {
        { "count-as-text", "messageCount", "42" },
        { "count-fractional", "messageCount", 1.5 },
        { "count-beyond-int64", "messageCount", 18446744073709551615ull },
        { "vip-as-number", "isVIP", 1 },
        { "blocked-as-text", "isBlocked", "false" },
        { "date-as-number", "lastSeenDate", 1769850902 },
        { "date-without-zone", "lastSeenDate", "2026-01-31T09:15:02" },
        { "date-not-a-date", "lastSeenDate", "yesterday" },
        { "email-as-object", "email", json::object() },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        auto object = json::parse(kContactGolden);
        object[failure.key] = failure.value;
        EXPECT_THROW(MailContact::fromJSON(object), MailDecodingError);
    }
}
