#include "ZeveZaziCore/Triage/SmartTriageRules.h"

#include <gtest/gtest.h>

#include "TriageTestMessages.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

using namespace zevezazi;
using namespace zevezazi::SmartTriageEngine;
using triagetest::message;
using triagetest::uuid;

namespace {

MailRule rule(MailRuleMatchField field, std::string query, MailRuleAction action, bool enabled = true)
{
    MailRule result;
    result.id = uuid(1, 0x70);
    result.name = "rule";
    result.isEnabled = enabled;
    result.matchField = field;
    result.matchQuery = std::move(query);
    result.action = action;
    return result;
}

MailMessage incoming()
{
    MailMessage m = message(1, "FATURA: Ekim ayı INVOICE #42", "2026-06-15T10:00:00Z");
    m.from = MailAddress("Şükrü Yılmaz", "sukru@Mail.Firma.com.tr");
    m.messageIDHeader = "<Msg-1@firma.com.tr>";
    m.category = SmartSplitCategory::receipts;
    return m;
}

} // namespace

TEST(SmartTriageRules, MatchesFoldedFieldsAndExactCategoryNames)
{
    using F = MailRuleMatchField;
    struct Case {
        const char* name;
        F field;
        std::string query;
        SmartSplitCategory category;
        bool starred;
    };
    const Case cases[] = {
        { "sender-name-without-turkish-letters", F::sender, "sukru yilmaz", SmartSplitCategory::receipts, true },
        { "sender-part-of-address", F::sender, "<SUKRU@mail", SmartSplitCategory::receipts, true },
        { "sender-other-name", F::sender, "ahmet", SmartSplitCategory::receipts, false },
        { "subject-english-capitals", F::subject, "invoice", SmartSplitCategory::receipts, true },
        { "subject-turkish-capitals", F::subject, "  Fatura  ", SmartSplitCategory::receipts, true },
        { "subject-dotless-i-typed-as-i", F::subject, "ekim ayi", SmartSplitCategory::receipts, true },
        { "domain-lower-cased-part", F::domain, "FIRMA.COM", SmartSplitCategory::receipts, true },
        { "domain-is-not-the-name", F::domain, "sukru", SmartSplitCategory::receipts, false },
        { "blank-query-never-matches", F::subject, " \t\n ", SmartSplitCategory::receipts, false },
        { "category-capitalised-name", F::category, "Receipts", SmartSplitCategory::receipts, true },
        { "category-singular-is-no-name", F::category, "receipt", SmartSplitCategory::receipts, false },
        { "category-title-is-no-name", F::category, "alerts", SmartSplitCategory::notifications, false },
        // The fold joins I and ı, so capitals with I still name the category.
        { "category-capitals-with-i", F::category, "NOTIFICATIONS", SmartSplitCategory::notifications, true },
        { "category-other", F::category, "primary", SmartSplitCategory::receipts, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage m = incoming();
        m.category = c.category;
        const auto result = applyRules({ rule(c.field, c.query, MailRuleAction::star) }, m, {}, {});
        EXPECT_EQ(result.isStarred, c.starred);
        EXPECT_EQ(result.mailbox, MailMailboxKind::inbox);
    }
    // A disabled rule is skipped.
    const auto disabled = applyRules({ rule(F::subject, "invoice", MailRuleAction::star, false) }, incoming(), {}, {});
    EXPECT_FALSE(disabled.isStarred);
}

TEST(SmartTriageRules, BlockedSenderGoesToTrashAndSkipsEverythingElse)
{
    MailMessage m = incoming();
    m.from.email = "  Sukru@Mail.Firma.com.tr\n";
    m.isMuted = true;
    const std::vector<MailRule> rules { rule(MailRuleMatchField::sender, "sukru", MailRuleAction::star) };
    const auto result = applyRules(rules, m, { "SUKRU@mail.firma.com.tr" }, {});
    EXPECT_EQ(result.mailbox, MailMailboxKind::trash);
    EXPECT_TRUE(result.isRead);
    EXPECT_FALSE(result.isStarred);

    // A blocked address is compared whole, not as a part.
    const auto other = applyRules(rules, incoming(), { "firma.com.tr" }, {});
    EXPECT_EQ(other.mailbox, MailMailboxKind::inbox);
    EXPECT_TRUE(other.isStarred);
}

TEST(SmartTriageRules, MutedConversationsLeaveTheInbox)
{
    struct Case {
        const char* name;
        std::string threadID;
        bool flagged;
        MailMailboxKind mailbox;
        std::unordered_set<std::string> muted;
        bool expectMuted;
        MailMailboxKind expectMailbox;
    };
    const std::string computed = computeThreadID(incoming());
    const Case cases[] = {
        { "stored-thread-id", "rfc:<root@x>", false, MailMailboxKind::inbox, { "rfc:<root@x>" }, true,
            MailMailboxKind::archive },
        { "computed-thread-id", "", false, MailMailboxKind::inbox, { computed }, true, MailMailboxKind::archive },
        { "message-id-as-stored", "rfc:<root@x>", false, MailMailboxKind::inbox, { "<Msg-1@firma.com.tr>" }, true,
            MailMailboxKind::archive },
        { "message-id-other-case", "rfc:<root@x>", false, MailMailboxKind::inbox, { "<msg-1@firma.com.tr>" }, false,
            MailMailboxKind::inbox },
        { "already-muted", "", true, MailMailboxKind::inbox, {}, true, MailMailboxKind::archive },
        { "sent-keeps-its-mailbox", "rfc:<root@x>", false, MailMailboxKind::sent, { "rfc:<root@x>" }, true,
            MailMailboxKind::sent },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailMessage m = incoming();
        m.threadID = c.threadID;
        m.isMuted = c.flagged;
        m.mailbox = c.mailbox;
        const auto result = applyRules({}, m, {}, c.muted);
        EXPECT_EQ(result.isMuted, c.expectMuted);
        EXPECT_EQ(result.mailbox, c.expectMailbox);
        EXPECT_EQ(result.isRead, c.expectMailbox == MailMailboxKind::archive);
    }
}

TEST(SmartTriageRules, EveryMatchingRuleAppliesInListOrder)
{
    const auto archive = rule(MailRuleMatchField::subject, "fatura", MailRuleAction::archive);
    const auto trash = rule(MailRuleMatchField::domain, "firma", MailRuleAction::trash);
    const auto read = rule(MailRuleMatchField::sender, "şükrü", MailRuleAction::markRead);
    EXPECT_EQ(applyRules({ archive, trash }, incoming(), {}, {}).mailbox, MailMailboxKind::trash);
    EXPECT_EQ(applyRules({ trash, archive }, incoming(), {}, {}).mailbox, MailMailboxKind::archive);

    const auto both = applyRules({ read, archive }, incoming(), {}, {});
    EXPECT_TRUE(both.isRead);
    EXPECT_EQ(both.mailbox, MailMailboxKind::archive);

    // A muted message already moved to the archive can still be sent on to the trash.
    MailMessage muted = incoming();
    muted.isMuted = true;
    const auto result = applyRules({ trash }, muted, {}, {});
    EXPECT_TRUE(result.isMuted);
    EXPECT_EQ(result.mailbox, MailMailboxKind::trash);
}
