#include <gtest/gtest.h>

#include <QLabel>
#include <limits>

#include "ReruVaz/Design/Suite/ZirnVirtualMemoryGaugeCard.h"
#include "ReruVaz/Design/Suite/ZirnVirtualMemoryHeaderPill.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "Support/WidgetArtifacts.h"

namespace reruvaz {
namespace {

using Card = ZirnVirtualMemoryGaugeCard;
using Pill = ZirnVirtualMemoryHeaderPill;

ZirnVirtualMemorySummary zeros()
{
    ZirnVirtualMemorySummary summary;
    summary.pressureLevel = "normal";
    return summary;
}

ZirnVirtualMemorySummary busy()
{
    auto summary = zeros();
    summary.physicalTotalBytes = 16'000'000'000;
    summary.physicalUsedBytes = 20'000'000'000;
    summary.swapTotalBytes = 2'000'000'000;
    summary.swapUsedBytes = 500'000'000;
    summary.swapFileCount = 2;
    summary.swapEncrypted = true;
    summary.activeDiskPoolCount = 1;
    summary.diskPoolVirtualBytes = 12'000'000'000;
    summary.diskPoolActualDiskBytes = 3'000'000'000;
    summary.diskPoolNames = { "pool-a" };
    summary.frozenAppCount = 3;
    summary.reclaimedFromFrozenBytes = 800'000'000;
    summary.isZirnRAMRunning = true;
    return summary;
}

TEST(ZirnVirtualMemoryWidgets, ColoursTitlesAndTooltips)
{
    const QColor violet(169, 139, 255);
    const QColor cyan(56, 232, 255);
    auto swapOnly = zeros();
    swapOnly.swapUsedBytes = 1;
    auto warning = zeros();
    warning.pressureLevel = "warning";
    auto critical = busy();
    critical.pressureLevel = "critical";
    auto expandingWarning = busy();
    expandingWarning.pressureLevel = "warning";
    struct Case {
        const char* name;
        ZirnVirtualMemorySummary summary;
        QColor pill;
        QColor card;
    };
    const Case cases[] = {
        { "zeros", zeros(), cyan, ZirnGlassTokens::success() },
        { "swap-alone-is-not-expansion", swapOnly, cyan, cyan },
        { "warning-pill-only", warning, ZirnGlassTokens::warning(), ZirnGlassTokens::success() },
        { "expansion-beats-warning", expandingWarning, violet, violet },
        { "critical", critical, ZirnGlassTokens::danger(), ZirnGlassTokens::danger() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pill::toneColor(c.summary), c.pill);
        EXPECT_EQ(Card::statusColor(c.summary), c.card);
    }
    EXPECT_EQ(Pill::pillTitle(zeros(), ZirnLanguage::en), "VM ON");
    EXPECT_EQ(Pill::pillTitle(zeros(), ZirnLanguage::tr), "Sanal Bellek ON");
    EXPECT_EQ(Pill::tooltipText(zeros(), ZirnLanguage::en), "Virtual Memory on standby — click to open ZirnRAM");
    EXPECT_EQ(Pill::tooltipText(swapOnly, ZirnLanguage::en), "Virtual Memory active — click to open ZirnRAM");
}

TEST(ZirnVirtualMemoryWidgets, GaugesAndFigures)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ(Card::gaugeFillWidth(0.001, 300), 4);
    EXPECT_DOUBLE_EQ(Card::gaugeFillWidth(0, 300), 0);
    EXPECT_DOUBLE_EQ(Card::gaugeFillWidth(nan, 300), 0);
    EXPECT_DOUBLE_EQ(Card::gaugeFillWidth(1.4, 300), 300);

    EXPECT_EQ(Card::virtualValueText(zeros(), ZirnLanguage::tr), "0 B (Boşta)");
    EXPECT_EQ(Card::physicalValueText(busy()), "20.00 GB / 16.00 GB (100%)");
    const auto swap = Card::figure(1, busy(), ZirnLanguage::en);
    EXPECT_EQ(swap.label, "Linux Swap (2)");
    EXPECT_EQ(swap.detail, "25% • AES-XTS");
    EXPECT_EQ(Card::figure(1, zeros(), ZirnLanguage::en).detail, std::nullopt);
    EXPECT_EQ(Card::figure(2, zeros(), ZirnLanguage::tr).value, "Kapalı");
    EXPECT_EQ(Card::figure(3, zeros(), ZirnLanguage::en).label, "Virtual Disk");
    EXPECT_EQ(Card::figure(3, zeros(), ZirnLanguage::tr).label, "Sanal Disk");
    const auto frozen = Card::figure(4, zeros(), ZirnLanguage::tr);
    EXPECT_EQ(frozen.value, "0 donuk");
    EXPECT_EQ(frozen.tint, ZirnGlassTokens::textMuted());
    EXPECT_EQ(Card::figure(4, busy(), ZirnLanguage::en).detail, "↓ 800.0 MB");

    // Figures from another program's file: sums saturate instead of overflowing.
    auto hostile = busy();
    hostile.swapTotalBytes = std::numeric_limits<std::int64_t>::max();
    hostile.diskPoolVirtualBytes = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(hostile.totalVirtualAllocatedBytes(), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(Card::virtualValueText(hostile, ZirnLanguage::en).empty());
}

TEST(ZirnVirtualMemoryWidgets, PicturesInBothLanguages)
{
    test::widgetApplication();
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        const std::string suffix = language == ZirnLanguage::en ? "en" : "tr";
        int taps = 0;
        Pill pill(busy(), language, [&] { ++taps; });
        pill.resize(pill.sizeHint());
        pill.click();
        EXPECT_EQ(taps, 1);
        test::saveArtifact(pill, "vm-pill-active-" + suffix);
        for (const auto& [name, summary] : { std::pair { "standby", zeros() }, std::pair { "busy", busy() } }) {
            Card card(summary, language, QColor(80, 120, 255), ZirnSuiteApp::zirnRAM, {});
            card.resize(620, 300);
            const auto* state = card.findChild<QLabel*>("stateBadge");
            ASSERT_TRUE(state);
            EXPECT_EQ(state->text().toStdString(),
                std::string(name) == "standby" ? (language == ZirnLanguage::en ? "STANDBY" : "HAZIR")
                                               : (language == ZirnLanguage::en ? "ACTIVE" : "AÇIK"));
            EXPECT_EQ(card.findChild<QLabel*>("liveBadge") != nullptr, std::string(name) == "busy");
            test::saveArtifact(card, std::string("vm-gauge-card-") + name + "-" + suffix);
        }
    }
}

} // namespace
} // namespace reruvaz
