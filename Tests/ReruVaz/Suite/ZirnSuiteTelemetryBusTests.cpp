// The telemetry folder and its notifications: live tiles, status files written and read by the
// bus and by a python process acting as a sibling, dock targets, and dbus-monitor watching the bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Suite/ZirnSuiteTelemetryBus.h"
#include "ReruVaz/Text/Iso8601.h"
#include "SuiteTestSupport.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using test::MainLoop;
using test::TempDir;

const TimePoint telemetryAt = *parseIso8601("2026-12-12T10:20:30Z");
const std::int32_t self = static_cast<std::int32_t>(::getpid());

ZirnLiveActivityTile tileOf(ZirnSuiteApp app, TimePoint time, std::int64_t priority,
    std::optional<double> progress = {}, std::int32_t pid = self)
{
    return ZirnLiveActivityTile::make(app, time, pid, "Inbox", "Gelen kutusu", "3 unread", std::nullopt, progress,
        std::nullopt, ZirnLiveActivityTile::Tone::active, priority);
}

TEST(ZirnLiveActivityTile, MakerClampsProgressAndFillsTheSymbol)
{
    struct Case {
        const char* name;
        std::optional<double> progress;
        std::optional<double> held;
    };
    const Case cases[] = {
        { "above-one", 1.7, 1.0 },
        { "below-zero", -0.2, 0.0 },
        { "not-a-number", std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { "infinite", std::numeric_limits<double>::infinity(), 1.0 },
        { "inside", 0.25, 0.25 },
        { "absent", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tile = tileOf(ZirnSuiteApp::zeveZazi, telemetryAt, 1, c.progress);
        EXPECT_EQ(tile.progress, c.held);
        const auto json = nlohmann::json::parse(*encodeLiveTile(tile));
        EXPECT_EQ(json.contains("progress"), c.held.has_value());
        EXPECT_FALSE(json.contains("secondaryMetric"));
        EXPECT_EQ(decodeLiveTile(*encodeLiveTile(tile)), tile);
    }
    EXPECT_EQ(tileOf(ZirnSuiteApp::zeveZazi, telemetryAt, 1).symbolName, "envelope.badge.shield.half.filled.fill");
    EXPECT_EQ(tileOf(ZirnSuiteApp::zeveZazi, telemetryAt, 1).id(), "ZeveZazi");

    const std::string file = R"({"app":"ZirnRAM","timestamp":"2026-12-12T10:20:30Z","senderPID":5,"titleEN":"a",
        "titleTR":"b","primaryMetric":"c","progress":3,"symbolName":"s","tone":"warning","priority":52})";
    EXPECT_EQ(decodeLiveTile(file)->progress, 3.0); // read as it stands
    auto withoutSymbol = nlohmann::json::parse(file);
    withoutSymbol.erase("symbolName");
    EXPECT_EQ(decodeLiveTile(withoutSymbol.dump()), std::nullopt);
    auto badTone = nlohmann::json::parse(file);
    badTone["tone"] = "Warning";
    EXPECT_EQ(decodeLiveTile(badTone.dump()), std::nullopt);
}

TEST(ZirnSuiteTelemetryBus, ListsFreshTilesInOrder)
{
    TempDir base;
    const ZirnSuiteTelemetryBus bus(base.path());
    EXPECT_TRUE(bus.readLiveTiles(telemetryAt, 60).empty()); // no folder yet

    bus.publishLiveTile(tileOf(ZirnSuiteApp::zirnRAM, telemetryAt - 5s, 52), false);
    bus.publishLiveTile(tileOf(ZirnSuiteApp::zirnKill, telemetryAt - 50s, 78), false);
    bus.publishLiveTile(tileOf(ZirnSuiteApp::zirnPulse, telemetryAt - 1s, 10), false);
    bus.publishLiveTile(tileOf(ZirnSuiteApp::zirnMusic, telemetryAt - 2s, 10), false);
    bus.publishLiveTile(tileOf(ZirnSuiteApp::zirnTask, telemetryAt, 99, {}, 0), false); // no live sender
    bus.publishLiveTile(tileOf(ZirnSuiteApp::zirnFocus, telemetryAt + 10min, 99), false); // far ahead
    EXPECT_EQ(std::filesystem::status(base.path() / "LiveTiles").permissions(), std::filesystem::perms(0700));
    EXPECT_EQ(
        std::filesystem::status(bus.liveTilePath(ZirnSuiteApp::zirnRAM)).permissions(), std::filesystem::perms(0600));

    // Files a reader must pass over, and one it must read despite its capital extension.
    const auto folder = base.path() / "LiveTiles";
    ASSERT_FALSE(
        writeFileAtomically(folder / "zirnclip.JSON", *encodeLiveTile(tileOf(ZirnSuiteApp::zirnClip, telemetryAt, 1))));
    ASSERT_FALSE(writeFileAtomically(
        folder / ".zirnshot.json", *encodeLiveTile(tileOf(ZirnSuiteApp::zirnShot, telemetryAt, 1))));
    ASSERT_FALSE(
        writeFileAtomically(folder / "zirnnote.txt", *encodeLiveTile(tileOf(ZirnSuiteApp::zirnNote, telemetryAt, 1))));
    auto badTone = nlohmann::json::parse(*encodeLiveTile(tileOf(ZirnSuiteApp::zirnNet, telemetryAt, 1)));
    badTone["tone"] = "loud";
    ASSERT_FALSE(writeFileAtomically(folder / "zirnnet.json", badTone.dump()));

    std::vector<std::string> order;
    for (const auto& tile : bus.readLiveTiles(telemetryAt, 60))
        order.emplace_back(tile.id());
    EXPECT_EQ(order, (std::vector<std::string> { "ZirnKill", "ZirnRAM", "ZirnPulse", "ZirnMusic", "ZirnClip" }));
    // Readers never delete: the stale files are still there.
    EXPECT_TRUE(std::filesystem::exists(bus.liveTilePath(ZirnSuiteApp::zirnTask)));

    bus.clearLiveTile(ZirnSuiteApp::zirnRAM);
    bus.clearLiveTile(ZirnSuiteApp::zirnVault); // none there: nothing happens
    EXPECT_FALSE(std::filesystem::exists(bus.liveTilePath(ZirnSuiteApp::zirnRAM)));
}

TEST(ZirnSuiteTelemetryBus, StatusFilesRoundTripAndClear)
{
    TempDir base;
    const ZirnSuiteTelemetryBus bus(base.path());
    ZirnKillLiveStatus kill;
    kill.timestamp = telemetryAt;
    kill.senderPID = self;
    kill.unresponsiveAppNames = { "Safari" };
    bus.publishKillStatus(kill);
    EXPECT_EQ(bus.statusFilePath(ZirnSuiteApp::zirnKill), base.path() / "zirnkill-live.json");
    EXPECT_EQ(bus.readKillStatus(telemetryAt + 5s, 10), kill);
    EXPECT_EQ(bus.readKillStatus(telemetryAt + 11s, 10), std::nullopt);
    EXPECT_EQ(bus.statusFilePath(ZirnSuiteApp::zeveZazi), std::nullopt);
    bus.clearStatus(ZirnSuiteApp::zeveZazi);
    bus.clearStatus(ZirnSuiteApp::zirnKill);
    EXPECT_EQ(bus.readKillStatus(telemetryAt, 10), std::nullopt);

    // The default folder is the suite telemetry folder under the data home.
    EXPECT_EQ(ZirnSuiteTelemetryBus().statusFilePath(ZirnSuiteApp::zirnRAM),
        xdg::dataHome() / "Davovav" / "SuiteTelemetry" / "zirnram-live.json");
}

TEST(ZirnSuiteTelemetryBus, ASiblingsStatusIsFreshWhileItLives)
{
    TempDir base;
    const ZirnSuiteTelemetryBus bus(base.path());
    // The sibling writes its own file with its own process id, then stays until stopped.
    const std::string script = R"(import json, os, sys, time
path = sys.argv[1]
record = {"senderPID": os.getpid(), "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
          "title": "Song", "artist": "A", "album": "B", "qualityBadge": "FLAC", "isPlaying": True,
          "elapsedSeconds": 12.5, "durationSeconds": 200, "volume": 0.5, "newerKey": [1]}
tmp = path + ".tmp"
with open(os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
    json.dump(record, f)
os.rename(tmp, path)
print("WRITTEN", flush=True)
time.sleep(3600)
)";
    const auto scriptPath = base.write("sibling.py", script);
    auto sibling = std::make_unique<test::PeerProcess>(test::testPython("music sibling"),
        std::vector<std::string> { scriptPath.string(), (base.path() / "zirnmusic-live.json").string() });
    sibling->waitUntilStarted("music sibling", [](std::string_view out) { return out.find("WRITTEN") != out.npos; });
    const auto fresh = bus.readMusicStatus(Clock::system().now(), 60);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->title, "Song");
    EXPECT_EQ(fresh->progress(), 12.5 / 200);
    sibling->stop();
    EXPECT_EQ(bus.readMusicStatus(Clock::system().now(), 60), std::nullopt);
}

TEST(ZirnSuiteTelemetryBus, AnnouncesUpdatesOnTheBus)
{
    MainLoop main;
    TempDir base;
    const auto center = ZirnSuiteNotificationCenter::connect();
    const ZirnSuiteTelemetryBus bus(base.path(), center.get());
    // dbus-monitor, an independent client, records what crosses the bus.
    test::PeerProcess monitor("/usr/bin/dbus-monitor",
        { "--session", "type='signal',interface='com.davovav.Suite',arg0='com.davovav.suite.telemetryUpdated'" },
        { .outputLimit = std::nullopt });
    monitor.waitUntilStarted("dbus-monitor", [](std::string_view out) { return out.find("NameAcquired") != out.npos; });

    int updates = 0;
    auto observation = bus.observeTelemetryUpdates([&] { ++updates; });
    bus.publishLiveTile(tileOf(ZirnSuiteApp::zeveZazi, telemetryAt, 1), true);
    ZirnPulseLiveStatus pulse;
    bus.publishPulseStatus(pulse); // never announced
    ZirnRAMLiveStatus unwritable;
    unwritable.usedPercent = std::numeric_limits<double>::quiet_NaN();
    bus.publishRAMStatus(unwritable, true); // nothing written, still announced
    EXPECT_FALSE(std::filesystem::exists(*bus.statusFilePath(ZirnSuiteApp::zirnRAM)));
    ASSERT_TRUE(main.runUntil([&] { return updates == 2; }));
    monitor.waitFor(
        [](std::string_view out) {
            std::size_t count = 0;
            for (auto telemetryAt = out.find("string \"com.davovav.suite.telemetryUpdated\""); telemetryAt != out.npos;
                 telemetryAt = out.find("string \"com.davovav.suite.telemetryUpdated\"", telemetryAt + 1))
                ++count;
            return count == 2;
        },
        std::chrono::seconds(60));
    EXPECT_NE(monitor.output().find("member=Posted"), std::string::npos);

    std::vector<std::optional<std::string>> hovers;
    auto hover = bus.observeFocusDockHover([&](auto target) { hovers.push_back(target); });
    bus.postFocusDockHoverTarget("mini");
    bus.postFocusDockHoverTarget(std::nullopt);
    bus.postFocusDockHoverTarget("Mini");
    bus.postFocusDockHoverTarget("studio");
    ASSERT_TRUE(main.runUntil([&] { return hovers.size() == 4; }));
    EXPECT_EQ(hovers, (std::vector<std::optional<std::string>> { "mini", std::nullopt, std::nullopt, "studio" }));
}

TEST(ZirnSuiteTelemetryBus, FindsTheDockDropTarget)
{
    const ZirnScreenRect dragged { 0, 0, 100, 100 };
    struct Case {
        const char* name;
        ZirnScreenRect dragged;
        std::optional<ZirnScreenRect> mini;
        std::optional<ZirnScreenRect> studio;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        { "centre-inside-mini", dragged, ZirnScreenRect { 40, 40, 20, 20 }, std::nullopt, "mini" },
        { "overlap-25-percent", dragged, ZirnScreenRect { 75, 0, 200, 100 }, std::nullopt, "mini" },
        { "overlap-20-percent-falls-through", dragged, ZirnScreenRect { 80, 0, 200, 100 },
            ZirnScreenRect { -50, -50, 200, 200 }, "studio" },
        { "overlap-20-percent-alone", dragged, ZirnScreenRect { 80, 0, 200, 100 }, std::nullopt, std::nullopt },
        { "both-qualify-mini-wins", dragged, ZirnScreenRect { 0, 0, 100, 100 }, ZirnScreenRect { 0, 0, 100, 100 },
            "mini" },
        { "one-point-wide-never-docks", ZirnScreenRect { 0, 0, 1, 100 }, ZirnScreenRect { 0, 0, 100, 100 },
            ZirnScreenRect { 0, 0, 100, 100 }, std::nullopt },
        { "flat-target-skipped", dragged, ZirnScreenRect { 0, 0, 100, 1 }, ZirnScreenRect { 0, 0, 100, 100 },
            "studio" },
        { "no-targets", dragged, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZirnSuiteTelemetryBus::detectDockDropTarget(c.dragged, c.mini, c.studio), c.target);
    }
}

} // namespace
} // namespace reruvaz
