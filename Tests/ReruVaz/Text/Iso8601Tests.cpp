#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "ReruVaz/Text/Iso8601.h"

namespace reruvaz {
namespace {

using namespace std::chrono;

TimePoint at(std::int64_t seconds, std::int64_t nanos = 0)
{
    return TimePoint(duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) + nanoseconds(nanos)));
}

struct FormatCase {
    const char* name;
    TimePoint time;
    std::string_view whole;
    std::string_view fractional;
    std::string_view basic;
};

const FormatCase kFormatCases[] = {
    { "epoch", at(0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z", "19700101T000000Z" },
    { "record-example", at(1769850902, 123'456'789), "2026-01-31T09:15:02Z", "2026-01-31T09:15:02.123Z",
        "20260131T091502Z" },
    // Before 1970 the sub-second part must still be dropped toward the past, not toward zero.
    { "just-before-epoch", at(0, -1), "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.999Z", "19691231T235959Z" },
    { "leap-day", at(1709208000), "2024-02-29T12:00:00Z", "2024-02-29T12:00:00.000Z", "20240229T120000Z" },
    { "year-1900", at(-2208988800), "1900-01-01T00:00:00Z", "1900-01-01T00:00:00.000Z", "19000101T000000Z" },
    { "latest", TimePoint::max(), "2262-04-11T23:47:16Z", "2262-04-11T23:47:16.854Z", "22620411T234716Z" },
    { "earliest", TimePoint::min(), "1677-09-21T00:12:43Z", "1677-09-21T00:12:43.145Z", "16770921T001243Z" },
};

TEST(Iso8601, Formats)
{
    for (const auto& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatIso8601(c.time), c.whole);
        EXPECT_EQ(formatIso8601Fractional(c.time), c.fractional);
        EXPECT_EQ(formatIso8601Basic(c.time), c.basic);
    }
}

TEST(Iso8601, WrittenTextsReadBack)
{
    for (const auto& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        const auto whole = parseIso8601(c.whole);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(formatIso8601(*whole), c.whole);
        const auto fractional = parseIso8601Fractional(c.fractional);
        ASSERT_TRUE(fractional.has_value());
        EXPECT_EQ(formatIso8601Fractional(*fractional), c.fractional);
    }
    EXPECT_EQ(parseIso8601("1677-09-21T00:12:43Z"), TimePoint::min());
}

struct ParseCase {
    const char* name;
    std::string_view text;
    TimePoint expected;
};

const ParseCase kParsed[] = {
    { "utc", "2026-01-31T09:15:02Z", at(1769850902) },
    { "east-offset", "2026-01-31T12:15:02+03:00", at(1769850902) },
    { "west-offset-crosses-day", "2026-01-30T23:45:02-09:30", at(1769850902) },
    { "negative-zero-offset", "2026-01-31T09:15:02-00:00", at(1769850902) },
    { "leap-day-2000", "2000-02-29T23:59:59Z", at(951868799) },
    { "before-1970", "1969-12-31T23:59:59Z", at(-1) },
};

TEST(Iso8601, ParsesWholeSeconds)
{
    for (const auto& c : kParsed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseIso8601(c.text), c.expected);
    }
}

const ParseCase kParsedFractional[] = {
    { "one-digit", "2026-01-31T09:15:02.5Z", at(1769850902, 500'000'000) },
    { "milliseconds", "2026-01-31T09:15:02.123Z", at(1769850902, 123'000'000) },
    { "nine-digits", "2026-01-31T09:15:02.123456789Z", at(1769850902, 123'456'789) },
    { "with-offset", "2026-01-31T10:15:02.001+01:00", at(1769850902, 1'000'000) },
    { "before-1970", "1969-12-31T23:59:59.999Z", at(0, -1'000'000) },
};

TEST(Iso8601, ParsesFractionalSeconds)
{
    for (const auto& c : kParsedFractional) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseIso8601Fractional(c.text), c.expected);
    }
}

struct RejectedCase {
    const char* name;
    std::string_view text;
};

constexpr RejectedCase kRejectedWhole[] = {
    { "empty", "" },
    { "date-only", "2026-01-31" },
    { "missing-zone", "2026-01-31T09:15:02" },
    { "fraction", "2026-01-31T09:15:02.123Z" },
    { "blank-separator", "2026-01-31 09:15:02Z" },
    { "lower-case-t", "2026-01-31t09:15:02Z" },
    { "trailing-blank", "2026-01-31T09:15:02Z " },
    { "leading-blank", " 2026-01-31T09:15:02Z" },
    { "trailing-garbage", "2026-01-31T09:15:02Zx" },
    { "month-13", "2026-13-01T00:00:00Z" },
    { "month-0", "2026-00-01T00:00:00Z" },
    { "day-0", "2026-01-00T00:00:00Z" },
    { "april-31", "2026-04-31T00:00:00Z" },
    { "feb-29-common-year", "2023-02-29T00:00:00Z" },
    { "feb-29-century", "1900-02-29T00:00:00Z" },
    { "hour-24", "2026-01-31T24:00:00Z" },
    { "minute-60", "2026-01-31T09:60:00Z" },
    { "leap-second", "2026-12-31T23:59:60Z" },
    { "offset-without-colon", "2026-01-31T09:15:02+0300" },
    { "offset-hour-only", "2026-01-31T09:15:02+03" },
    { "offset-hour-24", "2026-01-31T09:15:02+24:00" },
    { "offset-minute-60", "2026-01-31T09:15:02+01:60" },
    { "signed-field", "2026-+1-31T09:15:02Z" },
    { "short-year", "226-01-31T09:15:02Z" },
    { "year-0", "0000-01-01T00:00:00Z" },
    // Valid dates that a 64-bit nanosecond time point cannot hold must not wrap around.
    { "year-1", "0001-01-01T00:00:00Z" },
    { "year-9999", "9999-12-31T23:59:59Z" },
    { "just-after-latest", "2262-04-11T23:47:17Z" },
    { "second-before-earliest", "1677-09-21T00:12:42Z" },
};

TEST(Iso8601, RejectsWholeSecondTextsOutsideTheGrammar)
{
    for (const auto& c : kRejectedWhole) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseIso8601(c.text).has_value());
    }
}

constexpr RejectedCase kRejectedFractional[] = {
    { "no-fraction", "2026-01-31T09:15:02Z" },
    { "point-without-digits", "2026-01-31T09:15:02.Z" },
    { "ten-digits", "2026-01-31T09:15:02.1234567890Z" },
    { "comma", "2026-01-31T09:15:02,123Z" },
    { "missing-zone", "2026-01-31T09:15:02.123" },
    { "feb-30", "2024-02-30T09:15:02.123Z" },
};

TEST(Iso8601, RejectsFractionalTextsOutsideTheGrammar)
{
    for (const auto& c : kRejectedFractional) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseIso8601Fractional(c.text).has_value());
    }
}

} // namespace
} // namespace reruvaz
