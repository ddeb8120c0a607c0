#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZeveZaziApp/ViewModels/MessageThreadPlaces.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {
namespace {

SharedMailMessage newMessage() { return std::make_shared<const MailMessage>(); }

void expectPlaces(const MessageThreadPlaces& places, const std::vector<SharedMailThread>& threads)
{
    std::size_t total = 0;
    for (const SharedMailThread& thread : threads) {
        for (const SharedMailMessage& message : thread->messages)
            ASSERT_EQ(places.threadOf(message.get()), thread.get());
        total += thread->messages.size();
    }
    EXPECT_EQ(places.size(), total);
}

// Threads replaced, some with messages of their own taken out and new ones in, many times over:
// a message taken out of a run of colliding entries must leave every later one of the run
// findable, and the table grows past its first size.
TEST(MessageThreadPlaces, FollowsEachThreadReplaced)
{
    std::vector<SharedMailThread> threads;
    for (std::size_t place = 0; place < 300; ++place) {
        MailThread thread;
        for (std::size_t i = 0; i <= place % 5; ++i)
            thread.messages.push_back(newMessage());
        threads.push_back(std::make_shared<const MailThread>(std::move(thread)));
    }
    MessageThreadPlaces places(threads);
    expectPlaces(places, threads);

    std::vector<SharedMailMessage> gone;
    for (int round = 0; round < 4; ++round) {
        for (std::size_t place = static_cast<std::size_t>(round); place < threads.size(); place += 3) {
            MailThread after = *threads[place];
            gone.push_back(after.messages.front());
            after.messages.front() = newMessage(); // a flag edit: a new record in the old one's stead
            if (place % 2 == 0) {
                after.messages.push_back(newMessage());
                after.messages.push_back(newMessage());
            }
            auto replacement = std::make_shared<const MailThread>(std::move(after));
            places.replace(*threads[place], *replacement);
            threads[place] = std::move(replacement);
        }
        expectPlaces(places, threads);
    }
    for (const SharedMailMessage& message : gone)
        EXPECT_EQ(places.threadOf(message.get()), nullptr);
    EXPECT_EQ(places.threadOf(newMessage().get()), nullptr);
    EXPECT_EQ(MessageThreadPlaces().threadOf(threads.front()->messages.front().get()), nullptr);
}

// Tables whose blocks come from a room another table used before start empty, and a copy holds
// blocks of its own: the list shown keeps answering while the table it was copied from is let go
// of and its blocks serve the next list.
TEST(MessageThreadPlaces, MadeInAReusedRoomNamesOnlyItsOwnThreads)
{
    // Enough messages for tables the room keeps.
    const auto makeThreads = [] {
        std::vector<SharedMailThread> threads;
        for (std::size_t place = 0; place < 5'000; ++place) {
            MailThread thread;
            thread.messages = { newMessage(), newMessage() };
            threads.push_back(std::make_shared<const MailThread>(std::move(thread)));
        }
        return threads;
    };
    auto room = std::make_shared<ThreadGroupingRoom>();
    room->fitTo(1'000'000);
    const auto before = makeThreads();
    std::optional<MessageThreadPlaces> first(std::in_place, before, room);
    const MessageThreadPlaces copy = *first;
    first.reset();
    ASSERT_GT(room->keptBytes(), 0u);

    const auto after = makeThreads();
    const MessageThreadPlaces second(after, room);
    EXPECT_EQ(room->keptBytes(), 0u); // the first table's block serves the second
    expectPlaces(second, after);
    expectPlaces(copy, before);
    for (const SharedMailThread& thread : before) {
        for (const SharedMailMessage& message : thread->messages)
            ASSERT_EQ(second.threadOf(message.get()), nullptr);
    }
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
// threads replaced, taken out and put in.
TEST(MessageThreadPlaces, NamesTheThreadsNewMailJoins)
{
    const auto one = reruvaz::Uuid::parse("11111111-1111-4111-8111-111111111111").value();
    const auto two = reruvaz::Uuid::parse("22222222-2222-4222-8222-222222222222").value();
    const auto thread = [](std::vector<SharedMailMessage> messages) {
        MailThread made;
        made.messages = std::move(messages);
        return std::make_shared<const MailThread>(std::move(made));
    };
    std::vector<SharedMailThread> threads {
        thread({ keyed("<a@x>", "Alpha", one) }),
        thread({ keyed("<b@x>", "Beta", one, std::nullopt, { "<absent@x>" }) }),
        thread({ keyed("<c@x>", "Gamma", one, "<ABSENT@x>") }),
        thread({ keyed("<d@x>", "Alpha", two) }),
    };
    MessageThreadPlaces places(threads);
    // The places in the list of the threads named.
    const auto joined = [&](const MailMessage& message) {
        std::vector<std::size_t> at;
        const auto named = places.joinedThreads(message);
        for (const MailThread* one : named.value()) {
            const auto found = std::find_if(
                threads.begin(), threads.end(), [&](const SharedMailThread& t) { return t.get() == one; });
            at.push_back(found == threads.end() ? SIZE_MAX : static_cast<std::size_t>(found - threads.begin()));
        }
        std::sort(at.begin(), at.end());
        return at;
    };

    struct JoinCase {
        const char* name;
        SharedMailMessage arriving;
        std::vector<std::size_t> joins;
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
        EXPECT_EQ(joined(*c.arriving), c.joins);
    }

    // A flag edit of the thread's message, then the thread of "Beta" taken out and one put in at
    // the top: the keys follow the records and the threads.
    const SharedMailThread edited = thread({ keyed("<a@x>", "Alpha", one) });
    places.replace(*threads[0], *edited);
    threads[0] = edited;
    places.remove(*threads[1]);
    threads.erase(threads.begin() + 1);
    threads.insert(threads.begin(), thread({ keyed("<f@x>", "Epsilon", one, std::nullopt, { "<absent@x>" }) }));
    places.add(*threads[0]);
    for (const SharedMailThread& held : threads) {
        for (const SharedMailMessage& message : held->messages)
            EXPECT_EQ(places.threadOf(message.get()), held.get());
    }
    EXPECT_EQ(joined(*cases[0].arriving), (std::vector<std::size_t> { 0, 2 }));
    EXPECT_EQ(joined(*cases[1].arriving), (std::vector<std::size_t> { 1 }));
    EXPECT_EQ(joined(*cases[3].arriving), (std::vector<std::size_t> {}));
}

// The table made from the keys the grouping joined by names the same threads for new mail as one
// that reads the messages again, conversations of several messages and mail without a Message-ID
// among them.
TEST(MessageThreadPlaces, TakesTheGroupingsKeysAsIfItReadTheMessages)
{
    const auto one = reruvaz::Uuid::parse("11111111-1111-4111-8111-111111111111").value();
    const auto two = reruvaz::Uuid::parse("22222222-2222-4222-8222-222222222222").value();
    const auto now = reruvaz::TimePoint {} + std::chrono::hours(24 * 365 * 50);
    std::vector<SharedMailMessage> messages;
    const auto add = [&](SharedMailMessage message, int minutesAgo) {
        MailMessage dated = *message;
        dated.date = now - std::chrono::minutes(minutesAgo);
        messages.push_back(std::make_shared<const MailMessage>(std::move(dated)));
    };
    add(keyed("<a@x>", "Alpha", one), 9);
    add(keyed("<r@x>", "Re: Alpha", one, "<a@x>"), 8);
    add(keyed("<b@x>", "Beta", one, std::nullopt, { "<absent@x>" }), 7);
    add(keyed("<c@x>", "Gamma", one, "<ABSENT@x>"), 6);
    add(keyed("<d@x>", "Alpha", two), 5);
    add(keyed("", "Zeta", one), 4);
    add(keyed("<z@x>", "Re: Zeta", one, std::nullopt, { "<elsewhere@x>" }), 3);

    SmartTriageEngine::ThreadJoinKeyHashes keys;
    std::vector<SharedMailThread> threads;
    for (MailThread& thread : SmartTriageEngine::groupSharedThreads(messages, {}, {}, now, &keys))
        threads.push_back(std::make_shared<const MailThread>(std::move(thread)));
    const auto regrouped = SmartTriageEngine::groupSharedThreads(messages, {}, {}, now);
    ASSERT_EQ(regrouped.size(), threads.size());
    for (std::size_t place = 0; place < threads.size(); ++place)
        EXPECT_EQ(regrouped[place].messages, threads[place]->messages);

    const MessageThreadPlaces fromKeys(threads, keys);
    const MessageThreadPlaces fromMessages(threads);
    // The subjects of the first messages of the threads named.
    const auto joined = [&](const MessageThreadPlaces& places, const MailMessage& message) {
        std::vector<std::string> subjects;
        const auto named = places.joinedThreads(message);
        for (const MailThread* thread : named.value())
            subjects.push_back(thread->messages.front()->subject);
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    };
    struct JoinCase {
        const char* name;
        SharedMailMessage arriving;
        std::vector<std::string> joins;
    };
    const JoinCase cases[] = {
        { "parent-named-by-two-threads", keyed("<absent@X>", "Delta", one), { "Beta", "Gamma" } },
        { "answers-the-first-of-a-conversation", keyed("<e@x>", "Delta", one, "<a@x>"), { "Alpha" } },
        { "answers-a-later-message", keyed("<e@x>", "Delta", one, "<R@x>"), { "Alpha" } },
        { "names-in-references", keyed("<e@x>", "Delta", one, std::nullopt, { "<zz@x>", "<c@x>" }), { "Gamma" } },
        { "same-message-id", keyed("<b@x>", "Delta", one), { "Beta" } },
        { "subject-within-its-account", keyed("<e@x>", "Re: alpha", one), { "Alpha" } },
        { "subject-of-another-account", keyed("<e@x>", "RE:  Alpha", two), { "Alpha" } },
        { "subject-of-mail-without-a-message-id", keyed("<e@x>", "zeta", one), { "Zeta" } },
        { "a-reference-of-a-later-message", keyed("<elsewhere@x>", "Delta", one), { "Zeta" } },
        { "shares-nothing", keyed("<e@x>", "Beta", two, "<zz@x>"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joined(fromKeys, *c.arriving), c.joins);
        EXPECT_EQ(joined(fromMessages, *c.arriving), c.joins);
    }
}

// A conversation of three whose messages share keys, each held for the thread by the first that
// has it, edited a message at a time as flag edits are (a copy with the same keys), then the
// subject of one changed: new mail still finds the thread by every key, and once the thread is
// taken out no key names it or a record let go of.
TEST(MessageThreadPlaces, KeysFollowTheCopiesOfAConversationsMessages)
{
    const auto one = reruvaz::Uuid::parse("11111111-1111-4111-8111-111111111111").value();
    const auto copyOf = [](const SharedMailMessage& message, const char* subject = nullptr) {
        MailMessage copy = *message;
        copy.isRead = !copy.isRead;
        if (subject)
            copy.subject = subject;
        return std::make_shared<const MailMessage>(std::move(copy));
    };
    MailThread first;
    first.messages = { keyed("<a@x>", "Alpha", one), keyed("<r@x>", "Re: Alpha", one, "<a@x>"),
        keyed("<s@x>", "Re: Alpha", one, "<r@x>", { "<a@x>" }) };
    MailThread second;
    second.messages = { keyed("<b@x>", "Beta", one) };
    std::vector<SharedMailThread> threads { std::make_shared<const MailThread>(std::move(first)),
        std::make_shared<const MailThread>(std::move(second)) };
    MessageThreadPlaces places(threads);
    const SharedMailMessage arriving[] = {
        keyed("<e@x>", "Delta", one, "<a@x>"),
        keyed("<e@x>", "Delta", one, "<S@x>"),
        keyed("<e@x>", "Re: alpha", one),
        keyed("<a@x>", "Delta", one),
    };
    struct EditCase {
        const char* name;
        std::vector<std::size_t> copied; // the messages of the first thread replaced by copies
        const char* subject; // given to the last of them, or none
    };
    const EditCase edits[] = {
        { "the-holder-of-most-keys", { 0 }, nullptr },
        { "a-message-whose-keys-another-holds", { 2 }, nullptr },
        { "every-message-at-once", { 0, 1, 2 }, nullptr },
        { "a-subject-changed", { 1 }, "Other" },
    };
    // Whether every arriving message is told the first thread alone.
    const auto joinsFirst = [&] {
        for (const SharedMailMessage& message : arriving) {
            const auto named = places.joinedThreads(*message);
            if (!named || *named != std::vector<const MailThread*> { threads[0].get() })
                return false;
        }
        return true;
    };
    std::vector<SharedMailMessage> letGo;
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        MailThread after = *threads[0];
        for (const std::size_t at : edit.copied) {
            letGo.push_back(after.messages[at]);
            after.messages[at] = copyOf(after.messages[at], at == edit.copied.back() ? edit.subject : nullptr);
        }
        EXPECT_EQ(MessageThreadPlaces::keepsJoinKeys(*threads[0], after), edit.subject == nullptr);
        auto replacement = std::make_shared<const MailThread>(std::move(after));
        places.replace(*threads[0], *replacement);
        threads[0] = std::move(replacement);
        expectPlaces(places, threads);
        EXPECT_TRUE(joinsFirst());
    }
    for (const SharedMailMessage& message : letGo)
        EXPECT_EQ(places.threadOf(message.get()), nullptr);
    places.remove(*threads[0]);
    for (const SharedMailMessage& message : arriving) {
        const auto named = places.joinedThreads(*message);
        ASSERT_TRUE(named.has_value());
        EXPECT_TRUE(named->empty());
    }
    EXPECT_EQ(
        places.joinedThreads(*keyed("<e@x>", "Beta", one)), (std::vector<const MailThread*> { threads[1].get() }));
}

} // namespace
} // namespace zevezazi
