#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <systemd/sd-bus.h>

#include "ReruVaz/Desktop/ZirnDesktopNotifier.h"
#include "ReruVaz/Suite/ZirnSuiteNotificationCenter.h"
#include "Support/PeerProcess.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;

// Waits for a condition with a generous bound (a safety net, not a timing assertion).
template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 1500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

bool hasSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

TEST(ZirnDesktopNotifier, NotificationsReachTheNotificationService)
{
    if (!hasSessionBus())
        GTEST_SKIP() << "needs the private session bus of scripts/test-session.sh";
    test::TempDir dir;
    const auto log = dir.path() / "calls.log";
    test::PeerProcess mock(test::testPython("dbusmock"),
        { "-m", "dbusmock", "--session", "--template", "notification_daemon", "-l", log.string() });
    const auto bus = ZirnSuiteNotificationCenter::connect();
    ASSERT_TRUE(eventually([&] { return bus->nameHasOwner("org.freedesktop.Notifications"); })) << mock.output();

    const auto notifier = ZirnDesktopNotifier::connect("ZeveZazi");
    ASSERT_TRUE(notifier->notify("ZeveZazi", "2 snoozed email(s) returned to your Inbox."));
    ASSERT_TRUE(eventually([&] { return test::readAll(log).find("Notify") != std::string::npos; }));
    const std::string calls = test::readAll(log);
    EXPECT_NE(calls.find("\"ZeveZazi\""), std::string::npos) << calls;
    EXPECT_NE(calls.find("2 snoozed email(s) returned to your Inbox."), std::string::npos) << calls;
    EXPECT_NE(calls.find("message-new-instant"), std::string::npos) << calls;
}

struct BadgeUpdate {
    std::string uri;
    std::int64_t count = -1;
    bool visible = false;
};

// Reads "sa{sv}" with the "count" (x) and "count-visible" (b) entries.
BadgeUpdate readUpdate(sd_bus_message* message)
{
    BadgeUpdate update;
    const char* uri = nullptr;
    if (::sd_bus_message_read(message, "s", &uri) < 0)
        return update;
    update.uri = uri;
    ::sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}");
    while (::sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char* key = nullptr;
        ::sd_bus_message_read(message, "s", &key);
        if (std::string_view(key) == "count") {
            ::sd_bus_message_read(message, "v", "x", &update.count);
        } else if (std::string_view(key) == "count-visible") {
            int visible = 0;
            ::sd_bus_message_read(message, "v", "b", &visible);
            update.visible = visible != 0;
        } else {
            ::sd_bus_message_skip(message, "v");
        }
        ::sd_bus_message_exit_container(message);
    }
    return update;
}

TEST(ZirnLauncherBadge, UpdatesAreBroadcastForTheDesktopEntry)
{
    if (!hasSessionBus())
        GTEST_SKIP() << "needs the private session bus of scripts/test-session.sh";
    sd_bus* listener = nullptr;
    ASSERT_GE(::sd_bus_open_user(&listener), 0);
    std::vector<BadgeUpdate> updates;
    ASSERT_GE(::sd_bus_add_match(
                  listener, nullptr, "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'",
                  [](sd_bus_message* message, void* userdata, sd_bus_error*) {
                      static_cast<std::vector<BadgeUpdate>*>(userdata)->push_back(readUpdate(message));
                      return 0;
                  },
                  &updates),
        0);

    const auto badge = ZirnLauncherBadge::connect("zevezazi.desktop");
    ASSERT_TRUE(badge->setCount(12));
    ASSERT_TRUE(badge->setCount(std::nullopt));
    const bool both = eventually([&] {
        while (::sd_bus_process(listener, nullptr) > 0) { }
        return updates.size() >= 2;
    });
    ::sd_bus_flush_close_unref(listener);
    ASSERT_TRUE(both);
    EXPECT_EQ(updates[0].uri, "application://zevezazi.desktop");
    EXPECT_EQ(updates[0].count, 12);
    EXPECT_TRUE(updates[0].visible);
    EXPECT_FALSE(updates[1].visible);
}

} // namespace
} // namespace reruvaz
