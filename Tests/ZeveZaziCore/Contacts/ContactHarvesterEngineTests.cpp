#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"

namespace zevezazi {
namespace {

using ContactHarvesterEngine::autocomplete;
using ContactHarvesterEngine::harvestContacts;
using ContactHarvesterEngine::senderInsights;

const reruvaz::TimePoint kDay0 = reruvaz::TimePoint { std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 1 } };

reruvaz::TimePoint day(int n) { return kDay0 + std::chrono::days { n }; }

// Addresses are set field by field: the constructor trims, and the engine must cope with the
// untrimmed forms that stored records and odd mailers carry.
MailAddress address(std::string email, std::string name = {})
{
    MailAddress result;
    result.email = std::move(email);
    result.name = std::move(name);
    return result;
}

MailMessage message(MailAddress from, std::vector<MailAddress> to, reruvaz::TimePoint date,
    std::vector<MailAddress> cc = {}, std::optional<MailAddress> replyTo = std::nullopt)
{
    MailMessage result;
    result.from = std::move(from);
    result.to = std::move(to);
    result.cc = std::move(cc);
    result.replyTo = std::move(replyTo);
    result.date = date;
    return result;
}

MailContact contact(std::string email, std::string name = {}, std::int64_t count = 0,
    reruvaz::TimePoint lastSeen = kDay0, bool vip = false, bool blocked = false)
{
    MailContact result;
    result.email = std::move(email);
    result.displayName = std::move(name);
    result.messageCount = count;
    result.lastSeenDate = lastSeen;
    result.isVIP = vip;
    result.isBlocked = blocked;
    return result;
}

std::vector<std::string> emails(const std::vector<MailContact>& contacts)
{
    std::vector<std::string> result;
    for (const MailContact& c : contacts)
        result.push_back(c.email);
    return result;
}

const MailContact* find(const std::vector<MailContact>& contacts, std::string_view email)
{
    for (const MailContact& c : contacts) {
        if (c.email == email)
            return &c;
    }
    return nullptr;
}

const MailAddress kMe = address("me@home.example", "Me");

TEST(ContactHarvester, ExistingContactsKeepTheirStoredFieldsAndTakeFlagsFromTheSets)
{
    MailContact untouched = contact("ayse@firma.com.tr", "Ayşe Demir", 7, day(3), true, false);
    untouched.notes = "Muhasebe";
    const std::vector<MailContact> existing = {
        contact("no-at-sign", "Broken", 4),
        contact("me@home.example", "Myself", 2),
        untouched,
        contact("spammer@bad.example", "", 1),
    };
    const auto result = harvestContacts({}, existing, {}, { "SPAMMER@bad.example " }, { "me@home.example" });

    EXPECT_EQ(find(result, "no-at-sign"), nullptr);
    ASSERT_NE(find(result, "me@home.example"), nullptr); // own addresses are passed over only in messages
    const MailContact* ayse = find(result, "ayse@firma.com.tr");
    ASSERT_NE(ayse, nullptr);
    EXPECT_EQ(ayse->messageCount, 7);
    EXPECT_EQ(ayse->lastSeenDate, day(3));
    EXPECT_EQ(ayse->displayName, "Ayşe Demir");
    EXPECT_EQ(ayse->notes, "Muhasebe");
    EXPECT_FALSE(ayse->isVIP) << "VIP flag of a stored contact missing from the VIP set must be cleared";
    EXPECT_TRUE(find(result, "spammer@bad.example")->isBlocked);
}

TEST(ContactHarvester, CountsEveryVisitedAddressOncePerOccurrence)
{
    const std::vector<MailMessage> messages = {
        message(address("Bob@Example.com", "Bob"), { kMe }, day(1)),
        message(address(" bob@example.com ", "Robert"), { kMe }, day(5), {}, address("BOB@example.com")),
        message(address("ME@home.example "), { address("carol@example.com") }, day(2),
            { address("dave@example.com", "Dave"), address("bob@example.com") }),
    };
    const auto result = harvestContacts(messages, {}, {}, {}, { "Me@Home.Example" });

    EXPECT_EQ(find(result, "me@home.example"), nullptr);
    EXPECT_EQ(find(result, "ME@home.example"), nullptr);
    // Case and blanks merge; the first form met keeps its letter case; sender and reply-to count twice.
    const MailContact* bob = find(result, "Bob@Example.com");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->messageCount, 4);
    EXPECT_EQ(bob->lastSeenDate, day(5));
    EXPECT_EQ(bob->displayName, "Bob");
    ASSERT_NE(find(result, "carol@example.com"), nullptr);
    EXPECT_EQ(find(result, "dave@example.com")->messageCount, 1);
    EXPECT_EQ(result.size(), 3u);
}

TEST(ContactHarvester, FillsAnEmptyNameFromTheFirstNamedAddressOnly)
{
    const std::vector<MailContact> existing
        = { contact("eda@example.com", "", 0), contact("fikret@example.com", "Fikret", 0) };
    const std::vector<MailMessage> messages = {
        message(address("eda@example.com"), { kMe }, day(1)),
        message(address("eda@example.com", "  Eda Y.  "), { kMe }, day(2)),
        message(address("eda@example.com", "Eda Yıldız"), { kMe }, day(3)),
        message(address("fikret@example.com", "F. Öz"), { kMe }, day(3)),
        message(address("gul@example.com", "  Gül  "), { kMe }, day(3)),
    };
    const auto result = harvestContacts(messages, existing, {}, {}, { "me@home.example" });
    EXPECT_EQ(find(result, "eda@example.com")->displayName, "  Eda Y.  ");
    EXPECT_EQ(find(result, "fikret@example.com")->displayName, "Fikret");
    EXPECT_EQ(find(result, "gul@example.com")->displayName, "Gül"); // new contacts are trimmed
}

TEST(ContactHarvester, SortsVipsThenCountThenNewerThenAddress)
{
    std::vector<MailMessage> messages;
    for (int i = 0; i < 100; ++i)
        messages.push_back(message(address("busy@example.com"), { kMe }, day(1)));
    messages.push_back(message(address("vip@example.com"), { kMe }, day(1)));
    messages.push_back(message(address("older@example.com"), { kMe }, day(1)));
    messages.push_back(message(address("newer@example.com"), { kMe }, day(2)));
    messages.push_back(message(address("Zed@example.com"), { kMe }, day(1)));
    messages.push_back(message(address("abe@example.com"), { kMe }, day(1)));

    const auto result = harvestContacts(messages, {}, { "vip@example.com" }, {}, { "me@home.example" });
    EXPECT_EQ(emails(result),
        (std::vector<std::string> { "vip@example.com", "busy@example.com", "newer@example.com", "abe@example.com",
            "older@example.com", "Zed@example.com" }));
}

struct AutocompleteCase {
    const char* name;
    std::string_view query;
    std::int64_t limit;
    std::vector<std::string> expected;
};

TEST(ContactHarvester, AutocompleteRanksByMatchKindVipAndMessages)
{
    const std::vector<MailContact> contacts = {
        contact("bo@example.com", "", 0), // prefix of the address
        contact("bob.vip@example.com", "Bob Vip", 17, kDay0, true), // VIP prefix: 720 + 250
        contact("jim@example.com", "Jim Bobson", 0), // a word of the name: 450
        contact("kabob@example.com", "", 0), // contains: 200
        contact("ısıl@firma.com.tr", "Işıl Kaya", 0), contact("omer@firma.com.tr", "Ömer Öztürk", 3),
        contact("INVOICE@shop.example", "Billing", 0),
        contact("ed@x.example.org", "", 17, kDay0, true), // 720 + 250 = 970
        contact("ed@x.example", "", 0), // 1000
    };
    const AutocompleteCase cases[] = {
        { "last-token-after-comma", "alice@example.com, bo", 5,
            { "bob.vip@example.com", "bo@example.com", "jim@example.com", "kabob@example.com" } },
        { "exact-without-messages-beats-vip-prefix-with-17", "ed@x.example", 5,
            { "ed@x.example", "ed@x.example.org" } },
        { "trailing-comma", "bo@example.com,", 5, {} },
        { "trailing-comma-and-blanks", "bo@example.com, \t", 5, {} },
        { "blank-query", "   ", 5, {} },
        { "limit-zero-gives-one", "bo", 0, { "bob.vip@example.com" } },
        { "negative-limit-gives-one", "bo", -4, { "bob.vip@example.com" } },
        { "no-match", "zzz", 5, {} },
        // Turkish fold: dotted and dotless i meet, diacritics drop, in both directions.
        { "ascii-finds-turkish-name", "isil", 5, { "ısıl@firma.com.tr" } },
        { "capital-dotted-i", "IŞIL", 5, { "ısıl@firma.com.tr" } },
        { "diacritics-dropped", "ozturk", 5, { "omer@firma.com.tr" } },
        { "turkish-query-finds-ascii", "ÖMER", 5, { "omer@firma.com.tr" } },
        { "capital-i-in-english-word", "invoice", 5, { "INVOICE@shop.example" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(emails(autocomplete(c.query, contacts, c.limit)), c.expected);
    }
}

TEST(ContactHarvester, AutocompleteSuggestsBlockedContactsOnlyForTheirAddress)
{
    const std::vector<MailContact> contacts = { contact("promo@shop.example", "Mega Sale", 50, kDay0, false, true) };
    EXPECT_TRUE(autocomplete("mega", contacts, 5).empty());
    EXPECT_TRUE(autocomplete("shop", contacts, 5).empty()); // contained, not a prefix
    EXPECT_EQ(emails(autocomplete("PROMO", contacts, 5)), (std::vector<std::string> { "promo@shop.example" }));
}

TEST(ContactHarvester, AutocompleteBreaksTiesByCountThenDateThenInputOrder)
{
    const std::vector<MailContact> contacts = {
        contact("ann1@example.com", "", 20, day(1)), // bonus capped at 250
        contact("ann2@example.com", "", 17, day(1)), // 255 capped to 250 too
        contact("ann3@example.com", "", 16, day(1)), // 240
        contact("ann4@example.com", "", 20, day(9)),
        contact("ann5@example.com", "", 20, day(9)),
    };
    EXPECT_EQ(emails(autocomplete("ann", contacts, 50)),
        (std::vector<std::string> {
            "ann4@example.com", "ann5@example.com", "ann1@example.com", "ann2@example.com", "ann3@example.com" }));
}

TEST(ContactHarvester, AutocompleteSurvivesExtremeStoredCounts)
{
    const std::vector<MailContact> contacts = {
        contact("max@example.com", "", std::numeric_limits<std::int64_t>::max()),
        contact("min@example.com", "", std::numeric_limits<std::int64_t>::min()),
        contact("mid@example.com", "", 1),
    };
    EXPECT_EQ(emails(autocomplete("m", contacts, 5)),
        (std::vector<std::string> { "max@example.com", "mid@example.com", "min@example.com" }));
}

// Keystroke by keystroke with the last search kept: a token that extends the last one searches
// only its matches (all of them, not just the five shown), anything else searches the whole list.
TEST(ContactHarvester, AutocompleteAcrossKeystrokesMatchesAFreshSearch)
{
    const std::vector<MailContact> contacts = {
        contact("aaron1@example.com", "Aaron One", 10),
        contact("aaron2@example.com", "Aaron Two", 10),
        contact("aaron3@example.com", "Aaron Three", 10),
        contact("aaron4@example.com", "Aaron Four", 10),
        contact("aaron5@example.com", "Aaron Seven", 10),
        contact("ann@example.com"), // sixth for "a", first for "an"
        contact("isil@firma.example", "Işıl Kaya", 1),
        contact("promo@shop.example", "Mega Sale", 50, kDay0, false, true),
        contact("bob@example.com", "Bob", 2),
    };
    const std::vector<std::string> aarons = { "aaron1@example.com", "aaron2@example.com", "aaron3@example.com",
        "aaron4@example.com", "aaron5@example.com" };
    const AutocompleteCase steps[] = {
        { "first-letter", "a", 5, aarons },
        { "sixth-match-comes-first", "an", 5, { "ann@example.com" } },
        { "extended", "ann", 5, { "ann@example.com" } },
        { "backspace", "an", 5, { "ann@example.com" } },
        { "backspace-to-the-first-letter", "a", 5, aarons },
        { "comma-empties-the-token", "a, ", 5, {} },
        { "next-recipient", "a, b", 5, { "bob@example.com" } },
        { "next-recipient-extended", "a, bo", 5, { "bob@example.com" } },
        { "replaced-by-turkish", "ı", 5, { "isil@firma.example" } },
        { "turkish-extended", "ışıl", 5, { "isil@firma.example" } },
        { "blocked-address-prefix", "p", 5,
            { "promo@shop.example", "aaron1@example.com", "aaron2@example.com", "aaron3@example.com",
                "aaron4@example.com" } },
        { "blocked-address-extended", "pro", 5, { "promo@shop.example" } },
        { "blocked-name", "mega", 5, {} },
    };
    const auto keys = ContactHarvesterEngine::autocompleteKeys(contacts);
    ContactHarvesterEngine::AutocompleteMatches previous;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(emails(autocomplete(step.query, contacts, keys, step.limit, previous)), step.expected);
        EXPECT_EQ(emails(autocomplete(step.query, contacts, step.limit)), step.expected);
    }
}

TEST(ContactHarvester, InsightsWithoutRelatedMessagesAreEmpty)
{
    const std::vector<MailMessage> messages = { message(address("other@example.com", "Other"), { kMe }, day(1)) };
    const MailSenderInsight insight = senderInsights("Jane.Doe@Example.com", messages, {}, {});
    EXPECT_EQ(insight.email, "Jane.Doe@Example.com");
    EXPECT_EQ(insight.displayName, "Jane.Doe");
    EXPECT_EQ(insight.totalMessages, 0);
    EXPECT_EQ(insight.firstContactDate, std::nullopt);
    EXPECT_EQ(insight.lastContactDate, std::nullopt);
    EXPECT_TRUE(insight.invoiceTotalsByCurrency.empty());
    EXPECT_TRUE(insight.recentMessages.empty());
}

TEST(ContactHarvester, InsightsCountAndTotalTheRelatedMessages)
{
    const MailAddress jane = address("jane@example.com", "Jane");
    std::vector<MailMessage> messages;
    for (int i = 0; i < 25; ++i) {
        MailMessage m = message(jane, { kMe }, day(i));
        m.subject = "n" + reruvaz::number::formatInteger(i);
        messages.push_back(std::move(m));
    }
    MailMessage sent = message(kMe, { address("JANE@example.com") }, day(30));
    sent.mailbox = MailMailboxKind::sent;
    sent.attachments.resize(2);
    messages.push_back(sent);
    MailMessage copied = message(address("x@example.com"), { kMe }, day(-5), { address("jane@example.com") });
    copied.attachments.resize(1);
    messages.push_back(copied);
    messages.push_back(message(address("y@example.com"), { kMe }, day(40), {}, jane)); // reply-to is not looked at

    MailInvoiceInfo usd;
    usd.currency = "USD";
    usd.amount = 12.5;
    MailInvoiceInfo tryInvoice;
    tryInvoice.currency = "TRY";
    tryInvoice.amount = 100;
    messages[0].extractedInvoice = usd;
    messages[1].extractedInvoice = tryInvoice;
    tryInvoice.amount = 50.25;
    messages[2].extractedInvoice = tryInvoice;

    const MailSenderInsight insight
        = senderInsights(" Jane@Example.com ", messages, { "JANE@EXAMPLE.COM" }, { "Jane@Example.COM" });
    EXPECT_EQ(insight.totalMessages, 27);
    EXPECT_EQ(insight.receivedCount, 25);
    EXPECT_EQ(insight.sentCount, 1);
    EXPECT_EQ(insight.totalAttachments, 3);
    EXPECT_EQ(insight.firstContactDate, day(-5));
    EXPECT_EQ(insight.lastContactDate, day(30));
    EXPECT_EQ(insight.invoiceTotalsByCurrency, (std::map<std::string, double> { { "TRY", 150.25 }, { "USD", 12.5 } }));
    EXPECT_TRUE(insight.isVIP);
    EXPECT_TRUE(insight.isBlocked);
    ASSERT_EQ(insight.recentMessages.size(), 20u);
    EXPECT_EQ(insight.recentMessages.front().date, day(30));
    EXPECT_EQ(insight.recentMessages.back().subject, "n6");
    // The newest related message is the sent one, whose recipient has no name; the next names her.
    EXPECT_EQ(insight.displayName, "Jane");
}

TEST(ContactHarvester, InsightsNameComesFromSenderOrToButNeverCc)
{
    const std::vector<MailMessage> messages = {
        message(address("zeynep@example.com", "Zeynep S."), { kMe }, day(1)),
        message(kMe, { address("Zeynep@example.com", "Zeynep Hanım") }, day(2)),
        message(address("x@example.com"), { kMe }, day(3), { address("zeynep@example.com", "Z (cc)") }),
    };
    EXPECT_EQ(senderInsights("zeynep@example.com", messages, {}, {}).displayName, "Zeynep Hanım");
}

} // namespace
} // namespace zevezazi
