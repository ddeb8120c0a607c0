#include <gtest/gtest.h>

#include <chrono>

#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

// Newest first: 1 (a two-message conversation, one starred), 3, 4, 5 (snoozed, read).
struct BulkFixture {
    ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;

    BulkFixture()
    {
        const auto now = h.clock.now();
        auto a = mail(1, now, "Plan", 3);
        auto b = replyTo(a, 2, now, 1);
        b.isStarred = true;
        auto snoozed = mail(5, now, "Later", 40);
        snoozed.snoozedUntil = now + 3h;
        snoozed.isRead = true;
        storeMail(h, { a, b, mail(3, now, "Lunch", 10), mail(4, now, "Report", 20), snoozed });
        vm = &h.open();
    }
};

TEST(ViewModelBulk, SelectionModeStartsWithTheFirstAndOutlivesTheLast)
{
    BulkFixture f;
    auto& vm = *f.vm;
    vm.toggleThreadSelection(threadOf(3));
    EXPECT_TRUE(*vm.isMultiSelectMode);
    vm.toggleThreadSelection(threadOf(3));
    EXPECT_TRUE(vm.selectedThreadIDs->empty());
    EXPECT_TRUE(*vm.isMultiSelectMode);
    vm.selectMailbox(MailMailboxKind::inbox);
    EXPECT_FALSE(*vm.isMultiSelectMode);
}

TEST(ViewModelBulk, OnlyVisibleSelectedThreadsAreActedOn)
{
    BulkFixture f;
    auto& vm = *f.vm;
    vm.toggleThreadSelection(threadOf(5)); // snoozed: not in the inbox view
    vm.toggleThreadSelection("<gone@example.org>");
    vm.persistAll();
    std::filesystem::remove(f.h.dataFolder() / "messages.json");
    vm.bulkArchive();
    EXPECT_EQ(vm.selectedThreadIDs->size(), 2u); // nothing visible: nothing at all happens
    EXPECT_TRUE(*vm.isMultiSelectMode);
    EXPECT_FALSE(vm.toastMessage->has_value());
    EXPECT_FALSE(std::filesystem::exists(f.h.dataFolder() / "messages.json"));

    vm.toggleThreadSelection(threadOf(4));
    vm.bulkArchive();
    EXPECT_EQ(stored(vm, fixedUuid(4)).mailbox, MailMailboxKind::archive);
    EXPECT_EQ(stored(vm, fixedUuid(5)).mailbox, MailMailboxKind::inbox);
    EXPECT_TRUE(stored(vm, fixedUuid(5)).snoozedUntil.has_value());
    EXPECT_TRUE(vm.selectedThreadIDs->empty()); // the invisible ids go too
    EXPECT_FALSE(*vm.isMultiSelectMode);
    EXPECT_EQ(*vm.toastMessage, "Archived 1 conversation(s)");
}

TEST(ViewModelBulk, MovingAwayRepairsTheReaderAndEndsSnoozes)
{
    BulkFixture f;
    auto& vm = *f.vm;
    ASSERT_EQ(*vm.selectedThreadID, threadOf(1));
    vm.selectMailbox(MailMailboxKind::snoozed);
    vm.toggleThreadSelection(threadOf(5));
    vm.bulkTrash();
    EXPECT_EQ(stored(vm, fixedUuid(5)).mailbox, MailMailboxKind::trash);
    EXPECT_FALSE(stored(vm, fixedUuid(5)).snoozedUntil.has_value());
    EXPECT_EQ(*vm.toastMessage, "Moved 1 conversation(s) to Trash");

    vm.selectMailbox(MailMailboxKind::inbox);
    vm.toggleThreadSelection(threadOf(1));
    vm.toggleThreadSelection(threadOf(4));
    vm.bulkArchive();
    EXPECT_EQ(*vm.toastMessage, "Archived 2 conversation(s)"); // conversations, not messages
    EXPECT_EQ(stored(vm, fixedUuid(2)).mailbox, MailMailboxKind::archive);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(3));
    EXPECT_FALSE(stored(vm, fixedUuid(3)).isRead); // selected, not opened

    // A selected conversation that stays visible stays selected.
    vm.toggleThreadSelection(threadOf(1)); // not visible any more: ignored
    vm.toggleThreadSelection(threadOf(3));
    vm.bulkMarkRead(true);
    EXPECT_EQ(*vm.selectedThreadID, threadOf(3));
}

// The reader's conversation moves to the list's first only where a bulk move took it out of the
// list shown: one the move left alone, and one moved that the list still shows, stay.
TEST(ViewModelBulk, AMoveKeepsTheReaderWhereItIsStillShown)
{
    struct ReaderCase {
        const char* name;
        MailMailboxKind list;
        std::string reader;
        std::string moved;
        std::string readerAfter;
    };
    const ReaderCase cases[] = {
        { "moved out of the inbox", MailMailboxKind::inbox, threadOf(3), threadOf(3), threadOf(1) },
        { "another one moved", MailMailboxKind::inbox, threadOf(3), threadOf(4), threadOf(3) },
        { "moved, still starred", MailMailboxKind::starred, threadOf(2), threadOf(2), threadOf(2) },
        { "not shown before: the first", MailMailboxKind::inbox, threadOf(5), threadOf(4), threadOf(1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BulkFixture f;
        auto& vm = *f.vm;
        vm.selectMailbox(c.list);
        vm.selectedThreadID.set(c.reader);
        vm.toggleThreadSelection(c.moved);
        vm.bulkArchive();
        EXPECT_EQ(*vm.toastMessage, "Archived 1 conversation(s)");
        EXPECT_EQ(*vm.selectedThreadID, c.readerAfter);
    }
}

TEST(ViewModelBulk, FlagActionsAndTheirToasts)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> threads;
        std::function<void(DuruVuvezoViewModel&)> act;
        std::function<bool(const MailMessage&)> holds;
        std::string toast;
    };
    const reruvaz::Uuid label = fixedUuid(920);
    const auto hasLabelOnce
        = [label](const MailMessage& m) { return std::count(m.labelIDs.begin(), m.labelIDs.end(), label) == 1; };
    const Case cases[] = {
        { "a mix is starred", { 1, 3 }, [](auto& vm) { vm.bulkStar(); }, [](const auto& m) { return m.isStarred; },
            "Starred 2 conversation(s)" },
        // One starred message makes the conversation starred, so starring it alone unstars it all.
        { "all starred are unstarred", { 1 }, [](auto& vm) { vm.bulkStar(); },
            [](const auto& m) { return !m.isStarred; }, "Unstarred 1 conversation(s)" },
        { "read", { 1, 4 }, [](auto& vm) { vm.bulkMarkRead(true); }, [](const auto& m) { return m.isRead; },
            "Marked 2 as read" },
        { "unread", { 3 }, [](auto& vm) { vm.bulkMarkRead(false); }, [](const auto& m) { return !m.isRead; },
            "Marked 1 as unread" },
        { "label twice stays one copy", { 1, 3 },
            [label](auto& vm) {
                const MailLabel l(label, "Trips", "#FF6B6B", "airplane");
                vm.bulkApplyLabel(l);
                vm.toggleThreadSelection(threadOf(1));
                vm.toggleThreadSelection(threadOf(3));
                vm.bulkApplyLabel(l);
            },
            hasLabelOnce, "Applied 'Trips' to 2 conversation(s)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BulkFixture f;
        auto& vm = *f.vm;
        for (std::uint32_t n : c.threads)
            vm.toggleThreadSelection(threadOf(n));
        c.act(vm);
        for (std::uint32_t n : c.threads) {
            for (std::uint32_t m : n == 1 ? std::vector<std::uint32_t> { 1, 2 } : std::vector<std::uint32_t> { n })
                EXPECT_TRUE(c.holds(stored(vm, fixedUuid(m)))) << m;
        }
        EXPECT_EQ(*vm.toastMessage, c.toast);
        EXPECT_FALSE(*vm.isMultiSelectMode);
        EXPECT_TRUE(vm.selectedThreadIDs->empty());
    }
}

TEST(ViewModelBulk, TurkishToastsPlaceTheCountFirst)
{
    BulkFixture f;
    auto& vm = *f.vm;
    vm.setLanguage(reruvaz::ZirnLanguage::tr);
    vm.toggleThreadSelection(threadOf(3));
    vm.toggleThreadSelection(threadOf(4));
    vm.bulkApplyLabel(MailLabel(fixedUuid(921), "İş", "#FF6B6B", "briefcase"));
    EXPECT_EQ(*vm.toastMessage, "'İş' etiketi 2 yazışmaya eklendi");
    vm.markAllVisibleAsRead();
    EXPECT_EQ(*vm.toastMessage, "3 yazışma okundu olarak işaretlendi");
}

TEST(ViewModelBulk, MarkAllCountsUnreadConversationsAndKeepsTheSelection)
{
    BulkFixture f;
    auto& vm = *f.vm;
    vm.toggleThreadSelection(threadOf(4));
    const auto reader = *vm.selectedThreadID;
    vm.markAllVisibleAsRead();
    EXPECT_EQ(*vm.toastMessage, "Marked 3 conversation(s) as read");
    for (std::uint32_t n : { 1u, 2u, 3u, 4u })
        EXPECT_TRUE(stored(vm, fixedUuid(n)).isRead) << n;
    EXPECT_EQ(*vm.selectedThreadIDs, std::set<std::string> { threadOf(4) });
    EXPECT_TRUE(*vm.isMultiSelectMode);
    EXPECT_EQ(*vm.selectedThreadID, reader);

    vm.persistAll();
    std::filesystem::remove(f.h.dataFolder() / "messages.json");
    vm.markAllVisibleAsRead();
    EXPECT_EQ(*vm.toastMessage, "Everything in this view is already read");
    EXPECT_FALSE(std::filesystem::exists(f.h.dataFolder() / "messages.json"));
}

} // namespace
} // namespace zevezazi::test
