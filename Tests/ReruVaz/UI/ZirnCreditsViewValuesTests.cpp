#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ReruVaz/UI/ZirnCreditsViewValues.h"

namespace reruvaz {
namespace {

using namespace ZirnCreditsViewValues;

ZirnCreditAccountProfile profile(
    std::int64_t availableMicros, std::int64_t unit = 1000, std::optional<std::string> email = {})
{
    ZirnCreditAccountProfile p;
    p.availableMicros = availableMicros;
    p.creditUnitMicros = unit;
    p.email = std::move(email);
    return p;
}

TEST(ZirnCreditsViewValues, PillLabelAndTooltip)
{
    const ZirnBudgetWarning first { "daily", "warning", std::nullopt, "Daily cap at 80%" };
    const ZirnBudgetWarning second { "monthly", "critical", std::nullopt, "Monthly cap reached" };
    struct Case {
        const char* name;
        PillInputs inputs;
        ZirnLanguage language;
        const char* label;
        const char* tooltip;
    };
    const Case cases[] = {
        { "signed-out", {}, ZirnLanguage::en, "Credits", "Connect your davovav.com shared credits wallet" },
        { "signed-out-tr", {}, ZirnLanguage::tr, "Kredi", "davovav.com ortak kredi cüzdanınızı bağlayın" },
        { "signed-in-no-profile", { true, std::nullopt, {}, ZirnCreditsHealthStatus::disconnected }, ZirnLanguage::en,
            "Credits", "Connect your davovav.com shared credits wallet" },
        { "rounded-from-100", { true, profile(1'234'600, 1000, "a@b.test"), {}, ZirnCreditsHealthStatus::healthy },
            ZirnLanguage::en, "1,235 cr", "1,235 cr · a@b.test" },
        { "turkish-unit", { true, profile(1'234'600, 1000, "a@b.test"), {}, ZirnCreditsHealthStatus::healthy },
            ZirnLanguage::tr, "1.235 kr", "1.235 kr · a@b.test" },
        { "fraction", { true, profile(12'500), {}, ZirnCreditsHealthStatus::healthy }, ZirnLanguage::en, "12.5 cr",
            "12.5 cr · davovav.com" },
        { "whole", { true, profile(12'000, 1000, ""), { first, second }, ZirnCreditsHealthStatus::healthy },
            ZirnLanguage::en, "12 cr", "12 cr · davovav.com — Daily cap at 80%" },
        { "unit-zero", { true, profile(7, 0), {}, ZirnCreditsHealthStatus::healthy }, ZirnLanguage::en, "7 cr",
            "7 cr · davovav.com" },
        // The gateway's words as one plain line: no bell, escape, line break or direction override.
        { "warning-in-hostile-words",
            { true, profile(12'000, 1000, ""),
                { { "daily", "warning", std::nullopt, "Daily\a\x1B[2J cap\r\n\u202E08%" } },
                ZirnCreditsHealthStatus::healthy },
            ZirnLanguage::en, "12 cr", "12 cr · davovav.com — Daily cap 08%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pillLabel(c.inputs, c.language), c.label);
        EXPECT_EQ(tooltipText(c.inputs, c.language), c.tooltip);
    }
}

TEST(ZirnCreditsViewValues, WarningMarkAndBorder)
{
    auto low = profile(1000);
    low.lowBalance = true;
    const ZirnBudgetWarning warning { "k", "warning", std::nullopt, "m" };
    struct Case {
        const char* name;
        PillInputs inputs;
        std::optional<Tone> mark;
    };
    const Case cases[] = {
        { "signed-out-critical", { false, low, { warning }, ZirnCreditsHealthStatus::critical }, std::nullopt },
        { "healthy", { true, profile(1000), {}, ZirnCreditsHealthStatus::healthy }, std::nullopt },
        { "low-balance", { true, low, {}, ZirnCreditsHealthStatus::healthy }, Tone::warning },
        { "warnings-while-healthy", { true, profile(1000), { warning }, ZirnCreditsHealthStatus::healthy },
            Tone::warning },
        { "critical", { true, profile(0), {}, ZirnCreditsHealthStatus::critical }, Tone::danger },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(warningMark(c.inputs), c.mark);
    }
    EXPECT_EQ(pillBorder(ZirnCreditsHealthStatus::disconnected), (Border { Tone::borderSubtle, 1 }));
    EXPECT_EQ(pillBorder(ZirnCreditsHealthStatus::warning), (Border { Tone::warning, 0.55 }));
    EXPECT_EQ(pillBorder(ZirnCreditsHealthStatus::critical), (Border { Tone::danger, 0.65 }));
    EXPECT_EQ(healthTone(ZirnCreditsHealthStatus::healthy), Tone::success);
}

TEST(ZirnCreditsViewValues, SpendingRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double spent;
        std::optional<double> cap;
        std::optional<double> ratio;
        const char* text;
        Tone tint;
    };
    const Case cases[] = {
        { "eighty-percent", 40, 50.0, std::nullopt, "40 / 50 cr (80%)", Tone::warning },
        { "full", 50, 50.0, std::nullopt, "50 / 50 cr (100%)", Tone::danger },
        { "quarter", 12.5, 50.0, std::nullopt, "12.5 / 50 cr (25%)", Tone::success },
        { "gateway-ratio-capped", 1, 50.0, 12.5, "1 / 50 cr (999%)", Tone::danger },
        { "huge-ratio", 1, 50.0, 1e300, "1 / 50 cr (999%)", Tone::danger },
        { "nan-ratio", 1, 50.0, nan, "1 / 50 cr (—%)", Tone::success },
        { "uncapped", 3, std::nullopt, std::nullopt, "3 cr · No cap", Tone::success },
        { "zero-cap-is-uncapped", 3, 0.0, std::nullopt, "3 cr · No cap", Tone::success },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spendAmountText(c.spent, c.cap, c.ratio, ZirnLanguage::en), c.text);
        EXPECT_EQ(spendTint(effectiveRatio(c.spent, c.cap, c.ratio).value_or(0)), c.tint);
    }
    EXPECT_EQ(spendAmountText(3, std::nullopt, std::nullopt, ZirnLanguage::tr), "3 kr · Limitsiz");
    EXPECT_EQ(percentText(0.125), "13");
}

TEST(ZirnCreditsViewValues, CompactBarFill)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double ratio;
        double fill;
    };
    const Case cases[] = {
        { "zero", 0, 0 },
        { "negative", -1, 0 },
        { "nan", nan, 0 },
        { "tiny", 0.001, 4 },
        { "half", 0.5, 100 },
        { "over", 1.7, 200 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(progressFillWidth(c.ratio, 200), c.fill);
    }
}

TEST(ZirnCreditsViewValues, BalanceTexts)
{
    EXPECT_EQ(balanceText(profile(2'500'000, 0), ZirnLanguage::en), "2,500,000 cr");
    EXPECT_EQ(dollarText(profile(2'500'000, 0)), "≈ $2.50");
    EXPECT_EQ(dollarText(profile(-5)), "≈ $0.00");
}

} // namespace
} // namespace reruvaz
