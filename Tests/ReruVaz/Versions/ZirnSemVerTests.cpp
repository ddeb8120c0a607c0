#include "ReruVaz/Versions/ZirnSemVer.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace reruvaz {
namespace {

constexpr std::int64_t maxNumber = std::numeric_limits<std::int64_t>::max();

struct ParseCase {
    const char* name;
    std::string_view text;
    std::optional<ZirnSemVer> expected;
};

// clang-format off
const ParseCase kParseCases[] = {
    { "plain", "1.2.3", ZirnSemVer(1, 2, 3) },
    { "lower-v", "v1.2.3", ZirnSemVer(1, 2, 3) },
    { "upper-v", "V1.2.3", ZirnSemVer(1, 2, 3) },
    { "blanks-and-line-breaks-around", " \t v1.2.3\n", ZirnSemVer(1, 2, 3) },
    { "leading-zero", "01.2.3", ZirnSemVer(1, 2, 3) },
    { "plus-sign", "1.2.+3", ZirnSemVer(1, 2, 3) },
    { "minus-zero-is-not-negative", "1.2.-0", ZirnSemVer(1, 2, 0) },
    { "largest-64-bit", "9223372036854775807.0.0", ZirnSemVer(maxNumber, 0, 0) },
    { "two-pieces", "1.2", std::nullopt },
    { "four-pieces", "1.2.3.4", std::nullopt },
    { "trailing-dot", "1.2.3.", std::nullopt },
    { "empty-piece", "1..3", std::nullopt },
    { "pre-release-suffix", "1.2.3-beta", std::nullopt },
    { "two-v", "vv1.2.3", std::nullopt },
    { "v-after-blank-inside", "v 1.2.3", std::nullopt },
    { "negative-patch", "1.2.-3", std::nullopt },
    { "blank-inside-piece", "1. 2.3", std::nullopt },
    { "double-sign", "1.2.++3", std::nullopt },
    { "overflow", "9223372036854775808.0.0", std::nullopt },
    { "empty", "", std::nullopt },
    { "only-v", "v", std::nullopt },
    { "non-ascii-digits", "1.2.\xD9\xA3", std::nullopt }, // ARABIC-INDIC DIGIT THREE
};
// clang-format on

TEST(ZirnSemVer, ParsesStrictThreeNumberVersions)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnSemVer::parsing(c.text), c.expected);
        if (c.expected) {
            EXPECT_EQ(ZirnSemVer::parse(c.text), *c.expected);
        } else {
            EXPECT_THROW((void)ZirnSemVer::parse(c.text), ZirnSemVerError);
        }
    }
}

TEST(ZirnSemVer, ParseErrorCarriesTheTextAsGiven)
{
    try {
        (void)ZirnSemVer::parse(" 123 ");
        FAIL() << "no error";
    } catch (const ZirnSemVerError& error) {
        EXPECT_EQ(error, ZirnSemVerError::invalidFormat(" 123 "));
        EXPECT_EQ(error.errorCase(), ZirnSemVerError::Case::invalidFormat);
        EXPECT_EQ(error.text(), " 123 ");
        EXPECT_STREQ(error.what(), "Invalid SemVer 2.0.0 string: ' 123 ' (expected MAJOR.MINOR.PATCH).");
    }
}

TEST(ZirnSemVer, ConstructorClampsNegativeNumbersToZero)
{
    const ZirnSemVer version(-1, -5, 7);
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.minor, 0);
    EXPECT_EQ(version.patch, 7);
    EXPECT_EQ(ZirnSemVer(10, 20, 30).description(), "10.20.30");
}

TEST(ZirnSemVer, OrdersFieldByFieldNumerically)
{
    struct OrderCase {
        const char* name;
        ZirnSemVer lower;
        ZirnSemVer higher;
    };
    const OrderCase cases[] = {
        { "minor-is-a-number-not-text", { 1, 9, 9 }, { 1, 10, 0 } },
        { "major-outweighs-the-rest", { 1, 99, 99 }, { 2, 0, 0 } },
        { "patch-last", { 1, 2, 3 }, { 1, 2, 4 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.lower, c.higher);
        EXPECT_FALSE(c.higher < c.lower);
        EXPECT_NE(c.lower, c.higher);
    }
    EXPECT_FALSE(ZirnSemVer(1, 2, 3) < ZirnSemVer(1, 2, 3));
}

TEST(ZirnSemVer, BumpsOneStep)
{
    struct BumpCase {
        ZirnVersionBumpKind kind;
        ZirnSemVer from;
        ZirnSemVer expected;
    };
    const BumpCase cases[] = {
        { ZirnVersionBumpKind::build, { 1, 2, 3 }, { 1, 2, 3 } },
        { ZirnVersionBumpKind::patch, { 1, 2, 3 }, { 1, 2, 4 } },
        { ZirnVersionBumpKind::minor, { 1, 2, 3 }, { 1, 3, 0 } },
        { ZirnVersionBumpKind::major, { 1, 2, 3 }, { 2, 0, 0 } },
        // A field at the top of the range saturates instead of overflowing.
        { ZirnVersionBumpKind::patch, { 0, 0, maxNumber }, { 0, 0, maxNumber } },
        { ZirnVersionBumpKind::minor, { 0, maxNumber, 5 }, { 0, maxNumber, 0 } },
        { ZirnVersionBumpKind::major, { maxNumber, 1, 1 }, { maxNumber, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toRaw(c.kind)) + " of " + c.from.description());
        EXPECT_EQ(c.from.bumped(c.kind), c.expected);
    }
}

TEST(ZirnSemVer, BumpOfADecodedNegativeVersionComesOutClamped)
{
    const auto decoded = ZirnSemVer::fromJSON(nlohmann::json { { "major", -2 }, { "minor", -1 }, { "patch", 4 } });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bumped(ZirnVersionBumpKind::patch), ZirnSemVer(0, 0, 5));
}

struct PolicyCase {
    const char* name;
    const char* from;
    const char* to;
    ZirnVersionBumpKind kind;
    std::optional<ZirnSemVerError::Case> error; // none: accepted
};

const PolicyCase kPolicyCases[] = {
    { "patch-step", "1.2.3", "1.2.4", ZirnVersionBumpKind::patch, std::nullopt },
    { "minor-step", "1.2.3", "1.3.0", ZirnVersionBumpKind::minor, std::nullopt },
    { "major-step", "1.2.3", "2.0.0", ZirnVersionBumpKind::major, std::nullopt },
    { "build-keeps-version", "1.2.3", "1.2.3", ZirnVersionBumpKind::build, std::nullopt },
    { "downgrade-patch", "1.2.3", "1.2.2", ZirnVersionBumpKind::patch, ZirnSemVerError::Case::downgradeNotAllowed },
    { "downgrade-build", "1.2.3", "1.2.2", ZirnVersionBumpKind::build, ZirnSemVerError::Case::downgradeNotAllowed },
    { "downgrade-major", "1.2.3", "1.2.2", ZirnVersionBumpKind::major, ZirnSemVerError::Case::downgradeNotAllowed },
    { "downgrade-past-minor", "2.0.0", "1.9.9", ZirnVersionBumpKind::minor,
        ZirnSemVerError::Case::downgradeNotAllowed },
    { "two-patches", "1.2.3", "1.2.5", ZirnVersionBumpKind::patch, ZirnSemVerError::Case::multiStepJumpBlocked },
    { "two-minors", "1.2.3", "1.4.0", ZirnVersionBumpKind::minor, ZirnSemVerError::Case::multiStepJumpBlocked },
    { "two-majors", "1.2.3", "3.0.0", ZirnVersionBumpKind::major, ZirnSemVerError::Case::multiStepJumpBlocked },
    { "two-patches-asked-as-build", "1.2.3", "1.2.5", ZirnVersionBumpKind::build,
        ZirnSemVerError::Case::multiStepJumpBlocked },
    { "patch-asked-as-minor", "1.2.3", "1.2.4", ZirnVersionBumpKind::minor, ZirnSemVerError::Case::unexpectedBumpKind },
    { "minor-with-patch", "1.2.3", "1.3.1", ZirnVersionBumpKind::minor, ZirnSemVerError::Case::unexpectedBumpKind },
    { "major-with-minor", "1.2.3", "2.1.0", ZirnVersionBumpKind::major, ZirnSemVerError::Case::unexpectedBumpKind },
    { "unchanged-asked-as-patch", "1.2.3", "1.2.3", ZirnVersionBumpKind::patch,
        ZirnSemVerError::Case::unexpectedBumpKind },
};

TEST(ZirnSemVer, ReleasePolicyAllowsExactlyOneRequestedStep)
{
    for (const auto& c : kPolicyCases) {
        SCOPED_TRACE(c.name);
        const auto from = ZirnSemVer::parse(c.from);
        const auto to = ZirnSemVer::parse(c.to);
        if (!c.error) {
            EXPECT_NO_THROW(ZirnSemVer::validateTransition(from, to, c.kind));
            continue;
        }
        try {
            ZirnSemVer::validateTransition(from, to, c.kind);
            ADD_FAILURE() << "accepted";
        } catch (const ZirnSemVerError& error) {
            EXPECT_EQ(error.errorCase(), *c.error);
            EXPECT_EQ(error.from(), c.from);
            EXPECT_EQ(error.to(), c.to);
        }
    }
}

TEST(ZirnSemVer, ReleasePolicyCopesWithExtremeDecodedNumbers)
{
    // Decoding keeps negative numbers, so the distance between two versions can exceed the
    // signed 64-bit range.
    const auto lowest = ZirnSemVer::fromJSON(
        nlohmann::json { { "major", std::numeric_limits<std::int64_t>::min() }, { "minor", 0 }, { "patch", 0 } });
    ASSERT_TRUE(lowest);
    try {
        ZirnSemVer::validateTransition(*lowest, ZirnSemVer(maxNumber, 0, 0), ZirnVersionBumpKind::major);
        ADD_FAILURE() << "accepted";
    } catch (const ZirnSemVerError& error) {
        EXPECT_EQ(error.errorCase(), ZirnSemVerError::Case::multiStepJumpBlocked);
        EXPECT_EQ(error.from(), "-9223372036854775808.0.0");
    }
}

TEST(ZirnSemVer, ErrorTexts)
{
    struct TextCase {
        ZirnSemVerError error;
        const char* text;
    };
    const TextCase cases[] = {
        { ZirnSemVerError::invalidFormat("1.2"), "Invalid SemVer 2.0.0 string: '1.2' (expected MAJOR.MINOR.PATCH)." },
        { ZirnSemVerError::downgradeNotAllowed("1.2.3", "1.2.2"), "Version downgrade blocked: 1.2.3 -> 1.2.2." },
        { ZirnSemVerError::multiStepJumpBlocked("1.2.3", "1.2.5"),
            "Multi-step version jump blocked by Davovav policy: 1.2.3 -> 1.2.5. Only +1 increments are permitted." },
        { ZirnSemVerError::unexpectedBumpKind(ZirnVersionBumpKind::minor, "1.2.3", "1.2.4"),
            "Transition 1.2.3 -> 1.2.4 does not match requested 'minor' bump." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(ZirnSemVerError::unexpectedBumpKind(ZirnVersionBumpKind::minor, "1.2.3", "1.2.4"),
        ZirnSemVerError::unexpectedBumpKind(ZirnVersionBumpKind::minor, "1.2.3", "1.2.4"));
    EXPECT_FALSE(ZirnSemVerError::unexpectedBumpKind(ZirnVersionBumpKind::minor, "1.2.3", "1.2.4")
        == ZirnSemVerError::unexpectedBumpKind(ZirnVersionBumpKind::major, "1.2.3", "1.2.4"));
    EXPECT_FALSE(ZirnSemVerError::downgradeNotAllowed("1.2.3", "1.2.2")
        == ZirnSemVerError::multiStepJumpBlocked("1.2.3", "1.2.2"));
}

TEST(ZirnSemVer, JsonRoundTripKeepsStoredNumbers)
{
    const ZirnSemVer version(3, 14, 15);
    EXPECT_EQ(version.toJSON(), nlohmann::json::parse(R"({"major":3,"minor":14,"patch":15})"));
    EXPECT_EQ(ZirnSemVer::fromJSON(version.toJSON()), version);

    const auto negative = ZirnSemVer::fromJSON(nlohmann::json::parse(R"({"major":-1,"minor":0,"patch":2})"));
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->major, -1);
}

TEST(ZirnSemVer, JsonDecodingRequiresThreeIntegers)
{
    const char* const rejected[] = {
        R"({"major":1,"minor":2})",
        R"({"major":1,"minor":2,"patch":"3"})",
        R"({"major":1,"minor":2,"patch":3.5})",
        R"({"major":1,"minor":2,"patch":null})",
        R"({"major":18446744073709551615,"minor":0,"patch":0})",
        R"([1,2,3])",
        R"("1.2.3")",
    };
    for (const auto* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ZirnSemVer::fromJSON(nlohmann::json::parse(text)), std::nullopt);
    }
}

TEST(ZirnVersionBumpKind, RawValuesAreExactAndOrdered)
{
    const char* const raws[] = { "build", "patch", "minor", "major" };
    ASSERT_EQ(allVersionBumpKinds.size(), std::size(raws));
    for (std::size_t i = 0; i < allVersionBumpKinds.size(); ++i) {
        EXPECT_EQ(toRaw(allVersionBumpKinds[i]), raws[i]);
        EXPECT_EQ(versionBumpKindFromRaw(raws[i]), allVersionBumpKinds[i]);
    }
    EXPECT_EQ(versionBumpKindFromRaw("Major"), std::nullopt);
    EXPECT_EQ(versionBumpKindFromRaw(""), std::nullopt);
}

} // namespace
} // namespace reruvaz
