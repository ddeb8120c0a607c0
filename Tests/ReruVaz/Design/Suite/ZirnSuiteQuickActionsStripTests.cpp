#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <set>

#include "ReruVaz/Design/Suite/ZirnSuiteQuickActionsStrip.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "Support/WidgetArtifacts.h"

namespace reruvaz {
namespace {

using Strip = ZirnSuiteQuickActionsStrip;

std::vector<int> numbers(const std::vector<Strip::Chip>& chips)
{
    std::vector<int> out;
    for (const auto& chip : chips)
        out.push_back(chip.number);
    return out;
}

Strip::Availability only(std::set<ZirnSuiteApp> apps)
{
    return [apps](ZirnSuiteApp app) { return apps.contains(app); };
}

TEST(ZirnSuiteQuickActionsStrip, VisibilityTable)
{
    ZirnVirtualMemorySummary frozen;
    frozen.frozenAppCount = 3;
    ZirnKillLiveStatus kill;
    kill.problematicCount = 2;
    const auto all = only({ ZirnSuiteApp::zirnRAM, ZirnSuiteApp::zirnKill, ZirnSuiteApp::zirnPulse });
    struct Case {
        const char* name;
        ZirnSuiteApp host;
        bool compact;
        Strip::Availability available;
        std::optional<ZirnVirtualMemorySummary> vm;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "host-ram-only-pulse", ZirnSuiteApp::zirnRAM, false, only({ ZirnSuiteApp::zirnPulse }), std::nullopt,
            { 8, 9 } },
        { "host-ram-only-pulse-compact", ZirnSuiteApp::zirnRAM, true, only({ ZirnSuiteApp::zirnPulse }), std::nullopt,
            { 8 } },
        { "host-kill-nothing-else", ZirnSuiteApp::zirnKill, false, only({ ZirnSuiteApp::zirnKill }), std::nullopt, {} },
        { "mail-all-no-frozen", ZirnSuiteApp::zeveZazi, false, all, std::nullopt, { 1, 3, 4, 5, 6, 7, 8, 9 } },
        { "mail-all-frozen", ZirnSuiteApp::zeveZazi, false, all, frozen, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "mail-all-compact", ZirnSuiteApp::zeveZazi, true, all, frozen, { 1, 2, 4, 5, 6, 8 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            numbers(Strip::chips(c.host, c.vm, std::nullopt, ZirnLanguage::en, c.compact, c.available)), c.expected);
    }
    const auto turkish = Strip::chips(ZirnSuiteApp::zeveZazi, frozen, kill, ZirnLanguage::tr, false, all);
    EXPECT_EQ(turkish[1].title, "Donukları Uyandır (3)");
    EXPECT_EQ(turkish[3].title, "Donmuşları Öldür (2)");
    EXPECT_TRUE(turkish[3].emphasized);
    const auto plain
        = Strip::chips(ZirnSuiteApp::zeveZazi, std::nullopt, ZirnKillLiveStatus {}, ZirnLanguage::en, false, all);
    EXPECT_EQ(plain[2].title, "Kill Frozen");
    EXPECT_FALSE(plain[2].emphasized);
}

TEST(ZirnSuiteQuickActionsStrip, BusFeedbackTexts)
{
    const auto chip = Strip::chips(ZirnSuiteApp::zeveZazi, std::nullopt, std::nullopt, ZirnLanguage::en, false,
        only({ ZirnSuiteApp::zirnRAM }))[0];
    ZirnSuiteCommandResult result;
    result.succeeded = true;
    EXPECT_EQ(Strip::busFeedback(chip, result, ZirnLanguage::en), "Sent Smart RAM Offload to ZirnRAM");
    result.succeeded = false;
    EXPECT_EQ(Strip::busFeedback(chip, result, ZirnLanguage::en), "ZirnRAM CLI is unavailable");
    EXPECT_EQ(Strip::busFeedback(chip, result, ZirnLanguage::tr), "ZirnRAM CLI bulunamadı");
    result.summary = "Offloaded 2 GB";
    EXPECT_EQ(Strip::busFeedback(chip, result, ZirnLanguage::en), "Offloaded 2 GB");
    EXPECT_EQ(Strip::notInstalledText(ZirnSuiteApp::zirnPulse, ZirnLanguage::tr), "ZirnPulse kurulu değil");
}

TEST(ZirnSuiteQuickActionsStrip, FileRouteToAMissingSiblingSaysSoAndPictures)
{
    test::widgetApplication();
    // Offered, but neither running nor installed on this machine: the tap must not claim success.
    Strip::setAvailability([](ZirnSuiteApp) { return true; });
    std::vector<std::string> feedback;
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        ZirnVirtualMemorySummary frozen;
        frozen.frozenAppCount = 3;
        ZirnKillLiveStatus kill;
        kill.problematicCount = 2;
        Strip strip(ZirnSuiteApp::zeveZazi, frozen, kill, language, false,
            [&](const std::string& line) { feedback.push_back(line); });
        strip.resize(1100, strip.sizeHint().height());
        test::saveArtifact(strip, std::string("suite-strip-") + (language == ZirnLanguage::en ? "en" : "tr"));
        Strip compact(ZirnSuiteApp::zeveZazi, frozen, kill, language, true, {});
        compact.resize(760, compact.sizeHint().height());
        EXPECT_EQ(compact.findChild<QLabel*>("heading"), nullptr);
        test::saveArtifact(compact, std::string("suite-strip-compact-") + (language == ZirnLanguage::en ? "en" : "tr"));
        strip.findChild<QAbstractButton*>("chip8")->click();
    }
    Strip::setAvailability({});
    EXPECT_EQ(feedback, (std::vector<std::string> { "ZirnPulse is not installed", "ZirnPulse kurulu değil" }));
}

} // namespace
} // namespace reruvaz
