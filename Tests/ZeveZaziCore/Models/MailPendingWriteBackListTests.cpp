#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "ZeveZaziCore/Models/MailPendingWriteBackList.h"

namespace zevezazi {
namespace {

MailPendingWriteBackList::Record changeOf(std::uint64_t sequence, std::uint32_t uid)
{
    MailPendingWriteBack change;
    change.sequence = sequence;
    change.isStarred = true;
    change.folders.push_back({ "INBOX", 1, MailMailboxKind::inbox, { { uid, reruvaz::Uuid(), "<m@x>" } } });
    return std::make_shared<const MailPendingWriteBack>(std::move(change));
}

// What the list must hold: the changes by sequence.
using Expected = std::map<std::uint64_t, std::uint32_t>;

void expectHolds(const MailPendingWriteBackList& list, const Expected& expected)
{
    ASSERT_EQ(list.size(), expected.size());
    ASSERT_EQ(list.empty(), expected.empty());
    std::size_t index = 0;
    auto walk = list.begin();
    for (const auto& [sequence, uid] : expected) {
        ASSERT_NE(walk, list.end());
        EXPECT_EQ(walk->sequence, sequence);
        EXPECT_EQ(walk->folders.front().messages.front().uid, uid);
        EXPECT_EQ(list[index].sequence, sequence);
        EXPECT_TRUE(list.contains(sequence));
        ++walk;
        ++index;
    }
    EXPECT_EQ(walk, list.end());
}

// Around the chunks' size (128): appends, changes put in their place or over one of their
// sequence, changes taken out, and copies held meanwhile, each checked against a plain map, the
// copies against what they held when made.
struct ListCase {
    const char* name;
    unsigned seed;
    std::uint64_t appended;
    int steps;
};
constexpr ListCase kListCases[] = {
    { "empty", 1, 0, 40 },
    { "one", 2, 1, 40 },
    { "a-chunk", 3, 128, 200 },
    { "a-chunk-and-one", 4, 129, 200 },
    { "many-chunks", 5, 1000, 400 },
};

TEST(MailPendingWriteBackList, HoldsItsChangesInOrderAndCopiesKeepTheirs)
{
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(c.seed);
        MailPendingWriteBackList list;
        Expected expected;
        std::uint64_t next = 1;
        for (; next <= c.appended; ++next) {
            list.append(changeOf(next * 2, 1));
            expected[next * 2] = 1;
        }
        std::vector<std::pair<MailPendingWriteBackList, Expected>> copies;
        for (int step = 0; step < c.steps; ++step) {
            SCOPED_TRACE(step);
            const std::uint64_t top = 2 * next - 1; // below the next append
            switch (random() % 5) {
            case 0:
                list.append(changeOf(2 * next, 2));
                expected[2 * next++] = 2;
                break;
            case 1: {
                std::vector<MailPendingWriteBackList::Record> put;
                for (std::uint32_t n = random() % 200; n > 0; --n) {
                    const std::uint64_t sequence = 1 + random() % top;
                    put.push_back(changeOf(sequence, 3 + static_cast<std::uint32_t>(step)));
                    expected[sequence] = 3 + static_cast<std::uint32_t>(step);
                }
                list.put(std::move(put));
                break;
            }
            case 2: {
                std::vector<std::uint64_t> erased;
                for (std::uint32_t n = random() % 300; n > 0; --n) {
                    erased.push_back(1 + random() % top);
                    expected.erase(erased.back());
                }
                list.erase(std::move(erased));
                break;
            }
            case 3:
                copies.emplace_back(list, expected);
                break;
            default:
                if (!copies.empty())
                    copies.erase(copies.begin() + static_cast<std::ptrdiff_t>(random() % copies.size()));
            }
            expectHolds(list, expected);
            for (const auto& [copy, held] : copies)
                expectHolds(copy, held);
            if (HasFatalFailure())
                return;
        }
    }
}

// A save that waits takes the newer list over the older one before the messages: every change
// either names, the newer one's where both do.
TEST(MailPendingWriteBackList, AUnionKeepsTheNewerOfEachSequence)
{
    MailPendingWriteBackList older;
    MailPendingWriteBackList newer;
    for (std::uint64_t sequence : { 1, 2, 3, 5, 8 })
        older.append(changeOf(sequence, 1));
    for (std::uint64_t sequence : { 2, 3, 4, 9 })
        newer.append(changeOf(sequence, 2));
    expectHolds(MailPendingWriteBackList::unionOf(older, newer),
        { { 1, 1 }, { 2, 2 }, { 3, 2 }, { 4, 2 }, { 5, 1 }, { 8, 1 }, { 9, 2 } });
    expectHolds(MailPendingWriteBackList::unionOf({}, newer), { { 2, 2 }, { 3, 2 }, { 4, 2 }, { 9, 2 } });
    expectHolds(MailPendingWriteBackList::unionOf(older, {}), { { 1, 1 }, { 2, 1 }, { 3, 1 }, { 5, 1 }, { 8, 1 } });
}

} // namespace
} // namespace zevezazi
