#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "ReruVaz/Text/Text.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"

namespace zevezazi::test {
namespace {

// Adds a label named `name` with a fixed id to the view model's labels.
MailLabel addLabel(DuruVuvezoViewModel& vm, const char* name)
{
    MailLabel label;
    label.id = fixedUuid(700);
    label.name = name;
    vm.labels.modify([&](auto& list) { list.push_back(label); });
    return label;
}

using namespace std::chrono_literals;

std::vector<std::string> visibleIDs(const DuruVuvezoViewModel& vm)
{
    std::vector<std::string> ids;
    for (const auto& thread : vm.visibleThreads())
        ids.push_back(thread.id);
    return ids;
}

// One message per situation the mailbox filters tell apart.
struct FilterFixture {
    ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;
    reruvaz::Uuid label = fixedUuid(700);

    FilterFixture()
    {
        const auto now = h.clock.now();
        std::vector<MailMessage> m;
        m.push_back(mail(1, now, "plain inbox", 1));
        m.push_back(mail(2, now, "muted", 2));
        m.back().isMuted = true;
        m.back().isStarred = true;
        m.back().labelIDs = { label };
        m.push_back(mail(3, now, "snoozed ahead", 3));
        m.back().snoozedUntil = now + 1h;
        m.push_back(mail(4, now, "snoozed past", 4));
        m.back().snoozedUntil = now - 1min;
        m.push_back(mail(5, now, "starred junk", 5));
        m.back().mailbox = MailMailboxKind::junk;
        m.back().isStarred = true;
        m.push_back(mail(6, now, "starred trash", 6));
        m.back().mailbox = MailMailboxKind::trash;
        m.back().isStarred = true;
        m.back().labelIDs = { label };
        m.push_back(mail(7, now, "receipt category", 7));
        m.back().category = SmartSplitCategory::receipts;
        m.back().mailbox = MailMailboxKind::archive;
        m.back().labelIDs = { label };
        m.push_back(mail(8, now, "invoice in junk", 8));
        m.back().mailbox = MailMailboxKind::junk;
        m.back().extractedInvoice = MailInvoiceInfo {};
        m.push_back(mail(9, now, "sent", 9));
        m.back().mailbox = MailMailboxKind::sent;
        m.back().remoteFolderName = "Inbox";
        storeMail(h, m);
        vm = &h.open();
        vm->vipEmails.set({ "sender2@example.net", "sender8@example.net" });
    }
};

TEST(ViewModelVisibleThreads, MailboxFilters)
{
    FilterFixture f;
    auto& vm = *f.vm;
    struct Case {
        MailMailboxKind kind;
        std::vector<std::uint32_t> shown; // newest first
    };
    const Case cases[] = {
        { MailMailboxKind::inbox, { 1, 4 } },
        { MailMailboxKind::vip, { 2 } },
        { MailMailboxKind::starred, { 2, 5 } },
        { MailMailboxKind::snoozed, { 3 } },
        { MailMailboxKind::scheduled, {} },
        { MailMailboxKind::receipts, { 7 } },
        { MailMailboxKind::junk, { 5, 8 } },
        { MailMailboxKind::trash, { 6 } },
        { MailMailboxKind::sent, { 9 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toRaw(c.kind)));
        vm.selectMailbox(c.kind);
        std::vector<std::string> expected;
        for (const auto n : c.shown)
            expected.push_back(threadOf(n));
        EXPECT_EQ(visibleIDs(vm), expected);
    }
}

TEST(ViewModelVisibleThreads, LabelsFoldersAndSearch)
{
    FilterFixture f;
    auto& vm = *f.vm;
    vm.selectLabel(f.label);
    EXPECT_EQ(visibleIDs(vm), (std::vector<std::string> { threadOf(2), threadOf(7) })); // trash excluded

    vm.selectedRemoteFolderAccountID.set(realAccountID());
    vm.selectedRemoteFolderName.set("INBOX");
    EXPECT_EQ(visibleIDs(vm), std::vector<std::string> { threadOf(9) });
    vm.selectedRemoteFolderAccountID.set(fixedUuid(901));
    EXPECT_TRUE(visibleIDs(vm).empty());

    vm.selectMailbox(MailMailboxKind::inbox);
    vm.searchQuery.set("   \n");
    EXPECT_EQ(visibleIDs(vm).size(), 2u);
    vm.searchQuery.set("past");
    EXPECT_EQ(visibleIDs(vm), std::vector<std::string> { threadOf(4) });
}

TEST(ViewModelCounts, SidebarBadgesAndSummaries)
{
    FilterFixture f;
    auto& vm = *f.vm;
    EXPECT_EQ(vm.count(MailMailboxKind::inbox), 2); // 1 and 4: muted and snoozed mail does not count
    EXPECT_EQ(vm.unreadInboxCount(), 2);
    EXPECT_EQ(vm.count(MailMailboxKind::snoozed), 1);
    EXPECT_EQ(vm.count(MailMailboxKind::starred), 2);
    EXPECT_EQ(vm.count(MailMailboxKind::vip), 1);
    EXPECT_EQ(vm.count(MailMailboxKind::receipts), 1);
    EXPECT_EQ(vm.count(MailMailboxKind::junk), 2);
    MailLabel label;
    label.id = f.label;
    EXPECT_EQ(vm.count(label), 2);
    EXPECT_EQ(vm.unreadCount(label), 2);
    EXPECT_EQ(vm.count(SmartSplitCategory::all), 2);
    EXPECT_EQ(vm.accountColorHex(fixedUuid(12345)), "#5CC4FF");

    // The snooze ends with the clock alone.
    f.h.clock.advance(1h);
    EXPECT_EQ(vm.count(MailMailboxKind::inbox), 3);
    EXPECT_EQ(vm.count(MailMailboxKind::snoozed), 0);

    // Another account selected: scoped counts drop, the global ones stay.
    vm.selectedAccountID.set(fixedUuid(901));
    EXPECT_EQ(vm.count(MailMailboxKind::inbox), 0);
    EXPECT_EQ(vm.unreadInboxCount(), 3);
}

TEST(ViewModelCounts, OneTimeCodesLastTwelveHours)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    auto older = mail(1, now, "code a", 12 * 60);
    older.extractedOTP = "111111";
    auto same = mail(2, now, "code b", 12 * 60);
    same.extractedOTP = "222222";
    auto archived = mail(3, now, "code c", 1);
    archived.extractedOTP = "333333";
    archived.mailbox = MailMailboxKind::archive;
    storeMail(h, { older, same, archived });
    auto& vm = h.open();
    // Exactly twelve hours old: offered; equal dates: the one stored first.
    ASSERT_TRUE(vm.latestActiveOTP().has_value());
    EXPECT_EQ(vm.latestActiveOTP()->code, "111111");
    EXPECT_EQ(vm.latestActiveOTP()->sender, "Sender 1");
    h.clock.advance(1s);
    EXPECT_FALSE(vm.latestActiveOTP().has_value());
}

TEST(ViewModelSelection, AdjacentThreadsStopAtBothEnds)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    storeMail(h, { mail(1, now, "one", 1), mail(2, now, "two", 2), mail(3, now, "three", 3) });
    auto& vm = h.open();
    EXPECT_EQ(*vm.selectedThreadID, threadOf(1));
    EXPECT_FALSE(stored(vm, fixedUuid(1)).isRead); // selecting at start does not read it
    vm.selectAdjacentThread(-1);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(1));
    EXPECT_TRUE(stored(vm, fixedUuid(1)).isRead);
    vm.selectAdjacentThread(1);
    vm.selectAdjacentThread(1);
    vm.selectAdjacentThread(1);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(3));
    vm.selectedThreadID.set(std::nullopt);
    vm.selectAdjacentThread(-1);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(1));

    vm.selectedCategory.set(SmartSplitCategory::newsletters);
    vm.selectMailbox(MailMailboxKind::receipts);
    EXPECT_EQ(*vm.selectedCategory, SmartSplitCategory::all);
    EXPECT_FALSE(vm.selectedThreadID->has_value());
}

// The selected conversation is read back wherever the list has moved it since it was last
// looked for (newer mail above it, a search narrowing the list, the list reversed), and is none
// once the list no longer shows it: a place remembered from before must never stand for it.
TEST(ViewModelSelection, TheSelectedConversationIsFoundWhereverTheListMovedIt)
{
    struct Case {
        const char* name;
        std::uint32_t selected;
        std::function<void(DuruVuvezoViewModel&, ViewModelHarness&)> change;
        bool stillShown;
    };
    const Case cases[] = {
        { "newer-mail-above-it", 1,
            [](DuruVuvezoViewModel& vm, ViewModelHarness& h) {
                MailMessage newest = mail(9, h.clock.now(), "newest", 0);
                newest.remoteFolderName = "INBOX";
                ASSERT_EQ(vm.ingestSyncedMessages({ newest }, realAccountID()), 1);
            },
            true },
        { "search-keeps-it-lower", 3, [](DuruVuvezoViewModel& vm, ViewModelHarness&) { vm.searchQuery.set("three"); },
            true },
        { "search-drops-it", 1, [](DuruVuvezoViewModel& vm, ViewModelHarness&) { vm.searchQuery.set("three"); },
            false },
        { "oldest-first", 1,
            [](DuruVuvezoViewModel& vm, ViewModelHarness&) {
                vm.settings.modify([](MailSettings& value) { value.sortOrder = MailSortOrder::oldestFirst; });
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        storeMail(h, { mail(1, now, "one", 1), mail(2, now, "two", 2), mail(3, now, "three", 3) });
        auto& vm = h.open();
        vm.selectedThreadID.set(threadOf(c.selected));
        ASSERT_TRUE(vm.selectedThread());
        EXPECT_EQ(vm.selectedThread()->id, threadOf(c.selected));
        c.change(vm, h);
        h.loop->runPending();
        const auto found = vm.selectedThread();
        EXPECT_EQ(found.has_value(), c.stillShown);
        if (found) {
            EXPECT_EQ(found->id, threadOf(c.selected));
        }
    }
}

// Forty messages in thirteen conversations, half of them read, some starred or labelled, with
// invoices and one-time codes; the label is returned.
MailLabel openTopics(ViewModelHarness& h)
{
    const auto start = h.clock.now();
    std::vector<MailMessage> seed;
    for (std::uint32_t i = 1; i <= 40; ++i) {
        auto m = mail(i, start, "Topic " + std::to_string(i % 13), static_cast<int>(i * 7));
        m.extractedOTP = i % 9 == 0 ? std::optional<std::string>("9" + std::to_string(i)) : std::nullopt;
        m.date = start - std::chrono::minutes(i * 37);
        m.isRead = i % 2 == 0;
        m.isStarred = i % 4 == 0;
        if (i % 3 == 0)
            m.labelIDs = { fixedUuid(700) };
        if (i % 11 == 0)
            m.extractedInvoice = MailInvoiceInfo {};
        seed.push_back(m);
    }
    storeMail(h, seed);
    auto& vm = h.open();
    return addLabel(vm, "Tracked");
}

// Every figure the sidebar and the lists read.
std::vector<std::int64_t> figures(const DuruVuvezoViewModel& vm, const MailLabel& label)
{
    std::vector<std::int64_t> values;
    for (const auto kind : allMailMailboxKinds())
        values.push_back(vm.count(kind));
    for (const auto category : allSmartSplitCategories())
        values.push_back(vm.count(category));
    values.push_back(vm.count(label));
    values.push_back(vm.unreadCount(label));
    values.push_back(vm.unreadInboxCount());
    values.push_back(vm.totalBlockedTrackersCount());
    for (const auto& invoice : vm.allInvoiceMessages())
        values.push_back(invoice->isRead + 2 * invoice->isStarred);
    return values;
}

// The cached list and figures, then the same computed afresh.
void expectCachedEqualsFresh(DuruVuvezoViewModel& vm, const MailLabel& label)
{
    const auto cachedThreads = vm.visibleThreads();
    const auto cachedFigures = figures(vm, label);
    const auto cachedOTP = vm.latestActiveOTP();
    vm.dropDerivedCaches();
    EXPECT_EQ(cachedThreads, vm.visibleThreads());
    EXPECT_EQ(cachedFigures, figures(vm, label));
    EXPECT_EQ(cachedOTP, vm.latestActiveOTP());
}

// A star or read flag changes only the conversations it touches in the caches: each view where the
// flag decides membership or order, or a search may test it, must come out as a fresh one would.
TEST(ViewModelCache, FlagEditsLeaveListsAndCountsAsFreshOnesWouldBe)
{
    struct FlagCase {
        const char* name;
        MailSortOrder order;
        MailMailboxKind mailbox;
        bool byLabel;
        const char* query;
    };
    const FlagCase cases[] = {
        { "newest-first-inbox", MailSortOrder::newestFirst, MailMailboxKind::inbox, false, "" },
        { "unread-first-inbox", MailSortOrder::unreadFirst, MailMailboxKind::inbox, false, "" },
        { "unread-first-label", MailSortOrder::unreadFirst, MailMailboxKind::inbox, true, "" },
        { "starred-mailbox", MailSortOrder::newestFirst, MailMailboxKind::starred, false, "" },
        { "vip-mailbox", MailSortOrder::attachmentsFirst, MailMailboxKind::vip, false, "" },
        { "search", MailSortOrder::newestFirst, MailMailboxKind::inbox, false, "topic" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const MailLabel label = openTopics(h);
        auto& vm = *h.model;
        vm.vipEmails.set({ "sender3@example.net", "sender4@example.net", "sender6@example.net" });
        vm.settings.modify([&](MailSettings& value) { value.sortOrder = c.order; });
        vm.selectMailbox(c.mailbox);
        if (c.byLabel)
            vm.selectLabel(label.id);
        vm.searchQuery.set(c.query);
        expectCachedEqualsFresh(vm, label);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const auto visible = vm.visibleThreads();
            ASSERT_FALSE(visible.empty());
            vm.toggleStar(visible.back());
            expectCachedEqualsFresh(vm, label);
            vm.markThreadRead(vm.visibleThreads().back(), false);
            expectCachedEqualsFresh(vm, label);
            vm.markThreadRead(vm.visibleThreads().front(), true);
            expectCachedEqualsFresh(vm, label);
        }
    }
}

// The newest-first inbox's list holds the very conversations the counts keep of the inbox, and an
// edit patches both together. A run of bulk edits on every other conversation shown (several
// messages each), with a single star and a snooze's end between them (the counts and the list
// brought past the clock apart, each with conversations of its own since): after each, the list
// (searched or not) and the counts come out as fresh ones would, and a list read before the edit
// still shows what it showed.
TEST(ViewModelCache, BulkEditsOfTheInboxLeaveItsListAsAFreshOneWouldBe)
{
    for (const char* query : { "", "topic 1" }) {
        SCOPED_TRACE(query);
        ViewModelHarness h;
        const MailLabel label = openTopics(h);
        auto& vm = *h.model;
        vm.selectMailbox(MailMailboxKind::inbox);
        vm.searchQuery.set(query);
        const auto snoozeEnds = [&] {
            vm.snoozeThread(vm.visibleThreads().front(), h.clock.now() + 1min);
            h.clock.advance(2min);
            (void)vm.unreadInboxCount();
            (void)vm.visibleThreads();
        };
        struct Step {
            const char* name;
            bool onEveryOther; // selected first
            std::function<void()> act;
        };
        const Step steps[] = {
            { "read", true, [&] { vm.bulkMarkRead(true); } },
            { "unread", true, [&] { vm.bulkMarkRead(false); } },
            { "one star", false, [&] { vm.toggleStar(vm.visibleThreads().back()); } },
            { "star", true, [&] { vm.bulkStar(); } },
            { "archive", true, [&] { vm.bulkArchive(); } },
            { "a snooze's end", false, snoozeEnds },
            { "read again", true, [&] { vm.bulkMarkRead(true); } },
            { "trash", true, [&] { vm.bulkTrash(); } },
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            ASSERT_GT(vm.visibleThreads().size(), 2u);
            if (step.onEveryOther) {
                std::vector<std::string> ids;
                const auto visible = vm.visibleThreads();
                for (std::size_t i = 0; i < visible.size(); i += 2)
                    ids.push_back(visible[i].id);
                vm.selectThreads(ids);
            }
            (void)vm.unreadInboxCount(); // the counts are current, so that the edit patches them
            const auto held = vm.visibleThreads();
            const auto shown = shape(held);
            step.act();
            EXPECT_EQ(shown, shape(held));
            expectCachedEqualsFresh(vm, label);
        }
    }
}

// The newest-first inbox's list and the counts' conversations are patched together, and the list's
// table of which conversation holds each message with them. A conversation that loses its oldest
// message is named after the next; chosen afterwards from the tray's unread conversations, which
// finds it through that table by its newest message (untouched by the edit), the conversation as
// it now stands is selected, not the one before the edit that a list read earlier still holds.
TEST(ViewModelCache, AConversationRenamedByAnEditOfTheInboxIsTheOneChosenFromTheTray)
{
    for (const bool large : { false, true }) {
        SCOPED_TRACE(large ? "made on a worker" : "made at once");
        ViewModelHarness h;
        if (large)
            h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.listMadeAtOnceUpTo = 0; };
        const auto now = h.clock.now();
        std::vector<MailMessage> file { mail(1, now, "Older topic", 90), mail(2, now, "Plans", 60) };
        file.back().isRead = true;
        file.push_back(replyTo(file.back(), 3, now, 30));
        file.push_back(replyTo(file.back(), 4, now, 10));
        file.push_back(mail(5, now, "Newer topic", 5));
        storeMail(h, file);
        auto& vm = h.open();
        drain(h);
        // Both current, so that the archive patches them together.
        ASSERT_EQ(vm.unreadInboxCount(), 4);
        const auto held = vm.visibleThreads();
        ASSERT_EQ(shape(held).size(), 3u);
        MailThread oldest = threadNamed(vm, threadOf(2));
        ASSERT_EQ(oldest.messages.size(), 3u);
        oldest.messages = { oldest.messages.front() };
        vm.archiveThread(oldest);
        drain(h);
        ASSERT_NO_THROW((void)threadNamed(vm, threadOf(3)));

        // A large mailbox's are made on a worker, from the second asking.
        (void)vm.newestUnreadConversations(5);
        drain(h);
        const auto conversations = vm.newestUnreadConversations(5);
        ASSERT_TRUE(conversations.has_value());
        const auto plans = std::find_if(conversations->begin(), conversations->end(),
            [](const UnreadConversation& conversation) { return conversation.newest->id == fixedUuid(4); });
        ASSERT_NE(plans, conversations->end());
        vm.openUnreadConversation(plans->threadID);
        EXPECT_EQ(*vm.selectedThreadID, std::optional(threadOf(3)));
        EXPECT_TRUE(stored(vm, fixedUuid(4)).isRead);
        EXPECT_EQ(stored(vm, fixedUuid(2)).mailbox, MailMailboxKind::archive);
        expectCachedEqualsFresh(vm, MailLabel {});
    }
}

// The inbox's counts and one-time code are patched by an edit that leaves the code as it was (a
// star or read mark on the message whose code is offered) and found again by one that changes it
// (archiving that message): each comes out as a fresh one would.
TEST(ViewModelCache, EditsOfTheOfferedCodesMessageKeepOrMoveTheCodeAsFreshOnesWould)
{
    ViewModelHarness h;
    const MailLabel label = openTopics(h);
    auto& vm = *h.model;
    vm.selectMailbox(MailMailboxKind::inbox);
    ASSERT_TRUE(vm.latestActiveOTP().has_value());
    const std::string codeMessageThread = vm.latestActiveOTP()->threadID;
    // The conversation in the list that holds the code's message (named after its oldest).
    const auto holdingCode = [&]() -> const MailThread& {
        for (const MailThread& thread : vm.visibleThreads()) {
            if (std::any_of(thread.messages.begin(), thread.messages.end(),
                    [&](const SharedMailMessage& m) { return m->threadID == codeMessageThread; }))
                return thread;
        }
        throw std::out_of_range("no conversation holds the code's message");
    };
    struct Edit {
        const char* name;
        std::function<void()> run;
        bool codeStays;
    };
    const Edit edits[] = {
        { "star", [&] { vm.toggleStar(holdingCode()); }, true },
        { "read", [&] { vm.markThreadRead(holdingCode(), true); }, true },
        { "unstar", [&] { vm.toggleStar(holdingCode()); }, true },
        { "unread", [&] { vm.markThreadRead(holdingCode(), false); }, true },
        { "archive", [&] { vm.archiveThread(holdingCode()); }, false },
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        (void)vm.latestActiveOTP(); // the summary is current before the edit, so that it is patched
        edit.run();
        ASSERT_TRUE(vm.latestActiveOTP().has_value());
        EXPECT_EQ(vm.latestActiveOTP()->threadID == codeMessageThread, edit.codeStays);
        expectCachedEqualsFresh(vm, label);
    }
}

// A move takes messages out of the lists without grouping the mailbox again: a conversation
// that loses its newest message moves down, one that loses its oldest is named after the next,
// one that loses every message goes; a list that would gain one is grouped again. Each view must
// come out as a fresh one would, and so must a star that follows.
TEST(ViewModelCache, MovesLeaveListsAndCountsAsFreshOnesWouldBe)
{
    enum class Action { trash, archive, snooze };
    enum class Part { whole, newest, oldest };
    struct MoveCase {
        const char* name;
        MailMailboxKind mailbox;
        MailSortOrder order;
        bool byLabel;
        const char* query;
        Action action;
        Part part;
        std::size_t which; // the visible thread, counted from the front
    };
    const MoveCase cases[] = {
        { "trash-whole-first", MailMailboxKind::inbox, MailSortOrder::newestFirst, false, "", Action::trash,
            Part::whole, 0 },
        { "trash-newest-moves-down", MailMailboxKind::inbox, MailSortOrder::newestFirst, false, "", Action::trash,
            Part::newest, 0 },
        { "trash-oldest-renames", MailMailboxKind::inbox, MailSortOrder::newestFirst, false, "", Action::trash,
            Part::oldest, 2 },
        { "archive-newest-oldest-first", MailMailboxKind::inbox, MailSortOrder::oldestFirst, false, "", Action::archive,
            Part::newest, 3 },
        { "archive-unread-first", MailMailboxKind::inbox, MailSortOrder::unreadFirst, false, "", Action::archive,
            Part::newest, 1 },
        { "snooze-newest", MailMailboxKind::inbox, MailSortOrder::newestFirst, false, "", Action::snooze, Part::newest,
            4 },
        { "trash-from-label", MailMailboxKind::inbox, MailSortOrder::newestFirst, true, "", Action::trash, Part::newest,
            0 },
        { "trash-while-searching", MailMailboxKind::inbox, MailSortOrder::newestFirst, false, "topic", Action::trash,
            Part::newest, 1 },
        { "trash-from-starred", MailMailboxKind::starred, MailSortOrder::newestFirst, false, "", Action::trash,
            Part::newest, 0 },
        { "archive-from-archive-view", MailMailboxKind::archive, MailSortOrder::newestFirst, false, "", Action::archive,
            Part::whole, 0 },
        { "trash-into-trash-view", MailMailboxKind::trash, MailSortOrder::newestFirst, false, "", Action::trash,
            Part::newest, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const MailLabel label = openTopics(h);
        auto& vm = *h.model;
        // Some mail already archived and trashed, so those views have conversations to lose.
        for (const auto kind : { MailMailboxKind::archive, MailMailboxKind::trash }) {
            vm.archiveThread(vm.visibleThreads()[5]);
            if (kind == MailMailboxKind::trash)
                vm.moveToTrash(vm.visibleThreads()[6]);
        }
        vm.settings.modify([&](MailSettings& value) { value.sortOrder = c.order; });
        vm.selectMailbox(c.mailbox);
        if (c.byLabel)
            vm.selectLabel(label.id);
        vm.searchQuery.set(c.query);
        expectCachedEqualsFresh(vm, label);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const auto visible = vm.visibleThreads();
            ASSERT_GT(visible.size(), c.which);
            MailThread target = visible[c.which];
            if (c.part == Part::newest)
                target.messages = { target.messages.back() };
            else if (c.part == Part::oldest)
                target.messages = { target.messages.front() };
            switch (c.action) {
            case Action::trash:
                vm.moveToTrash(target);
                break;
            case Action::archive:
                vm.archiveThread(target);
                break;
            case Action::snooze:
                vm.snoozeThread(target, 3);
                break;
            }
            expectCachedEqualsFresh(vm, label);
            const auto after = vm.visibleThreads();
            if (!after.empty()) {
                vm.toggleStar(after[after.size() / 2]);
                expectCachedEqualsFresh(vm, label);
            }
        }
    }
}

// Mail a sync lands: what lands outside the inbox and the list shown only adds to the counts,
// what joins a list has it grouped again; either way each view comes out as a fresh one would,
// and so does a star that follows.
TEST(ViewModelCache, LandedMailLeavesListsAndCountsAsFreshOnesWouldBe)
{
    struct LandingCase {
        const char* name;
        MailMailboxKind shown;
        MailMailboxKind landsIn;
        const char* subject;
        bool invoice;
    };
    const LandingCase cases[] = {
        { "sent-mail-beside-the-inbox", MailMailboxKind::inbox, MailMailboxKind::sent, "Topic 3", false },
        { "sent-invoice-beside-the-inbox", MailMailboxKind::inbox, MailMailboxKind::sent, "Topic 4", true },
        { "archived-mail-beside-the-starred", MailMailboxKind::starred, MailMailboxKind::archive, "Fresh", false },
        { "inbox-mail-joining-a-conversation", MailMailboxKind::inbox, MailMailboxKind::inbox, "Re: Topic 5", false },
        { "inbox-mail-of-its-own", MailMailboxKind::inbox, MailMailboxKind::inbox, "Fresh", false },
        { "sent-mail-into-the-sent-list", MailMailboxKind::sent, MailMailboxKind::sent, "Topic 6", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const MailLabel label = openTopics(h);
        auto& vm = *h.model;
        vm.selectMailbox(c.shown);
        expectCachedEqualsFresh(vm, label);
        std::vector<MailMessage> window;
        for (std::uint32_t n = 0; n < 3; ++n) {
            MailMessage m = mail(100 + n, h.clock.now(), c.subject, static_cast<int>(n * 50 + 5));
            m.remoteFolderName = "INBOX";
            m.mailbox = c.landsIn;
            m.isRead = n == 1;
            m.labelIDs = { label.id };
            if (c.invoice)
                m.extractedInvoice = MailInvoiceInfo {};
            window.push_back(std::move(m));
        }
        ASSERT_EQ(vm.ingestSyncedMessages(window, realAccountID()), 3);
        expectCachedEqualsFresh(vm, label);
        const auto visible = vm.visibleThreads();
        ASSERT_FALSE(visible.empty());
        vm.toggleStar(visible.front());
        expectCachedEqualsFresh(vm, label);
    }
}

// New mail that lands in the list shown joins its conversation or starts one in place, without
// grouping the mailbox again, also where it joins two conversations into one or ties with one to
// the second: the conversations it leaves alone are the records the list held before. Each view
// must come out as a fresh one would, and so must a star that follows.
TEST(ViewModelCache, NewMailInTheListShownLeavesListsAndCountsAsFreshOnesWouldBe)
{
    struct Arrival {
        std::uint32_t n;
        const char* subject;
        int minutesAgo;
        const char* inReplyTo = nullptr; // a Message-ID
        const char* messageID = nullptr; // none: the fixture's own
        int window = 0; // landed in the first window or the second
        bool unread = true;
        bool code = false;
        bool invoice = false;
    };
    struct LandingCase {
        const char* name;
        MailMailboxKind shown;
        MailSortOrder order;
        bool byLabel;
        const char* query;
        const char* archivedFirst; // a conversation archived before the mail lands
        std::vector<Arrival> arrivals;
    };
    const auto newest = MailSortOrder::newestFirst;
    const auto inbox = MailMailboxKind::inbox;
    const LandingCase cases[] = {
        { "new-conversation-at-the-top", inbox, newest, false, "", nullptr, { { 100, "Fresh", 1 } } },
        { "new-conversations-among-the-old", inbox, newest, false, "", nullptr,
            { { 100, "Fresh", 1 }, { 101, "Middle", 300 }, { 102, "Oldest of all", 5000 }, { 103, "Second", 2 } } },
        { "replies-joining-visible-conversations", inbox, newest, false, "", nullptr,
            { { 100, "Re: Topic 5", 2 },
                { .n = 101, .subject = "Other words", .minutesAgo = 3, .inReplyTo = "<m3@example.org>" } } },
        { "reply-and-its-answer-in-one-window", inbox, newest, false, "", nullptr,
            { { 100, "Re: Topic 6", 4 },
                { .n = 101, .subject = "Unrelated words", .minutesAgo = 1, .inReplyTo = "<m100@example.org>" } } },
        { "older-mail-joining-a-conversation", inbox, newest, false, "", nullptr, { { 100, "Topic 4", 5000 } } },
        { "joining-a-conversation-outside-the-list", inbox, newest, false, "", "Topic 7",
            { { 100, "Re: Topic 7", 2 } } },
        { "parent-landing-after-its-reply", inbox, newest, false, "", nullptr,
            { { .n = 100, .subject = "Orphan reply", .minutesAgo = 2, .inReplyTo = "<late-parent@example.org>" },
                { .n = 101,
                    .subject = "Parent",
                    .minutesAgo = 3,
                    .messageID = "<late-parent@example.org>",
                    .window = 1 } } },
        { "joining-two-conversations-into-one", inbox, newest, false, "", nullptr,
            { { .n = 100, .subject = "Re: Topic 5", .minutesAgo = 2, .inReplyTo = "<m3@example.org>" } } },
        { "tie-with-a-conversation", inbox, newest, false, "", nullptr, { { 100, "Tied", 37 } } },
        { "tie-among-the-new", inbox, newest, false, "", nullptr, { { 100, "One", 2 }, { 101, "Two", 2 } } },
        { "code-and-invoice", inbox, newest, false, "", nullptr,
            { { .n = 100, .subject = "Your code", .minutesAgo = 1, .code = true },
                { .n = 101, .subject = "Invoice", .minutesAgo = 2, .invoice = true } } },
        { "unread-first-read-conversation-gains-unread", inbox, MailSortOrder::unreadFirst, false, "", nullptr,
            { { 100, "Re: Topic 0", 20 }, { .n = 101, .subject = "Fresh", .minutesAgo = 1, .unread = false } } },
        { "oldest-first", inbox, MailSortOrder::oldestFirst, false, "", nullptr,
            { { 100, "Fresh", 1 }, { 101, "Re: Topic 2", 2 } } },
        { "label-view", inbox, newest, true, "", nullptr, { { 100, "Fresh", 1 }, { 101, "Re: Topic 9", 2 } } },
        { "search-view", inbox, newest, false, "topic", nullptr,
            { { 100, "Topic news", 1 }, { 101, "Re: Topic 1", 2 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const MailLabel label = openTopics(h);
        auto& vm = *h.model;
        if (c.archivedFirst) {
            const auto visible = vm.visibleThreads();
            const auto found = std::find_if(
                visible.begin(), visible.end(), [&](const MailThread& t) { return t.subject == c.archivedFirst; });
            ASSERT_NE(found, visible.end());
            vm.archiveThread(*found);
        }
        vm.settings.modify([&](MailSettings& value) { value.sortOrder = c.order; });
        vm.selectMailbox(c.shown);
        if (c.byLabel)
            vm.selectLabel(label.id);
        vm.searchQuery.set(c.query);
        expectCachedEqualsFresh(vm, label);
        for (int window = 0; window < 2; ++window) {
            std::vector<MailMessage> landing;
            for (const Arrival& a : c.arrivals) {
                if (a.window != window)
                    continue;
                MailMessage m = mail(a.n, h.clock.now(), a.subject, a.minutesAgo);
                m.remoteFolderName = "INBOX";
                if (a.inReplyTo)
                    m.inReplyTo = a.inReplyTo;
                if (a.messageID)
                    m.messageIDHeader = a.messageID;
                m.isRead = !a.unread;
                m.labelIDs = { label.id };
                if (a.code)
                    m.extractedOTP = "424242";
                if (a.invoice)
                    m.extractedInvoice = MailInvoiceInfo {};
                m.threadID = SmartTriageEngine::computeThreadID(m);
                landing.push_back(std::move(m));
            }
            if (landing.empty())
                continue;
            SCOPED_TRACE(window);
            // The list as a stable sort, newest first, of the stored messages with the new ones
            // behind them: the order a fresh grouping reads.
            std::vector<reruvaz::Uuid> expected;
            for (const auto& message : *vm.messages)
                expected.push_back(message->id);
            for (const MailMessage& m : landing)
                expected.push_back(m.id);
            const auto count = static_cast<std::int64_t>(landing.size());
            // Held, so that a list grouped again cannot reuse their addresses.
            const auto held = vm.visibleThreads();
            ASSERT_EQ(vm.ingestSyncedMessages(std::move(landing), realAccountID()), count);
            {
                std::set<const MailThread*> before;
                for (const MailThread& thread : held)
                    before.insert(&thread);
                const auto after = vm.visibleThreads();
                EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const MailThread& thread) {
                    return before.contains(&thread);
                })) << "the list was grouped again";
            }
            std::stable_sort(expected.begin(), expected.end(), [&](const reruvaz::Uuid& a, const reruvaz::Uuid& b) {
                return stored(vm, a).date > stored(vm, b).date;
            });
            std::vector<reruvaz::Uuid> listed;
            for (const auto& message : *vm.messages)
                listed.push_back(message->id);
            EXPECT_EQ(listed, expected);
            expectCachedEqualsFresh(vm, label);
        }
        const auto visible = vm.visibleThreads();
        ASSERT_FALSE(visible.empty());
        vm.toggleStar(visible.front());
        expectCachedEqualsFresh(vm, label);
    }
}

// New mail that the lists cannot take in place is grouped in with the whole list on a worker:
// until that grouping lands the lists stay the ones held before (the counts take the mail in at
// once), and once it lands lists and counts are as fresh ones would be, also where more mail
// landed meanwhile.
TEST(ViewModelCache, NewMailTheListsCannotPlaceIsGroupedOnAWorkerAsAFreshGroupingWould)
{
    struct RegroupCase {
        const char* name;
        std::function<std::vector<MailMessage>(reruvaz::TimePoint)> stored;
        // Landed one after the other, the worker's grouping landing only after the last.
        std::vector<std::function<std::vector<MailMessage>(reruvaz::TimePoint)>> windows;
        bool inPlace = false;
    };
    // `count` conversations of one message each, a minute apart, or all of one date.
    const auto conversations = [](std::uint32_t count, bool oneDate) {
        return [=](reruvaz::TimePoint now) {
            std::vector<MailMessage> list;
            for (std::uint32_t n = 1; n <= count; ++n)
                list.push_back(mail(n, now, "Topic " + std::to_string(n), oneDate ? 10 : static_cast<int>(n)));
            return list;
        };
    };
    // A reply to each of the conversations `first`..`last` of conversations(…).
    const auto replies = [](std::uint32_t first, std::uint32_t last, std::uint32_t numberedFrom) {
        return [=](reruvaz::TimePoint now) {
            std::vector<MailMessage> list;
            for (std::uint32_t n = first; n <= last; ++n) {
                MailMessage parent = mail(n, now, "Topic " + std::to_string(n), static_cast<int>(n));
                list.push_back(replyTo(parent, numberedFrom + n, now, 0));
            }
            return list;
        };
    };
    const auto fresh = [](std::uint32_t n, int minutesAgo) {
        return [=](reruvaz::TimePoint now) { return std::vector<MailMessage> { mail(n, now, "Fresh", minutesAgo) }; };
    };
    const auto both = [](auto first, auto second) {
        return [=](reruvaz::TimePoint now) {
            auto list = first(now);
            for (MailMessage& m : second(now))
                list.push_back(std::move(m));
            return list;
        };
    };
    const RegroupCase cases[] = {
        { "more-than-64-conversations-joined", conversations(80, false), { replies(1, 70, 1000) } },
        { "a-tie-wider-than-the-limit", conversations(300, true), { fresh(1000, 10) } },
        // The reply's conversation moves to the top before the tie is found too wide.
        { "a-tie-wider-than-the-limit-beside-a-reply", conversations(300, true),
            { both(replies(1, 1, 1000), fresh(2000, 10)) } },
        { "more-mail-while-grouping", conversations(80, false), { replies(1, 70, 1000), replies(71, 75, 1000) } },
        { "placeable-mail-while-grouping", conversations(300, true), { fresh(1000, 10), fresh(1001, 0) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        storeMail(h, c.stored(now));
        auto& vm = h.open();
        const MailLabel label = addLabel(vm, "Tracked");
        drain(h);
        expectCachedEqualsFresh(vm, label);
        const auto held = vm.visibleThreads();
        const auto unreadBefore = vm.unreadInboxCount();
        const auto unreadThreadsBefore = vm.count(SmartSplitCategory::all);
        std::int64_t landed = 0;
        int regrouped = 0;
        auto connection = vm.threadsRegrouped.connect([&] { ++regrouped; });
        for (const auto& window : c.windows) {
            auto arriving = window(now);
            for (MailMessage& m : arriving)
                m.remoteFolderName = "INBOX";
            const auto count = static_cast<std::int64_t>(arriving.size());
            ASSERT_EQ(vm.ingestSyncedMessages(std::move(arriving), realAccountID()), count);
            landed += count;
            EXPECT_NE(vm.isRegroupingThreads(), c.inPlace);
            EXPECT_EQ(vm.unreadInboxCount(), unreadBefore + landed);
            if (landed == count && !c.inPlace) {
                // Nothing grouped on this thread: the list is the one held, and so are the
                // counts of its conversations; the counts of messages are new.
                EXPECT_EQ(vm.visibleThreads().size(), held.size());
                EXPECT_EQ(&vm.visibleThreads().front(), &held.front());
                EXPECT_EQ(vm.count(SmartSplitCategory::all), unreadThreadsBefore);
            }
        }
        drain(h);
        EXPECT_FALSE(vm.isRegroupingThreads());
        EXPECT_EQ(regrouped, c.inPlace ? 0 : 1);
        expectCachedEqualsFresh(vm, label);
        const auto visible = vm.visibleThreads();
        ASSERT_FALSE(visible.empty());
        vm.toggleStar(visible.front());
        expectCachedEqualsFresh(vm, label);
    }
}

std::vector<reruvaz::Uuid> listedIDs(const std::vector<SharedMailMessage>& list)
{
    std::vector<reruvaz::Uuid> ids;
    for (const SharedMailMessage& message : list)
        ids.push_back(message->id);
    return ids;
}

// New mail that lands in a list out of date order (a sent copy dated now on top of a message
// dated ahead) is in the list, the counts and the saved file at once, behind the stored messages;
// a worker sorts a copy of the list, and once that lands the list is the stable sort, newest
// first, of the stored messages with the new ones behind them, as saved, and the lists and counts
// are fresh ones, whatever was changed while it sorted.
TEST(ViewModelCache, MailLandingInAListOutOfDateOrderIsSortedOnAWorkerAsAStableSortWould)
{
    struct SortCase {
        const char* name;
        // Done after the first window, while the worker sorts, before the second.
        std::function<void(DuruVuvezoViewModel&)> meanwhile;
    };
    const SortCase cases[] = {
        { "landings-alone", [](DuruVuvezoViewModel&) {} },
        { "a-star", [](DuruVuvezoViewModel& vm) { vm.toggleStar(vm.visibleThreads().back()); } },
        { "a-conversation-read",
            [](DuruVuvezoViewModel& vm) { vm.markThreadRead(vm.visibleThreads().front(), true); } },
        { "a-draft",
            [](DuruVuvezoViewModel& vm) {
                MailDraft draft;
                draft.subject = "Draft";
                vm.saveDraft(draft, true);
            } },
        // Read by the grouping: it starts again.
        { "a-vip",
            [](DuruVuvezoViewModel& vm) {
                vm.vipEmails.modify([](auto& set) { set.insert("sender7@example.net"); });
            } },
        { "a-date-moved",
            [](DuruVuvezoViewModel& vm) {
                vm.messages.modify([](auto& list) {
                    for (auto& m : list) {
                        if (m->id == fixedUuid(8)) {
                            MailMessage copy = *m;
                            copy.date += std::chrono::hours(1);
                            m = std::make_shared<const MailMessage>(copy);
                        }
                    }
                });
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        // As stored: a sent copy on top of mail dated ahead, and two stored messages of one date.
        std::vector<MailMessage> file;
        MailMessage sent = mail(1, now, "Sent copy", 0);
        sent.mailbox = MailMailboxKind::sent;
        sent.isRead = true;
        file.push_back(sent);
        file.push_back(mail(2, now, "Dated ahead", -2 * 24 * 60));
        for (std::uint32_t n = 3; n <= 12; ++n)
            file.push_back(mail(n, now, "Topic " + std::to_string(n), n == 6 ? 50 : static_cast<int>(n) * 10));
        storeMail(h, file);
        auto& vm = h.open();
        const MailLabel label = addLabel(vm, "Tracked");
        drain(h);
        ASSERT_EQ(listedIDs(*vm.messages).front(), fixedUuid(1));
        std::vector<reruvaz::Uuid> expected = listedIDs(*vm.messages);
        const auto unreadBefore = vm.unreadInboxCount();
        const std::vector<std::vector<MailMessage>> windows {
            // One of a stored message's date (goes behind it), one dated ahead.
            { mail(101, now, "Fresh", 5), mail(102, now, "Same date as 3", 30), mail(103, now, "Also ahead", -60) },
            { mail(201, now, "Newest", 1), mail(202, now, "Same date again", 30) },
        };
        std::int64_t landed = 0;
        for (std::size_t w = 0; w < windows.size(); ++w) {
            std::vector<MailMessage> window = windows[w];
            for (MailMessage& m : window) {
                m.remoteFolderName = "INBOX";
                expected.push_back(m.id);
            }
            const auto count = static_cast<std::int64_t>(window.size());
            ASSERT_EQ(vm.ingestSyncedMessages(std::move(window), realAccountID()), count);
            landed += count;
            // In the list and the counts at once, behind the stored messages.
            EXPECT_TRUE(vm.isRegroupingThreads());
            const auto listed = listedIDs(*vm.messages);
            EXPECT_TRUE(std::is_permutation(listed.end() - count, listed.end(), expected.end() - count));
            if (w == 0) {
                EXPECT_EQ(vm.unreadInboxCount(), unreadBefore + landed);
                c.meanwhile(vm);
            }
        }
        drain(h);
        EXPECT_FALSE(vm.isRegroupingThreads());
        std::stable_sort(expected.begin(), expected.end(),
            [&](const reruvaz::Uuid& a, const reruvaz::Uuid& b) { return stored(vm, a).date > stored(vm, b).date; });
        EXPECT_EQ(listedIDs(*vm.messages), expected);
        expectCachedEqualsFresh(vm, label);
        vm.waitForPendingSaves();
        std::vector<reruvaz::Uuid> saved;
        for (const MailMessage& m : MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll().messages)
            saved.push_back(m.id);
        EXPECT_EQ(saved, expected);
        // The order is known again: the next landing takes its place at once.
        std::vector<MailMessage> next { mail(301, now, "After", 2) };
        next.front().remoteFolderName = "INBOX";
        ASSERT_EQ(vm.ingestSyncedMessages(std::move(next), realAccountID()), 1);
        EXPECT_FALSE(vm.isRegroupingThreads());
        expectCachedEqualsFresh(vm, label);
    }
}

// Fills `file` up to `count` messages of the long-list tests: the first 400 of one moment, the
// rest a minute apart.
void appendLongList(std::vector<MailMessage>& file, reruvaz::TimePoint now, std::uint32_t count)
{
    file.reserve(count);
    for (auto n = static_cast<std::uint32_t>(file.size() + 1); n <= count; ++n)
        file.push_back(mail(n, now, "Topic " + std::to_string(n), n <= 400 ? 10 : static_cast<int>(n)));
}

// Sends a message from the demo account (only its copy is stored) and lets its send delay pass.
void sendFromTheDemoAccount(DuruVuvezoViewModel& vm, ViewModelHarness& h, const std::string& subject)
{
    const auto demo = std::find_if(
        vm.accounts->begin(), vm.accounts->end(), [](const MailAccount& a) { return a.isSampleAccount(); });
    ASSERT_NE(demo, vm.accounts->end());
    MailDraft draft;
    draft.accountID = demo->id;
    draft.to = "friend@example.com";
    draft.subject = subject;
    draft.bodyText = "Hi there";
    vm.commitValidatedDraftToSendQueue(draft);
    h.advance(8s);
}

// A sent copy put on top of the list while a worker sorts it is neither lost nor held twice: the
// sorted list is not swapped in over a list that no longer lines up with its copy.
TEST(ViewModelCache, ASentCopyStoredWhileTheListIsSortedIsKeptOnce)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    std::vector<MailMessage> file { mail(1, now, "Dated ahead", -60) };
    for (std::uint32_t n = 2; n <= 40; ++n)
        file.push_back(mail(n, now, "Topic " + std::to_string(n), static_cast<int>(n)));
    std::swap(file[0], file[5]);
    storeMail(h, file);
    auto& vm = h.open();
    const MailLabel label = addLabel(vm, "Tracked");
    drain(h);
    vm.restoreSampleInbox(); // a send from the demo account only stores its copy
    drain(h);
    std::vector<reruvaz::Uuid> expected = listedIDs(*vm.messages);
    std::vector<MailMessage> window { mail(101, now, "Fresh", 3), mail(102, now, "Also fresh", 30) };
    for (MailMessage& m : window) {
        m.remoteFolderName = "INBOX";
        expected.push_back(m.id);
    }
    {
        // The sort waits for a worker while the send is made; the copy lands in the loop after it.
        BusyWorkers busy;
        ASSERT_EQ(vm.ingestSyncedMessages(std::move(window), realAccountID()), 2);
        ASSERT_TRUE(vm.isRegroupingThreads());
        sendFromTheDemoAccount(vm, h, "Sent meanwhile");
    }
    ASSERT_TRUE(h.settle([&] { return vm.messages->size() == expected.size() + 1 && !vm.isRegroupingThreads(); }));
    drain(h);
    std::unordered_map<reruvaz::Uuid, reruvaz::TimePoint> dates;
    std::optional<reruvaz::Uuid> sent;
    for (const SharedMailMessage& message : *vm.messages) {
        dates.emplace(message->id, message->date);
        if (message->subject == "Sent meanwhile")
            sent = message->id;
    }
    ASSERT_TRUE(sent);
    std::stable_sort(expected.begin(), expected.end(),
        [&](const reruvaz::Uuid& a, const reruvaz::Uuid& b) { return dates.at(a) > dates.at(b); });
    std::vector<reruvaz::Uuid> listed = listedIDs(*vm.messages);
    EXPECT_EQ(dates.size(), listed.size()) << "a message held twice";
    std::erase(listed, *sent);
    EXPECT_EQ(listed, expected);
    expectCachedEqualsFresh(vm, label);
    vm.waitForPendingSaves();
    std::vector<reruvaz::Uuid> saved;
    for (const MailMessage& m : MailStore(h.dataFolder(), h.logger.get(), h.clock).loadAll().messages)
        saved.push_back(m.id);
    EXPECT_EQ(saved, listedIDs(*vm.messages));
}

// Selects every other visible conversation, up to `count`, for a bulk action; returns how many.
std::size_t selectSpread(DuruVuvezoViewModel& vm, std::size_t count)
{
    std::set<std::string> chosen;
    const auto visible = vm.visibleThreads();
    for (std::size_t at = 0; at < visible.size() && chosen.size() < count; at += 2)
        chosen.insert(visible[at].id);
    const std::size_t selected = chosen.size();
    vm.selectedThreadIDs.set(std::move(chosen));
    vm.isMultiSelectMode.set(true);
    return selected;
}

// A grouping on a worker lands with the changes made while it ran patched onto it, instead of
// starting again (under a steady sync it would never land), and shows what a fresh one shows.
TEST(ViewModelCache, AGroupingLandsWithTheChangesMadeWhileItRan)
{
    struct WhileCase {
        const char* name;
        std::function<void(DuruVuvezoViewModel&, reruvaz::TimePoint)> change;
    };
    const WhileCase cases[] = {
        { "more-mail",
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint now) {
                std::vector<MailMessage> window { mail(1001, now, "Newest", 0), mail(1002, now, "Older", 400) };
                for (MailMessage& m : window)
                    m.remoteFolderName = "INBOX";
                ASSERT_EQ(vm.ingestSyncedMessages(std::move(window), realAccountID()), 2);
            } },
        { "a-conversation-read",
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.markThreadRead(vm.visibleThreads().front(), true); } },
        { "a-star", [](DuruVuvezoViewModel& vm, reruvaz::TimePoint) { vm.toggleStar(vm.visibleThreads().back()); } },
        // More conversations than the lists patch one by one.
        { "a-bulk-archive",
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint) {
                selectSpread(vm, 100);
                vm.bulkArchive();
            } },
        { "a-bulk-read",
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint) {
                selectSpread(vm, 100);
                vm.bulkMarkRead(true);
            } },
        { "a-draft",
            [](DuruVuvezoViewModel& vm, reruvaz::TimePoint) {
                MailDraft draft;
                draft.subject = "Draft";
                vm.saveDraft(draft, true);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        // A tie wider than a landing reads: the new mail cannot be placed in the lists.
        std::vector<MailMessage> file;
        for (std::uint32_t n = 1; n <= 300; ++n)
            file.push_back(mail(n, now, "Topic " + std::to_string(n), 10));
        storeMail(h, file);
        auto& vm = h.open();
        const MailLabel label = addLabel(vm, "Tracked");
        drain(h);
        vm.visibleThreads();
        std::vector<MailMessage> window { mail(1000, now, "Fresh", 10) };
        window.front().remoteFolderName = "INBOX";
        ASSERT_EQ(vm.ingestSyncedMessages(std::move(window), realAccountID()), 1);
        ASSERT_TRUE(vm.isRegroupingThreads());
        // The grouping is made; its landing waits in the loop while the change is made, and a
        // grouping started again would wait for a worker.
        groupingWorker().waitUntilIdle();
        BusyWorkers busy;
        c.change(vm, now);
        h.loop->runPending();
        EXPECT_FALSE(vm.isRegroupingThreads()) << "grouped again";
        EXPECT_EQ(vm.count(MailMailboxKind::drafts), static_cast<std::int64_t>(vm.drafts->size()));
        const auto visible = vm.visibleThreads();
        EXPECT_TRUE(
            std::any_of(visible.begin(), visible.end(), [](const MailThread& t) { return t.subject == "Fresh"; }));
        expectCachedEqualsFresh(vm, label);
        busy.release();
        drain(h);
    }
}

// The conversations of the list as a person sees them: names, messages and their flags.
std::vector<std::string> listDigest(const DuruVuvezoViewModel& vm)
{
    std::vector<std::string> digest;
    for (const MailThread& thread : vm.visibleThreads()) {
        std::string line = thread.id + ":";
        for (const SharedMailMessage& m : thread.messages) {
            line += " " + m->id.string() + (m->isRead ? "r" : "u") + (m->isStarred ? "s" : "")
                + std::to_string(m->labelIDs.size()) + std::string(toRaw(m->mailbox));
        }
        digest.push_back(std::move(line));
    }
    return digest;
}

// A bulk action over more conversations than the lists patch one by one, in a long list of
// conversations of one to three messages: the lists and counts come out as fresh ones would, and
// so do those of the store read again from the saved files.
TEST(ViewModelCache, BulkEditsOfManyConversationsLeaveListsCountsAndSavedFilesAsFreshOnesWouldBe)
{
    struct BulkCase {
        const char* name;
        MailMailboxKind mailbox;
        MailSortOrder order;
        const char* query;
        std::function<void(DuruVuvezoViewModel&, const MailLabel&)> act;
    };
    const BulkCase cases[] = {
        { "archive", MailMailboxKind::inbox, MailSortOrder::newestFirst, "",
            [](auto& vm, auto&) { vm.bulkArchive(); } },
        { "trash-unread-first", MailMailboxKind::inbox, MailSortOrder::unreadFirst, "",
            [](auto& vm, auto&) { vm.bulkTrash(); } },
        { "archive-while-searching", MailMailboxKind::inbox, MailSortOrder::newestFirst, "topic",
            [](auto& vm, auto&) { vm.bulkArchive(); } },
        { "trash-from-starred", MailMailboxKind::starred, MailSortOrder::newestFirst, "",
            [](auto& vm, auto&) { vm.bulkTrash(); } },
        { "read", MailMailboxKind::inbox, MailSortOrder::newestFirst, "",
            [](auto& vm, auto&) { vm.bulkMarkRead(true); } },
        // Conversations that change places: more than are moved one by one.
        { "read-unread-first", MailMailboxKind::inbox, MailSortOrder::unreadFirst, "",
            [](auto& vm, auto&) { vm.bulkMarkRead(true); } },
        { "unread", MailMailboxKind::inbox, MailSortOrder::oldestFirst, "",
            [](auto& vm, auto&) { vm.bulkMarkRead(false); } },
        { "star", MailMailboxKind::inbox, MailSortOrder::newestFirst, "", [](auto& vm, auto&) { vm.bulkStar(); } },
        { "unstar-from-starred", MailMailboxKind::starred, MailSortOrder::newestFirst, "",
            [](auto& vm, auto&) { vm.bulkStar(); } },
        { "label", MailMailboxKind::inbox, MailSortOrder::newestFirst, "",
            [](auto& vm, const MailLabel& label) { vm.bulkApplyLabel(label); } },
        { "mark-all-read", MailMailboxKind::inbox, MailSortOrder::newestFirst, "",
            [](auto& vm, auto&) { vm.markAllVisibleAsRead(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        std::vector<MailMessage> file;
        for (std::uint32_t n = 1; n <= 300; ++n) {
            MailMessage m = mail(n, now, "Topic " + std::to_string(n), static_cast<int>(n * 3));
            m.isRead = n % 3 == 0;
            m.isStarred = n % 2 == 0;
            if (n % 5 == 0)
                m.labelIDs = { fixedUuid(700) };
            file.push_back(m);
            // Every fourth with a reply, every eighth with two, some of them of the same date.
            for (std::uint32_t r = 1; r <= (n % 8 == 0 ? 2u : n % 4 == 0 ? 1u : 0u); ++r) {
                MailMessage reply
                    = replyTo(file.back(), 1000 * r + n, now, static_cast<int>(n * 3) - (n % 16 == 0 ? 0 : 1));
                reply.isRead = r == 1;
                file.push_back(reply);
            }
        }
        storeMail(h, file);
        auto& vm = h.open();
        ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        const MailLabel label = addLabel(vm, "Tracked");
        vm.settings.modify([&](MailSettings& value) { value.sortOrder = c.order; });
        vm.selectMailbox(c.mailbox);
        vm.searchQuery.set(c.query);
        drain(h);
        expectCachedEqualsFresh(vm, label);
        const std::size_t selected = selectSpread(vm, 100);
        ASSERT_GT(selected, 64u);
        EXPECT_EQ(vm.selectedThreadsForBulk().size(), selected);
        c.act(vm, label);
        EXPECT_FALSE(vm.isRegroupingThreads());
        const auto digest = listDigest(vm);
        const auto counted = figures(vm, label);
        expectCachedEqualsFresh(vm, label);
        drain(h);
        vm.waitForPendingSaves();

        auto& reopened = h.open();
        ASSERT_TRUE(h.settle([&] { return !reopened.messagesLoading->has_value(); }));
        reopened.labels.set({ label });
        reopened.selectMailbox(c.mailbox);
        reopened.searchQuery.set(c.query);
        EXPECT_EQ(digest, listDigest(reopened));
        EXPECT_EQ(counted, figures(reopened, label));
    }
}

std::vector<MailMessage> valuesOf(const std::vector<SharedMailMessage>& shared)
{
    std::vector<MailMessage> values;
    for (const SharedMailMessage& message : shared)
        values.push_back(*message);
    return values;
}

// The server's word, as a sync's read of the flags gives it, that the stored messages `gone`
// are no longer in the folders they were fetched from (another mail program expunged or moved
// them).
ServerFlagsRead vanishedOnServer(const std::vector<SharedMailMessage>& gone, std::uint32_t uidValidity)
{
    ServerFlagsRead read { std::make_shared<LocalFlagWrites>()->beginRead(), {}, {} };
    for (const SharedMailMessage& message : gone) {
        auto folder = std::find_if(read.folders.begin(), read.folders.end(),
            [&](const ServerFolderFlags& f) { return f.folder == *message->remoteFolderName; });
        if (folder == read.folders.end()) {
            read.folders.push_back({ *message->remoteFolderName, uidValidity, std::nullopt, true, {}, {}, 0 });
            folder = read.folders.end() - 1;
        }
        folder->vanished.push_back({ message->id, message->uid, message });
        ++folder->storedCount;
    }
    return read;
}

// Mail removed on the server leaves a long list of conversations of one to three messages
// (inbox and Sent, some labelled): one message of a conversation, whole conversations, the open
// one, mail of a label and of Sent while a search runs, more than the lists are patched with
// (made anew on a worker, a star made meanwhile patched on). The lists and counts come out as
// fresh ones would, before and after a star that follows, and so do those of the store read
// again from the saved files; the reader closes only when its conversation is gone whole.
TEST(ViewModelCache, MailRemovedOnTheServerLeavesListsCountsAndSavedFilesAsFreshOnesWouldBe)
{
    struct RemovalCase {
        const char* name;
        std::uint32_t conversations;
        MailMailboxKind mailbox;
        bool labelShown;
        const char* query;
        // Which stored messages the server lost; `open` is the conversation being read, if any.
        std::function<bool(const MailMessage&, std::uint32_t n)> removes;
        const char* open = nullptr; // the subject of the conversation opened first
        bool openStays = true;
        // Past the size whose lists are made at once; those patched are still patched in place.
        bool large = false;
        bool listMadeOnWorker = false;
        // The second reply of a conversation has a subject of its own: it joins the rest only
        // through the first reply.
        bool subjectsDiffer = false;
    };
    // `n` is the conversation's number (its first message's UID), its replies' are 10000 and 20000 more.
    const RemovalCase cases[] = {
        { "one-message-of-a-conversation", 300, MailMailboxKind::inbox, false, "",
            [](const MailMessage& m, std::uint32_t n) { return n % 8 == 0 && m.uid > 10000 && m.uid < 20000; } },
        { "whole-conversations", 300, MailMailboxKind::inbox, false, "",
            [](const MailMessage&, std::uint32_t n) { return n % 10 == 3 || n % 8 == 0; } },
        { "the-first-message-of-conversations", 300, MailMailboxKind::inbox, false, "",
            [](const MailMessage& m, std::uint32_t n) { return n % 4 == 0 && m.uid == n; } },
        { "the-open-conversation-whole", 300, MailMailboxKind::inbox, false, "",
            [](const MailMessage&, std::uint32_t n) { return n == 16 || n % 50 == 7; }, "Topic 16", false },
        { "part-of-the-open-conversation", 300, MailMailboxKind::inbox, false, "",
            [](const MailMessage& m, std::uint32_t n) { return (n == 16 && m.uid > 10000) || n % 50 == 7; }, "Topic 16",
            true },
        { "labelled-and-sent-mail-while-searching", 300, MailMailboxKind::inbox, true, "topic",
            [](const MailMessage& m, std::uint32_t n) {
                return (n % 10 == 0 && m.uid < 10000) || (m.mailbox == MailMailboxKind::sent && n % 2 == 1);
            } },
        { "sent-mail-shown", 300, MailMailboxKind::sent, false, "",
            [](const MailMessage& m, std::uint32_t n) { return m.mailbox == MailMailboxKind::sent && n % 3 != 0; } },
        { "the-middle-of-reply-chains-whose-subjects-differ", 300, MailMailboxKind::inbox, false, "",
            [](const MailMessage& m, std::uint32_t n) { return n % 16 == 8 && m.uid > 10000 && m.uid < 20000; },
            "Topic 24", true, true, false, true },
        { "more-than-are-patched", 1400, MailMailboxKind::inbox, false, "",
            [](const MailMessage&, std::uint32_t n) { return n % 3 != 1; }, nullptr, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        if (c.large)
            h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.listMadeAtOnceUpTo = 0; };
        const auto now = h.clock.now();
        std::vector<MailMessage> file;
        std::unordered_map<reruvaz::Uuid, std::uint32_t> conversationOf;
        std::uint32_t highestUID = 0;
        for (std::uint32_t n = 1; n <= c.conversations; ++n) {
            MailMessage m = mail(n, now, "Topic " + std::to_string(n), static_cast<int>(n * 3));
            m.isRead = n % 3 == 0;
            m.isStarred = n % 2 == 0;
            if (n % 5 == 0)
                m.labelIDs = { fixedUuid(700) };
            m.mailbox = n % 7 == 0 ? MailMailboxKind::sent : MailMailboxKind::inbox;
            m.remoteFolderName = n % 7 == 0 ? "Sent" : "INBOX";
            if (n % 11 == 0)
                m.extractedInvoice = MailInvoiceInfo {};
            file.push_back(m);
            conversationOf.emplace(m.id, n);
            // Every fourth with a reply, every eighth with two, some of them of the same date.
            for (std::uint32_t r = 1; r <= (n % 8 == 0 ? 2u : n % 4 == 0 ? 1u : 0u); ++r) {
                MailMessage reply
                    = replyTo(file.back(), 10000 * r + n, now, static_cast<int>(n * 3) - (n % 16 == 0 ? 0 : 1));
                reply.isRead = r == 1;
                reply.remoteFolderName = "INBOX";
                if (c.subjectsDiffer && r == 2) {
                    reply.subject = "Aside " + std::to_string(n);
                    reply.threadID = SmartTriageEngine::computeThreadID(reply);
                }
                file.push_back(reply);
                conversationOf.emplace(reply.id, n);
            }
        }
        for (const MailMessage& m : file)
            highestUID = std::max(highestUID, m.uid);
        storeMail(h, file);
        MailStore(h.dataFolder(), h.logger.get(), h.clock)
            .saveSyncMarks({ { realAccountID(), "INBOX", 7, highestUID }, { realAccountID(), "Sent", 7, highestUID } });
        // The view the case looks at, searched as it asks.
        const auto show = [&](DuruVuvezoViewModel& model, const MailLabel& label) {
            if (c.labelShown)
                model.selectLabel(label.id);
            else
                model.selectMailbox(c.mailbox);
            model.searchQuery.set(c.query);
            drain(h);
        };
        auto& vm = h.open();
        ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        const MailLabel label = addLabel(vm, "Tracked");
        show(vm, label);
        if (c.open) {
            const auto visible = vm.visibleThreads();
            const auto open = std::find_if(
                visible.begin(), visible.end(), [&](const MailThread& t) { return t.subject == c.open; });
            ASSERT_NE(open, visible.end());
            vm.selectThread(*open);
            drain(h);
        }
        expectCachedEqualsFresh(vm, label);

        std::vector<SharedMailMessage> gone;
        for (const SharedMailMessage& m : *vm.messages) {
            if (c.removes(*m, conversationOf.at(m->id)))
                gone.push_back(m);
        }
        ASSERT_FALSE(gone.empty());
        // A conversation the removal leaves alone, to tell a patched list from one made again.
        const MailThread* untouched = nullptr;
        for (const MailThread& thread : vm.visibleThreads()) {
            if (std::none_of(thread.messages.begin(), thread.messages.end(),
                    [&](const SharedMailMessage& m) { return std::find(gone.begin(), gone.end(), m) != gone.end(); }))
                untouched = &thread;
        }
        ASSERT_NE(untouched, nullptr);
        const std::string untouchedID = untouched->id;
        const std::size_t before = vm.messages->size();
        vm.applyServerFlags(realAccountID(), vanishedOnServer(gone, 7));
        ASSERT_EQ(vm.messages->size(), before - gone.size());
        if (!c.listMadeOnWorker) {
            const auto visible = vm.visibleThreads();
            const auto kept = std::find_if(
                visible.begin(), visible.end(), [&](const MailThread& t) { return t.id == untouchedID; });
            ASSERT_NE(kept, visible.end());
            EXPECT_EQ(&*kept, untouched) << "the list was made again instead of patched";
        }
        for (const SharedMailMessage& m : gone)
            EXPECT_THROW(stored(vm, m->id), std::out_of_range);
        EXPECT_EQ(vm.isRegroupingThreads(), c.listMadeOnWorker);
        if (c.listMadeOnWorker) {
            // A star while the lists are made anew: patched onto them as they land.
            vm.toggleStar(vm.visibleThreads()[vm.visibleThreads().size() / 2]);
            drain(h);
        }
        if (c.open) {
            EXPECT_EQ(vm.selectedThreadID->has_value(), c.openStays);
            EXPECT_EQ(
                *vm.toastMessage, std::optional<std::string>("The open message was deleted or moved on the server"));
        }
        expectCachedEqualsFresh(vm, label);
        ASSERT_FALSE(vm.visibleThreads().empty());
        vm.toggleStar(vm.visibleThreads().front());
        expectCachedEqualsFresh(vm, label);
        const auto digest = listDigest(vm);
        const auto counted = figures(vm, label);
        drain(h);
        vm.waitForPendingSaves();
        const auto held = valuesOf(*vm.messages);

        auto& reopened = h.open();
        ASSERT_TRUE(h.settle([&] { return !reopened.messagesLoading->has_value(); }));
        EXPECT_TRUE(valuesOf(*reopened.messages) == held);
        reopened.labels.set({ label });
        show(reopened, label);
        EXPECT_EQ(digest, listDigest(reopened));
        EXPECT_EQ(counted, figures(reopened, label));
    }
}

// The code a removed message offered gives way to the newest code still live, as a fresh count
// finds it; found among the mail of the code's lifetime alone, not by counting everything again.
TEST(ViewModelCache, ACodeRemovedOnTheServerGivesWayToTheNextLiveOne)
{
    struct CodeCase {
        const char* name;
        std::optional<int> otherCodeMinutesAgo; // another inbox message's code, if any
        std::optional<std::string> offered; // after the removal
        // The counts brought to the clock past a snooze's end before the removal, and the clock
        // moved on past the other code's twelve hours after it.
        bool afterASnoozesEnd = false;
    };
    const CodeCase cases[] = {
        { "no-other-code", std::nullopt, std::nullopt },
        { "an-older-live-code", 90, "222222" },
        { "an-older-expired-code", 13 * 60, std::nullopt },
        { "an-older-code-that-ages-after-a-snooze-ended", 11 * 60, "222222", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.listMadeAtOnceUpTo = 0; };
        const auto now = h.clock.now();
        std::vector<MailMessage> file;
        for (std::uint32_t n = 1; n <= 400; ++n) {
            MailMessage m = mail(n, now, "Topic " + std::to_string(n), static_cast<int>(n * 5));
            m.remoteFolderName = "INBOX";
            if (n == 2)
                m.extractedOTP = std::string("111111");
            if (n == 3 && c.otherCodeMinutesAgo) {
                m.date = now - std::chrono::minutes(*c.otherCodeMinutesAgo);
                m.extractedOTP = std::string("222222");
            }
            if (n == 5 && c.afterASnoozesEnd)
                m.snoozedUntil = now + 10min;
            file.push_back(m);
        }
        std::sort(file.begin(), file.end(), [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
        storeMail(h, file);
        MailStore(h.dataFolder(), h.logger.get(), h.clock).saveSyncMarks({ { realAccountID(), "INBOX", 7, 400 } });
        auto& vm = h.open();
        ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value() && !vm.isRegroupingThreads(); }));
        ASSERT_TRUE(vm.latestActiveOTP().has_value());
        ASSERT_EQ(vm.latestActiveOTP()->code, "111111");
        if (c.afterASnoozesEnd) {
            h.clock.advance(11min);
            ASSERT_EQ(vm.latestActiveOTP()->code, "111111");
            vm.visibleThreads();
            ASSERT_FALSE(vm.isRegroupingThreads());
        }
        // A sync's landing before its read of the server's flags, as in a sync: it finds the list
        // in date order.
        MailMessage arriving = mail(401, now, "Arriving", 3000);
        arriving.remoteFolderName = "INBOX";
        ASSERT_EQ(vm.ingestSyncedMessages({ arriving }, realAccountID()), 1);
        std::vector<SharedMailMessage> gone;
        for (const SharedMailMessage& m : *vm.messages) {
            if (m->uid == 2)
                gone.push_back(m);
        }
        vm.applyServerFlags(realAccountID(), vanishedOnServer(gone, 7));
        const auto offered = vm.latestActiveOTP();
        EXPECT_EQ(offered ? std::optional(offered->code) : std::nullopt, c.offered);
        if (c.afterASnoozesEnd) {
            // The code found in place of the removed one runs out at its own end.
            h.clock.advance(61min);
            EXPECT_EQ(vm.latestActiveOTP(), std::nullopt);
        }
        vm.dropDerivedCaches();
        const auto fresh = vm.latestActiveOTP();
        EXPECT_EQ(fresh ? std::optional(fresh->code) : std::nullopt, c.afterASnoozesEnd ? std::nullopt : c.offered);
    }
}

// A message the server lost may have changed here after the sync's copy of the list was taken
// (its conversation starred or marked read, its flags changed by the same read), or the same
// sync's catch-up may have fetched it: it goes all the same, and nothing else changes. The lists,
// counts and saved files come out as fresh ones would; so too where the list changed as a whole
// after the star, which leaves nothing to name the version the list has.
TEST(ViewModelCache, MailRemovedOnTheServerAfterItChangedHereGoesAllTheSame)
{
    enum class Change { starred, markedRead, flagsOfTheSameRead, fetchedByTheSameSync, starredThenListChangedWhole };
    struct ChangeCase {
        const char* name;
        Change change;
    };
    const ChangeCase cases[] = {
        { "starred-after-the-copy", Change::starred },
        { "marked-read-after-the-copy", Change::markedRead },
        { "flags-changed-by-the-same-read", Change::flagsOfTheSameRead },
        { "fetched-by-the-same-sync", Change::fetchedByTheSameSync },
        { "starred-then-the-list-changed-whole", Change::starredThenListChangedWhole },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        std::vector<MailMessage> file = topicsOfThree(now, mail, [](std::uint32_t n) { return n % 6 == 0; });
        std::sort(file.begin(), file.end(), [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
        storeMail(h, file);
        MailStore(h.dataFolder(), h.logger.get(), h.clock).saveSyncMarks({ { realAccountID(), "INBOX", 7, 60 } });
        auto& vm = h.open();
        ASSERT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
        const MailLabel label = addLabel(vm, "Tracked");

        // The versions the sync's copy held.
        std::vector<SharedMailMessage> gone;
        for (const SharedMailMessage& m : *vm.messages) {
            if (m->uid % 5 == 0)
                gone.push_back(m);
        }
        ServerFlagsRead read = vanishedOnServer(gone, 7);
        std::set<reruvaz::Uuid> removing;
        for (const SharedMailMessage& m : gone)
            removing.insert(m->id);
        std::set<std::string> changed;
        for (const SharedMailMessage& m : gone) {
            if (c.change == Change::flagsOfTheSameRead) {
                read.folders.front().edits.push_back(
                    { m->id, m->uid, m, m->isRead, m->isStarred, true, !m->isStarred });
                continue;
            }
            if (c.change == Change::fetchedByTheSameSync)
                continue;
            const auto visible = vm.visibleThreads();
            const auto thread = std::find_if(visible.begin(), visible.end(), [&](const MailThread& t) {
                return std::any_of(t.messages.begin(), t.messages.end(),
                    [&](const SharedMailMessage& held) { return held->id == m->id; });
            });
            ASSERT_NE(thread, visible.end());
            if (!changed.insert(thread->id).second)
                continue;
            if (c.change == Change::markedRead)
                vm.markThreadRead(*thread, true);
            else
                vm.toggleStar(*thread);
        }
        if (c.change == Change::fetchedByTheSameSync) {
            MailMessage arriving = mail(61, now, "Arriving", 1);
            arriving.remoteFolderName = "INBOX";
            ASSERT_EQ(vm.ingestSyncedMessages({ arriving }, realAccountID()), 1);
            read.folders.front().vanished.push_back({ arriving.id, arriving.uid, nullptr });
            ++read.folders.front().storedCount;
            removing.insert(arriving.id);
        }
        if (c.change == Change::starredThenListChangedWhole)
            vm.messages.modify([](std::vector<SharedMailMessage>&) {});
        drain(h);
        if (c.change != Change::flagsOfTheSameRead && c.change != Change::fetchedByTheSameSync) {
            for (const SharedMailMessage& m : *vm.messages)
                ASSERT_FALSE(std::find(gone.begin(), gone.end(), m) != gone.end()) << "not replaced: " << m->subject;
        }
        std::vector<MailMessage> expected;
        for (const SharedMailMessage& m : *vm.messages) {
            if (!removing.contains(m->id))
                expected.push_back(*m);
        }

        vm.applyServerFlags(realAccountID(), std::move(read));
        EXPECT_TRUE(valuesOf(*vm.messages) == expected);
        expectCachedEqualsFresh(vm, label);
        drain(h);
        vm.waitForPendingSaves();
        auto& reopened = h.open();
        ASSERT_TRUE(h.settle([&] { return !reopened.messagesLoading->has_value(); }));
        EXPECT_TRUE(valuesOf(*reopened.messages) == expected);
    }
}

// A list too long to copy for the worker in one turn is copied a slice a turn; what changes in
// between (a star, new mail put in at the top or at the end) is made to the part copied as well,
// so the grouping lands as a fresh one would, and a list out of order as its stable sort.
TEST(ViewModelCache, ChangesBetweenTheSlicesOfALongListsCopyReachTheGrouping)
{
    constexpr std::uint32_t count = 70'000; // more than one slice
    struct SliceCase {
        const char* name;
        bool outOfOrder; // a sent copy on top of mail dated ahead; else a tie too wide to place
    };
    const SliceCase cases[] = { { "grouped-again", false }, { "sorted", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        std::vector<MailMessage> file;
        file.reserve(count);
        if (c.outOfOrder) {
            MailMessage sent = mail(1, now, "Sent copy", 0);
            sent.mailbox = MailMailboxKind::sent;
            file.push_back(sent);
            file.push_back(mail(2, now, "Dated ahead", -60));
        }
        appendLongList(file, now, count);
        storeMail(h, file);
        auto& vm = h.open();
        const MailLabel label = addLabel(vm, "Tracked");
        drain(h);
        vm.visibleThreads();
        std::vector<reruvaz::Uuid> expected = listedIDs(*vm.messages);
        const auto land = [&](std::uint32_t n, int minutesAgo) {
            std::vector<MailMessage> window { mail(n, now, "Fresh " + std::to_string(n), minutesAgo) };
            window.front().remoteFolderName = "INBOX";
            expected.push_back(window.front().id);
            ASSERT_EQ(vm.ingestSyncedMessages(std::move(window), realAccountID()), 1);
        };
        land(count + 1, 10);
        ASSERT_TRUE(vm.isRegroupingThreads());
        // Between the first slice and the next.
        const auto conversationOf = [&](std::uint32_t n) {
            MailThread thread;
            for (const SharedMailMessage& message : *vm.messages) {
                if (message->id == fixedUuid(n))
                    thread.messages.push_back(message);
            }
            return thread;
        };
        vm.toggleStar(conversationOf(5));
        vm.markThreadRead(conversationOf(count - 5), true);
        land(count + 2, -1);
        h.loop->runPending();
        land(count + 3, 0);
        drain(h);
        EXPECT_FALSE(vm.isRegroupingThreads());
        std::unordered_map<reruvaz::Uuid, reruvaz::TimePoint> dates;
        for (const SharedMailMessage& message : *vm.messages)
            dates.emplace(message->id, message->date);
        std::stable_sort(expected.begin(), expected.end(),
            [&](const reruvaz::Uuid& a, const reruvaz::Uuid& b) { return dates.at(a) > dates.at(b); });
        EXPECT_EQ(listedIDs(*vm.messages), expected);
        EXPECT_TRUE(stored(vm, fixedUuid(5)).isStarred);
        EXPECT_TRUE(stored(vm, fixedUuid(count - 5)).isRead);
        expectCachedEqualsFresh(vm, label);
    }
}

// A sent copy stored between the slices of a long list's copy reaches the grouping once,
// in its place, and no other message is lost or doubled.
TEST(ViewModelCache, ASentCopyStoredBetweenTheSlicesOfALongListsCopyReachesTheGroupingOnce)
{
    constexpr std::uint32_t count = 70'000; // more than one slice
    ViewModelHarness h;
    const auto now = h.clock.now();
    std::vector<MailMessage> file;
    appendLongList(file, now, count);
    storeMail(h, file);
    auto& vm = h.open();
    const MailLabel label = addLabel(vm, "Tracked");
    drain(h);
    vm.restoreSampleInbox();
    drain(h);
    {
        // A first landing leaves the list in date order (sorted on a worker if it was not).
        std::vector<MailMessage> first { mail(count + 2, now, "Earlier", 20) };
        first.front().remoteFolderName = "INBOX";
        ASSERT_EQ(vm.ingestSyncedMessages(std::move(first), realAccountID()), 1);
        drain(h);
        vm.waitForPendingSaves();
    }
    vm.visibleThreads();
    {
        // The send's worker waits until the undo window's end has run, so that its landing waits
        // in the loop: a worker quick enough lands it inside that run.
        BusyWorkers busy;
        sendFromTheDemoAccount(vm, h, "Sent meanwhile");
    }
    const std::size_t before = vm.messages->size();
    std::vector<MailMessage> window { mail(count + 1, now, "Fresh", 10) };
    window.front().remoteFolderName = "INBOX";
    ASSERT_EQ(vm.ingestSyncedMessages(std::move(window), realAccountID()), 1);
    ASSERT_TRUE(vm.isRegroupingThreads());
    drain(h);
    EXPECT_FALSE(vm.isRegroupingThreads());
    ASSERT_EQ(vm.messages->size(), before + 2);
    expectCachedEqualsFresh(vm, label);
}

TEST(ViewModelCache, CachedResultsMatchFreshOnesThroughRandomChanges)
{
    ViewModelHarness h;
    const MailLabel label = openTopics(h);
    auto& vm = *h.model;
    const MailSortOrder orders[] = { MailSortOrder::newestFirst, MailSortOrder::oldestFirst, MailSortOrder::unreadFirst,
        MailSortOrder::attachmentsFirst };
    std::mt19937 random(20260302);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const MailMailboxKind kinds[] = { MailMailboxKind::inbox, MailMailboxKind::snoozed, MailMailboxKind::starred,
        MailMailboxKind::archive, MailMailboxKind::vip };

    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const auto messages = *vm.messages;
        const auto& target = *messages[pick(messages.size())];
        std::unordered_set<reruvaz::Uuid> one { target.id };
        switch (pick(11)) {
        case 0:
            h.clock.advance(std::chrono::minutes(pick(200)));
            break;
        case 1:
            vm.messages.modify([&](auto& list) {
                for (auto& m : list) {
                    if (m->id == target.id) {
                        MailMessage copy = *m;
                        copy.snoozedUntil = h.clock.now() + std::chrono::minutes(pick(120));
                        m = std::make_shared<const MailMessage>(copy);
                    }
                }
            });
            break;
        case 2:
            vm.selectMailbox(kinds[pick(std::size(kinds))]);
            break;
        case 3: {
            const auto visible = vm.visibleThreads();
            if (!visible.empty())
                vm.toggleStar(visible[pick(visible.size())]);
            break;
        }
        case 4:
            vm.vipEmails.modify([&](auto& set) { set.insert(reruvaz::text::lowercased(target.from.email)); });
            break;
        case 5:
            vm.searchQuery.set(pick(2) ? "" : "topic " + std::to_string(pick(13)));
            break;
        case 6:
            vm.mutedThreadIDs.modify([&](auto& set) { set.insert(target.threadID); });
            vm.messages.modify([&](auto& list) {
                for (auto& m : list) {
                    if (m->id == target.id) {
                        MailMessage copy = *m;
                        copy.isMuted = !copy.isMuted;
                        m = std::make_shared<const MailMessage>(copy);
                    }
                }
            });
            break;
        case 7:
            h.clock.advance(std::chrono::hours(pick(14)));
            break;
        case 8: {
            const auto visible = vm.visibleThreads();
            if (!visible.empty())
                vm.markThreadRead(visible[pick(visible.size())], pick(2) == 0);
            break;
        }
        case 9:
            vm.settings.modify([&](MailSettings& value) { value.sortOrder = orders[pick(std::size(orders))]; });
            break;
        case 10:
            if (pick(2))
                vm.selectLabel(label.id);
            else
                vm.markAllVisibleAsRead();
            break;
        }
        expectCachedEqualsFresh(vm, label);
    }
}

// The search reads each message's folded text once; a message edited afterwards is searched by
// its new text, not by what was folded before, and the Turkish fold still joins I, İ, ı and i.
TEST(ViewModelVisibleThreads, SearchReadsTheTextOfEditedMessages)
{
    ViewModelHarness h;
    const auto now = h.clock.now();
    MailMessage invoice = mail(1, now, "Şubat", 5);
    invoice.plainTextBody = "FATURA İSTANBUL ofisinden";
    MailMessage other = mail(2, now, "Other", 10);
    storeMail(h, { invoice, other });
    auto& vm = h.open();
    vm.selectMailbox(MailMailboxKind::inbox);
    const auto found = [&](const std::string& query) {
        vm.searchQuery.set(query);
        std::vector<std::string> ids;
        for (const auto& thread : vm.visibleThreads())
            ids.push_back(thread.id);
        return ids;
    };
    EXPECT_EQ(found("fatura"), std::vector<std::string> { threadOf(1) });
    EXPECT_EQ(found("istanbul"), std::vector<std::string> { threadOf(1) });
    EXPECT_EQ(found("SUBAT"), std::vector<std::string> { threadOf(1) });

    vm.messages.modify([&](auto& list) {
        for (auto& m : list) {
            if (m->id == invoice.id) {
                MailMessage copy = *m;
                copy.plainTextBody = "Makbuz ekte";
                m = std::make_shared<const MailMessage>(copy);
            }
        }
    });
    EXPECT_TRUE(found("fatura").empty());
    EXPECT_EQ(found("MAKBUZ"), std::vector<std::string> { threadOf(1) });
    EXPECT_EQ(found("").size(), 2u);
}

// Six inbox messages whose subjects and bodies search tells apart (Turkish and ASCII folds, words
// inside words), half of them read, under the label Work, or receipts; the split inbox is on.
DuruVuvezoViewModel& openSearchFixture(ViewModelHarness& h)
{
    const auto now = h.clock.now();
    std::vector<MailMessage> seed;
    const std::pair<const char*, const char*> texts[] = {
        { "Invoice 2231", "FATURA İSTANBUL ofisinden" },
        { "SECURITY ALERT", "Sign-in from a new device" },
        { "ısıtma faturası", "Isı pompası için fatura" },
        { "Istanbul trip", "Flights booked" },
        { "Weekly news", "invoice reminders inside" },
        { "İade", "iade tutarı: 12 TL" },
    };
    std::uint32_t n = 1;
    for (const auto& [subject, body] : texts) {
        MailMessage m = mail(n, now, subject, static_cast<int>(n) * 90);
        m.plainTextBody = body;
        m.isRead = n % 2 == 0;
        m.category = n % 3 == 0 ? SmartSplitCategory::receipts : SmartSplitCategory::primary;
        if (n % 2 == 1)
            m.labelIDs = { fixedUuid(700) };
        seed.push_back(m);
        ++n;
    }
    storeMail(h, seed);
    auto& vm = h.open();
    addLabel(vm, "Work");
    vm.settings.modify([](MailSettings& value) { value.splitInboxEnabled = true; });
    vm.selectMailbox(MailMailboxKind::inbox);
    return vm;
}

// Each query typed on, taken back or changed in the middle is answered from the lists kept for
// the earlier ones where it only narrows them; the answer must be what a fresh search gives.
TEST(ViewModelVisibleThreads, NarrowedSearchesMatchFreshOnes)
{
    struct Steps {
        const char* name;
        SmartSplitCategory category;
        std::vector<std::string> queries;
    };
    const Steps cases[] = {
        { "typing-on", SmartSplitCategory::all, { "i", "in", "inv", "invo", "invoice" } },
        { "taking-back", SmartSplitCategory::all, { "invoice", "invoic", "inv", "in", "i", "", "i", "is" } },
        { "turkish-dotted-capital", SmartSplitCategory::all, { "İ", "İs", "İst", "İSTANBUL", "İst", "ist" } },
        { "turkish-dotless", SmartSplitCategory::all, { "ı", "ıs", "ısı", "ISI", "ıs", "I" } },
        { "free-text-then-flag", SmartSplitCategory::all,
            { "fatura", "fatura ", "fatura is:", "fatura is:un", "fatura is:unread", "fatura is:unrea" } },
        { "field-needle", SmartSplitCategory::all,
            { "from:", "from:s", "from:sender1", "from:sender", "to:", "to:ada" } },
        { "label-name", SmartSplitCategory::all, { "label:", "label:w", "label:wo", "label:work", "label:w" } },
        { "quoted-blank", SmartSplitCategory::all, { "\"alert", "\"alert s", "\"alert se\"", "alert se" } },
        { "category-tab", SmartSplitCategory::receipts, { "f", "fa", "fat", "", "is:unread", "is:unread f" } },
        { "dates", SmartSplitCategory::all, { "before:2026", "before:2026-03-01", "after:2020-01-01", "after:2020" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto& vm = openSearchFixture(h);
        vm.selectedCategory.set(c.category);

        std::vector<std::vector<std::string>> typed;
        for (const std::string& query : c.queries) {
            vm.searchQuery.set(query);
            typed.push_back(visibleIDs(vm));
        }
        for (std::size_t i = 0; i < c.queries.size(); ++i) {
            SCOPED_TRACE(c.queries[i]);
            vm.searchQuery.set(c.queries[i]);
            vm.dropDerivedCaches();
            EXPECT_EQ(typed[i], visibleIDs(vm));
        }
    }
}

// A change between two keystrokes (a flag edited in place, a message's text, a label, a message
// that arrives, a VIP) must not let the next query be answered from what the last one kept as it
// was: every query after the change, typed on or taken back, gives what a fresh search gives.
TEST(ViewModelVisibleThreads, ChangesBetweenKeystrokesLeaveNoStaleNarrowing)
{
    using Change = std::function<void(ViewModelHarness&, DuruVuvezoViewModel&)>;
    const auto threadByID = [](DuruVuvezoViewModel& vm, std::uint32_t n) {
        for (const auto& thread : vm.visibleThreads()) {
            if (thread.id == threadOf(n))
                return thread;
        }
        ADD_FAILURE() << "no thread " << n;
        return MailThread {};
    };
    const auto editMessage
        = [](DuruVuvezoViewModel& vm, std::uint32_t n, const std::function<void(MailMessage&)>& edit) {
              vm.messages.modify([&](auto& list) {
                  for (auto& m : list) {
                      if (m->threadID == threadOf(n)) {
                          MailMessage copy = *m;
                          edit(copy);
                          m = std::make_shared<const MailMessage>(copy);
                      }
                  }
              });
          };
    struct Steps {
        const char* name;
        std::vector<std::string> before; // typed before the change
        Change change;
        std::vector<std::string> after; // typed on and taken back after it
    };
    const Steps cases[] = {
        { "star-edited-in-place", { "i", "in" },
            [&](ViewModelHarness&, DuruVuvezoViewModel& vm) { vm.toggleStar(threadByID(vm, 5)); },
            { "inv", "invo", "in", "i", "is:starred", "is:starred in" } },
        { "read-flag-under-is-unread", { "is:unread", "is:unread i" },
            [&](ViewModelHarness&, DuruVuvezoViewModel& vm) { vm.markThreadRead(threadByID(vm, 1), true); },
            { "is:unread in", "is:unread i", "is:unread" } },
        { "body-edited", { "f", "fa" },
            [&](ViewModelHarness&, DuruVuvezoViewModel& vm) {
                editMessage(vm, 1, [](MailMessage& m) { m.plainTextBody = "nothing to pay"; });
                editMessage(vm, 4, [](MailMessage& m) { m.plainTextBody = "fatura attached"; });
            },
            { "fat", "fatu", "fa", "f" } },
        { "label-renamed", { "label:w", "label:wo" },
            [&](ViewModelHarness&, DuruVuvezoViewModel& vm) {
                vm.labels.modify([](auto& list) { list.front().name = "Home"; });
            },
            { "label:wor", "label:wo", "label:h", "label:ho" } },
        { "message-arrives", { "s", "se" },
            [&](ViewModelHarness& h, DuruVuvezoViewModel& vm) {
                MailMessage m = mail(7, h.clock.now(), "Season tickets", 5);
                m.plainTextBody = "security deposit";
                vm.messages.modify([&](auto& list) { list.push_back(std::make_shared<const MailMessage>(m)); });
            },
            { "sec", "secu", "se", "s" } },
        { "vip-added", { "is:vip" },
            [&](ViewModelHarness&, DuruVuvezoViewModel& vm) { vm.vipEmails.set({ "sender2@example.net" }); },
            { "is:vip s", "is:vip" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list after each query typed after the change, read while the earlier lists are kept,
        // then the same query in a view model that searches afresh.
        for (std::size_t stop = 0; stop < c.after.size(); ++stop) {
            SCOPED_TRACE(c.after[stop]);
            ViewModelHarness h;
            auto& vm = openSearchFixture(h);
            for (const std::string& query : c.before) {
                vm.searchQuery.set(query);
                visibleIDs(vm);
            }
            c.change(h, vm);
            for (std::size_t i = 0; i < stop; ++i) {
                vm.searchQuery.set(c.after[i]);
                visibleIDs(vm);
            }
            vm.searchQuery.set(c.after[stop]);
            const auto typed = visibleIDs(vm);
            vm.dropDerivedCaches();
            EXPECT_EQ(typed, visibleIDs(vm));
        }
    }
}

// The list's search index is made on a worker once the texts are folded. A search typed before it
// lands, and one after an edit that came while it was being made, must give what a fresh search
// gives: an index made for threads that have since changed is never used.
TEST(ViewModelVisibleThreads, SearchesAgreeBeforeAndAfterTheBackgroundIndex)
{
    using Change = std::function<void(DuruVuvezoViewModel&)>;
    const auto editBody = [](DuruVuvezoViewModel& vm, std::uint32_t n, const char* body) {
        vm.messages.modify([&](auto& list) {
            for (auto& m : list) {
                if (m->threadID == threadOf(n)) {
                    MailMessage copy = *m;
                    copy.plainTextBody = body;
                    m = std::make_shared<const MailMessage>(copy);
                }
            }
        });
    };
    const auto starFirst = [](DuruVuvezoViewModel& vm) {
        const MailThread first = vm.visibleThreads().front();
        vm.toggleStar(first);
    };
    struct Steps {
        const char* name;
        std::vector<std::string> typedFirst; // before the loop runs: the index has not started
        Change whileIndexing;
        std::vector<std::string> typedAfter;
    };
    const Steps cases[] = {
        { "nothing-changes", {}, [](DuruVuvezoViewModel&) {}, { "i", "in", "inv", "ist", "f z" } },
        { "typed-before-it-lands", { "f", "fa" }, [](DuruVuvezoViewModel&) {}, { "fat", "f", "is:unread i" } },
        { "star-edited", { "i" }, starFirst, { "i", "is:starred", "is:starred i" } },
        { "body-edited", {}, [&](DuruVuvezoViewModel& vm) { editBody(vm, 4, "fatura zamanı"); },
            { "z", "fatura", "f", "istanbul" } },
        { "message-arrives", {},
            [&](DuruVuvezoViewModel& vm) {
                MailMessage m = mail(7, vm.clock().now(), "Zeppelin tour", 30);
                m.plainTextBody = "quiet skies";
                vm.messages.modify([&](auto& list) { list.push_back(std::make_shared<const MailMessage>(m)); });
            },
            { "q", "z", "zep", "s" } },
        { "message-trashed", {},
            [](DuruVuvezoViewModel& vm) {
                vm.moveToTrash(vm.visibleThreads()[1]);
                vm.selectMailbox(MailMailboxKind::trash);
            },
            { "s", "sign", "is:unread s" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        auto& vm = openSearchFixture(h);
        for (const std::string& query : c.typedFirst) {
            vm.searchQuery.set(query);
            visibleIDs(vm);
        }
        vm.searchQuery.set("");
        visibleIDs(vm);
        // Once the folding is over the index is asked for; it lands in a later turn of the loop.
        ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts(); }));
        c.whileIndexing(vm);
        visibleIDs(vm);
        ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));
        std::vector<std::vector<std::string>> typed;
        for (const std::string& query : c.typedAfter) {
            vm.searchQuery.set(query);
            typed.push_back(visibleIDs(vm));
        }
        vm.dropDerivedCaches();
        for (std::size_t i = 0; i < c.typedAfter.size(); ++i) {
            SCOPED_TRACE(c.typedAfter[i]);
            vm.searchQuery.set(c.typedAfter[i]);
            EXPECT_EQ(typed[i], visibleIDs(vm));
        }
    }
}

// The threads each query shows, each checked against the same query on lists made afresh.
std::vector<std::vector<std::string>> searchesAnswerAsFresh(
    DuruVuvezoViewModel& vm, const std::vector<std::string>& queries)
{
    std::vector<std::vector<std::string>> indexed;
    for (const std::string& query : queries) {
        vm.searchQuery.set(query);
        indexed.push_back(visibleIDs(vm));
    }
    vm.dropDerivedCaches();
    for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i]);
        vm.searchQuery.set(queries[i]);
        EXPECT_EQ(indexed[i], visibleIDs(vm));
    }
    return indexed;
}

// A star while a worker holds the list to index it takes the list back instead of copying it: the
// star shows, the worker's index of the list as it was is not used, and the index made again
// answers as a fresh search does.
TEST(ViewModelVisibleThreads, AStarWhileTheIndexIsMadeShowsAndSearchesAnswerAlike)
{
    const std::vector<std::string> queries { "i", "is:starred", "is:starred i", "fatura" };
    ViewModelHarness h;
    auto& vm = openSearchFixture(h);
    ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));
    vm.dropDerivedCaches();
    const MailThread first = vm.visibleThreads().front(); // a new list, whose index is asked for
    ASSERT_FALSE(first.isStarred);

    // Every worker busy, so the index's worker waits with the list in hand.
    BusyWorkers busy;
    h.loop->runPending();
    EXPECT_TRUE(vm.isIndexingSearchTexts());
    vm.toggleStar(first);
    EXPECT_TRUE(vm.visibleThreads().front().isStarred);
    busy.release();

    ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));
    EXPECT_TRUE(vm.visibleThreads().front().isStarred);
    const auto indexed = searchesAnswerAsFresh(vm, queries);
    EXPECT_FALSE(indexed[1].empty());
}

// Once the texts folded in the background are all in, an edit folds the few it makes itself: it
// starts no look over every message. (Left unsaid after the lanes' folding, each later edit
// started that look again, a fifth of a second of the main thread at a million messages.)
TEST(ViewModelVisibleThreads, EditsAfterTheBackgroundFoldingStartNoLookOverEveryMessage)
{
    ViewModelHarness h;
    auto& vm = openSearchFixture(h);
    ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));

    // Every worker busy: a look's lanes would wait there and show as folding.
    BusyWorkers busy;
    const std::pair<const char*, std::function<void()>> edits[] = {
        { "a move to the trash", [&] { vm.moveToTrash(vm.visibleThreads().back()); } },
        { "a star", [&] { vm.toggleStar(vm.visibleThreads().front()); } },
        { "an archive", [&] { vm.archiveThread(vm.visibleThreads().front()); } },
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit();
        h.loop->runPending();
        EXPECT_FALSE(vm.isFoldingSearchTexts());
    }
    busy.release();

    ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));
    searchesAnswerAsFresh(vm, { "fatura", "is:starred", "is:unread i", "istanbul" });
}

// A sync window of more new mail than an edit folds itself has its texts folded by lanes of its
// own instead of a look over every message. A star and another window while those lanes wait are
// kept: once they end, the new mail and the star show, searches answer as fresh ones, and every
// message counts as folded, so the next edit starts no look either.
TEST(ViewModelVisibleThreads, WindowsOfNewMailFoldOnLanesAndChangesWhileTheyWaitAreKept)
{
    ViewModelHarness h;
    auto& vm = openSearchFixture(h);
    ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));
    const auto window = [&](std::uint32_t first, std::uint32_t count, const std::string& body) {
        std::vector<MailMessage> messages;
        for (std::uint32_t n = first; n < first + count; ++n) {
            MailMessage m = mail(n, h.clock.now(), "Window mail " + std::to_string(n), static_cast<int>(n % 50));
            m.plainTextBody = body + " " + std::to_string(n);
            m.remoteFolderName = "INBOX";
            messages.push_back(std::move(m));
        }
        return messages;
    };
    const std::size_t before = vm.messages->size();
    {
        BusyWorkers busy; // the lanes wait with the windows' mail in hand
        ASSERT_EQ(vm.ingestSyncedMessages(window(100, 100, "zeppelin"), realAccountID()), 100);
        h.loop->runPending();
        EXPECT_TRUE(vm.isFoldingSearchTexts());
        vm.toggleStar(vm.visibleThreads().front());
        ASSERT_EQ(vm.ingestSyncedMessages(window(300, 80, "quiet skies"), realAccountID()), 80);
        h.loop->runPending();
    }
    ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));
    EXPECT_EQ(vm.messages->size(), before + 180);

    {
        BusyWorkers busy;
        vm.toggleStar(vm.visibleThreads().back());
        h.loop->runPending();
        EXPECT_FALSE(vm.isFoldingSearchTexts());
    }
    ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));
    const auto found = searchesAnswerAsFresh(vm, { "zeppelin", "quiet", "zeppelin 150", "is:starred", "fatura" });
    EXPECT_EQ(found[0].size(), 100u);
    EXPECT_EQ(found[1].size(), 80u);
    EXPECT_EQ(found[2].size(), 1u);
    EXPECT_EQ(found[3].size(), 2u);
}

// The application holds the folding until its window has been painted: nothing is folded or
// indexed in the background meanwhile, a search typed then folds what it reads itself, and once
// released the background texts give the same answers.
TEST(ViewModelVisibleThreads, HeldFoldingWaitsForItsReleaseAndSearchesAnswerAlike)
{
    const std::vector<std::string> queries { "f", "fatura", "istanbul", "is:unread i", "sign-in", "zzz" };
    ViewModelHarness h;
    h.customize = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.holdSearchFolding = true; };
    auto& vm = openSearchFixture(h);
    for (int turn = 0; turn < 3; ++turn)
        h.loop->runPending();
    EXPECT_FALSE(vm.isFoldingSearchTexts());
    EXPECT_FALSE(vm.isIndexingSearchTexts());
    std::vector<std::vector<std::string>> held;
    for (const std::string& query : queries) {
        vm.searchQuery.set(query);
        held.push_back(visibleIDs(vm));
    }
    EXPECT_FALSE(vm.isIndexingSearchTexts());

    vm.searchQuery.set("");
    vm.dropDerivedCaches();
    visibleIDs(vm);
    vm.releaseSearchFolding();
    EXPECT_TRUE(vm.isFoldingSearchTexts());
    ASSERT_TRUE(h.settle([&] { return !vm.isFoldingSearchTexts() && !vm.isIndexingSearchTexts(); }));
    vm.releaseSearchFolding(); // a second release starts nothing
    EXPECT_FALSE(vm.isFoldingSearchTexts());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        SCOPED_TRACE(queries[i]);
        vm.searchQuery.set(queries[i]);
        EXPECT_EQ(visibleIDs(vm), held[i]);
    }
    EXPECT_FALSE(held[1].empty());
    EXPECT_TRUE(held.back().empty());
}

} // namespace
} // namespace zevezazi::test
