#include <gtest/gtest.h>

#include <filesystem>

#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

MailMessage from(std::uint32_t n, reruvaz::TimePoint now, std::string email, MailMailboxKind mailbox, int minutesAgo)
{
    auto m = mail(n, now, "Message " + std::to_string(n), minutesAgo);
    m.from = MailAddress("Someone", email);
    m.mailbox = mailbox;
    return m;
}

TEST(ViewModelSenderLists, VIPAddressesAreNormalised)
{
    ViewModelHarness h;
    storeMail(h, {});
    auto& vm = h.open();
    vm.toggleVIP("  Ann@Example.COM \n");
    EXPECT_EQ(*vm.vipEmails, std::set<std::string> { "ann@example.com" });
    EXPECT_EQ(*vm.toastMessage, "Marked ann@example.com as VIP");
    EXPECT_TRUE(vm.isVIP("ANN@example.com\t"));
    EXPECT_FALSE(vm.isBlocked("ann@example.com"));
    vm.toggleVIP("ann@example.COM");
    EXPECT_TRUE(vm.vipEmails->empty());
    EXPECT_EQ(*vm.toastMessage, "Removed ann@example.com from VIP");

    // Without "@" nothing changes, nothing is saved and nothing is said.
    vm.toastMessage.set(std::nullopt);
    vm.persistAll();
    std::filesystem::remove(h.dataFolder() / "vip_emails.json");
    for (const char* notAnAddress : { "ann", "   ", "" }) {
        vm.toggleVIP(notAnAddress);
        vm.toggleBlockSender(notAnAddress);
    }
    EXPECT_TRUE(vm.vipEmails->empty());
    EXPECT_TRUE(vm.blockedSenders->empty());
    EXPECT_FALSE(vm.toastMessage->has_value());
    EXPECT_FALSE(std::filesystem::exists(h.dataFolder() / "vip_emails.json"));
}

TEST(ViewModelSenderLists, BlockingTrashesTheSendersMailEverywhereAndRepairsTheSelection)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto untrimmed = from(5, now, "x", MailMailboxKind::inbox, 50);
    untrimmed.from.email = "spam@example.com "; // stored with a trailing space: not the same address
    storeMail(h,
        { from(1, now, "Spam@Example.com", MailMailboxKind::inbox, 1),
            from(2, now, "spam@example.com", MailMailboxKind::archive, 20),
            from(3, now, "spam@example.com", MailMailboxKind::sent, 30), mail(4, now, "Kept", 40), untrimmed });
    auto& vm = h.open();
    ASSERT_EQ(*vm.selectedThreadID, threadOf(1));
    vm.toggleBlockSender(" SPAM@example.com");
    for (std::uint32_t n : { 1u, 2u, 3u }) {
        EXPECT_EQ(stored(vm, fixedUuid(n)).mailbox, MailMailboxKind::trash) << n;
        EXPECT_TRUE(stored(vm, fixedUuid(n)).isRead) << n;
    }
    EXPECT_EQ(stored(vm, fixedUuid(5)).mailbox, MailMailboxKind::inbox);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(4));
    EXPECT_FALSE(stored(vm, fixedUuid(4)).isRead);
    EXPECT_EQ(*vm.toastMessage, "Blocked spam@example.com — future mail auto-trashed");
    EXPECT_TRUE(vm.isBlocked("spam@EXAMPLE.com"));

    // The selected conversation stays when it is still in the list.
    vm.toggleBlockSender("sender5@example.net");
    EXPECT_EQ(*vm.selectedThreadID, threadOf(4));

    // Unblocking leaves the trashed mail where it is.
    vm.toggleBlockSender("spam@example.com");
    EXPECT_EQ(*vm.toastMessage, "Unblocked spam@example.com");
    EXPECT_EQ(stored(vm, fixedUuid(1)).mailbox, MailMailboxKind::trash);
    auto& reopened = h.open();
    EXPECT_EQ(*reopened.blockedSenders, std::set<std::string> { "sender5@example.net" });
}

// A reply that arrived after its conversation was muted landed in the inbox, unread: it was keyed
// by the Message-ID it answers, the muted set held the conversation's id. Replies to any of the
// conversation's messages now go to the archive, read; after unmuting they land in the inbox.
TEST(ViewModelMute, RepliesThatArriveAfterMutingAreArchived)
{
    struct Case {
        const char* name;
        bool conversationOfTwo; // else the first message alone
    };
    const Case cases[] = { { "a lone message, the reply refers to it", false },
        { "a conversation of two, the reply answers the second", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        const MailMessage first = mail(1, now, "Plan", 60);
        const MailMessage second = replyTo(first, 2, now, 30);
        std::vector<MailMessage> kept { first, mail(3, now, "Other", 90) };
        if (c.conversationOfTwo)
            kept.push_back(second);
        storeMail(h, kept);
        auto& vm = h.open();
        vm.toggleMuteThread(threadNamed(vm, threadOf(1)));
        ASSERT_TRUE(stored(vm, fixedUuid(1)).isMuted);

        const auto arriving = [&](std::uint32_t n) {
            MailMessage reply = mail(n, now, "Re: Plan");
            if (c.conversationOfTwo)
                reply.inReplyTo = second.messageIDHeader;
            else
                reply.references = { first.messageIDHeader };
            reply.threadID = SmartTriageEngine::computeThreadID(reply);
            reply.remoteFolderName = "INBOX";
            return reply;
        };
        ASSERT_EQ(vm.ingestSyncedMessages({ arriving(4) }, realAccountID()), 1);
        EXPECT_EQ(stored(vm, fixedUuid(4)).mailbox, MailMailboxKind::archive);
        EXPECT_TRUE(stored(vm, fixedUuid(4)).isRead);
        EXPECT_TRUE(stored(vm, fixedUuid(4)).isMuted);

        vm.selectMailbox(MailMailboxKind::archive);
        vm.toggleMuteThread(threadNamed(vm, threadOf(1)));
        ASSERT_EQ(vm.ingestSyncedMessages({ arriving(5) }, realAccountID()), 1);
        EXPECT_EQ(stored(vm, fixedUuid(5)).mailbox, MailMailboxKind::inbox);
        EXPECT_FALSE(stored(vm, fixedUuid(5)).isRead);
    }
}

TEST(ViewModelMute, MutingArchivesOnlyInboxMailAndUnmutingKeepsItThere)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto old = from(1, now, "list@example.com", MailMailboxKind::archive, 60);
    old.subject = "Digest";
    old.threadID = SmartTriageEngine::computeThreadID(old);
    const auto reply = replyTo(old, 2, now, 5);
    storeMail(h, { old, reply, mail(3, now, "Other", 30) });
    auto& vm = h.open();
    ASSERT_EQ(*vm.selectedThreadID, threadOf(2));

    vm.toggleMuteThread(threadNamed(vm, threadOf(2)));
    EXPECT_EQ(stored(vm, fixedUuid(2)).mailbox, MailMailboxKind::archive);
    EXPECT_TRUE(stored(vm, fixedUuid(2)).isRead);
    EXPECT_TRUE(stored(vm, fixedUuid(2)).isMuted);
    EXPECT_FALSE(stored(vm, fixedUuid(1)).isMuted); // not in the inbox view's thread
    EXPECT_TRUE(vm.mutedThreadIDs->contains(threadOf(2)));
    EXPECT_TRUE(vm.mutedThreadIDs->contains(reply.threadID));
    EXPECT_EQ(*vm.selectedThreadID, threadOf(3));
    EXPECT_EQ(*vm.toastMessage, "Thread muted — future replies auto-archived");

    vm.selectMailbox(MailMailboxKind::archive);
    const MailThread archived = vm.visibleThreads().front();
    ASSERT_TRUE(archived.isMuted);
    vm.toggleMuteThread(archived);
    EXPECT_FALSE(vm.mutedThreadIDs->contains(reply.threadID));
    EXPECT_FALSE(vm.mutedThreadIDs->contains(threadOf(1)));
    for (std::uint32_t n : { 1u, 2u }) {
        EXPECT_FALSE(stored(vm, fixedUuid(n)).isMuted);
        EXPECT_EQ(stored(vm, fixedUuid(n)).mailbox, MailMailboxKind::archive);
    }
    EXPECT_TRUE(stored(vm, fixedUuid(2)).isRead);
    EXPECT_EQ(*vm.toastMessage, "Thread unmuted");

    // Muting a conversation that lies in the archive only marks it; "m" mutes the selected one.
    ASSERT_EQ(*vm.selectedThreadID, threadOf(1));
    EXPECT_TRUE(vm.handleSingleKeyShortcut("m", false));
    EXPECT_TRUE(stored(vm, fixedUuid(1)).isMuted);
    EXPECT_FALSE(stored(vm, fixedUuid(1)).isRead);
    EXPECT_EQ(stored(vm, fixedUuid(1)).mailbox, MailMailboxKind::archive);
}

// A rule made from a sender takes a whole address and acts at once only on mail received from
// exactly that address; the rule itself keeps the address as typed, for later mail.
TEST(ViewModelRules, ARuleFromASenderActsOnExactlyThatAddress)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    storeMail(h,
        {
            from(1, now, "bob@example.com", MailMailboxKind::inbox, 1),
            from(2, now, "BOB@example.com", MailMailboxKind::archive, 2),
            from(3, now, "bob@example.com", MailMailboxKind::sent, 3),
            from(4, now, "notbob@example.com", MailMailboxKind::inbox, 4),
            from(5, now, "bob@example.com.evil.net", MailMailboxKind::inbox, 5),
        });
    auto& vm = h.open();
    const auto rulesBefore = vm.rules->size();

    struct Refused {
        const char* name;
        const char* email;
    };
    for (const Refused& c : { Refused { "empty", " \n" }, Refused { "a bare word", "bob" } }) {
        SCOPED_TRACE(c.name);
        vm.createRuleFromSender(c.email, "", MailRuleAction::star);
        EXPECT_EQ(vm.rules->size(), rulesBefore);
        EXPECT_FALSE(vm.toastMessage->has_value());
        for (std::uint32_t n : { 1u, 2u, 3u, 4u, 5u })
            EXPECT_FALSE(stored(vm, fixedUuid(n)).isStarred) << n;
    }

    vm.createRuleFromSender("  Bob@Example.com \n", "", MailRuleAction::star);
    ASSERT_EQ(vm.rules->size(), rulesBefore + 1);
    const MailRule& rule = vm.rules->back();
    EXPECT_EQ(rule.name, "Star: Bob@Example.com");
    EXPECT_EQ(rule.matchField, MailRuleMatchField::sender);
    EXPECT_EQ(rule.matchQuery, "Bob@Example.com");
    EXPECT_TRUE(rule.isEnabled);
    EXPECT_EQ(*vm.toastMessage, "Rule created for Bob@Example.com");
    EXPECT_TRUE(stored(vm, fixedUuid(1)).isStarred);
    EXPECT_TRUE(stored(vm, fixedUuid(2)).isStarred);
    for (std::uint32_t n : { 3u, 4u, 5u })
        EXPECT_FALSE(stored(vm, fixedUuid(n)).isStarred) << n;

    // A second call makes a second rule; its name is fixed in the language of the moment.
    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    vm.createRuleFromSender("bob@example.com", "Bob", MailRuleAction::archive);
    EXPECT_EQ(vm.rules->back().name, "Arşivle: Bob");
    EXPECT_EQ(*vm.toastMessage, "Bob için otomatik kural oluşturuldu");
    EXPECT_EQ(stored(vm, fixedUuid(1)).mailbox, MailMailboxKind::archive);
    EXPECT_EQ(stored(vm, fixedUuid(3)).mailbox, MailMailboxKind::sent);
    vm.setLanguage(reruvaz::ZirnLanguage::en);
    EXPECT_EQ(vm.rules->back().name, "Arşivle: Bob");
    EXPECT_EQ(h.open().rules->size(), rulesBefore + 2);
}

TEST(ViewModelRules, ToggleAndDeleteLeaveTheMailAlone)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    storeMail(h, { from(1, now, "bob@example.com", MailMailboxKind::inbox, 1) });
    auto& vm = h.open();
    vm.createRuleFromSender("bob@example.com", "", MailRuleAction::trash);
    const reruvaz::Uuid id = vm.rules->back().id;
    vm.toggleRule(id);
    EXPECT_FALSE(vm.rules->back().isEnabled);

    vm.persistAll();
    std::filesystem::remove(h.dataFolder() / "rules.json");
    vm.toggleRule(fixedUuid(999)); // unknown: not saved
    EXPECT_FALSE(std::filesystem::exists(h.dataFolder() / "rules.json"));
    vm.deleteRule(fixedUuid(999)); // unknown: saved all the same
    EXPECT_TRUE(std::filesystem::exists(h.dataFolder() / "rules.json"));

    vm.deleteRule(id);
    EXPECT_TRUE(std::none_of(vm.rules->begin(), vm.rules->end(), [&](const MailRule& r) { return r.id == id; }));
    EXPECT_EQ(stored(vm, fixedUuid(1)).mailbox, MailMailboxKind::trash);
}

} // namespace
} // namespace zevezazi::test
