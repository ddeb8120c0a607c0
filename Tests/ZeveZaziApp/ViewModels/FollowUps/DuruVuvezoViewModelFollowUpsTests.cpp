#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

TEST(ViewModelFollowUps, DaysAreHeldToOneToThirtyAndEachThreadKeepsOneReminderLast)
{
    struct Case {
        const char* name;
        std::int64_t days;
        std::int64_t held;
    };
    const Case cases[] = {
        { "zero", 0, 1 },
        { "negative", -3, 1 },
        { "one", 1, 1 },
        { "thirty", 30, 30 },
        { "beyond", 45, 30 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto& vm = h.open();
        vm.followUps.set({});
        vm.addFollowUpReminder("<a@x>", "A", "a@x", 3, true);
        vm.addFollowUpReminder("<t@x>", "T", "T@X ", 2, true);
        vm.addFollowUpReminder("<b@x>", "B", "b@x", 3, true);
        const auto firstID = (*vm.followUps)[1].id;
        h.clock.advance(5min);
        vm.addFollowUpReminder("<t@x>", "T again", " Ann@X ", c.days, false);

        ASSERT_EQ(vm.followUps->size(), 3u);
        const MailFollowUpReminder& r = vm.followUps->back();
        EXPECT_EQ(r.threadID, "<t@x>");
        EXPECT_NE(r.id, firstID);
        EXPECT_EQ(r.recipientEmail, " Ann@X "); // as passed
        EXPECT_EQ(r.createdAt, h.clock.now());
        EXPECT_EQ(r.remindAt, h.clock.now() + std::chrono::seconds(c.held * 86'400));
        EXPECT_FALSE(r.isTriggered);
        EXPECT_EQ((*vm.followUps)[0].threadID, "<a@x>");
        EXPECT_EQ((*vm.followUps)[1].threadID, "<b@x>");
        EXPECT_EQ(*vm.toastMessage, "Follow-up reminder set for " + std::to_string(c.held) + " day(s)");
    }
}

TEST(ViewModelFollowUps, ARemindersRecipientIsTheLatestSender)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto first = mail(1, now, "Offer", 30);
    const auto reply = replyTo(first, 2, now, 10);
    storeMail(h, { first, reply });
    auto& vm = h.open();
    vm.followUps.set({});
    vm.addFollowUpReminder(threadNamed(vm, threadOf(1)), 2);
    ASSERT_EQ(vm.followUps->size(), 1u);
    EXPECT_EQ(vm.followUps->back().recipientEmail, "sender2@example.net");
    EXPECT_EQ(vm.followUps->back().subject, threadNamed(vm, threadOf(1)).subject);

    MailThread bare;
    bare.id = "<bare@x>";
    bare.participants = { MailAddress("P", "p@example.com") };
    vm.addFollowUpReminder(bare, 2);
    EXPECT_EQ(vm.followUps->back().recipientEmail, "p@example.com");
    bare.participants.clear();
    vm.addFollowUpReminder(bare, 2);
    EXPECT_EQ(vm.followUps->back().recipientEmail, "");
    EXPECT_EQ(vm.followUps->size(), 2u);

    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    vm.addFollowUpReminder(bare, 7);
    EXPECT_EQ(*vm.toastMessage, "7 gün sonrası için takip hatırlatıcısı kuruldu");
    vm.dismissFollowUp(vm.followUps->back().id);
    vm.dismissFollowUp(fixedUuid(999));
    EXPECT_EQ(h.open().followUps->size(), 1u);
}

TEST(ViewModelFollowUps, OpeningAReminderSwitchesToTheConversationsMailbox)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto sent = mail(1, now, "Proposal", 30);
    sent.mailbox = MailMailboxKind::sent;
    sent.isRead = false;
    auto archived = mail(2, now, "Invoice", 40);
    archived.mailbox = MailMailboxKind::archive;
    storeMail(h, { sent, archived, mail(3, now, "Inbox mail", 5) });
    auto& vm = h.open();
    const auto reminderFor = [](std::string watched) {
        MailFollowUpReminder r;
        r.id = fixedUuid(800);
        r.threadID = std::move(watched);
        return r;
    };

    // By the Message-ID of the sent copy: the sent mailbox, the conversation opened and read.
    vm.openFollowUpThread(reminderFor(sent.messageIDHeader));
    EXPECT_EQ(*vm.selectedMailbox, MailMailboxKind::sent);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(1));
    EXPECT_TRUE(stored(vm, sent.id).isRead);

    // Only in the archive: the inbox, whose first conversation stays selected.
    vm.openFollowUpThread(reminderFor(archived.threadID));
    EXPECT_EQ(*vm.selectedMailbox, MailMailboxKind::inbox);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(3));
    EXPECT_FALSE(stored(vm, fixedUuid(3)).isRead);

    // Nothing matches: nothing changes.
    vm.selectMailbox(MailMailboxKind::trash);
    vm.openFollowUpThread(reminderFor("<nowhere@x>"));
    EXPECT_EQ(*vm.selectedMailbox, MailMailboxKind::trash);
}

TEST(ViewModelSnooze, SnoozingUntilADateNamesItInTheLocalesFormat)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto trashed = mail(1, now, "Old", 60);
    trashed.mailbox = MailMailboxKind::trash;
    storeMail(h, { trashed, mail(2, now, "New", 5) });
    auto& vm = h.open();
    ASSERT_EQ(*vm.selectedThreadID, threadOf(2));
    const auto until = now + 26h; // 2026-03-03T12:00Z
    vm.selectMailbox(MailMailboxKind::trash);
    const MailThread fromTrash = vm.visibleThreads().front();
    vm.selectMailbox(MailMailboxKind::inbox);
    vm.snoozeThread(fromTrash, until);
    EXPECT_EQ(stored(vm, trashed.id).mailbox, MailMailboxKind::inbox);
    EXPECT_EQ(stored(vm, trashed.id).snoozedUntil, until);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(2)); // not the selected one: left alone
    const std::string english = vm.toastMessage->value_or("");
    EXPECT_TRUE(english.starts_with("Snoozed until Mar 3, 2026")) << english;

    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    vm.snoozeThread(threadNamed(vm, threadOf(2)), until);
    const std::string turkish = vm.toastMessage->value_or("");
    EXPECT_TRUE(turkish.starts_with("3 Mar 2026")) << turkish;
    EXPECT_TRUE(turkish.ends_with(" tarihine ertelendi")) << turkish;
    EXPECT_FALSE(vm.selectedThreadID->has_value()); // the selected one went, and the inbox is empty
}

class ViewModelScheduledOutbox : public ::testing::Test {
protected:
    void SetUp() override { vm = &h.open(); } // the demo inbox: sends only store a copy
    MailDraft scheduled(std::uint32_t n)
    {
        MailDraft draft;
        draft.id = fixedUuid(n);
        draft.accountID = vm->accounts->front().id;
        draft.to = "friend@example.com";
        draft.subject = "Later " + std::to_string(n);
        draft.scheduledSendDate = h.clock.now() + 2h;
        draft.updatedAt = h.clock.now() - 1h;
        return draft;
    }
    std::size_t sentWithSubject(const std::string& subject) const
    {
        return static_cast<std::size_t>(std::count_if(vm->messages->begin(), vm->messages->end(),
            [&](const auto& m) { return m->mailbox == MailMailboxKind::sent && m->subject == subject; }));
    }
    ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
};

TEST_F(ViewModelScheduledOutbox, CancellingMovesToTheFrontOfDraftsOrDiscards)
{
    vm->scheduledDrafts.set({ scheduled(1), scheduled(2) });
    vm->drafts.set({ scheduled(3) });
    h.clock.advance(1min);
    vm->cancelScheduledDraft(vm->scheduledDrafts->front(), true);
    ASSERT_EQ(vm->drafts->size(), 2u);
    EXPECT_EQ(vm->drafts->front().id, fixedUuid(1));
    EXPECT_FALSE(vm->drafts->front().scheduledSendDate.has_value());
    EXPECT_EQ(vm->drafts->front().updatedAt, h.clock.now());
    EXPECT_EQ(vm->scheduledDrafts->size(), 1u);
    EXPECT_EQ(*vm->toastMessage, "Scheduled send moved to Drafts");

    vm->cancelScheduledDraft(scheduled(2), false);
    EXPECT_TRUE(vm->scheduledDrafts->empty());
    EXPECT_EQ(vm->drafts->size(), 2u);
    EXPECT_EQ(*vm->toastMessage, "Scheduled send cancelled");

    // A draft that is not in the outbox still lands in Drafts.
    vm->cancelScheduledDraft(scheduled(4), true);
    EXPECT_EQ(vm->drafts->front().id, fixedUuid(4));

    auto& reopened = h.open();
    EXPECT_TRUE(reopened.scheduledDrafts->empty());
    EXPECT_EQ(reopened.drafts->size(), 3u);
}

TEST_F(ViewModelScheduledOutbox, ACancelledScheduleLetsGoOfItsPluginResult)
{
    for (const bool moveToDrafts : { true, false }) {
        SCOPED_TRACE(moveToDrafts ? "moved to Drafts" : "discarded");
        const MailDraft draft = scheduled(moveToDrafts ? 1 : 2);
        vm->evaluateBeforeSendAndQueue(draft);
        ASSERT_TRUE(h.settle([&] {
            return std::any_of(vm->scheduledDrafts->begin(), vm->scheduledDrafts->end(),
                [&](const MailDraft& d) { return d.id == draft.id; });
        }));
        EXPECT_TRUE(vm->holdsBeforeSendResult(draft.id));
        vm->cancelScheduledDraft(draft, moveToDrafts);
        EXPECT_FALSE(vm->holdsBeforeSendResult(draft.id));
    }
}

TEST_F(ViewModelScheduledOutbox, SendingNowLeavesTheOutboxAndIsReportedByDispatch)
{
    vm->scheduledDrafts.set({ scheduled(1) });
    vm->sendScheduledDraftNow(vm->scheduledDrafts->front());
    EXPECT_TRUE(vm->scheduledDrafts->empty());
    ASSERT_TRUE(h.settle([&] { return sentWithSubject("Later 1") == 1; }));
    EXPECT_EQ(*vm->toastMessage, "Sent (Demo Inbox — add a real account for live SMTP)");
    auto& reopened = h.open();
    EXPECT_TRUE(reopened.scheduledDrafts->empty());
    EXPECT_TRUE(reopened.drafts->empty());
}

} // namespace
} // namespace zevezazi::test
