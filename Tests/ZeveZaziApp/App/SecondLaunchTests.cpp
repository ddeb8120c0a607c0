#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ReruVaz/Processes/ZirnProcessCancellation.h"
#include "ReruVaz/Processes/ZirnProcessError.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// The real program, twice, on empty folders and the test session's bus: the second launch hands
// its files and links to the first and ends with 0.
TEST(SecondLaunch, HandsItsArgumentsToTheFirstAndExitsZero)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs the session bus of scripts/test-session.sh";
    auto bus = reruvaz::ZirnSuiteNotificationCenter::connect();
    if (bus->nameHasOwner("com.davovav.zevezazi"))
        GTEST_SKIP() << "another ZeveZazi owns the bus name in this session";
    reruvaz::test::TempDir folder;
    const std::map<std::string, std::string> environment {
        { "XDG_DATA_HOME", (folder.path() / "data").string() },
        { "XDG_CONFIG_HOME", (folder.path() / "config").string() },
        { "QT_QPA_PLATFORM", "offscreen" },
        { "LANGUAGE", "en" },
    };
    const auto mail = folder.write("in/a.EML", "Subject: Hello\r\nFrom: a@example.com\r\n\r\nHi\r\n");
    auto cancellation = std::make_shared<reruvaz::ZirnProcessCancellation>();
    // Ended by the cancellation at the end, or when the test returns early.
    std::jthread first([&] {
        try {
            reruvaz::ZirnProcessRunner::run(ZEVEZAZI_EXECUTABLE, {},
                { .environment = environment,
                    .cancellation = cancellation,
                    .timeout = 4 * reruvaz::test::stateBound,
                    .endGroupOnExit = true });
        } catch (const std::exception&) {
            // Ended by the cancellation.
        }
    });
    const struct EndFirst {
        std::shared_ptr<reruvaz::ZirnProcessCancellation> cancellation;
        ~EndFirst() { cancellation->cancel(); }
    } endFirst { cancellation };
    ASSERT_TRUE(reruvaz::test::waitUntil([&] { return bus->nameHasOwner("com.davovav.zevezazi"); }));

    // The second launch hands over before it builds an application object, so it needs no
    // display of its own: on X11 with no X server it still reaches the first.
    auto secondEnvironment = environment;
    secondEnvironment["QT_QPA_PLATFORM"] = "xcb";
    secondEnvironment["DISPLAY"] = ":65000";
    const auto second = reruvaz::ZirnProcessRunner::run(ZEVEZAZI_EXECUTABLE,
        { mail.string(), "notes.txt", "mailto:x@y?subject=Hi", "zevezazi://sync" },
        { .workingDirectory = folder.path(), .environment = secondEnvironment, .timeout = reruvaz::test::stateBound });
    EXPECT_EQ(second.exitCode, 0) << second.stderrString();

    // The first instance took them: its log says so.
    const auto log = folder.path() / "data" / "Davovav" / "ZeveZazi" / "logs" / "zevezazi.log";
    EXPECT_TRUE(reruvaz::test::waitUntil([&] {
        return reruvaz::test::readAll(log).find("Opened 4 item(s): 1 mail file(s), 0 plugin package(s), 2 link(s)")
            != std::string::npos;
    })) << reruvaz::test::readAll(log);
    // The first instance wrote its desktop entry and icon once its window was out.
    const auto entry = folder.path() / "data" / "applications" / "com.davovav.zevezazi.desktop";
    const auto icon = folder.path() / "data" / "icons" / "hicolor" / "256x256" / "apps" / "com.davovav.zevezazi.png";
    EXPECT_TRUE(
        reruvaz::test::waitUntil([&] { return std::filesystem::exists(entry) && std::filesystem::exists(icon); }));
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(std::filesystem::exists(icon));
    cancellation->cancel();
    first.join();
    // The demo inbox was stored, and nothing was set aside as corrupt.
    const auto store = folder.path() / "data" / "Davovav" / "ZeveZazi";
    EXPECT_TRUE(std::filesystem::exists(store / "messages.json"));
    for (const auto& entry : std::filesystem::directory_iterator(store))
        EXPECT_EQ(entry.path().filename().string().find("corrupt"), std::string::npos) << entry.path();
}

} // namespace
