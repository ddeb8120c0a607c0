#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

// Newest first: 1 (a two-message conversation, one starred), 3, 4, 5 (snoozed, read).
std::vector<MailMessage> bulkMail(reruvaz::TimePoint now)
{
    auto a = mail(1, now, "Plan", 3);
    auto b = replyTo(a, 2, now, 1);
    b.isStarred = true;
    auto snoozed = mail(5, now, "Later", 40);
    snoozed.snoozedUntil = now + 3h;
    snoozed.isRead = true;
    return { a, b, mail(3, now, "Lunch", 10), mail(4, now, "Report", 20), snoozed };
}

struct BulkFixture {
    ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;

    BulkFixture()
    {
        storeMail(h, bulkMail(h.clock.now()));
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

// BulkFixture's mail and two conversations more: 6 (read) and 7 with its reply 8; in a mailbox
// treated as large (`sliced`), a bulk edit takes one conversation a turn.
struct SliceFixture {
    ViewModelHarness h;
    DuruVuvezoViewModel* vm = nullptr;

    explicit SliceFixture(bool sliced)
    {
        const auto now = h.clock.now();
        auto messages = bulkMail(now);
        messages.push_back(mail(6, now, "Minutes", 50));
        messages.back().isRead = true;
        messages.push_back(mail(7, now, "Trip", 60));
        messages.push_back(replyTo(messages.back(), 8, now, 55));
        storeMail(h, messages);
        if (sliced) {
            h.customize = [](DuruVuvezoViewModel::Dependencies& d) {
                d.listMadeAtOnceUpTo = 0;
                d.bulkEditSliceMessages = 1;
            };
        }
        vm = &h.open();
        drain(h);
    }
};

// The lists and counts shown stand for the stored messages as they are: each conversation of the
// inbox holds the stored version of each of its messages, with their flags, and the unread count
// is theirs. A bulk edit between two slices shows so, however far it has come.
void expectListsStandForTheMessages(const DuruVuvezoViewModel& vm, reruvaz::TimePoint now)
{
    std::int64_t unread = 0;
    for (const SharedMailMessage& message : *vm.messages) {
        const bool snoozed = message->snoozedUntil && *message->snoozedUntil > now;
        unread += message->mailbox == MailMailboxKind::inbox && !message->isRead && !snoozed ? 1 : 0;
    }
    EXPECT_EQ(vm.unreadInboxCount(), unread);
    for (const MailThread& thread : vm.visibleThreads()) {
        bool unreadHere = false;
        bool starred = false;
        for (const SharedMailMessage& message : thread.messages) {
            EXPECT_EQ(*message, stored(vm, message->id)) << thread.id;
            EXPECT_EQ(message->mailbox, MailMailboxKind::inbox) << thread.id;
            unreadHere = unreadHere || !message->isRead;
            starred = starred || message->isStarred;
        }
        EXPECT_EQ(thread.hasUnread, unreadHere) << thread.id;
        EXPECT_EQ(thread.isStarred, starred) << thread.id;
    }
}

// What a person can tell of a view model: every stored message, the inbox's list, the counts, the
// toast, the reader and the selection.
std::vector<std::string> everythingShown(DuruVuvezoViewModel& vm)
{
    std::vector<std::string> seen = shape(vm.visibleThreads());
    for (std::uint32_t n = 1; n <= 8; ++n) {
        const MailMessage& m = stored(vm, fixedUuid(n));
        seen.push_back(std::to_string(n) + " " + std::string(toRaw(m.mailbox)) + (m.isRead ? " read" : "")
            + (m.isStarred ? " *" : "") + (m.snoozedUntil ? " snoozed" : "") + " labels "
            + std::to_string(m.labelIDs.size()));
    }
    for (const MailMailboxKind kind :
        { MailMailboxKind::inbox, MailMailboxKind::archive, MailMailboxKind::trash, MailMailboxKind::starred })
        seen.push_back(std::string(toRaw(kind)) + " " + std::to_string(vm.count(kind)));
    seen.push_back("unread " + std::to_string(vm.unreadInboxCount()));
    seen.push_back("toast " + vm.toastMessage->value_or(""));
    seen.push_back("reader " + vm.selectedThreadID->value_or(""));
    seen.push_back("selection " + std::to_string(vm.selectedThreadIDs->size()) + (*vm.isMultiSelectMode ? " on" : ""));
    return seen;
}

// A bulk edit in a large mailbox goes a conversation a turn: between two turns the lists and counts
// stand for the messages as they are, and what a person does meanwhile, to a conversation edited
// already or one still waiting, ends as it would after the same edit made at once.
TEST(ViewModelBulk, AnEditInSlicesEndsAsTheSameEditAtOnce)
{
    using Act = std::function<void(DuruVuvezoViewModel&)>;
    const MailLabel trips(fixedUuid(922), "Trips", "#FF6B6B", "airplane");
    struct SliceCase {
        const char* name;
        Act bulk;
        // With each conversation as the list showed it before the bulk edit: 1 (edited in the
        // click's turn) and 7 (edited last).
        std::function<void(DuruVuvezoViewModel&, const MailThread& first, const MailThread& last)> meanwhile;
    };
    const auto nothing = [](DuruVuvezoViewModel&, const MailThread&, const MailThread&) {};
    const SliceCase cases[] = {
        { "read", [](auto& vm) { vm.bulkMarkRead(true); }, nothing },
        { "read, the last starred meanwhile", [](auto& vm) { vm.bulkMarkRead(true); },
            [](auto& vm, const auto&, const auto& last) { vm.toggleStar(last); } },
        { "read, the last archived meanwhile", [](auto& vm) { vm.bulkMarkRead(true); },
            [](auto& vm, const auto&, const auto& last) { vm.archiveThread(last); } },
        { "read, the first made unread again", [](auto& vm) { vm.bulkMarkRead(true); },
            [](auto& vm, const auto& first, const auto&) { vm.markThreadRead(first, false); } },
        { "unread", [](auto& vm) { vm.bulkMarkRead(false); }, nothing },
        { "star, the last read meanwhile", [](auto& vm) { vm.bulkStar(); },
            [](auto& vm, const auto&, const auto& last) { vm.markThreadRead(last, true); } },
        { "archive", [](auto& vm) { vm.bulkArchive(); }, nothing },
        { "archive, the last trashed meanwhile", [](auto& vm) { vm.bulkArchive(); },
            [](auto& vm, const auto&, const auto& last) { vm.moveToTrash(last); } },
        { "trash, the last snoozed meanwhile", [](auto& vm) { vm.bulkTrash(); },
            [](auto& vm, const auto&, const auto& last) { vm.snoozeThread(last, 2); } },
        { "label, the last archived meanwhile", [&](auto& vm) { vm.bulkApplyLabel(trips); },
            [](auto& vm, const auto&, const auto& last) { vm.archiveThread(last); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> atOnce;
        for (const bool sliced : { false, true }) {
            SCOPED_TRACE(sliced ? "sliced" : "at once");
            SliceFixture f(sliced);
            auto& vm = *f.vm;
            vm.labels.modify([&](std::vector<MailLabel>& labels) { labels.push_back(trips); });
            const MailThread first = threadNamed(vm, threadOf(1));
            const MailThread last = threadNamed(vm, threadOf(7));
            for (std::uint32_t n : { 1u, 3u, 4u, 6u, 7u })
                vm.toggleThreadSelection(threadOf(n));
            c.bulk(vm);
            EXPECT_EQ(vm.isEditingInBulk(), sliced);
            expectListsStandForTheMessages(vm, f.h.clock.now());
            c.meanwhile(vm, first, last);
            expectListsStandForTheMessages(vm, f.h.clock.now());
            ASSERT_TRUE(f.h.settle([&] {
                vm.visibleThreads();
                return !vm.isEditingInBulk() && !vm.isRegroupingThreads();
            }));
            drain(f.h);
            expectListsStandForTheMessages(vm, f.h.clock.now());
            if (!sliced)
                atOnce = everythingShown(vm);
            else
                EXPECT_EQ(everythingShown(vm), atOnce);
        }
    }
}

// A quit while a bulk edit goes on in slices edits and saves the rest first.
TEST(ViewModelBulk, AQuitBeforeTheLastSliceSavesTheWholeEdit)
{
    SliceFixture f(true);
    auto& vm = *f.vm;
    for (std::uint32_t n : { 1u, 3u, 4u, 7u })
        vm.toggleThreadSelection(threadOf(n));
    vm.bulkArchive();
    ASSERT_TRUE(vm.isEditingInBulk());
    vm.prepareForTermination();
    f.h.customize = nullptr;
    auto& fresh = f.h.open();
    for (std::uint32_t n : { 1u, 2u, 3u, 4u, 7u, 8u })
        EXPECT_EQ(stored(fresh, fixedUuid(n)).mailbox, MailMailboxKind::archive) << n;
    EXPECT_EQ(stored(fresh, fixedUuid(6)).mailbox, MailMailboxKind::inbox);
}

} // namespace
} // namespace zevezazi::test
