#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "ReruVaz/Basics/NumberFormat.h"

namespace reruvaz::number {
namespace {

struct FixedCase {
    const char* name;
    double value;
    int decimals;
    std::string_view expected; // what printf("%.*f") writes in the C locale
};

const FixedCase kFixed[] = {
    { "exact-half-to-even-down", 0.125, 2, "0.12" },
    { "exact-half-to-even-up", 0.375, 2, "0.38" },
    { "binary-value-above-half", 1.05, 1, "1.1" },
    { "binary-value-below-half", 1.005, 2, "1.00" },
    { "below-half-again", 2.675, 2, "2.67" },
    { "carry-into-integer", 999.95, 1, "1000.0" },
    { "no-decimals-half-even", 2.5, 0, "2" },
    { "no-decimals-half-odd", 3.5, 0, "4" },
    { "negative-half", -2.5, 0, "-2" },
    { "negative-zero", -0.0, 2, "-0.00" },
    { "tiny-negative-keeps-sign", -0.001, 2, "-0.00" },
    { "large", 1e21, 2, "1000000000000000000000.00" },
    { "large-integral", 123456789012345678.0, 0, "123456789012345680" },
    { "many-digits", 1.0 / 3.0, 20, "0.33333333333333331483" },
    { "denormal", 5e-324, 3, "0.000" },
};

TEST(NumberFormat, FormatFixedMatchesPrintf)
{
    for (const auto& c : kFixed) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected);
    }
    const auto largest = formatFixed(std::numeric_limits<double>::max(), 2);
    EXPECT_EQ(largest.size(), 309u + 3u);
    EXPECT_EQ(largest.substr(0, 6), "179769");
}

TEST(NumberFormat, ShortestAndIntegerTexts)
{
    EXPECT_EQ(formatShortest(0.1), "0.1");
    EXPECT_EQ(formatShortest(5.0), "5");
    EXPECT_EQ(formatShortest(1e300), "1e+300");
    EXPECT_EQ(parseDouble(formatShortest(1.0 / 3.0)), 1.0 / 3.0);
    EXPECT_EQ(formatInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(formatInteger(0), "0");
}

struct IntegerCase {
    const char* name;
    std::string_view text;
    std::optional<std::int64_t> expected;
};

const IntegerCase kIntegers[] = {
    { "plain", "42", 42 },
    { "plus", "+42", 42 },
    { "minus", "-42", -42 },
    { "leading-zeros", "007", 7 },
    { "max", "9223372036854775807", std::numeric_limits<std::int64_t>::max() },
    { "min", "-9223372036854775808", std::numeric_limits<std::int64_t>::min() },
    { "overflow", "9223372036854775808", std::nullopt },
    { "underflow", "-9223372036854775809", std::nullopt },
    { "empty", "", std::nullopt },
    { "lone-plus", "+", std::nullopt },
    { "lone-minus", "-", std::nullopt },
    { "two-signs", "+-1", std::nullopt },
    { "double-plus", "++1", std::nullopt },
    { "leading-blank", " 1", std::nullopt },
    { "trailing-blank", "1 ", std::nullopt },
    { "trailing-letter", "12a", std::nullopt },
    { "decimal", "1.0", std::nullopt },
    { "hex", "0x10", std::nullopt },
    { "exponent", "1e3", std::nullopt },
};

TEST(NumberFormat, ParseInteger)
{
    for (const auto& c : kIntegers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseInteger(c.text), c.expected);
    }
}

struct DoubleCase {
    const char* name;
    std::string_view text;
    std::optional<double> expected;
};

const DoubleCase kDoubles[] = {
    { "decimal", "1.5", 1.5 },
    { "negative", "-2", -2.0 },
    { "exponent", "3e4", 30000.0 },
    { "negative-exponent", "25E-1", 2.5 },
    { "plus", "+0.5", 0.5 },
    { "leading-point", ".5", 0.5 },
    { "trailing-point", "5.", 5.0 },
    { "empty", "", std::nullopt },
    { "lone-minus", "-", std::nullopt },
    { "lone-point", ".", std::nullopt },
    { "inf", "inf", std::nullopt },
    { "negative-infinity", "-infinity", std::nullopt },
    { "plus-inf", "+inf", std::nullopt },
    { "nan", "nan", std::nullopt },
    { "hex", "0x1p3", std::nullopt },
    { "leading-blank", " 1.5", std::nullopt },
    { "trailing-blank", "1.5 ", std::nullopt },
    { "comma", "1,5", std::nullopt },
    { "incomplete-exponent", "1e", std::nullopt },
    { "too-large", "1e400", std::nullopt },
    { "two-signs", "+-1", std::nullopt },
};

TEST(NumberFormat, ParseDouble)
{
    for (const auto& c : kDoubles) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseDouble(c.text), c.expected);
    }
}

} // namespace
} // namespace reruvaz::number
