#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeveZaziCore/IMAP/IMAPCopyUID.h"
#include "ZeveZaziCore/IMAP/IMAPSession.h"

namespace zevezazi {
namespace {

using Case = IMAPCopyUIDError::Case;

struct CopyUIDCase {
    const char* name;
    std::string text;
    std::uint32_t uidValidity;
    std::vector<std::uint32_t> source;
    std::vector<std::uint32_t> destination;
};

const CopyUIDCase kCopyUIDCases[] = {
    { "rfc4315-example", "COPYUID 38505 304,319:320 3956:3958", 38505, { 304, 319, 320 }, { 3956, 3957, 3958 } },
    { "single", "COPYUID 7 5 12", 7, { 5 }, { 12 } },
    { "range-either-order", "COPYUID 7 4:2 10:12", 7, { 2, 3, 4 }, { 10, 11, 12 } },
    { "keyword-any-case", "copyuid 7 1 2", 7, { 1 }, { 2 } },
    { "largest-uid", "COPYUID 4294967295 4294967295 1", 4294967295u, { 4294967295u }, { 1 } },
    { "at-the-bound", "COPYUID 7 1:10000 20001:30000", 7, {}, {} },
};

TEST(IMAPCopyUID, ReadsTheResponseCodeByItsGrammar)
{
    for (const auto& c : kCopyUIDCases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseRespCodeCopy(c.text);
        ASSERT_TRUE(parsed.ok()) << static_cast<int>(parsed.error().errorCase) << " at " << parsed.error().offset;
        EXPECT_EQ(parsed->uidValidity, c.uidValidity);
        if (!c.source.empty()) {
            EXPECT_EQ(parsed->sourceUIDs, c.source);
            EXPECT_EQ(parsed->destinationUIDs, c.destination);
        }
        EXPECT_EQ(parsed->sourceUIDs.size(), parsed->destinationUIDs.size());
    }
    const auto bound = parseRespCodeCopy("COPYUID 7 1:10000 20001:30000");
    ASSERT_TRUE(bound.ok());
    EXPECT_EQ(bound->destinationOf(10000), 30000u);
    EXPECT_EQ(bound->destinationOf(10001), std::nullopt);
}

struct RefusedCase {
    const char* name;
    std::string text;
    Case error;
};

const RefusedCase kRefusedCases[] = {
    { "one-above-the-bound", "COPYUID 7 1:10001 20001:30001", Case::tooManyUIDs },
    { "whole-uid-space", "COPYUID 7 1:4294967295 1:4294967295", Case::tooManyUIDs },
    { "bound-passed-by-pieces", "COPYUID 7 1:6000,10001:16000 1:2", Case::tooManyUIDs },
    { "sets-differ-in-size", "COPYUID 7 1:3 10:11", Case::countMismatch },
    { "zero-uidvalidity", "COPYUID 0 1 2", Case::malformed },
    { "zero-uid", "COPYUID 7 0 2", Case::malformed },
    { "leading-zero", "COPYUID 7 01 2", Case::malformed },
    { "uid-over-32-bits", "COPYUID 7 4294967296 2", Case::malformed },
    { "missing-destination", "COPYUID 7 1", Case::malformed },
    { "open-range", "COPYUID 7 1: 2", Case::malformed },
    { "star-is-no-uid", "COPYUID 7 1:* 2", Case::malformed },
    { "trailing-text", "COPYUID 7 1 2 3", Case::malformed },
    { "trailing-comma", "COPYUID 7 1, 2", Case::malformed },
    { "double-blank", "COPYUID 7  1 2", Case::malformed },
    { "other-code", "APPENDUID 7 1", Case::malformed },
    { "empty", "", Case::malformed },
};

TEST(IMAPCopyUID, RefusesWhatDoesNotFollowTheGrammarOrIsTooLarge)
{
    for (const auto& c : kRefusedCases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseRespCodeCopy(c.text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().errorCase, c.error);
        EXPECT_LE(parsed.error().offset, c.text.size());
    }
}

TEST(IMAPCopyUID, IsFoundInTheUntaggedOKOfAMoveOrTheTaggedOKOfACopy)
{
    IMAPResponsePacket move;
    move.tag = "A5";
    move.untaggedLines = { "* OK [COPYUID 1700000000 4 9] Moved UIDs.", "* 1 EXPUNGE" };
    move.statusLine = "A5 OK Move completed (0.001 + 0.000 secs).";
    const auto fromMove = findCopyUID(move);
    ASSERT_TRUE(fromMove.has_value());
    ASSERT_TRUE(fromMove->ok());
    EXPECT_EQ((*fromMove)->uidValidity, 1700000000u);
    EXPECT_EQ((*fromMove)->destinationOf(4), 9u);

    IMAPResponsePacket copy;
    copy.tag = "A6";
    copy.statusLine = "A6 ok [copyuid 3 7 8] Copy completed.";
    const auto fromCopy = findCopyUID(copy);
    ASSERT_TRUE(fromCopy.has_value() && fromCopy->ok());
    EXPECT_EQ((*fromCopy)->destinationOf(7), 8u);

    // A server without UIDPLUS says nothing; a COPYUID inside another response's text is no code.
    IMAPResponsePacket plain;
    plain.statusLine = "A7 OK Done [COPYUID 3 7 8]";
    plain.untaggedLines = { "* 1 FETCH (UID 7 FLAGS (\\Seen))" };
    EXPECT_FALSE(findCopyUID(plain).has_value());

    // A malformed code is found and refused, not read in part.
    IMAPResponsePacket broken;
    broken.statusLine = "A8 OK [COPYUID 3 7:9 8] Copied";
    const auto refused = findCopyUID(broken);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok());
}

} // namespace
} // namespace zevezazi
