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
        { "reply-joining-two-conversations",
            { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 }, { "<c>", "Gamma", 80 } },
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
        { "ties-without-the-input-order", { { "<a>", "Alpha", 100 }, { "<b>", "Beta", 90 } },
            { { "<n>", "New", 100 } }, false, true },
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
        ThreadListPatch::InputPlace inputPlace;
        if (c.inputKnown) {
            inputPlace = [&](const MailMessage& message) -> std::optional<std::size_t> {
                const auto found = std::find_if(
                    list.begin(), list.end(), [&](const SharedMailMessage& m) { return m.get() == &message; });
                return static_cast<std::size_t>(found - list.begin());
            };
        }
        const std::vector<SharedMailThread> before = threads;
        const auto result = ThreadListPatch::apply(
            threads, places, edits, newestFirst, inputPlace, {}, {}, {}, [](std::uint32_t, const MailThread*, const MailThread*) {});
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

} // namespace
} // namespace zevezazi
