// The names and formats shared with the sibling applications: the registry, the command kinds and
// the pending-command file. A wrong letter here silently cuts this program off from its siblings.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ReruVaz/Suite/ZirnSuiteApp.h"
#include "ReruVaz/Suite/ZirnSuiteCLIBridge.h"
#include "ReruVaz/Suite/ZirnSuiteCommandEnvelope.h"
#include "ReruVaz/Suite/ZirnSuiteCommandKind.h"
#include "ReruVaz/Text/Iso8601.h"

namespace reruvaz {
namespace {

TEST(ZirnSuiteApp, NamedSiblingsKeepTheirNamesAndDeriveTheirIdentifiers)
{
    struct Case {
        ZirnSuiteApp app;
        const char* raw;
        const char* bundle;
        const char* symbol;
    };
    const Case cases[] = {
        { ZirnSuiteApp::zeveZazi, "ZeveZazi", "com.davovav.zevezazi", "envelope.badge.shield.half.filled.fill" },
        { ZirnSuiteApp::zozoVoru, "ZozoVoru", "com.davovav.zozovoru", "book.pages.fill" },
        { ZirnSuiteApp::rezuZive, "RezuZive", "com.davovav.rezuzive", "brain.head.profile" },
        { ZirnSuiteApp::zirnRAM, "ZirnRAM", "com.davovav.zirnram", "memorychip.fill" },
        { ZirnSuiteApp::zirnKill, "ZirnKill", "com.davovav.zirnkill", "xmark.octagon.fill" },
        { ZirnSuiteApp::zirnPulse, "ZirnPulse", "com.davovav.zirnpulse", "waveform.path.ecg" },
        { ZirnSuiteApp::zirnFocus, "ZirnFocus", "com.davovav.zirnfocus", "timer" },
        { ZirnSuiteApp::zirnTask, "ZirnTask", "com.davovav.zirntask", "checklist.checked" },
        { ZirnSuiteApp::zirnMixer, "ZirnMixer", "com.davovav.zirnmixer", "slider.horizontal.3" },
        { ZirnSuiteApp::zirnMusic, "ZirnMusic", "com.davovav.zirnmusic", "music.note.list" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(toRaw(c.app), c.raw);
        EXPECT_EQ(bundleIdentifier(c.app), c.bundle);
        EXPECT_EQ(symbolName(c.app), c.symbol);
        EXPECT_EQ(suiteAppFromRaw(c.raw), c.app);
    }
    EXPECT_EQ(suiteAppFromRaw("zeveZazi"), std::nullopt);
    EXPECT_EQ(suiteAppFromRaw("zevezazi"), std::nullopt);
    EXPECT_EQ(suiteAppFromRaw("ZIRNRAM"), std::nullopt);
}

TEST(ZirnSuiteApp, InventedSiblingsFollowTheNamingForm)
{
    ASSERT_EQ(allSuiteApps().size(), 49u);
    std::set<std::string> lowerNames;
    for (const auto app : allSuiteApps()) {
        const std::string raw(toRaw(app));
        SCOPED_TRACE(raw);
        EXPECT_EQ(suiteAppFromRaw(raw), app);
        // Distinct in lower case too: file and bus names are lower-case.
        EXPECT_TRUE(lowerNames.insert(lowercaseName(app)).second);
        if (app == ZirnSuiteApp::zeveZazi || app == ZirnSuiteApp::zozoVoru || app == ZirnSuiteApp::rezuZive)
            continue;
        ASSERT_GT(raw.size(), 4u);
        EXPECT_EQ(raw.substr(0, 4), "Zirn");
        EXPECT_TRUE(raw[4] >= 'A' && raw[4] <= 'Z');
    }
}

TEST(ZirnSuiteApp, ToolNamesAreThePairExceptForTwoSiblings)
{
    EXPECT_EQ(cliBinaryNames(ZirnSuiteApp::zozoVoru), (std::vector<std::string> { "zozovoru-cli", "zozovoru" }));
    EXPECT_EQ(cliBinaryNames(ZirnSuiteApp::zirnRAM), (std::vector<std::string> { "zirnram-cli", "zirnram" }));
    EXPECT_EQ(cliBinaryNames(ZirnSuiteApp::zirnClean), (std::vector<std::string> { "zirnclean", "zirnclean-cli" }));
    EXPECT_EQ(cliBinaryNames(ZirnSuiteApp::zirnTranslate),
        (std::vector<std::string> { "ztr", "zirntranslate-cli", "zirntranslate" }));
}

TEST(ZirnSuiteCommandKind, VocabularyHasItsFixedSizeAndSplit)
{
    ASSERT_EQ(allCommandKinds().size(), 139u);
    int headless = 0, overlay = 0, window = 0;
    std::set<ZirnSuiteApp> carriers;
    for (const auto kind : allCommandKinds()) {
        const std::string raw(toRaw(kind));
        SCOPED_TRACE(raw);
        EXPECT_EQ(commandKindFromRaw(raw), kind);
        carriers.insert(carrier(kind));
        switch (executionStyle(kind)) {
        case ZirnSuiteCommandExecutionStyle::headlessFeature:
            ++headless;
            break;
        case ZirnSuiteCommandExecutionStyle::overlayOrMiniUI:
            ++overlay;
            break;
        case ZirnSuiteCommandExecutionStyle::openUI:
            ++window;
            break;
        }
        EXPECT_EQ(isHeadlessFeature(kind), executionStyle(kind) == ZirnSuiteCommandExecutionStyle::headlessFeature);
        // Only headless kinds have a tool; an envelope rich enough for any row finds none for the others.
        const ZirnSuiteCommandEnvelope envelope { Uuid::random(), {}, ZirnSuiteApp::zeveZazi, carrier(kind), kind, 4242,
            "name", "https://example.org/a" };
        if (!isHeadlessFeature(kind)) {
            EXPECT_EQ(ZirnSuiteCLIBridge::invocation(envelope), std::nullopt);
        }
    }
    EXPECT_EQ(headless, 75);
    EXPECT_EQ(overlay, 14);
    EXPECT_EQ(window, 50);
    EXPECT_EQ(carriers.size(), 40u);
}

TEST(ZirnSuiteCommandKind, KindsThisProgramUsesHaveTheirSiblingAndStyle)
{
    using enum ZirnSuiteCommandExecutionStyle;
    struct Case {
        const char* raw;
        ZirnSuiteApp app;
        ZirnSuiteCommandExecutionStyle style;
    };
    const Case cases[] = {
        { "mailCompose", ZirnSuiteApp::zeveZazi, openUI },
        { "mailSyncNow", ZirnSuiteApp::zeveZazi, headlessFeature },
        { "mailOpenUnread", ZirnSuiteApp::zeveZazi, openUI },
        { "readSaveURL", ZirnSuiteApp::zozoVoru, headlessFeature },
        { "ramSmartOffload", ZirnSuiteApp::zirnRAM, headlessFeature },
        { "ramThawAll", ZirnSuiteApp::zirnRAM, headlessFeature },
        { "ramOpenDiskLab", ZirnSuiteApp::zirnRAM, openUI },
        { "killAllFrozen", ZirnSuiteApp::zirnKill, headlessFeature },
        { "killOpenCrosshair", ZirnSuiteApp::zirnKill, overlayOrMiniUI },
        { "killToggleQuickHUD", ZirnSuiteApp::zirnKill, overlayOrMiniUI },
        { "killOpenAnalytics24h", ZirnSuiteApp::zirnKill, openUI },
        { "pulseToggleHUD", ZirnSuiteApp::zirnPulse, overlayOrMiniUI },
        { "pulseOpenThermalsPower", ZirnSuiteApp::zirnPulse, openUI },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto kind = commandKindFromRaw(c.raw);
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(carrier(*kind), c.app);
        EXPECT_EQ(executionStyle(*kind), c.style);
    }
    EXPECT_EQ(commandKindFromRaw("MailCompose"), std::nullopt);
    EXPECT_EQ(commandKindFromRaw("mailcompose"), std::nullopt);
    EXPECT_EQ(executionStyleFromRaw("openUI"), openUI);
    EXPECT_EQ(executionStyleFromRaw("OpenUI"), std::nullopt);
}

const TimePoint envelopeAt = *parseIso8601("2026-12-12T10:20:30Z");

TEST(ZirnSuiteCommandEnvelope, WritesFiveKeysAndOptionalsOnlyWhenSet)
{
    const auto id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const ZirnSuiteCommandEnvelope bare { id, envelopeAt, ZirnSuiteApp::zirnRAM, ZirnSuiteApp::zeveZazi,
        ZirnSuiteCommandKind::mailSyncNow, std::nullopt, std::nullopt, std::nullopt };
    const auto text = encodeCommandEnvelope(bare);
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(json, nlohmann::json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "timestamp":"2026-12-12T10:20:30Z","sourceApp":"ZirnRAM","targetApp":"ZeveZazi","kind":"mailSyncNow"})"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(decodeCommandEnvelope(text), bare);

    auto full = bare;
    full.targetPID = 77;
    full.targetName = "Subject";
    full.payload = "https://example.org/x";
    const auto fullJson = nlohmann::json::parse(encodeCommandEnvelope(full));
    EXPECT_EQ(fullJson["targetPID"], 77);
    EXPECT_EQ(decodeCommandEnvelope(encodeCommandEnvelope(full)), full);

    // A date with a fraction loses it on the way: only whole seconds are written.
    auto fractional = bare;
    fractional.timestamp = envelopeAt + std::chrono::milliseconds(700);
    EXPECT_EQ(decodeCommandEnvelope(encodeCommandEnvelope(fractional))->timestamp, envelopeAt);
}

TEST(ZirnSuiteCommandEnvelope, ReadsStrictlyWhatSiblingsWrite)
{
    const std::string head
        = R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","sourceApp":"ZirnRAM","targetApp":"ZeveZazi")";
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        { "lower-case-uuid-and-any-key-order",
            "{\"kind\":\"mailCompose\",\"timestamp\":\"2026-12-12T10:20:30Z\"," + head + "}", true },
        { "nulls-are-absent",
            "{" + head
                + R"(,"timestamp":"2026-12-12T10:20:30Z","kind":"mailCompose","targetPID":null,"targetName":null,"payload":null})",
            true },
        { "unknown-keys-ignored",
            "{" + head + R"(,"timestamp":"2026-12-12T10:20:30Z","kind":"mailCompose","extra":[1,2]})", true },
        { "fractional-seconds", "{" + head + R"(,"timestamp":"2026-12-12T10:20:30.5Z","kind":"mailCompose"})", false },
        { "wrong-case-kind", "{" + head + R"(,"timestamp":"2026-12-12T10:20:30Z","kind":"MailCompose"})", false },
        { "wrong-case-app",
            R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","sourceApp":"zirnram","targetApp":"ZeveZazi","timestamp":"2026-12-12T10:20:30Z","kind":"mailCompose"})",
            false },
        { "missing-kind", "{" + head + R"(,"timestamp":"2026-12-12T10:20:30Z"})", false },
        { "kind-null", "{" + head + R"(,"timestamp":"2026-12-12T10:20:30Z","kind":null})", false },
        { "pid-beyond-32-bits",
            "{" + head + R"(,"timestamp":"2026-12-12T10:20:30Z","kind":"mailCompose","targetPID":4294967296})", false },
        { "pid-fraction", "{" + head + R"(,"timestamp":"2026-12-12T10:20:30Z","kind":"mailCompose","targetPID":3.5})",
            false },
        { "payload-not-text", "{" + head + R"(,"timestamp":"2026-12-12T10:20:30Z","kind":"mailCompose","payload":5})",
            false },
        { "not-an-object", "[]", false },
        { "not-json", "kind=mailCompose", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto envelope = decodeCommandEnvelope(c.text);
        EXPECT_EQ(envelope.has_value(), c.readable);
        if (envelope) {
            EXPECT_EQ(envelope->kind, ZirnSuiteCommandKind::mailCompose);
            EXPECT_EQ(envelope->id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
            EXPECT_FALSE(envelope->targetPID || envelope->targetName || envelope->payload);
        }
    }
}

} // namespace
} // namespace reruvaz
