// The tray's newest unread conversations: which mail they take, how it is grouped, and that a large
// mailbox's, made on a worker, arrive with the same content.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t shown = 5;

const reruvaz::Uuid otherAccountID = fixedUuid(900);

// An inbox with every kind of mail the popover leaves out beside the mail it lists: read mail
// (also the first message of a conversation whose reply is unread), archived mail, mail snoozed
// for an hour, a muted conversation, another account's mail, a snooze that has ended and more
// unread conversations than the popover shows.
std::vector<MailMessage> trayMail(reruvaz::TimePoint now)
{
    std::vector<MailMessage> m;
    m.push_back(mail(10, now, "Budget", 60));
    m.back().isRead = true;
    m.push_back(replyTo(m.back(), 11, now, 20));
    m.push_back(mail(20, now, "Muted topic", 30));
    m.back().isMuted = true;
    m.push_back(mail(30, now, "Later", 1));
    m.back().snoozedUntil = now + 1h;
    m.push_back(mail(40, now, "Archived", 2));
    m.back().mailbox = MailMailboxKind::archive;
    m.push_back(mail(50, now, "Other account", 40));
    m.back().accountID = otherAccountID;
    m.push_back(mail(60, now, "Past snooze", 50));
    m.back().snoozedUntil = now - 1h;
    m.push_back(mail(80, now, "All read", 5));
    m.back().isRead = true;
    for (std::uint32_t n = 70; n < 73; ++n)
        m.push_back(mail(n, now, "Old " + std::to_string(n), static_cast<int>(n) + 30));
    return m;
}

// A listed conversation as its row shows it, with the message it opens.
using Rows = std::vector<std::string>;
std::string row(std::uint32_t n, const std::string& subject)
{
    return threadOf(n) + " | Sender " + std::to_string(n) + " | " + subject + " | " + fixedUuid(n).string();
}
std::optional<Rows> rowsOf(const std::optional<std::vector<UnreadConversation>>& conversations)
{
    if (!conversations)
        return std::nullopt;
    Rows rows;
    for (const UnreadConversation& c : *conversations)
        rows.push_back(c.threadID + " | " + c.sender + " | " + c.subject + " | " + c.newest->id.string());
    return rows;
}

struct Making {
    const char* name;
    std::size_t madeAtOnceUpTo;
};
constexpr Making kMakings[] = {
    { "made-at-once", 20'000 },
    { "made-on-a-worker", 0 },
};

// Asks for the conversations as the popover does: made at once, they are `expected` at once; made on
// a worker, the last ones made (`before`; none before the first) stay meanwhile, and `expected` arrives.
void expectAsked(ViewModelHarness& h, DuruVuvezoViewModel& vm, bool onWorker, const std::optional<Rows>& before,
    const Rows& expected)
{
    bool landed = false;
    const auto watch = vm.unreadConversationsLanded.connect([&] { landed = true; });
    EXPECT_EQ(rowsOf(vm.newestUnreadConversations(shown)), onWorker ? before : std::optional(expected));
    if (!onWorker)
        return;
    // Asked again once they are in, as the popover shown asks: a landing of a list that has moved
    // on meanwhile makes them anew.
    EXPECT_TRUE(h.settle(
        [&] { return std::exchange(landed, false) && rowsOf(vm.newestUnreadConversations(shown)) == expected; }));
}

TEST(UnreadConversations, ListTheNewestUnreadInboxConversationsGroupedFromTheUnreadMailAlone)
{
    for (const Making& making : kMakings) {
        SCOPED_TRACE(making.name);
        ViewModelHarness h;
        const reruvaz::TimePoint now = h.clock.now();
        storeMail(h, trayMail(now), { realAccount(), realAccount(otherAccountID, "other@example.org") });
        h.customize = [&](DuruVuvezoViewModel::Dependencies& d) { d.listMadeAtOnceUpTo = making.madeAtOnceUpTo; };
        auto& vm = h.open();
        drain(h);
        const bool onWorker = making.madeAtOnceUpTo == 0;

        // The reply heads its own conversation: the read message it answers is not among the mail grouped.
        const Rows first = { row(11, "Re: Budget"), row(20, "Muted topic"), row(50, "Other account"),
            row(60, "Past snooze"), row(70, "Old 70") };
        expectAsked(h, vm, onWorker, std::nullopt, first);
        // Asked again with nothing changed: the same, without a worker.
        EXPECT_EQ(rowsOf(vm.newestUnreadConversations(shown)), first);

        // The snooze's end brings its conversation in, the clock alone having moved.
        h.clock.advance(2h);
        const Rows afterSnooze = { row(30, "Later"), row(11, "Re: Budget"), row(20, "Muted topic"),
            row(50, "Other account"), row(60, "Past snooze") };
        expectAsked(h, vm, onWorker, first, afterSnooze);

        // A conversation read leaves.
        vm.markThreadRead(threadNamed(vm, threadOf(10)), true);
        drain(h);
        expectAsked(h, vm, onWorker, afterSnooze,
            { row(30, "Later"), row(20, "Muted topic"), row(50, "Other account"), row(60, "Past snooze"),
                row(70, "Old 70") });
    }
}

// A conversation chosen in the popover selects the inbox's conversation that holds its newest
// message, whose id differs when that conversation begins with mail already read, and reads it,
// wherever the person was in the window: another mailbox, a label or a server folder gives way to
// the inbox, whose list then shows the conversation selected.
TEST(UnreadConversations, OneChosenOpensTheInboxConversationHoldingItsNewestMessage)
{
    struct Where {
        const char* name;
        std::function<void(DuruVuvezoViewModel&)> go;
    };
    const Where wheres[] = {
        { "archive", [](DuruVuvezoViewModel& vm) { vm.selectMailbox(MailMailboxKind::archive); } },
        { "label", [](DuruVuvezoViewModel& vm) { vm.selectLabel(fixedUuid(700)); } },
        { "server-folder",
            [](DuruVuvezoViewModel& vm) {
                vm.selectedRemoteFolderAccountID.set(realAccountID());
                vm.selectedRemoteFolderName.set("Receipts");
            } },
    };
    for (const Where& where : wheres) {
        SCOPED_TRACE(where.name);
        ViewModelHarness h;
        const reruvaz::TimePoint now = h.clock.now();
        auto file = trayMail(now);
        // What the label and the server folder show: mail of another conversation.
        file.push_back(mail(90, now, "Receipt", 200));
        file.back().labelIDs = { fixedUuid(700) };
        file.back().mailbox = MailMailboxKind::archive;
        file.back().remoteFolderName = "Receipts";
        storeMail(h, file, { realAccount(), realAccount(otherAccountID, "other@example.org") });
        auto& vm = h.open();
        drain(h);
        where.go(vm);
        ASSERT_FALSE(vm.visibleThreads().empty());
        ASSERT_TRUE(vm.newestUnreadConversations(shown).has_value());
        vm.openUnreadConversation(threadOf(11));
        EXPECT_EQ(*vm.selectedMailbox, MailMailboxKind::inbox);
        EXPECT_EQ(*vm.selectedLabelID, std::nullopt);
        EXPECT_EQ(*vm.selectedRemoteFolderAccountID, std::nullopt);
        EXPECT_EQ(*vm.selectedRemoteFolderName, std::nullopt);
        EXPECT_EQ(*vm.selectedThreadID, std::optional(threadOf(10)));
        EXPECT_TRUE(std::ranges::any_of(
            vm.visibleThreads(), [](const MailThread& thread) { return thread.id == threadOf(10); }));
        EXPECT_TRUE(stored(vm, fixedUuid(11)).isRead);
    }
}

} // namespace
} // namespace zevezazi::test
