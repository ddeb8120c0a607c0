#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "ReruVaz/Files/ZirnDefaults.h"

#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

// Three messages of one conversation (one starred) and two single ones.
std::vector<MailMessage> conversationFixture(reruvaz::TimePoint now)
{
    auto a = mail(1, now, "Plan", 30);
    auto b = mail(2, now, "Re: Plan", 20);
    b.inReplyTo = a.messageIDHeader;
    b.isStarred = true;
    auto c = mail(3, now, "Re: Plan", 10);
    c.inReplyTo = b.messageIDHeader;
    for (auto* m : { &b, &c })
        m->threadID = SmartTriageEngine::computeThreadID(*m);
    return { a, b, c, mail(4, now, "Lunch", 5), mail(5, now, "Report", 40) };
}

TEST(ViewModelThreadActions, StarringAPartlyStarredThreadUnstarsAll)
{
    ViewModelHarness h;
    storeMail(h, conversationFixture(h.clock.now()));
    auto& vm = h.open();
    vm.toggleStar(threadNamed(vm, threadOf(1)));
    for (std::uint32_t n : { 1u, 2u, 3u })
        EXPECT_FALSE(stored(vm, fixedUuid(n)).isStarred) << n;
    vm.toggleStar(threadNamed(vm, threadOf(1)));
    for (std::uint32_t n : { 1u, 2u, 3u })
        EXPECT_TRUE(stored(vm, fixedUuid(n)).isStarred) << n;
}

// A thread held from before its messages were edited (a row of the list as it was painted) holds
// older versions of them: they are still the ones starred, every message of the conversation.
TEST(ViewModelThreadActions, AThreadHeldFromBeforeAnEditIsStarredWhole)
{
    ViewModelHarness h;
    storeMail(h, conversationFixture(h.clock.now()));
    auto& vm = h.open();
    const MailThread painted = threadNamed(vm, threadOf(1));
    vm.markThreadRead(painted, true);
    vm.toggleStar(painted);
    for (std::uint32_t n : { 1u, 2u, 3u }) {
        EXPECT_FALSE(stored(vm, fixedUuid(n)).isStarred) << n;
        EXPECT_TRUE(stored(vm, fixedUuid(n)).isRead) << n;
    }
    vm.toggleStar(threadNamed(vm, threadOf(1)));
    for (std::uint32_t n : { 1u, 2u, 3u })
        EXPECT_TRUE(stored(vm, fixedUuid(n)).isStarred) << n;
    EXPECT_FALSE(stored(vm, fixedUuid(4)).isStarred);
}

TEST(ViewModelThreadActions, ArchivingTheSelectedThreadSelectsTheNextWithoutReadingIt)
{
    ViewModelHarness h;
    storeMail(h, conversationFixture(h.clock.now()));
    auto& vm = h.open();
    ASSERT_EQ(*vm.selectedThreadID, threadOf(4)); // newest first
    vm.archiveThread(threadNamed(vm, threadOf(4)));
    EXPECT_EQ(stored(vm, fixedUuid(4)).mailbox, MailMailboxKind::archive);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(1));
    EXPECT_FALSE(stored(vm, fixedUuid(3)).isRead);
    EXPECT_EQ(*vm.toastMessage, "Archived conversation");

    // Trashing a thread that is not selected leaves the selection alone.
    vm.moveToTrash(threadNamed(vm, threadOf(5)));
    EXPECT_EQ(*vm.selectedThreadID, threadOf(1));
    EXPECT_EQ(stored(vm, fixedUuid(5)).mailbox, MailMailboxKind::trash);
    EXPECT_EQ(*vm.toastMessage, "Moved to Trash");
}

TEST(ViewModelThreadActions, SnoozingBringsAnArchivedThreadBackLater)
{
    ViewModelHarness h;
    auto archived = mail(1, h.clock.now(), "Old", 60);
    archived.mailbox = MailMailboxKind::archive;
    storeMail(h, { archived, mail(2, h.clock.now(), "New", 1) });
    auto& vm = h.open();
    vm.selectMailbox(MailMailboxKind::archive);
    vm.snoozeThread(vm.visibleThreads().front(), 1);
    EXPECT_EQ(stored(vm, fixedUuid(1)).mailbox, MailMailboxKind::inbox);
    EXPECT_EQ(stored(vm, fixedUuid(1)).snoozedUntil, h.clock.now() + 1h);
    EXPECT_EQ(*vm.toastMessage, "Snoozed for 1h");
    vm.selectMailbox(MailMailboxKind::inbox);
    EXPECT_EQ(vm.visibleThreads().size(), 1u);
    vm.selectMailbox(MailMailboxKind::snoozed);
    EXPECT_EQ(vm.visibleThreads().size(), 1u);

    // Archiving a snoozed conversation ends its snooze.
    vm.archiveThread(vm.visibleThreads().front());
    EXPECT_FALSE(stored(vm, fixedUuid(1)).snoozedUntil.has_value());

    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    vm.selectMailbox(MailMailboxKind::inbox);
    vm.snoozeThread(vm.visibleThreads().front(), 24);
    EXPECT_EQ(*vm.toastMessage, "24 saat ertelendi");
}

TEST(ViewModelThreadActions, RemoteImagesToggle)
{
    ViewModelHarness h;
    auto& vm = h.open();
    const auto id = fixedUuid(77);
    vm.toggleRemoteImages(id);
    EXPECT_TRUE(vm.remoteImagesAllowedMessageIDs->contains(id));
    vm.toggleRemoteImages(id);
    EXPECT_TRUE(vm.remoteImagesAllowedMessageIDs->empty());
}

TEST(ViewModelThreadActions, UnsubscribeOpensOnlyCleanWebLinks)
{
    struct Case {
        const char* name;
        std::optional<std::string> link;
        std::vector<std::string> opened;
        bool toast;
    };
    const Case cases[] = {
        { "tracking parameters dropped", "https://news.example.com/unsub?id=7&utm_source=mail",
            { "https://news.example.com/unsub?id=7" }, true },
        { "script link refused", "javascript:alert(1)", {}, false },
        { "file link refused", "file:///etc/passwd", {}, false },
        { "no link", std::nullopt, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto& vm = h.open();
        auto message = mail(1, h.clock.now(), "News");
        message.listUnsubscribeURL = c.link;
        vm.unsubscribe(message);
        EXPECT_EQ(h.urlOpener->opened, c.opened);
        EXPECT_EQ(vm.toastMessage->has_value(), c.toast);
    }
}

TEST(ViewModelThreadActions, CopyingACodeReplacesTheClipboard)
{
    ViewModelHarness h;
    auto& vm = h.open();
    vm.copyOTP("482913");
    ASSERT_EQ(h.clipboard->texts.size(), 1u);
    EXPECT_EQ(h.clipboard->texts.back().first, "482913");
    EXPECT_TRUE(h.clipboard->texts.back().second) << "a code is copied as a secret";
    EXPECT_EQ(*vm.toastMessage, "OTP copied: 482913");
}

TEST(ViewModelThreadActions, MarkingReadAlwaysSaves)
{
    ViewModelHarness h;
    storeMail(h, conversationFixture(h.clock.now()));
    auto& vm = h.open();
    vm.persistAll();
    std::filesystem::remove(h.dataFolder() / "messages.json");
    vm.markThreadRead(threadNamed(vm, threadOf(5)), false); // already unread
    EXPECT_TRUE(std::filesystem::exists(h.dataFolder() / "messages.json"));
}

// ---- maintenance ----

TEST(ViewModelMaintenance, SnoozedMailComesBackWithOneNotificationAndOneSave)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto a = mail(1, now, "a", 10);
    auto b = mail(2, now, "b", 10);
    auto c = mail(3, now, "c", 10);
    a.snoozedUntil = now + 10min;
    b.snoozedUntil = now + 10min; // ends exactly at the pass
    b.isRead = true;
    b.mailbox = MailMailboxKind::archive;
    c.snoozedUntil = now + 24h;
    a.isRead = true;
    storeMail(h, { a, b, c });
    auto& vm = h.open();
    EXPECT_TRUE(h.notifier->posted.empty());
    vm.persistAll();
    std::filesystem::remove(h.dataFolder() / "messages.json");
    // The counts made before the pass tell it whether any message carries a snooze date.
    EXPECT_EQ(vm.count(MailMailboxKind::snoozed), 3);

    h.clock.advance(10min);
    vm.runPeriodicMaintenance();
    for (std::uint32_t n : { 1u, 2u }) {
        EXPECT_FALSE(stored(vm, fixedUuid(n)).snoozedUntil.has_value());
        EXPECT_EQ(stored(vm, fixedUuid(n)).mailbox, MailMailboxKind::inbox);
        EXPECT_FALSE(stored(vm, fixedUuid(n)).isRead);
    }
    EXPECT_TRUE(stored(vm, fixedUuid(3)).snoozedUntil.has_value());
    ASSERT_EQ(h.notifier->posted.size(), 1u);
    EXPECT_EQ(h.notifier->posted[0].first, "ZeveZazi");
    EXPECT_EQ(h.notifier->posted[0].second, "2 snoozed email(s) returned to your Inbox.");
    EXPECT_TRUE(std::filesystem::exists(h.dataFolder() / "messages.json"));

    // A pass with nothing to do writes nothing and posts nothing.
    std::filesystem::remove(h.dataFolder() / "messages.json");
    vm.runPeriodicMaintenance();
    EXPECT_FALSE(std::filesystem::exists(h.dataFolder() / "messages.json"));
    EXPECT_EQ(h.notifier->posted.size(), 1u);
}

// The pass finds the snoozes due among those the counts know by date: edits made after the counts
// were read move, end or start snoozes there, and what comes back is what the messages say is due.
TEST(ViewModelMaintenance, SnoozesEditedAfterTheCountsComeBackAsTheyNowStand)
{
    struct Case {
        const char* name;
        std::function<void(DuruVuvezoViewModel&, reruvaz::TimePoint)> edit;
        std::vector<std::uint32_t> returned; // of 1 and 2 (due in ten minutes) and 4 (not snoozed)
    };
    const auto inSnoozed = [](DuruVuvezoViewModel& vm, std::uint32_t n) -> MailThread {
        vm.selectMailbox(MailMailboxKind::snoozed);
        return threadNamed(vm, threadOf(n));
    };
    const Case cases[] = {
        { "nothing edited", [](DuruVuvezoViewModel&, reruvaz::TimePoint) {}, { 1, 2 } },
        { "snoozed again for longer",
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint now) { vm.snoozeThread(inSnoozed(vm, 1), now + 1h); },
            { 2 } },
        { "archived, which ends the snooze",
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.archiveThread(inSnoozed(vm, 1)); }, { 2 } },
        { "starred, which keeps it",
            [&](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.toggleStar(inSnoozed(vm, 1)); }, { 1, 2 } },
        { "another snoozed for less",
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint now) {
                vm.selectMailbox(MailMailboxKind::inbox);
                vm.snoozeThread(threadNamed(vm, threadOf(4)), now + 5min);
            },
            { 1, 2, 4 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        auto a = mail(1, now, "a", 10);
        auto b = mail(2, now, "b", 20);
        auto later = mail(3, now, "c", 30);
        auto d = mail(4, now, "d", 40);
        a.snoozedUntil = b.snoozedUntil = now + 10min;
        later.snoozedUntil = now + 24h;
        // Read, so that coming back (unread again) tells the returned ones apart.
        for (auto* m : { &a, &b, &later, &d })
            m->isRead = true;
        storeMail(h, { a, b, later, d });
        auto& vm = h.open();
        EXPECT_EQ(vm.count(MailMailboxKind::snoozed), 3);
        c.edit(vm, now);
        EXPECT_GE(vm.count(MailMailboxKind::snoozed), 2); // the counts follow the edit

        h.clock.advance(10min);
        vm.runPeriodicMaintenance();
        std::vector<std::uint32_t> returned;
        for (const std::uint32_t n : { 1u, 2u, 3u, 4u }) {
            const MailMessage& message = stored(vm, fixedUuid(n));
            if (!message.snoozedUntil && message.mailbox == MailMailboxKind::inbox && !message.isRead)
                returned.push_back(n);
        }
        EXPECT_EQ(returned, c.returned);
        ASSERT_EQ(h.notifier->posted.size(), 1u);
        EXPECT_EQ(h.notifier->posted[0].second,
            std::to_string(c.returned.size()) + " snoozed email(s) returned to your Inbox.");
        EXPECT_TRUE(stored(vm, fixedUuid(3)).snoozedUntil.has_value());
    }
}

TEST(ViewModelMaintenance, TheTimerRunsAPassEveryThirtySeconds)
{
    ViewModelHarness h;
    auto m = mail(1, h.clock.now(), "a", 10);
    m.snoozedUntil = h.clock.now() + 45s;
    storeMail(h, { m });
    auto& vm = h.open();
    h.advance(30s);
    EXPECT_TRUE(stored(vm, fixedUuid(1)).snoozedUntil.has_value());
    h.advance(30s);
    EXPECT_FALSE(stored(vm, fixedUuid(1)).snoozedUntil.has_value());
}

TEST(ViewModelMaintenance, FollowUpsEndOnARealReplyAndFallDueOnce)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    const auto reminder = [&](std::uint32_t n, std::string watched, std::string recipient) {
        MailFollowUpReminder r;
        r.id = fixedUuid(500 + n);
        r.threadID = std::move(watched);
        r.subject = "Proposal";
        r.recipientEmail = std::move(recipient);
        r.createdAt = now - 2h;
        r.remindAt = now + 1h;
        return r;
    };
    // A reply from another mail program: its stored thread key differs, its In-Reply-To names
    // the watched Message-ID in another spelling.
    auto reply = mail(1, now, "Re: Proposal", 30);
    reply.from = MailAddress("Client", "Client@Example.com");
    reply.inReplyTo = "  <SENT-1@me.example.org> ";
    reply.threadID = SmartTriageEngine::computeThreadID(reply);
    // From the recipient but answering something else.
    auto unrelated = mail(2, now, "Lunch?", 30);
    unrelated.from = MailAddress("Other", "other@example.com");
    unrelated.references = { "<other-thread@example.com>", "<sent-3@me.example.org>" };
    auto tooEarly = mail(3, now, "Re: Proposal", 3 * 60);
    tooEarly.from = MailAddress("Late", "late@example.com");
    tooEarly.inReplyTo = "<sent-2@me.example.org>";

    storeMail(h, { reply, unrelated, tooEarly });
    {
        MailStore store(h.dataFolder(), h.logger.get(), h.clock);
        store.saveFollowUps({ reminder(1, "<sent-1@me.example.org>", "client@example.com"),
            reminder(2, "<sent-2@me.example.org>", "late@example.com"),
            reminder(3, "<sent-4@me.example.org>", "other@example.com") });
    }
    auto& vm = h.open();
    ASSERT_EQ(vm.followUps->size(), 2u); // the first ended at the construction pass
    EXPECT_EQ(vm.followUps->front().id, fixedUuid(502));

    h.clock.advance(1h);
    vm.runPeriodicMaintenance();
    EXPECT_EQ(vm.triggeredFollowUps().size(), 2u);
    ASSERT_EQ(h.notifier->posted.size(), 1u);
    EXPECT_EQ(h.notifier->posted[0].first, "ZeveZazi Follow-Up Reminder");
    EXPECT_EQ(h.notifier->posted[0].second, "2 conversation(s) still awaiting a reply.");
    vm.runPeriodicMaintenance();
    EXPECT_EQ(h.notifier->posted.size(), 1u);

    // Found unanswered once, a reminder is still looked at again when mail arrives; a reminder
    // added meanwhile is looked at in the next pass, the messages unchanged.
    auto lateReply = mail(4, h.clock.now(), "Re: Proposal", 5);
    lateReply.from = MailAddress("Late", "LATE@example.com");
    lateReply.references = { "<sent-2@me.example.org>" };
    vm.messages.modify(
        [&](std::vector<SharedMailMessage>& list) { list.push_back(std::make_shared<const MailMessage>(lateReply)); });
    vm.runPeriodicMaintenance();
    ASSERT_EQ(vm.followUps->size(), 1u);
    EXPECT_EQ(vm.followUps->front().id, fixedUuid(503));
    vm.followUps.modify([&](std::vector<MailFollowUpReminder>& list) {
        list.push_back(reminder(4, "<sent-2@me.example.org>", "late@example.com"));
    });
    vm.runPeriodicMaintenance();
    ASSERT_EQ(vm.followUps->size(), 1u);
    EXPECT_EQ(vm.followUps->front().id, fixedUuid(503));
}

// The new language applies at once, but when the kit cannot store it the person hears that it
// will be lost at the next start.
TEST(ViewModelSettings, ALanguageThatCannotBeStoredIsReported)
{
    ViewModelHarness h;
    auto& vm = h.open();
    const auto file = reruvaz::ZirnDefaults::standardFilePath();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "blocker"); // a folder where the file belongs
    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    std::filesystem::remove_all(file);
    EXPECT_EQ(*vm.language, reruvaz::ZirnLanguage::tr);
    ASSERT_TRUE(vm.toastMessage->has_value());
    EXPECT_TRUE(vm.toastMessage->value().starts_with("Dil seçimi kaydedilemedi (")) << vm.toastMessage->value();
    EXPECT_TRUE(*vm.toastIsError);
}

} // namespace
} // namespace zevezazi::test
