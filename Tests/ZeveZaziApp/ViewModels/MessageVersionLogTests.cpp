#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/MessageVersionLog.h"

namespace zevezazi::test {
namespace {

SharedMailMessage version(std::uint32_t id, bool starred = false)
{
    MailMessage message;
    message.id = fixedUuid(id);
    message.isStarred = starred;
    return std::make_shared<const MailMessage>(std::move(message));
}

// One change of the list, from revision 1 on: its edits as the writer takes them, or a change
// the log is not told of.
struct ListChange {
    std::vector<MessageEdit> edits;
    bool unseen = false;
};

struct VersionCase {
    const char* name;
    std::vector<ListChange> changes;
    // What the log names for messages 1, 2 and 3 once the changes are made.
    std::optional<const MailMessage*> first, second, third;
    std::uint64_t coveredFrom; // the first revision from which every change is named; 0: none
};

TEST(MessageVersionLog, NamesTheVersionEachChangeLeftAndSaysSinceWhenItKnowsAll)
{
    const auto one = version(1);
    const auto oneStarred = version(1, true);
    const auto oneUnstarred = version(1);
    const auto two = version(2);
    const auto three = version(3);
    const auto twoStarred = version(2, true);
    constexpr std::optional<const MailMessage*> none;
    const VersionCase cases[] = {
        { "a replacement names the new version", { { { { 0, oneStarred } } } }, oneStarred.get(), none, none, 1 },
        { "new mail is named", { { { { 4, three, true } } } }, none, none, three.get(), 1 },
        { "a removal names none", { { { { 2, two, false, true } } } }, none, nullptr, none, 1 },
        { "the last change wins", { { { { 0, oneStarred } } }, { { { 0, oneUnstarred } } } }, oneUnstarred.get(), none,
            none, 1 },
        { "a change that replaced nothing keeps what was named", { { { { 0, oneStarred } } }, { {} } },
            oneStarred.get(), none, none, 1 },
        { "an unseen change leaves nothing named", { { { { 0, oneStarred } } }, { {}, true } }, none, none, none, 0 },
        { "the change after an unseen one starts again there",
            { { { { 0, oneStarred } } }, { {}, true }, { { { 1, twoStarred } } } }, none, twoStarred.get(), none, 3 },
        { "a change past the bound starts again with itself",
            { { { { 0, oneStarred } } }, { { { 1, twoStarred }, { 2, three, true } } } }, none, twoStarred.get(),
            three.get(), 2 },
        { "a change of more than the bound starts again after it",
            { { { { 0, oneStarred }, { 1, twoStarred }, { 2, three, true } } } }, none, none, none, 2 },
        { "up to the bound is kept", { { { { 0, oneStarred } } }, { { { 1, twoStarred } } } }, oneStarred.get(),
            twoStarred.get(), none, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageVersionLog log(1, 2);
        std::uint64_t current = 1;
        for (const ListChange& change : c.changes) {
            if (!change.unseen)
                log.note(current, change.edits);
            ++current;
        }
        EXPECT_EQ(log.latest(fixedUuid(1), current), c.first);
        EXPECT_EQ(log.latest(fixedUuid(2), current), c.second);
        EXPECT_EQ(log.latest(fixedUuid(3), current), c.third);
        for (std::uint64_t from = 1; from <= current; ++from)
            EXPECT_EQ(log.covers(from, current), c.coveredFrom != 0 && from >= c.coveredFrom) << "from " << from;
        // A change made since and not told of: nothing holds.
        EXPECT_EQ(log.latest(fixedUuid(1), current + 1), none);
        EXPECT_FALSE(log.covers(current, current + 1));
    }
}

} // namespace
} // namespace zevezazi::test
