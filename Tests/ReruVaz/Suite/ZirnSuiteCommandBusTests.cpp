// The command bus against the real session bus of the test session, with sibling applications
// played by python processes that own their bus names, desktop entries that start scripts, and
// dbus-send as an independent sender.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "ReruVaz/Text/Iso8601.h"
#include "SuiteTestSupport.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using test::MainLoop;
using test::SiblingPeer;
using test::TempDir;

const TimePoint start = *parseIso8601("2026-12-12T10:00:00Z");

ZirnSuiteCommandEnvelope command(TimePoint at, ZirnSuiteApp target = ZirnSuiteApp::zeveZazi,
    std::optional<std::string> payload = "mailto:ayse@example.org")
{
    return { Uuid::random(), at, ZirnSuiteApp::zirnRAM, target, ZirnSuiteCommandKind::mailCompose, std::nullopt,
        std::nullopt, std::move(payload) };
}

// Files carry whole seconds only.
TimePoint wholeSecondNow() { return std::chrono::floor<std::chrono::seconds>(Clock::system().now()); }

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

TEST(ZirnSuiteCommandBus, WritesPrivateFilesAndPeekLeavesThemInPlace)
{
    TempDir base;
    const ZirnSuiteCommandBus bus(base.path());
    const auto sent = command(start);
    ASSERT_TRUE(bus.enqueue(sent));
    const auto path = bus.commandsDirectory() / "zevezazi-cmd.json";
    EXPECT_EQ(bus.pendingCommandPath(ZirnSuiteApp::zeveZazi), path);
    EXPECT_EQ(std::filesystem::status(bus.commandsDirectory()).permissions(), std::filesystem::perms(0700));
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));

    EXPECT_EQ(bus.peekPendingCommand(ZirnSuiteApp::zeveZazi, start, 25), sent);
    EXPECT_EQ(bus.peekPendingCommand(ZirnSuiteApp::zeveZazi, start, 25), sent);
    EXPECT_EQ(bus.consumePendingCommand(ZirnSuiteApp::zeveZazi, start, 25), sent);
    EXPECT_EQ(bus.consumePendingCommand(ZirnSuiteApp::zeveZazi, start, 25), std::nullopt);

    // One file per target: the newer command replaces one not read yet.
    ASSERT_TRUE(bus.enqueue(command(start, ZirnSuiteApp::zeveZazi, "first")));
    ASSERT_TRUE(bus.enqueue(command(start, ZirnSuiteApp::zeveZazi, "second")));
    EXPECT_EQ(bus.consumePendingCommand(ZirnSuiteApp::zeveZazi, start, 25)->payload, "second");
}

TEST(ZirnSuiteCommandBus, RefusesAndRemovesUnfitFilesUnread)
{
    TempDir base;
    const ZirnSuiteCommandBus bus(base.path());
    const auto folder = bus.commandsDirectory();
    ASSERT_FALSE(createPrivateDirectory(folder));
    const auto path = bus.pendingCommandPath(ZirnSuiteApp::zeveZazi);
    TempDir elsewhere;
    const auto outside = elsewhere.write("real.json", encodeCommandEnvelope(command(start)));

    struct Case {
        const char* name;
        std::function<void()> plant;
        TimePoint now;
        bool delivered;
    };
    const auto write = [&](const ZirnSuiteCommandEnvelope& envelope) {
        ASSERT_FALSE(writeFileAtomically(path, encodeCommandEnvelope(envelope)));
    };
    const Case cases[] = {
        { "exactly-25-seconds-old", [&] { write(command(start)); }, start + 25s, true },
        { "exactly-25-seconds-ahead", [&] { write(command(start)); }, start - 25s, true },
        { "26-seconds-old", [&] { write(command(start)); }, start + 26s, false },
        { "26-seconds-ahead", [&] { write(command(start)); }, start - 26s, false },
        { "for-another-target", [&] { write(command(start, ZirnSuiteApp::zirnRAM)); }, start, false },
        { "over-64-kib", [&] { write(command(start, ZirnSuiteApp::zeveZazi, std::string(64 * 1024, 'x'))); }, start,
            false },
        { "not-an-envelope", [&] { ASSERT_FALSE(writeFileAtomically(path, "{\"kind\":\"mailCompose\"}")); }, start,
            false },
        { "symbolic-link", [&] { std::filesystem::create_symlink(outside, path); }, start, false },
        { "fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, start, false },
        { "folder", [&] { std::filesystem::create_directory(path); }, start, false },
        { "another-users-file",
            [&] {
                write(command(start));
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            },
            start, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        const auto taken = bus.consumePendingCommand(ZirnSuiteApp::zeveZazi, c.now, 25);
        EXPECT_EQ(taken.has_value(), c.delivered);
        // Taken away whatever the outcome, and no private copy is left behind.
        EXPECT_TRUE(entriesOf(folder).empty());
    }
    // The link's target was never touched.
    EXPECT_EQ(decodeCommandEnvelope(test::readAll(outside)).has_value(), true);
}

// A sender that writes the next command as soon as the previous one is gone, and two receivers
// racing for every one: each command reaches exactly one receiver, none is lost.
TEST(ZirnSuiteCommandBus, EveryCommandIsTakenExactlyOnce)
{
    TempDir base;
    const ZirnSuiteCommandBus bus(base.path());
    constexpr int commandCount = 300;
    std::mutex lock;
    std::multiset<std::string> received;
    std::atomic<bool> done = false;
    const auto receive = [&] {
        while (!done.load()) {
            if (const auto envelope = bus.consumePendingCommand(ZirnSuiteApp::zeveZazi, start, 25)) {
                std::lock_guard guard(lock);
                received.insert(*envelope->payload);
            }
        }
    };
    std::thread first(receive);
    std::thread second(receive);
    const auto path = bus.pendingCommandPath(ZirnSuiteApp::zeveZazi);
    for (int n = 0; n < commandCount; ++n) {
        ASSERT_TRUE(bus.enqueue(command(start, ZirnSuiteApp::zeveZazi, number::formatInteger(n))));
        while (std::filesystem::exists(path))
            std::this_thread::yield();
    }
    for (;;) {
        std::lock_guard guard(lock);
        if (received.size() >= static_cast<std::size_t>(commandCount))
            break;
    }
    done = true;
    first.join();
    second.join();
    std::multiset<std::string> expected;
    for (int n = 0; n < commandCount; ++n)
        expected.insert(number::formatInteger(n));
    EXPECT_EQ(received, expected);
}

TEST(ZirnSuiteCommandBus, ListenerTakesACommandWrittenBeforeItStarted)
{
    ManualClock clock(start);
    MainLoop main(clock);
    TempDir base;
    const ZirnSuiteCommandBus bus(base.path(), clock);
    const auto sent = command(start - 10s);
    ASSERT_TRUE(bus.enqueue(sent));
    std::vector<ZirnSuiteCommandEnvelope> handled;
    const auto listening
        = bus.startListening(ZirnSuiteApp::zeveZazi, [&](const auto& envelope) { handled.push_back(envelope); });
    main.loop().runPending();
    EXPECT_TRUE(handled.empty()); // nothing before the start-up check is due
    clock.advance(ZirnSuiteCommandBus::startupCheckDelay);
    main.loop().runPending();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], sent);
}

TEST(ZirnSuiteCommandBus, ListenerTakesCommandsAnnouncedByAnotherProcess)
{
    MainLoop main;
    TempDir base;
    const ZirnSuiteCommandBus bus(base.path());
    std::vector<ZirnSuiteCommandEnvelope> handled;
    auto listening
        = bus.startListening(ZirnSuiteApp::zeveZazi, [&](const auto& envelope) { handled.push_back(envelope); });

    // Announced by dbus-send, an independent client of the bus.
    const auto first = command(wholeSecondNow(), ZirnSuiteApp::zeveZazi, "one");
    ASSERT_TRUE(bus.enqueue(first));
    const auto sent = ZirnProcessRunner::run("/usr/bin/dbus-send",
        { "--session", "--type=signal", "/com/davovav/Suite", "com.davovav.Suite.Posted",
            "string:com.davovav.suite.command.zevezazi", "string:" });
    ASSERT_EQ(sent.exitCode, 0) << sent.stderrString();
    ASSERT_TRUE(main.runUntil([&] { return handled.size() == 1; }));
    EXPECT_EQ(handled[0], first);

    // Announced through a second connection, as a sibling would.
    const auto other = ZirnSuiteNotificationCenter::connect();
    const auto second = command(wholeSecondNow(), ZirnSuiteApp::zeveZazi, "two");
    ASSERT_TRUE(bus.enqueue(second));
    ASSERT_TRUE(other->post(ZirnSuiteCommandBus::notificationName(ZirnSuiteApp::zeveZazi)));
    ASSERT_TRUE(main.runUntil([&] { return handled.size() == 2; }));
    EXPECT_EQ(handled[1], second);

    // Once cancelled, a command stays on disk for whoever listens next.
    listening.cancel();
    ASSERT_TRUE(bus.enqueue(command(wholeSecondNow(), ZirnSuiteApp::zeveZazi, "three")));
    ASSERT_TRUE(other->post(ZirnSuiteCommandBus::notificationName(ZirnSuiteApp::zeveZazi)));
    bool marker = false;
    auto observation = other->observe("com.davovav.suite.test.marker", [&](auto) { marker = true; });
    ASSERT_TRUE(other->post("com.davovav.suite.test.marker"));
    ASSERT_TRUE(main.runUntil([&] { return marker; }));
    EXPECT_EQ(handled.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(bus.pendingCommandPath(ZirnSuiteApp::zeveZazi)));
}

TEST(ZirnSuiteCommandBus, ExecuteTakesTheRouteOfTheKindsStyle)
{
    EXPECT_FALSE(language::setCurrent(ZirnLanguage::en));
    MainLoop main;
    TempDir base;
    TempDir tools;
    const ZirnSuiteCommandBus bus(base.path());
    const auto running = ZirnSuiteApp::zirnColor;
    const auto installed = ZirnSuiteApp::zirnFont;
    const auto broken = ZirnSuiteApp::zirnGit;
    const auto absent = ZirnSuiteApp::zirnDock;
    SiblingPeer sibling(running);
    // The started program announces itself on the bus.
    const auto launcher = tools.write("start-font.sh",
        "#!/bin/sh\nexec /usr/bin/dbus-send --session --type=signal /com/davovav/Suite com.davovav.Suite.Posted "
        "string:com.davovav.suite.test.fontstarted string:\n");
    std::filesystem::permissions(launcher, std::filesystem::perms(0755));
    test::installDesktopEntry(installed, launcher.string());
    test::installDesktopEntry(broken, (tools.path() / "missing-program").string());
    const auto ramTool = tools.write("zirnram-cli", "#!/bin/sh\necho \"{\\\"summary\\\":\\\"$1\\\"}\"\n");
    std::filesystem::permissions(ramTool, std::filesystem::perms(0755));

    std::vector<std::string> announced;
    auto observation = ZirnSuiteNotificationCenter::shared().observe(
        ZirnSuiteCommandBus::notificationName(running), [&](auto) { announced.push_back("running"); });
    bool fontStarted = false;
    auto started = ZirnSuiteNotificationCenter::shared().observe(
        "com.davovav.suite.test.fontstarted", [&](auto) { fontStarted = true; });

    using enum ZirnSuiteCommandKind;
    using Transport = ZirnSuiteCommandTransport;
    struct Case {
        const char* name;
        ZirnSuiteCommandKind kind;
        ZirnSuiteApp to;
        std::optional<std::int32_t> pid;
        bool launchIfNeeded;
        bool bringToFront;
        bool succeeded;
        int exitCode;
        Transport transport;
        std::string summary;
        bool fileWritten;
    };
    const Case cases[] = {
        { "pid-0", colorOpenPalettes, running, 0, true, true, false, 2, Transport::unavailable(),
            "Invalid target process ID.", false },
        { "pid-1", weatherRefresh, running, 1, true, true, false, 2, Transport::unavailable(),
            "Invalid target process ID.", false },
        { "pid-negative", weatherRefresh, running, -7, true, true, false, 2, Transport::unavailable(),
            "Invalid target process ID.", false },
        { "headless-with-tool-runs-it-even-for-a-running-target", ramThawAll, running, std::nullopt, false, false, true,
            0, Transport::cli("zirnram-cli"), "thaw", false },
        { "headless-without-tool-to-running", weatherRefresh, running, 2, false, false, true, 0,
            Transport::liveDaemonSilentIPC(), "Sent weatherRefresh silently to running ZirnColor.", true },
        { "headless-without-tool-never-launches", weatherRefresh, installed, std::nullopt, true, true, false, 127,
            Transport::unavailable(), "ZirnFont CLI not found and app is not running in background.", false },
        { "overlay-to-running-is-not-raised", colorPickScreen, running, std::nullopt, false, true, true, 0,
            Transport::liveDaemonSilentIPC(), "Dispatched colorPickScreen to ZirnColor.", true },
        { "window-to-running-is-raised", colorOpenPalettes, running, std::nullopt, false, true, true, 0,
            Transport::liveDaemonSilentIPC(), "Dispatched colorOpenPalettes to ZirnColor.", true },
        { "not-running-without-launch", fontOpenLibrary, installed, std::nullopt, false, true, false, 1,
            Transport::unavailable(), "ZirnFont is not installed.", false },
        { "not-running-launched", fontOpenLibrary, installed, std::nullopt, true, false, true, 0,
            Transport::guiLaunch(), "Dispatched fontOpenLibrary to ZirnFont.", true },
        { "launch-that-fails", gitOpenDiff, broken, std::nullopt, true, true, false, 1, Transport::unavailable(),
            "ZirnGit is not installed.", true },
        { "neither-running-nor-installed", noteOpenNotes, absent, std::nullopt, true, true, false, 1,
            Transport::unavailable(), "ZirnDock is not installed.", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) == "window-to-running-is-raised") {
            // Everything sent before this point has reached the sibling: no Activate so far.
            const auto mark = ZirnProcessRunner::run("/usr/bin/dbus-send",
                { "--session", "--print-reply", "--dest=com.davovav.zirncolor", "/com/davovav/zirncolor",
                    "org.freedesktop.DBus.Peer.Ping" });
            ASSERT_EQ(mark.exitCode, 0) << mark.stderrString();
            EXPECT_EQ(sibling.output(), "READY\n");
        }
        const auto result = bus.execute(c.kind, ZirnSuiteApp::zeveZazi, c.to, c.pid, std::nullopt, std::nullopt,
            c.launchIfNeeded, c.bringToFront, { tools.path() }, 10);
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.transport, c.transport);
        EXPECT_EQ(result.summary, c.summary);
        const auto path = bus.pendingCommandPath(c.to);
        const auto pending = bus.peekPendingCommand(c.to, Clock::system().now(), 25);
        EXPECT_EQ(pending.has_value(), c.fileWritten);
        if (pending) {
            EXPECT_EQ(pending->kind, c.kind);
        }
        std::filesystem::remove(path);
    }
    sibling.waitForOutput("ACTIVATED\n");
    EXPECT_EQ(sibling.output(), "READY\nACTIVATED\n");
    EXPECT_TRUE(main.runUntil([&] { return fontStarted; }));
    // Three commands were announced to the running sibling (two windowed, one headless).
    ASSERT_TRUE(main.runUntil([&] { return announced.size() == 3; }));
}

TEST(ZirnSuiteCommandBus, SendHandsCommandsOnWithoutWaiting)
{
    MainLoop main;
    TempDir base;
    const ZirnSuiteCommandBus bus(base.path());
    // A tool in ~/.local/bin that announces its arguments on the bus.
    const auto tool = xdg::homeDirectory() / ".local" / "bin" / "zirnsearch-cli";
    std::filesystem::create_directories(tool.parent_path());
    ASSERT_FALSE(writeFileAtomically(tool,
        "#!/bin/sh\nexec /usr/bin/dbus-send --session --type=signal /com/davovav/Suite com.davovav.Suite.Posted "
        "string:com.davovav.suite.test.searchtool \"string:$*\"\n",
        std::filesystem::perms(0755)));
    std::optional<std::string> toolArguments;
    auto ran = ZirnSuiteNotificationCenter::shared().observe(
        "com.davovav.suite.test.searchtool", [&](auto object) { toolArguments = object; });
    SiblingPeer sibling(ZirnSuiteApp::zirnScan);

    using enum ZirnSuiteCommandKind;
    EXPECT_TRUE(bus.send(searchQuery, ZirnSuiteApp::zeveZazi, ZirnSuiteApp::zirnSearch, std::nullopt, std::nullopt,
        "invoices 2026", false, false));
    ASSERT_TRUE(main.runUntil([&] { return toolArguments.has_value(); }));
    EXPECT_EQ(toolArguments, "query invoices 2026 --json");

    EXPECT_FALSE(bus.send(
        scanOpenScanner, ZirnSuiteApp::zeveZazi, ZirnSuiteApp::zirnScan, 1, std::nullopt, std::nullopt, false, false));
    EXPECT_TRUE(bus.send(scanOpenScanner, ZirnSuiteApp::zeveZazi, ZirnSuiteApp::zirnScan, std::nullopt, std::nullopt,
        std::nullopt, false, false));
    EXPECT_EQ(bus.peekPendingCommand(ZirnSuiteApp::zirnScan, Clock::system().now(), 25)->kind, scanOpenScanner);
    // Headless without a tool reaches only a running sibling.
    EXPECT_TRUE(bus.send(scanDocument, ZirnSuiteApp::zeveZazi, ZirnSuiteApp::zirnScan, std::nullopt, std::nullopt,
        std::nullopt, true, false));
    EXPECT_FALSE(bus.send(scanDocument, ZirnSuiteApp::zeveZazi, ZirnSuiteApp::zirnBackup, std::nullopt, std::nullopt,
        std::nullopt, true, false));
}

TEST(ZirnSuiteCommandBus, ExecuteReportsAFailedWriteToARunningSibling)
{
    EXPECT_FALSE(language::setCurrent(ZirnLanguage::en));
    TempDir base;
    // A file where the commands folder should be: nothing can be written.
    base.write("Commands", "");
    const ZirnSuiteCommandBus bus(base.path());
    SiblingPeer sibling(ZirnSuiteApp::zirnPhoto);
    for (const auto kind : { ZirnSuiteCommandKind::photoOpenLibrary, ZirnSuiteCommandKind::photoDeduplicate }) {
        SCOPED_TRACE(std::string(toRaw(kind)));
        const auto result = bus.execute(kind, ZirnSuiteApp::zeveZazi, ZirnSuiteApp::zirnPhoto, std::nullopt,
            std::nullopt, std::nullopt, true, false, {}, 10);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.stderrText, "Failed to enqueue silent IPC command.");
        EXPECT_EQ(result.summary, "Failed to send command to ZirnPhoto.");
        EXPECT_EQ(result.transport, ZirnSuiteCommandTransport::liveDaemonSilentIPC());
    }
}

} // namespace
} // namespace reruvaz
