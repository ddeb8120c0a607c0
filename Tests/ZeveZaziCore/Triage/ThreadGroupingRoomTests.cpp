#include "ZeveZaziCore/Triage/ThreadGroupingRoom.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

using namespace zevezazi;

namespace {

constexpr std::size_t MiB = std::size_t { 1 } << 20;

} // namespace

// A block handed back serves a later request of about its size, never one it would hold twice
// over or one it cannot hold.
TEST(ThreadGroupingRoom, LendsAKeptBlockOnlyOfAboutTheSizeAsked)
{
    struct Case {
        const char* name;
        std::size_t asked;
        bool reused;
    };
    const Case cases[] = {
        { "same-size", 4 * MiB, true },
        { "a-little-smaller", 3 * MiB, true },
        { "half-its-size", 2 * MiB + 256 * 1024, true },
        { "less-than-half", 2 * MiB, false },
        { "larger", 5 * MiB, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadGroupingRoom room;
        room.fitTo(1'000'000);
        ThreadGroupingRoom::Block kept = room.take(4 * MiB);
        ASSERT_GE(kept.size, 4 * MiB);
        const std::byte* keptBytes = kept.bytes.get();
        const std::size_t keptSize = kept.size;
        room.giveBack(std::move(kept));
        EXPECT_EQ(room.keptBytes(), keptSize);
        const ThreadGroupingRoom::Block lent = room.take(c.asked);
        EXPECT_GE(lent.size, c.asked);
        EXPECT_EQ(lent.bytes.get() == keptBytes, c.reused);
        EXPECT_EQ(room.keptBytes(), c.reused ? 0 : keptSize);
    }
}

// What it keeps stays within its bound a message, and a mailbox that shrinks gets memory back.
TEST(ThreadGroupingRoom, KeepsNoMoreThanItsBoundForTheMailbox)
{
    ThreadGroupingRoom room;
    ThreadGroupingRoom::Block unfitted = room.take(MiB);
    room.giveBack(std::move(unfitted));
    EXPECT_EQ(room.keptBytes(), 0u); // fitted to no mailbox yet

    const std::size_t messages = 6 * MiB / ThreadGroupingRoom::bytesPerMessage;
    room.fitTo(messages);
    ThreadGroupingRoom::Block first = room.take(2 * MiB);
    ThreadGroupingRoom::Block second = room.take(2 * MiB);
    ThreadGroupingRoom::Block third = room.take(2 * MiB);
    const std::size_t each = first.size;
    room.giveBack(std::move(first));
    room.giveBack(std::move(second));
    room.giveBack(std::move(third)); // beyond the bound: let go of
    EXPECT_EQ(room.keptBytes(), 2 * each);
    EXPECT_LE(room.keptBytes(), messages * ThreadGroupingRoom::bytesPerMessage);

    room.fitTo(messages); // the same mailbox keeps what it has
    EXPECT_EQ(room.keptBytes(), 2 * each);
    room.fitTo(messages / 2);
    EXPECT_EQ(room.keptBytes(), each);
    room.fitTo(0);
    EXPECT_EQ(room.keptBytes(), 0u);
}

// Beyond its bound, smaller kept blocks make way for a larger one given back, never the other way
// round: a block made afresh costs a fault a page, and a mailbox that grew as it was read leaves
// small blocks behind that no later grouping asks for.
TEST(ThreadGroupingRoom, KeepsTheLargestBlocksWithinItsBound)
{
    ThreadGroupingRoom room;
    ThreadGroupingRoom::Block first = room.take(MiB);
    ThreadGroupingRoom::Block second = room.take(MiB);
    ThreadGroupingRoom::Block large = room.take(2 * MiB);
    ThreadGroupingRoom::Block huge = room.take(4 * MiB);
    const std::size_t small = first.size;
    const std::size_t largeSize = large.size;
    const std::byte* largeBytes = large.bytes.get();
    // Room for the two small blocks and half another, not for the large one beside them.
    const std::size_t bound = 2 * small + small / 2;
    room.fitTo((bound + ThreadGroupingRoom::bytesPerMessage - 1) / ThreadGroupingRoom::bytesPerMessage);
    room.giveBack(std::move(first));
    room.giveBack(std::move(second));
    EXPECT_EQ(room.keptBytes(), 2 * small);

    room.giveBack(std::move(huge)); // beyond the whole bound: let go of, the small ones stay
    EXPECT_EQ(room.keptBytes(), 2 * small);
    room.giveBack(std::move(large)); // the small ones make way
    EXPECT_EQ(room.keptBytes(), largeSize);
    room.giveBack(room.take(MiB)); // no smaller one to make way for it: let go of
    EXPECT_EQ(room.keptBytes(), largeSize);
    EXPECT_EQ(room.take(2 * MiB).bytes.get(), largeBytes);
}

// A table made in a reused block starts as a fresh one: nothing of what the block held before.
TEST(ThreadGroupingRoom, ArraysInAReusedBlockHoldOnlyTheirFill)
{
    auto room = std::make_shared<ThreadGroupingRoom>();
    room->fitTo(1'000'000);
    const std::size_t count = ThreadGroupingRoom::smallestKeptBytes / sizeof(std::uint64_t) + 1;
    const std::uint64_t* used = nullptr;
    {
        RoomArray<std::uint64_t> before(room, count, 0);
        for (std::uint64_t& value : before)
            value = 7;
        used = before.data();
    }
    RoomArray<std::uint64_t> after(room, count - 1, 0);
    ASSERT_EQ(after.data(), used);
    RoomArray<std::uint64_t> copy = after;
    EXPECT_NE(copy.data(), after.data());
    for (const std::uint64_t value : after)
        ASSERT_EQ(value, 0u);
    EXPECT_EQ(copy.size(), count - 1);
}
