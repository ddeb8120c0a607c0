#include <gtest/gtest.h>

#include <limits>

#include "ReruVaz/Credits/ZirnCreditsUIFormatter.h"

namespace reruvaz {
namespace {

namespace Formatter = ZirnCreditsUIFormatter;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ZirnCreditsUIFormatter, CreditsInTheLanguagesLocale)
{
    struct Row {
        const char* name;
        double credits;
        ZirnLanguage language;
        const char* text;
    };
    const Row rows[] = {
        { "grouped-whole-from-100", 1234.6, ZirnLanguage::en, "1,235" },
        { "turkish-grouping", 1234.6, ZirnLanguage::tr, "1.235" },
        { "german-grouping", 1234567.0, ZirnLanguage::de, "1.234.567" },
        { "exactly-100", 100.0, ZirnLanguage::en, "100" },
        { "two-decimals-below-100", 12.346, ZirnLanguage::en, "12.35" },
        { "halves-to-even", 0.125, ZirnLanguage::en, "0.12" },
        { "one-decimal-kept", 12.5, ZirnLanguage::en, "12.5" },
        { "near-whole-shows-no-fraction", 12.004, ZirnLanguage::en, "12" },
        { "turkish-decimal-comma", 99.75, ZirnLanguage::tr, "99,75" },
        { "zero", 0.0, ZirnLanguage::en, "0" },
        { "negative-counts-as-zero", -5.0, ZirnLanguage::en, "0" },
        { "not-a-number-counts-as-zero", nan, ZirnLanguage::en, "0" },
        { "infinite-counts-as-zero", inf, ZirnLanguage::en, "0" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Formatter::formatCredits(row.credits, row.language), row.text);
    }
}

TEST(ZirnCreditsUIFormatter, TypedCaps)
{
    using Input = Formatter::LimitInput;
    struct Row {
        const char* text;
        Input result;
    };
    const Row rows[] = {
        { "", { true, std::nullopt } },
        { " \n\t", { true, std::nullopt } },
        { "1 000,5", { true, 1000.5 } },
        { " 250 ", { true, 250.0 } },
        { "0", { true, std::nullopt } },
        { "0,0", { true, std::nullopt } },
        { "-3", { false, std::nullopt } },
        { "abc", { false, std::nullopt } },
        { "1.2.3", { false, std::nullopt } },
        { "nan", { false, std::nullopt } },
        { "inf", { false, std::nullopt } },
        { "1e400", { false, std::nullopt } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Formatter::parseLimitInput(row.text, ZirnLanguage::en), row.result);
    }
}

TEST(ZirnCreditsUIFormatter, FieldTextsContextWindowsAndSizes)
{
    EXPECT_EQ(Formatter::editableNumberText(std::nullopt), "");
    EXPECT_EQ(Formatter::editableNumberText(0), "");
    EXPECT_EQ(Formatter::editableNumberText(-2), "");
    EXPECT_EQ(Formatter::editableNumberText(nan), "");
    EXPECT_EQ(Formatter::editableNumberText(1000.004), "1000");
    EXPECT_EQ(Formatter::editableNumberText(12.5), "12.50");
    EXPECT_EQ(Formatter::editableNumberText(1e300).size(), 301u); // whole, never an overflowed cast

    const std::pair<std::int64_t, const char*> windows[] = {
        { 0, "" },
        { -5, "" },
        { 999, "999 ctx" },
        { 1000, "1K ctx" },
        { 128'999, "128K ctx" },
        { 1'000'000, "1M ctx" },
        { 1'048'576, "1M ctx" },
        { 1'500'000, "1.5M ctx" },
        { 2'960'000, "3M ctx" },
    };
    for (const auto& [tokens, text] : windows) {
        SCOPED_TRACE(tokens);
        EXPECT_EQ(Formatter::formatContextWindow(tokens), text);
    }

    const std::pair<std::int64_t, const char*> sizes[] = {
        { 0, "" },
        { 1, "0 MB" },
        { 700 * 1024 * 1024LL, "700 MB" },
        { 1024 * 1024 * 1024LL - 1, "1024 MB" },
        { 1024 * 1024 * 1024LL, "1.0 GB" },
        { 4'700'000'000LL, "4.4 GB" },
    };
    for (const auto& [bytes, text] : sizes) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(Formatter::formatBytes(bytes), text);
    }
}

TEST(ZirnCreditsUIFormatter, TypedCapsFollowTheEditorsLanguage)
{
    struct Row {
        const char* name;
        const char* text;
        ZirnLanguage language;
        Formatter::LimitInput result;
    };
    const Row rows[] = {
        { "thousands in English", "1,000", ZirnLanguage::en, { true, 1000.0 } },
        { "thousands and fraction in English", "1,000.5", ZirnLanguage::en, { true, 1000.5 } },
        { "decimal comma in English", "12,5", ZirnLanguage::en, { true, 12.5 } },
        { "thousands in Turkish", "1.000", ZirnLanguage::tr, { true, 1000.0 } },
        { "thousands and fraction in Turkish", "1.000,5", ZirnLanguage::tr, { true, 1000.5 } },
        { "decimal comma in Turkish", "12,5", ZirnLanguage::tr, { true, 12.5 } },
        { "decimal point in Turkish", "1.5", ZirnLanguage::tr, { true, 1.5 } },
        { "leading zero is never grouping", "0.004", ZirnLanguage::tr, { true, 0.004 } },
        { "grouping after the decimal mark", "1.000,5,5", ZirnLanguage::tr, { false, std::nullopt } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Formatter::parseLimitInput(row.text, row.language), row.result);
    }
}

TEST(ZirnCreditsUIFormatter, TinyCapsSaveBackUnchanged)
{
    for (const double cap : { 0.004, 0.0001 }) {
        const std::string text = Formatter::editableNumberText(cap);
        for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr })
            EXPECT_EQ(Formatter::parseLimitInput(text, language), (Formatter::LimitInput { true, cap })) << text;
    }
}

} // namespace
} // namespace reruvaz
