#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/SlicedListCopy.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"

namespace zevezazi::test {
namespace {

// A main actor whose jobs run one per call, so a test acts between two turns.
class SliceTurns final : public reruvaz::MainActor::Backend {
public:
    void post(reruvaz::MainActor::Job job) override { jobs.push_back(std::move(job)); }
    void postAfter(reruvaz::MainActor::Duration, reruvaz::MainActor::Job job) override { post(std::move(job)); }
    bool isMainThread() const override { return true; }
    bool turn()
    {
        if (jobs.empty())
            return false;
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
        return true;
    }
    std::deque<reruvaz::MainActor::Job> jobs;
};

struct InstalledSliceTurns {
    std::shared_ptr<SliceTurns> turns = std::make_shared<SliceTurns>();
    InstalledSliceTurns() { reruvaz::MainActor::install(turns); }
    ~InstalledSliceTurns() { reruvaz::MainActor::uninstall(); }
};

SharedMailMessage slicedMessage(std::uint32_t n)
{
    MailMessage message;
    message.id = fixedUuid(n);
    message.uid = n;
    return std::make_shared<const MailMessage>(std::move(message));
}

struct SliceCopyCase {
    const char* name;
    std::size_t size;
    std::size_t slice;
    std::optional<std::size_t> changedAfterTurn; // a message put first and one taken off the end
    bool changedAfterEveryTurn;
    std::size_t turns; // main-actor turns after the call that starts the copy
};

// What a worker is handed is the whole list of one revision, however the slices fell: a change
// between two of them (a landing, a star) is in it, and no message is missing or twice there.
TEST(SlicedListCopy, HandsOverTheWholeListOfOneRevision)
{
    const SliceCopyCase cases[] = {
        { "within one slice, in the call itself", 3, 4, std::nullopt, false, 0 },
        { "exactly one slice", 4, 4, std::nullopt, false, 0 },
        { "a slice per turn", 10, 4, std::nullopt, false, 2 },
        { "changed between slices: copied again", 10, 4, 1, false, 4 },
        { "changed right after the first slice", 10, 4, 0, false, 3 },
        // Started again three times, the third time copied whole in its one turn.
        { "changed after every slice: finished in one turn", 10, 4, 0, true, 3 },
        { "an empty list", 0, 4, std::nullopt, false, 0 },
    };
    for (const SliceCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledSliceTurns main;
        std::vector<SharedMailMessage> list;
        for (std::uint32_t n = 1; n <= c.size; ++n)
            list.push_back(slicedMessage(n));
        std::uint64_t revision = 5;
        std::optional<std::pair<std::vector<SharedMailMessage>, std::uint64_t>> handed;
        SlicedListCopy::start(
            [&]() -> std::optional<SlicedListCopy::Listed> {
                return SlicedListCopy::Listed { &list, revision, {} };
            },
            [&](std::vector<SharedMailMessage>&& copy, std::uint64_t at) {
                ASSERT_FALSE(handed.has_value()) << "handed over twice";
                handed.emplace(std::move(copy), at);
            },
            c.slice);
        const auto change = [&] {
            list.insert(list.begin(), slicedMessage(100));
            list.pop_back();
            ++revision;
        };
        std::size_t turns = 0;
        if (c.changedAfterTurn == 0u)
            change();
        while (turns < 100 && main.turns->turn()) {
            if (++turns == c.changedAfterTurn || (c.changedAfterEveryTurn && !handed))
                change();
        }
        ASSERT_TRUE(handed.has_value());
        EXPECT_EQ(handed->first, list);
        EXPECT_EQ(handed->second, revision);
        EXPECT_EQ(turns, c.turns);
    }
}

// An owner that went away between two slices (the view model let go) stops the copy: nothing is
// handed over and nothing is posted again.
TEST(SlicedListCopy, StopsWhenTheOwnerIsGone)
{
    InstalledSliceTurns main;
    std::vector<SharedMailMessage> list;
    for (std::uint32_t n = 1; n <= 10; ++n)
        list.push_back(slicedMessage(n));
    bool owned = true;
    bool handed = false;
    SlicedListCopy::start(
        [&]() -> std::optional<SlicedListCopy::Listed> {
            if (!owned)
                return std::nullopt;
            return SlicedListCopy::Listed { &list, 1, {} };
        },
        [&](std::vector<SharedMailMessage>&&, std::uint64_t) { handed = true; }, 4);
    owned = false;
    EXPECT_TRUE(main.turns->turn());
    EXPECT_FALSE(main.turns->turn());
    EXPECT_FALSE(handed);
}

// The list's changes its owner tells the copy of between two slices (a landing, a removal, a
// read mark) are made to the part copied, so the copy goes on instead of starting again; one not
// told as edits, or a take-out of another record than the copy holds there, starts it again.
TEST(SlicedListCopy, FollowsTheChangesItIsToldOf)
{
    struct FollowCase {
        const char* name;
        // Places as the writer takes them: put-ins each counted with those before it put in,
        // take-outs with those before it gone; the list of 10 copied up to 8 when they come.
        std::vector<std::size_t> replaced;
        std::vector<std::size_t> putIn;
        std::vector<std::size_t> takenOut;
        bool recorded;
        bool takesOutAnother; // the first take-out names a record not at its place
        std::size_t turns; // 2 when followed, 4 when copied again
    };
    const FollowCase cases[] = {
        { "records replaced in and after the part copied", { 2, 7, 9 }, {}, {}, true, false, 2 },
        { "mail put in at the head", {}, { 0 }, {}, true, false, 2 },
        { "mail put in among the part copied, at its end and after it", {}, { 1, 5, 10, 13 }, {}, true, false, 2 },
        { "mail taken out in and after the part copied", {}, {}, { 0, 2, 5, 6 }, true, false, 2 },
        { "the last record copied taken out", {}, {}, { 7 }, true, false, 2 },
        { "a change not recorded: copied again", { 3 }, {}, {}, false, false, 4 },
        { "another record taken out: copied again", {}, {}, { 4 }, true, true, 4 },
    };
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledSliceTurns main;
        std::vector<SharedMailMessage> list;
        for (std::uint32_t n = 1; n <= 10; ++n)
            list.push_back(slicedMessage(n));
        std::uint64_t revision = 5;
        std::optional<std::pair<std::vector<SharedMailMessage>, std::uint64_t>> handed;
        const auto copy = SlicedListCopy::start(
            [&]() -> std::optional<SlicedListCopy::Listed> {
                return SlicedListCopy::Listed { &list, revision, {} };
            },
            [&](std::vector<SharedMailMessage>&& made, std::uint64_t at) {
                ASSERT_FALSE(handed.has_value()) << "handed over twice";
                handed.emplace(std::move(made), at);
            },
            4);
        ASSERT_TRUE(main.turns->turn());
        // The change, made to the list as its owner makes it, then told.
        std::vector<MessageEdit> edits;
        std::uint32_t next = 100;
        for (const std::size_t place : c.replaced) {
            edits.push_back({ place, slicedMessage(next++) });
            list[place] = edits.back().message;
        }
        for (const std::size_t place : c.putIn) {
            edits.push_back({ place, slicedMessage(next++), true });
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), edits.back().message);
        }
        for (const std::size_t place : c.takenOut) {
            const bool another = c.takesOutAnother && edits.empty();
            edits.push_back({ place, another ? slicedMessage(next++) : list[place], false, true });
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(place));
        }
        copy->follow(revision, c.recorded ? std::optional(std::span<const MessageEdit>(edits)) : std::nullopt);
        ++revision;
        std::size_t turns = 1;
        while (turns < 100 && main.turns->turn())
            ++turns;
        ASSERT_TRUE(handed.has_value());
        EXPECT_EQ(handed->first, list);
        EXPECT_EQ(handed->second, revision);
        EXPECT_EQ(turns, c.turns);
    }
}

} // namespace
} // namespace zevezazi::test
