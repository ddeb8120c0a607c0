// Notifications and application names on the private session bus of the test session, checked
// against dbus-send and dbus-monitor as independent clients.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Suite/ZirnSuiteAppPresence.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"
#include "SuiteTestSupport.h"

namespace reruvaz {
namespace {

using test::MainLoop;
using test::SiblingPeer;
using test::TempDir;

ZirnProcessResult dbusSend(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all { "--session" };
    all.insert(all.end(), arguments.begin(), arguments.end());
    return ZirnProcessRunner::run("/usr/bin/dbus-send", all);
}

TEST(ZirnSuiteNotificationCenter, DeliversPostsByNameWithTheirObject)
{
    MainLoop main;
    auto& center = ZirnSuiteNotificationCenter::shared();
    ASSERT_TRUE(center.isConnected());
    std::vector<std::optional<std::string>> seen;
    std::vector<std::optional<std::string>> other;
    auto observation = center.observe("com.davovav.suite.test.hover", [&](auto object) { seen.push_back(object); });
    auto unrelated = center.observe("com.davovav.suite.test.other", [&](auto object) { other.push_back(object); });

    const auto sender = ZirnSuiteNotificationCenter::connect();
    ASSERT_TRUE(sender->post("com.davovav.suite.test.hover", "mini"));
    ASSERT_TRUE(sender->post("com.davovav.suite.test.hover"));
    const auto sent = dbusSend({ "--type=signal", "/com/davovav/Suite", "com.davovav.Suite.Posted",
        "string:com.davovav.suite.test.hover", "string:studio" });
    ASSERT_EQ(sent.exitCode, 0) << sent.stderrString();
    ASSERT_TRUE(main.runUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>> { "mini", std::nullopt, "studio" }));
    EXPECT_TRUE(other.empty());

    // Names that could change a match rule's meaning are refused outright.
    EXPECT_FALSE(sender->post("com.davovav.suite.test.hover',arg1='x"));
    EXPECT_FALSE(sender->post(""));

    observation.cancel();
    ASSERT_TRUE(sender->post("com.davovav.suite.test.hover", "late"));
    ASSERT_TRUE(sender->post("com.davovav.suite.test.other", "marker"));
    ASSERT_TRUE(main.runUntil([&] { return other.size() == 1; }));
    EXPECT_EQ(seen.size(), 3u);
}

TEST(ZirnSuiteNotificationCenter, OwnsTheApplicationNameAndAnswersActivate)
{
    MainLoop main;
    auto& center = ZirnSuiteNotificationCenter::shared();
    int activations = 0;
    const auto app = ZirnSuiteApp::zeveZazi;
    ASSERT_TRUE(center.claimApplicationName(bundleIdentifier(app), applicationObjectPath(app), [&] { ++activations; }));
    // A second instance learns at once that the name is taken.
    const auto second = ZirnSuiteNotificationCenter::connect();
    EXPECT_FALSE(second->claimApplicationName(bundleIdentifier(app), applicationObjectPath(app), [] {}));
    EXPECT_TRUE(second->nameHasOwner("com.davovav.zevezazi"));
    EXPECT_TRUE(suitepresence::isRunning(app));

    // dbus-send cannot write the a{sv} argument; gdbus can.
    const auto reply = ZirnProcessRunner::run("/usr/bin/gdbus",
        { "call", "--session", "--dest", "com.davovav.zevezazi", "--object-path", "/com/davovav/zevezazi", "--method",
            "org.freedesktop.Application.Activate", "{}" });
    ASSERT_EQ(reply.exitCode, 0) << reply.stderrString();
    ASSERT_TRUE(main.runUntil([&] { return activations == 1; }));
}

TEST(ZirnSuiteNotificationCenter, AnswersOpenWithItsURIsAndRefusesOversizedCalls)
{
    MainLoop main;
    const auto owner = ZirnSuiteNotificationCenter::connect();
    std::vector<std::vector<std::string>> opened;
    int activations = 0;
    ASSERT_TRUE(owner->claimApplicationName(
        "com.davovav.opentest", "/com/davovav/opentest", [&] { ++activations; },
        [&](const std::vector<std::string>& uris) { opened.push_back(uris); }));

    const auto second = ZirnSuiteNotificationCenter::connect();
    const std::vector<std::string> uris { "file:///tmp/a.EML", "mailto:x@y?subject=Hi", "zevezazi://sync" };
    ASSERT_TRUE(second->openInApplication("com.davovav.opentest", "/com/davovav/opentest", uris));
    ASSERT_TRUE(main.runUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], uris);

    // Hostile callers: a wrong signature and an oversized entry are refused, nothing is delivered.
    const auto wrongType = ZirnProcessRunner::run("/usr/bin/gdbus",
        { "call", "--session", "--dest", "com.davovav.opentest", "--object-path", "/com/davovav/opentest", "--method",
            "org.freedesktop.Application.Open", "[1, 2]", "{}" });
    EXPECT_NE(wrongType.exitCode, 0);
    const std::string huge(ZirnSuiteNotificationCenter::maximumOpenURIBytes + 1, 'a');
    EXPECT_FALSE(second->openInApplication("com.davovav.opentest", "/com/davovav/opentest", { "file:///" + huge }));
    // An empty Open is still an answer; Activate stays Activate.
    ASSERT_TRUE(second->openInApplication("com.davovav.opentest", "/com/davovav/opentest", {}));
    ASSERT_TRUE(second->activateApplication("com.davovav.opentest", "/com/davovav/opentest"));
    ASSERT_TRUE(main.runUntil([&] { return opened.size() == 2 && activations == 1; }));
    EXPECT_TRUE(opened[1].empty());
}

TEST(ZirnSuitePresence, FindsInstalledSiblingsHomeFolderFirst)
{
    TempDir system;
    test::ScopedEnv dirs("XDG_DATA_DIRS", ("relative/share:" + system.path().string()).c_str());
    const auto app = ZirnSuiteApp::zirnHabit;
    EXPECT_FALSE(suitepresence::isInstalled(app));
    EXPECT_FALSE(suitepresence::launch(app));
    const auto systemEntry = system.write("applications/com.davovav.zirnhabit.desktop", "[Desktop Entry]\n");
    EXPECT_EQ(suitepresence::installedURL(app), systemEntry);
    const auto homeEntry = test::installDesktopEntry(app, "/bin/true");
    EXPECT_EQ(suitepresence::installedURL(app), homeEntry);
}

TEST(ZirnSuitePresence, RunningByBusNameOrByProcessName)
{
    EXPECT_FALSE(suitepresence::isRunning(ZirnSuiteApp::zirnSleep));
    {
        SiblingPeer sibling(ZirnSuiteApp::zirnSleep);
        EXPECT_TRUE(suitepresence::isRunning(ZirnSuiteApp::zirnSleep));
        EXPECT_TRUE(suitepresence::launch(ZirnSuiteApp::zirnSleep));
        sibling.waitForOutput("ACTIVATED\n");
    }
    EXPECT_FALSE(suitepresence::isRunning(ZirnSuiteApp::zirnSleep));

    // A process of this user whose program is named like the sibling, in other letter case.
    TempDir dir;
    const auto program = dir.write("zirnlight", "#!/bin/sh\necho ready\nsleep 3600\n");
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    EXPECT_FALSE(suitepresence::isRunning(ZirnSuiteApp::zirnLight));
    test::PeerProcess running(program, {});
    running.waitUntilStarted("zirnlight", [](std::string_view out) { return out.find("ready") != out.npos; });
    EXPECT_TRUE(suitepresence::isRunning(ZirnSuiteApp::zirnLight));
}

} // namespace
} // namespace reruvaz
