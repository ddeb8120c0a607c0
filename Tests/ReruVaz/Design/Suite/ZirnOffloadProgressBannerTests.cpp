#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <cmath>
#include <limits>

#include "ReruVaz/Design/Suite/ZirnOffloadProgressBanner.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"

namespace reruvaz {
namespace {

using Banner = ZirnOffloadProgressBanner;

ZirnRAMOffloadLiveProgress running(std::int64_t step, double fraction, std::string pressure = "normal")
{
    ZirnRAMOffloadLiveProgress progress;
    progress.isRunning = true;
    progress.stepIndex = step;
    progress.totalSteps = 4;
    progress.fractionCompleted = fraction;
    progress.phaseTitleEN = "Freezing idle apps";
    progress.phaseTitleTR = "Boştaki uygulamalar donduruluyor";
    progress.detailEN = "Safari <b>& Mail</b> frozen";
    progress.detailTR = "Safari <b>& Mail</b> donduruldu";
    progress.allocatedBytes = 1'610'612'736;
    progress.targetBytes = 4'294'967'296;
    progress.livePressure = std::move(pressure);
    return progress;
}

TEST(ZirnOffloadProgressBanner, PercentFillAccentAndPills)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double fraction;
        const char* percent;
        double fill;
    };
    const Case cases[] = {
        { "zero", 0, "0%", 0 },
        { "tiny", 0.004, "0%", 6 },
        { "half-away", 0.125, "13%", 25 },
        { "over", 1.5, "150%", 300 },
        { "not-a-number", nan, "—%", 0 },
        { "huge", 1e300, "1000000000000000%", 2e8 },
        { "negative", -0.5, "-50%", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Banner::percentText(c.fraction), c.percent);
        EXPECT_DOUBLE_EQ(Banner::fillWidth(c.fraction, 200), c.fill);
    }

    EXPECT_EQ(Banner::accentColor(running(2, 0.5, "critical")), ZirnGlassTokens::danger());
    EXPECT_EQ(Banner::accentColor(running(2, 0.5, "warning")), ZirnGlassTokens::warning());
    EXPECT_EQ(Banner::accentColor(running(2, 0.5, "Critical")), QColor(169, 139, 255));
    auto completed = running(4, 1, "critical");
    completed.isRunning = false;
    completed.isCompletedSummary = true;
    EXPECT_EQ(Banner::accentColor(completed), ZirnGlassTokens::success());

    using P = Banner::PillState;
    const auto step2 = running(2, 0.4);
    EXPECT_EQ(Banner::pillState(1, step2), (P { true, false }));
    EXPECT_EQ(Banner::pillState(2, step2), (P { false, true }));
    EXPECT_EQ(Banner::pillState(3, step2), (P { false, false }));
    for (int index = 1; index <= 4; ++index)
        EXPECT_TRUE(Banner::pillState(index, completed).done);
}

TEST(ZirnOffloadProgressBanner, LooksAndButtons)
{
    test::widgetApplication();
    int cancels = 0;
    int dismissals = 0;
    const auto cancel = [&] { ++cancels; };
    const auto dismiss = [&] { ++dismissals; };
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        const std::string suffix = language == ZirnLanguage::en ? "en" : "tr";
        Banner banner(running(2, 0.125, "warning"), language, false, cancel, dismiss);
        banner.resize(620, 130);
        EXPECT_EQ(
            banner.findChild<QLabel*>("stepBadge")->text(), language == ZirnLanguage::en ? "STEP 2/4" : "ADIM 2/4");
        EXPECT_EQ(banner.findChild<QLabel*>("percent")->text(), "13%");
        EXPECT_EQ(banner.findChild<QLabel*>("bytes")->text(), "1.61 GB / 4.29 GB");
        EXPECT_EQ(banner.findChild<QLabel*>("detail")->textFormat(), Qt::PlainText);
        EXPECT_EQ(banner.findChild<QAbstractButton*>("dismiss"), nullptr);
        banner.findChild<QAbstractButton*>("cancel")->click();
        test::saveArtifact(banner, "offload-banner-running-" + suffix);

        auto done = running(4, 1);
        done.isRunning = false;
        done.isCompletedSummary = true;
        Banner completed(done, language, false, cancel, dismiss);
        completed.resize(620, 130);
        EXPECT_EQ(
            completed.findChild<QLabel*>("stepBadge")->text(), language == ZirnLanguage::en ? "DONE" : "TAMAMLANDI");
        EXPECT_EQ(completed.findChild<QLabel*>("bytes"), nullptr);
        // A bare "x" that says what it does on hover.
        EXPECT_EQ(test::shownTooltip(*completed.findChild<QAbstractButton*>("dismiss")),
            language == ZirnLanguage::en ? "Dismiss" : "Kapat");
        completed.findChild<QAbstractButton*>("dismiss")->click();
        test::saveArtifact(completed, "offload-banner-completed-" + suffix);

        Banner compact(running(3, std::numeric_limits<double>::quiet_NaN(), "critical"), language, true, {}, {});
        compact.resize(380, 70);
        EXPECT_EQ(compact.findChild<QWidget*>("pill1"), nullptr);
        EXPECT_EQ(compact.findChild<QAbstractButton*>("cancel"), nullptr);
        EXPECT_EQ(compact.findChild<QLabel*>("percent")->text(), "—%");
        test::saveArtifact(compact, "offload-banner-compact-" + suffix);
    }
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(dismissals, 2);
}

} // namespace
} // namespace reruvaz
