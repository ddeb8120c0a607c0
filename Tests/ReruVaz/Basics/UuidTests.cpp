#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>
#include <unordered_set>

#include "ReruVaz/Basics/Uuid.h"

namespace reruvaz {
namespace {

TEST(Uuid, RandomIsVersion4WithTheStandardVariantAndDistinct)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

TEST(Uuid, TextIsCanonicalUpperCaseAndReadsBack)
{
    const Uuid::Bytes bytes { 0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A, 0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E, 0x6E,
        0x5F };
    const Uuid uuid(bytes);
    EXPECT_EQ(uuid.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(uuid.string()), uuid);
    EXPECT_EQ(Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), uuid);
    EXPECT_EQ(Uuid::parse("e621E1F8-c36c-495A-93fc-0C247a3e6E5f"), uuid);

    const auto random = Uuid::random();
    EXPECT_EQ(Uuid::parse(random.string()), random);
}

TEST(Uuid, NilIsAllZeros)
{
    EXPECT_TRUE(Uuid().isNil());
    EXPECT_EQ(Uuid().string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(Uuid::random().isNil());
    Uuid::Bytes lastBitSet {};
    lastBitSet[15] = 1;
    EXPECT_FALSE(Uuid(lastBitSet).isNil());
}

struct RejectedText {
    const char* name;
    std::string_view text;
};

constexpr RejectedText kRejected[] = {
    { "empty", "" },
    { "braces", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}" },
    { "urn-prefix", "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E6E5F" },
    { "no-hyphens", "E621E1F8C36C495A93FC0C247A3E6E5F" },
    { "hyphen-moved", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F" },
    { "one-short", "E621E1F8-C36C-495A-93FC-0C247A3E6E5" },
    { "one-long", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0" },
    { "non-hex-letter", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F" },
    { "blank-inside", "E621E1F8-C36C-495A-93FC-0C247A3E6E5 " },
    { "leading-blank", " E621E1F8-C36C-495A-93FC-0C247A3E6E5" },
    { "plus-sign-as-digit", "+621E1F8-C36C-495A-93FC-0C247A3E6E5F" },
    { "hyphen-as-digit", "E621E1F8--36C-495A-93FC-0C247A3E6E5F" },
    { "nul-byte", std::string_view("E621E1F8-C36C-495A-93FC-0C247A3E6E5\0", 36) },
    { "non-ascii", "E621E1F8-C36C-495A-93FC-0C247A3E6E\xC3\xA9" },
};

TEST(Uuid, ParseRejectsAnythingButTheCanonicalForm)
{
    for (const auto& c : kRejected) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Uuid::parse(c.text).has_value());
    }
}

TEST(Uuid, HashAgreesWithEquality)
{
    std::unordered_set<Uuid> set;
    const auto first = Uuid::random();
    set.insert(first);
    set.insert(*Uuid::parse(first.string()));
    EXPECT_EQ(set.size(), 1u);

    // Identifiers that differ only in one half must still spread across buckets.
    std::unordered_set<std::size_t> hashes;
    for (std::uint8_t i = 0; i < 64; ++i) {
        Uuid::Bytes high {};
        high[0] = i;
        Uuid::Bytes low {};
        low[15] = i;
        hashes.insert(std::hash<Uuid> {}(Uuid(high)));
        hashes.insert(std::hash<Uuid> {}(Uuid(low)));
    }
    EXPECT_GT(hashes.size(), 120u);
}

TEST(Uuid, RandomSourceGivesFreshIdentifiers)
{
    const auto source = randomUuidSource();
    EXPECT_NE(source(), source());
}

// Random bytes are drawn ahead of use; a forked child (a helper started from a worker) must not hand
// out the same identifiers as its parent, which would make two messages or attachments one.
TEST(Uuid, ChildProcessDrawsOtherIdentifiersThanItsParent)
{
    static_cast<void>(Uuid::random()); // the parent holds bytes drawn ahead
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::array<Uuid, 4> drawn;
        for (auto& uuid : drawn)
            uuid = Uuid::random();
        const bool written = write(pipeEnds[1], drawn.data(), sizeof drawn) == static_cast<ssize_t>(sizeof drawn);
        _exit(written ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::array<Uuid, 4> childDrawn;
    const ssize_t got = read(pipeEnds[0], childDrawn.data(), sizeof childDrawn);
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof childDrawn));
    std::set<Uuid> parentDrawn;
    for (std::size_t i = 0; i < childDrawn.size(); ++i)
        parentDrawn.insert(Uuid::random());
    for (const auto& uuid : childDrawn)
        EXPECT_FALSE(parentDrawn.contains(uuid)) << uuid.string();
}

} // namespace
} // namespace reruvaz
