#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZeveZaziApp/ViewModels/ThreadListPatch.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {
namespace {

const reruvaz::Uuid account = reruvaz::Uuid::parse("11111111-1111-4111-8111-111111111111").value();

struct Letter {
    const char* messageID;
    const char* subject;
    int minute; // of its date
    const char* inReplyTo = nullptr;
    const char* references = nullptr;
};

SharedMailMessage letter(const Letter& l)
{
    MailMessage message;
    message.id = reruvaz::Uuid::random();
    message.accountID = account;
    message.messageIDHeader = l.messageID;
    message.subject = l.subject;
    message.date = reruvaz::TimePoint {} + std::chrono::hours(24 * 365 * 50) + std::chrono::minutes(l.minute);
    if (l.inReplyTo)
        message.inReplyTo = l.inReplyTo;
    if (l.references)
        message.references = { l.references };
    return std::make_shared<const MailMessage>(std::move(message));
}

bool newestFirst(const MailThread& a, const MailThread& b) { return a.latestDate > b.latestDate; }

ThreadListPatch::SortsBefore sortedBy(MailSortOrder order)
{
    return [order](const MailThread& a, const MailThread& b) { return SmartTriageEngine::sortsBefore(a, b, order); };
}

// Where `list`, the grouping's input, holds a message.
ThreadListPatch::InputPlace placeIn(const std::vector<SharedMailMessage>& list)
{
    return [&list](const MailMessage& message) -> std::optional<std::size_t> {
        const auto found
            = std::find_if(list.begin(), list.end(), [&](const SharedMailMessage& m) { return m.get() == &message; });
        return static_cast<std::size_t>(found - list.begin());
    };
}

// `edits` patched into a newest-first list of `list`'s threads, nothing told of each thread, with
// the places of the grouping's input known where `inputKnown`.
ThreadListPatch::Result patchNewestFirst(std::vector<SharedMailThread>& threads, MessageThreadPlaces& places,
    const std::vector<ThreadListPatch::Edit>& edits, const std::vector<SharedMailMessage>& list, bool inputKnown)
{
    return ThreadListPatch::apply(threads, places, edits, newestFirst,
        inputKnown ? placeIn(list) : ThreadListPatch::InputPlace {}, {}, {}, {},
        [](std::uint32_t, const MailThread*, const MailThread*) {});
}

// The threads of `list`, the grouping's input, sorted by `order`, as a list holds them.
std::vector<SharedMailThread> groupedAs(const std::vector<SharedMailMessage>& list, MailSortOrder order)
{
    std::vector<SharedMailThread> threads;
    for (MailThread& thread :
        SmartTriageEngine::sortThreads(SmartTriageEngine::groupSharedThreads(list, {}, {}, {}), order))
        threads.push_back(std::make_shared<const MailThread>(std::move(thread)));
    return threads;
}

// The patched list, and its table of places, as a fresh grouping of `list` sorted by `order` has them.
void expectAsAFreshGrouping(const std::vector<SharedMailThread>& threads, const MessageThreadPlaces& places,
    const std::vector<SharedMailMessage>& list, MailSortOrder order)
{
    const auto fresh = SmartTriageEngine::sortThreads(SmartTriageEngine::groupSharedThreads(list, {}, {}, {}), order);
    ASSERT_EQ(threads.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(*threads[i] == fresh[i])
            << threads[i]->subject << " where a fresh grouping has " << fresh[i].subject;
        for (const SharedMailMessage& message : threads[i]->messages)
            EXPECT_EQ(places.threadOf(message.get()), threads[i].get());
    }
}

// New mail landing in a list of threads, against a fresh grouping of every message: conversations
// that tie with a neighbour to the second go where the grouping puts them, and mail that joins
// two conversations makes them one, both without grouping the list again.
TEST(ThreadListPatch, TiesAndJoinedConversationsLandAsAFreshGroupingHasThem)
{
    struct LandingCase {
        const char* name;
        std::vector<Letter> stored; // newest first, as the list of messages holds them
        std::vector<Letter> arriving;
        bool inputKnown = true; // the list of messages is known to hold the newest first
        bool regroups = false;
    };
    const LandingCase cases[] = {
        { "new-conversation-tied-with-the-newest", { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 } },
            { { "<n>", "New", 100 } } },
        { "new-conversation-tied-with-several",
            { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 100 }, { "<c>", "Gamma", 100 }, { "<d>", "Delta", 90 } },
            { { "<n>", "New", 100 } } },
        { "new-conversation-tied-deep-down",
            { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 50 }, { "<c>", "Gamma", 50 }, { "<d>", "Delta", 10 } },
            { { "<n>", "New", 50 } } },
        { "joined-conversation-moving-into-a-tie",
            { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 }, { "<c>", "Gamma", 80 } },
            { { "<r>", "Re: Gamma", 100, "<c>" } } },
        { "new-conversations-tied-with-each-other", { { "<a>", "Alpha", 90 } },
            { { "<n>", "New", 100 }, { "<m>", "Other", 100 }, { "<o>", "Third", 100 } } },
        { "reply-joining-two-conversations", { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 }, { "<c>", "Gamma", 80 } },
            { { "<r>", "Bridge", 110, "<a>", "<c>" } } },
        { "reply-joining-two-conversations-deep-down",
            { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 }, { "<c>", "Gamma", 80 }, { "<d>", "Delta", 70 },
                { "<e>", "Epsilon", 60 } },
            { { "<r>", "Bridge", 65, "<b>", "<d>" } } },
        { "joined-conversations-of-one-date-keep-the-input-order",
            { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 100 }, { "<c>", "Gamma", 100 }, { "<d>", "Delta", 40 } },
            { { "<r>", "Bridge", 100, "<c>", "<a>" } } },
        { "a-window-bridging-two-conversations",
            { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 }, { "<c>", "Gamma", 80 } },
            { { "<x>", "Re: Alpha", 120 }, { "<y>", "Re: Gamma", 121 }, { "<z>", "Both", 122, "<x>", "<y>" } } },
        { "ties-without-the-input-order", { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 } }, { { "<n>", "New", 100 } },
            false, true },
        // The reply's conversation would move to the top before the tie is found unplaceable.
        { "ties-without-the-input-order-beside-a-reply",
            { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 }, { "<c>", "Gamma", 80 } },
            { { "<r>", "Re: Gamma", 120, "<c>" }, { "<n>", "New", 100 } }, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SharedMailMessage> list;
        for (const Letter& l : c.stored)
            list.push_back(letter(l));
        // Made from the back, so that no order of the threads' addresses stands in for the list's.
        auto grouped = SmartTriageEngine::groupSharedThreads(list, {}, {}, {});
        std::vector<SharedMailThread> threads(grouped.size());
        for (std::size_t i = grouped.size(); i-- > 0;)
            threads[i] = std::make_shared<const MailThread>(std::move(grouped[i]));
        MessageThreadPlaces places(threads);

        std::vector<ThreadListPatch::Edit> edits;
        for (const Letter& l : c.arriving) {
            const SharedMailMessage message = letter(l);
            // Behind the stored messages of its date, as a sync puts it in.
            list.insert(std::upper_bound(list.begin(), list.end(), message,
                            [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date > b->date; }),
                message);
            edits.push_back({ nullptr, message });
        }
        const std::vector<SharedMailThread> before = threads;
        const auto result = patchNewestFirst(threads, places, edits, list, c.inputKnown);
        if (c.regroups) {
            EXPECT_EQ(result, ThreadListPatch::Result::regroup);
            // New mail alone leaves the list and its places as they were, to be shown meanwhile.
            EXPECT_EQ(threads, before);
            for (const SharedMailThread& thread : threads) {
                for (const SharedMailMessage& message : thread->messages)
                    EXPECT_EQ(places.threadOf(message.get()), thread.get());
            }
            continue;
        }
        ASSERT_EQ(result, ThreadListPatch::Result::reshaped);
        std::vector<MailThread> patched;
        for (const SharedMailThread& thread : threads) {
            patched.push_back(*thread);
            for (const SharedMailMessage& message : thread->messages)
                EXPECT_EQ(places.threadOf(message.get()), thread.get());
        }
        const auto fresh = SmartTriageEngine::groupSharedThreads(list, {}, {}, {});
        ASSERT_EQ(patched.size(), fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(patched[i].subject, fresh[i].subject);
            EXPECT_TRUE(patched[i] == fresh[i]);
        }
    }
}

// Mail removed from the middle of a conversation whose replies joined it only through that message
// (a reply chain whose subjects differ): what is left falls apart, and the pieces stand in the list
// as a fresh grouping of the rest has them, without grouping the list again.
TEST(ThreadListPatch, AConversationARemovalSplitsLandsAsAFreshGroupingHasIt)
{
    struct SplitCase {
        const char* name;
        MailSortOrder order;
        std::vector<Letter> stored; // newest first, as the list of messages holds them
        std::vector<const char*> removed; // by Message-ID
        bool inputKnown = true;
        ThreadListPatch::Result expected = ThreadListPatch::Result::reshaped;
    };
    // Alpha <- Bravo <- Charlie, each replying to the one before only, with Delta and Echo between.
    const std::vector<Letter> chain = { { "<c>", "Charlie", 300, "<b>" }, { "<d>", "Delta", 250 },
        { "<b>", "Bravo", 200, "<a>" }, { "<e>", "Echo", 150 }, { "<a>", "Alpha", 100 } };
    const SplitCase cases[] = {
        { "middle-of-a-chain", MailSortOrder::newestFirst, chain, { "<b>" } },
        { "middle-of-a-chain-oldest-first", MailSortOrder::oldestFirst, chain, { "<b>" } },
        { "root-of-two-branches", MailSortOrder::newestFirst,
            { { "<y>", "Yankee", 300, "<r>" }, { "<x>", "Xray", 200, "<r>" }, { "<o>", "Other", 150 },
                { "<r>", "Root", 100 } },
            { "<r>" } },
        // Pieces of one date tie with each other and with a conversation already there.
        { "pieces-tied-with-a-neighbour", MailSortOrder::newestFirst,
            { { "<y>", "Yankee", 300, "<r>" }, { "<n>", "Neighbour", 300 }, { "<x>", "Xray", 300, "<r>" },
                { "<r>", "Root", 100 } },
            { "<r>" } },
        { "a-split-beside-a-whole-conversation-gone", MailSortOrder::newestFirst, chain, { "<b>", "<e>" } },
        { "ties-without-the-input-order", MailSortOrder::newestFirst,
            { { "<y>", "Yankee", 300, "<r>" }, { "<x>", "Xray", 300, "<r>" }, { "<r>", "Root", 100 } }, { "<r>" },
            false, ThreadListPatch::Result::regroup },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SharedMailMessage> list;
        for (const Letter& l : c.stored)
            list.push_back(letter(l));
        std::vector<SharedMailThread> threads = groupedAs(list, c.order);
        MessageThreadPlaces places(threads);
        std::vector<ThreadListPatch::Edit> edits;
        for (const char* messageID : c.removed) {
            const auto at = std::find_if(
                list.begin(), list.end(), [&](const SharedMailMessage& m) { return m->messageIDHeader == messageID; });
            ASSERT_NE(at, list.end());
            edits.push_back({ at->get(), nullptr });
            list.erase(at);
        }
        ThreadListPatch::InputPlace inputPlace;
        if (c.inputKnown)
            inputPlace = placeIn(list);
        // The counts a caller keeps by what it is told come out as those of the list.
        std::size_t told = threads.size();
        const auto result = ThreadListPatch::apply(threads, places, edits, sortedBy(c.order), inputPlace, {}, {}, {},
            [&](std::uint32_t, const MailThread* before, const MailThread* after) {
                told -= before ? 1 : 0;
                told += after ? 1 : 0;
            });
        ASSERT_EQ(result, c.expected);
        if (result == ThreadListPatch::Result::regroup)
            continue;
        EXPECT_EQ(told, threads.size());
        expectAsAFreshGrouping(threads, places, list, c.order);
    }
}

// Messages of the list of messages that the list of threads now admits (a snooze ended), against
// a fresh grouping of every message: each goes where the list of messages holds it, among its
// conversation's messages of one date and among conversations tied with its own, not behind them
// as new mail does; where that order is not known, the list is grouped again and stays as it was.
TEST(ThreadListPatch, ReturningMessagesLandAsAFreshGroupingHasThem)
{
    struct ReturnCase {
        const char* name;
        std::vector<Letter> stored; // newest first, as the list of messages holds them
        std::vector<const char*> returning; // by Message-ID, of `stored`
        bool inputKnown = true;
        bool regroups = false;
    };
    const ReturnCase cases[] = {
        { "a-conversation-deep-down",
            { { "<a>", "Alpha", 300 }, { "<b>", "Beta", 200 }, { "<c>", "Gamma", 100 }, { "<d>", "Delta", 50 } },
            { "<c>" } },
        // Ahead of its conversation's message of the same date in the list of messages, so the
        // conversation's oldest, whose Message-ID names it.
        { "a-reply-of-its-conversations-date",
            { { "<b>", "Beta", 200 }, { "<r>", "Re: Alpha", 100, "<a>" }, { "<a>", "Alpha", 100 } }, { "<r>" } },
        { "a-conversation-tied-with-the-one-after-it",
            { { "<a>", "Alpha", 300 }, { "<b>", "Beta", 200 }, { "<c>", "Gamma", 200 } }, { "<b>" } },
        { "a-message-joining-two-conversations",
            { { "<a>", "Alpha", 300 }, { "<j>", "Join", 250, "<a>", "<c>" }, { "<b>", "Beta", 200 },
                { "<c>", "Gamma", 100 } },
            { "<j>" } },
        { "a-whole-conversation-of-one-date",
            { { "<a>", "Alpha", 300 }, { "<r>", "Re: Beta", 200, "<b>" }, { "<b>", "Beta", 200 },
                { "<c>", "Gamma", 200 } },
            { "<r>", "<b>" } },
        { "ties-without-the-input-order",
            { { "<b>", "Beta", 200 }, { "<r>", "Re: Alpha", 100, "<a>" }, { "<a>", "Alpha", 100 } }, { "<r>" }, false,
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SharedMailMessage> list;
        for (const Letter& l : c.stored)
            list.push_back(letter(l));
        const auto isReturning = [&](const SharedMailMessage& m) {
            return std::find(c.returning.begin(), c.returning.end(), m->messageIDHeader) != c.returning.end();
        };
        std::vector<SharedMailMessage> admitted;
        std::vector<ThreadListPatch::Edit> edits;
        for (const SharedMailMessage& m : list) {
            if (isReturning(m))
                edits.push_back({ m.get(), m });
            else
                admitted.push_back(m);
        }
        std::vector<SharedMailThread> threads = groupedAs(admitted, MailSortOrder::newestFirst);
        MessageThreadPlaces places(threads);
        const std::vector<SharedMailThread> before = threads;
        const auto result = patchNewestFirst(threads, places, edits, list, c.inputKnown);
        if (c.regroups) {
            EXPECT_EQ(result, ThreadListPatch::Result::regroup);
            EXPECT_EQ(threads, before);
            continue;
        }
        ASSERT_NE(result, ThreadListPatch::Result::regroup);
        expectAsAFreshGrouping(threads, places, list, MailSortOrder::newestFirst);
    }
}

// An edit of more conversations than are moved one by one (a bulk action over a long list):
// conversations edited in place stay, those emptied go, those whose place changes move, each in
// one pass, and the list comes out as a fresh grouping sorted the same way would have it.
TEST(ThreadListPatch, EditsOfManyConversationsArePatchedAsAFreshGroupingHasThem)
{
    enum class Change { read, takenOut, newestTakenOut };
    struct BulkCase {
        const char* name;
        MailSortOrder order;
        std::vector<std::pair<Change, std::size_t>> changes; // each to every nth conversation
        ThreadListPatch::Result expected;
    };
    const BulkCase cases[] = {
        { "read-in-place", MailSortOrder::newestFirst, { { Change::read, 1 } }, ThreadListPatch::Result::inPlace },
        { "taken-out", MailSortOrder::newestFirst, { { Change::takenOut, 2 } }, ThreadListPatch::Result::reshaped },
        // Into ties with the threads read before, and with each other.
        { "read-moves-under-unread-first", MailSortOrder::unreadFirst, { { Change::read, 2 } },
            ThreadListPatch::Result::reshaped },
        { "all-read-under-unread-first", MailSortOrder::unreadFirst, { { Change::read, 1 } },
            ThreadListPatch::Result::reshaped },
        { "newest-taken-out-moves-down", MailSortOrder::newestFirst, { { Change::newestTakenOut, 1 } },
            ThreadListPatch::Result::reshaped },
        { "newest-taken-out-oldest-first", MailSortOrder::oldestFirst, { { Change::newestTakenOut, 1 } },
            ThreadListPatch::Result::reshaped },
        { "all-at-once", MailSortOrder::unreadFirst,
            { { Change::takenOut, 5 }, { Change::newestTakenOut, 3 }, { Change::read, 2 } },
            ThreadListPatch::Result::reshaped },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 300 conversations, newest first, every other one tied with the one before it to the
        // minute and read; every third with an unread reply a minute later.
        std::vector<SharedMailMessage> list;
        std::vector<std::string> ids;
        ids.reserve(600);
        for (int k = 0; k < 300; ++k) {
            const int minute = 2000 - 4 * (k / 2);
            const std::string topic = "Topic " + std::to_string(k);
            const std::string reply = "Re: " + topic;
            ids.push_back("<t" + std::to_string(k) + ">");
            if (k % 3 == 0) {
                ids.push_back("<r" + std::to_string(k) + ">");
                list.push_back(letter({ ids.back().c_str(), reply.c_str(), minute + 1, ids[ids.size() - 2].c_str() }));
            }
            MailMessage first
                = *letter({ ids[k % 3 == 0 ? ids.size() - 2 : ids.size() - 1].c_str(), topic.c_str(), minute });
            first.isRead = k % 2 == 1;
            list.push_back(std::make_shared<const MailMessage>(std::move(first)));
        }
        std::stable_sort(list.begin(), list.end(),
            [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date > b->date; });
        std::vector<SharedMailThread> threads = groupedAs(list, c.order);
        MessageThreadPlaces places(threads);

        std::vector<ThreadListPatch::Edit> edits;
        const auto replace = [&](const SharedMailMessage& message, SharedMailMessage after) {
            const auto at = std::find(list.begin(), list.end(), message);
            edits.push_back({ message.get(), after });
            if (after)
                *at = after;
            else
                list.erase(at);
        };
        for (std::size_t t = 0; t < threads.size(); ++t) {
            const MailThread& thread = *threads[t];
            for (const auto& [change, every] : c.changes) {
                if (t % every != 0)
                    continue;
                if (change == Change::read) {
                    for (const SharedMailMessage& message : thread.messages) {
                        MailMessage read = *message;
                        read.isRead = true;
                        replace(message, std::make_shared<const MailMessage>(std::move(read)));
                    }
                } else if (change == Change::takenOut) {
                    for (const SharedMailMessage& message : thread.messages)
                        replace(message, nullptr);
                } else if (thread.messages.size() > 1) {
                    replace(thread.messages.back(), nullptr);
                }
                break;
            }
        }
        ASSERT_GT(edits.size(), 64u);
        std::size_t announced = 0;
        const auto result = ThreadListPatch::apply(threads, places, edits, sortedBy(c.order), placeIn(list), {}, {}, {},
            [&](std::uint32_t, const MailThread*, const MailThread*) { ++announced; });
        ASSERT_EQ(result, c.expected);
        EXPECT_GT(announced, 0u);
        expectAsAFreshGrouping(threads, places, list, c.order);
    }
}

} // namespace
} // namespace zevezazi
