#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZeveZaziApp/ViewModels/MessageThreadPlaces.h"

namespace zevezazi {
namespace {

SharedMailMessage newMessage() { return std::make_shared<const MailMessage>(); }

void expectPlaces(const MessageThreadPlaces& places, const std::vector<MailThread>& threads)
{
    std::size_t total = 0;
    for (std::size_t place = 0; place < threads.size(); ++place) {
        for (const SharedMailMessage& message : threads[place].messages)
            ASSERT_EQ(places.placeOf(message.get()), place);
        total += threads[place].messages.size();
    }
    EXPECT_EQ(places.size(), total);
}

// Threads replaced in place, some with messages of their own taken out and new ones in, many
// times over: a message taken out of a run of colliding entries must leave every later one of
// the run findable, and the table grows past its first size.
TEST(MessageThreadPlaces, FollowsEachThreadReplacedInPlace)
{
    std::vector<MailThread> threads(300);
    for (std::size_t place = 0; place < threads.size(); ++place) {
        for (std::size_t i = 0; i <= place % 5; ++i)
            threads[place].messages.push_back(newMessage());
    }
    MessageThreadPlaces places(threads);
    expectPlaces(places, threads);

    std::vector<SharedMailMessage> gone;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t place = static_cast<std::size_t>(round); place < threads.size(); place += 3) {
            MailThread after = threads[place];
            gone.push_back(after.messages.front());
            after.messages.front() = newMessage(); // a flag edit: a new record in the old one's stead
            if (place % 2 == 0) {
                after.messages.push_back(newMessage());
                after.messages.push_back(newMessage());
            }
            places.replace(static_cast<std::uint32_t>(place), threads[place], after);
            threads[place] = std::move(after);
        }
        expectPlaces(places, threads);
    }
    for (const SharedMailMessage& message : gone)
        EXPECT_EQ(places.placeOf(message.get()), MessageThreadPlaces::none);
    EXPECT_EQ(places.placeOf(newMessage().get()), MessageThreadPlaces::none);
    EXPECT_EQ(MessageThreadPlaces().placeOf(threads.front().messages.front().get()), MessageThreadPlaces::none);
}

// Threads moved to another place, as a move re-sorts them: every thread between the old place and
// the new moves one place towards the old; a thread taken out for good moves those after it up.
TEST(MessageThreadPlaces, FollowsThreadsTakenOutAndPutBackElsewhere)
{
    std::vector<MailThread> threads(40);
    for (std::size_t place = 0; place < threads.size(); ++place) {
        for (std::size_t i = 0; i <= place % 3; ++i)
            threads[place].messages.push_back(newMessage());
    }
    MessageThreadPlaces places(threads);
    struct Move {
        const char* name;
        std::size_t from;
        std::size_t to; // in the list without the thread
    };
    constexpr Move moves[] = {
        { "first-to-last", 0, 39 }, { "last-to-first", 39, 0 }, { "down-a-few", 5, 20 }, { "up-a-few", 30, 2 },
        { "stays", 17, 17 },
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.name);
        const MailThread thread = threads[move.from];
        const auto from = static_cast<std::uint32_t>(move.from);
        const auto to = static_cast<std::uint32_t>(move.to);
        threads.erase(threads.begin() + from);
        threads.insert(threads.begin() + to, thread);
        if (to < from)
            places.shift(to, from, 1);
        else if (to > from)
            places.shift(from + 1, to + 1, -1);
        places.add(to, thread);
        expectPlaces(places, threads);
    }
    // Taken out for good.
    places.remove(threads[3]);
    places.shift(4, static_cast<std::uint32_t>(threads.size()), -1);
    const MailThread gone = threads[3];
    threads.erase(threads.begin() + 3);
    expectPlaces(places, threads);
    EXPECT_EQ(places.placeOf(gone.messages.front().get()), MessageThreadPlaces::none);
}

} // namespace
} // namespace zevezazi

namespace zevezazi {
namespace {

SharedMailMessage keyed(const char* messageID, const char* subject, const reruvaz::Uuid& account,
    std::optional<std::string> inReplyTo = std::nullopt, std::vector<std::string> references = {})
{
    MailMessage message;
    message.messageIDHeader = messageID;
    message.subject = subject;
    message.accountID = account;
    message.inReplyTo = std::move(inReplyTo);
    message.references = std::move(references);
    return std::make_shared<const MailMessage>(std::move(message));
}

// New mail is told the threads it joins by the keys grouping joins by, and the table follows
// threads replaced, taken out and moved.
TEST(MessageThreadPlaces, NamesTheThreadsNewMailJoins)
{
    const auto one = reruvaz::Uuid::parse("11111111-1111-4111-8111-111111111111").value();
    const auto two = reruvaz::Uuid::parse("22222222-2222-4222-8222-222222222222").value();
    std::vector<MailThread> threads(4);
    threads[0].messages = { keyed("<a@x>", "Alpha", one) };
    threads[1].messages = { keyed("<b@x>", "Beta", one, std::nullopt, { "<absent@x>" }) };
    threads[2].messages = { keyed("<c@x>", "Gamma", one, "<ABSENT@x>") };
    threads[3].messages = { keyed("<d@x>", "Alpha", two) };
    MessageThreadPlaces places(threads);

    struct JoinCase {
        const char* name;
        SharedMailMessage arriving;
        std::vector<std::uint32_t> joins;
    };
    const JoinCase cases[] = {
        { "parent-named-by-two-threads", keyed("<absent@X>", "Delta", one), { 1, 2 } },
        { "answers-by-in-reply-to", keyed("<e@x>", "Delta", one, "<a@x>"), { 0 } },
        { "names-in-references", keyed("<e@x>", "Delta", one, std::nullopt, { "<zz@x>", "<c@x>" }), { 2 } },
        { "same-message-id", keyed("<b@x>", "Delta", one), { 1 } },
        { "subject-within-its-account", keyed("<e@x>", "Re: alpha", one), { 0 } },
        { "subject-of-another-account", keyed("<e@x>", "RE:  Alpha", two), { 3 } },
        { "shares-nothing", keyed("<e@x>", "Beta", two, "<zz@x>"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(places.joinedPlaces(*c.arriving), c.joins);
    }

    // A flag edit of the thread's message, then the thread of "Beta" taken out and one put in at
    // the top: the keys follow the records and the places.
    MailThread edited = threads[0];
    edited.messages = { keyed("<a@x>", "Alpha", one) };
    places.replace(0, threads[0], edited);
    threads[0] = edited;
    places.remove(threads[1]);
    threads.erase(threads.begin() + 1);
    MailThread top;
    top.messages = { keyed("<f@x>", "Epsilon", one, std::nullopt, { "<absent@x>" }) };
    const std::vector<std::uint32_t> removed { 1 };
    const std::vector<std::uint32_t> before { 0 };
    places.renumber(removed, before);
    threads.insert(threads.begin(), top);
    places.add(0, threads[0]);
    expectPlaces(places, threads);
    EXPECT_EQ(places.joinedPlaces(*cases[0].arriving), (std::vector<std::uint32_t> { 0, 2 }));
    EXPECT_EQ(places.joinedPlaces(*cases[1].arriving), (std::vector<std::uint32_t> { 1 }));
    EXPECT_EQ(places.joinedPlaces(*cases[3].arriving), (std::vector<std::uint32_t> {}));
}

} // namespace
} // namespace zevezazi
