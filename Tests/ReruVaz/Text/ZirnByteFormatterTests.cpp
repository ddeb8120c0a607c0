#include "ReruVaz/Text/ZirnByteFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace reruvaz {
namespace {

TEST(ZirnByteFormatter, FormatsByteCountsInDecimalUnits)
{
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        { 0, "0 B" },
        { 999, "999 B" },
        { 1'000, "1.0 KB" },
        { 1'536, "1.5 KB" },
        { 999'999, "1000.0 KB" }, // unit chosen on the exact count, then rounded
        { 1'000'000, "1.0 MB" },
        { 999'999'999, "1000.0 MB" },
        { 1'500'000'000, "1.50 GB" },
        { 999'999'999'999, "1000.00 GB" },
        { 2'000'000'000'000, "2.00 TB" },
        { std::numeric_limits<std::int64_t>::max(), "9223372.04 TB" },
        { -1, "0 B" },
        { std::numeric_limits<std::int64_t>::min(), "0 B" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ZirnByteFormatter::format(c.bytes), c.text);
    }
}

TEST(ZirnByteFormatter, SavingsPercent)
{
    struct Case {
        std::int64_t original;
        std::int64_t optimized;
        double percent;
    };
    const Case cases[] = {
        { 200, 50, 75 },
        { 0, 50, 0 },
        { -10, 5, 0 },
        { 100, 150, -50 },
        { 100, 100, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.original) + " -> " + std::to_string(c.optimized));
        EXPECT_DOUBLE_EQ(ZirnByteFormatter::savingsPercent(c.original, c.optimized), c.percent);
    }
    // 1 - INT64_MIN does not fit 64 bits; in integer arithmetic it would wrap to a negative share.
    EXPECT_DOUBLE_EQ(
        ZirnByteFormatter::savingsPercent(1, std::numeric_limits<std::int64_t>::min()), 9.223372036854775808e20);
}

TEST(ZirnByteFormatter, FormatsDurationsAsClockTexts)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        // clang-format off
        { 0, "00:00" },
        { 5, "00:05" },
        { 59.4, "00:59" },
        { 59.5, "01:00" }, // halves away from zero
        { 3599, "59:59" },
        { 3599.5, "1:00:00" },
        { 3600, "1:00:00" },
        { 100'000, "27:46:40" },
        { 360'000, "100:00:00" },
        { -0.4, "00:00" },
        { -90, "00:00" },
        { std::nan(""), "00:00" },
        { -std::numeric_limits<double>::infinity(), "00:00" },
        { std::numeric_limits<double>::infinity(), "2562047788015215:30:07" }, // saturated, no overflow
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ZirnByteFormatter::formatDuration(c.seconds), c.text);
    }
}

TEST(ZirnByteFormatter, FormatsRates)
{
    struct Case {
        double rate;
        const char* text;
    };
    const Case cases[] = {
        { 0, "0 B/s" },
        { 999.4, "999 B/s" },
        { 999.6, "1000 B/s" },
        { 0.5, "1 B/s" },
        { 1'000, "1.0 KB/s" },
        { 2'500'000, "2.5 MB/s" },
        { 3'000'000'000, "3.00 GB/s" },
        { -5, "0 B/s" },
        { std::nan(""), "0 B/s" },
        { std::numeric_limits<double>::infinity(), "inf GB/s" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(ZirnByteFormatter::formatRate(c.rate), c.text);
    }
}

TEST(ZirnByteFormatter, CsvCellsAreQuotedAndDefusedAgainstFormulas)
{
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view cell;
    };
    const Case cases[] = {
        { "empty", "", R"c("")c" },
        { "plain", "Invoice 42", R"c("Invoice 42")c" },
        { "equals", "=SUM(A1:A9)", R"c("'=SUM(A1:A9)")c" },
        { "plus", "+1", R"c("'+1")c" },
        { "minus-first", "-1", R"c("'-1")c" },
        { "minus-later", "a-1", R"c("a-1")c" },
        { "at", "@cmd", R"c("'@cmd")c" },
        { "tab", "\tx", "\"'\tx\"" },
        { "lone-carriage-return", "\rx", "\"'\rx\"" },
        { "carriage-return-line-feed-is-one-character", "\r\nx", "\"\r\nx\"" },
        { "quote-doubled", R"c(say "hi")c", R"c("say ""hi""")c" },
        { "quote-doubled-after-prefix", R"c(="1")c", R"c("'=""1""")c" },
        { "line-breaks-kept", "a\nb\r\nc", "\"a\nb\r\nc\"" },
        { "non-ascii", "Çağrı", "\"Çağrı\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnByteFormatter::csvSafeField(c.text), c.cell);
    }
}

} // namespace
} // namespace reruvaz
