#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Hotkeys/ZirnGlobalHotkeyManager.h"
#include "Support/TempDir.h"
#include "Support/XvfbServer.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using reruvaz::MainActor;
using reruvaz::RunLoop;
using reruvaz::ZirnGlobalHotkeyManager;
using reruvaz::ZirnHotkeyDescriptor;

// Generous: only a hang reaches it, and a hang is one of the faults these tests look for.
constexpr auto kGenerousTimeout = 60s;

constexpr ZirnHotkeyDescriptor kCtrlShiftK { 40, ZirnHotkeyDescriptor::cmdShiftFlags };
constexpr ZirnHotkeyDescriptor kCtrlShiftJ { 38, ZirnHotkeyDescriptor::cmdShiftFlags };

// Presses keys through the XTEST extension, the way a user's keyboard would reach the server.
// `commands` are xdotool's own ("key", "ctrl+shift+k", "keyup", "k"...), chained in one run.
void pressKeys(const std::vector<std::string>& commands)
{
    std::vector<char*> argv { const_cast<char*>("xdotool") };
    for (const auto& command : commands)
        argv.push_back(const_cast<char*>(command.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::unique_ptr<reruvaz::test::XvfbServer>& sharedServer()
{
    static std::unique_ptr<reruvaz::test::XvfbServer> server;
    return server;
}

class ZirnGlobalHotkeyManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sharedServer() = reruvaz::test::XvfbServer::start(); }
    static void TearDownTestSuite() { sharedServer().reset(); }

    void SetUp() override
    {
        if (!sharedServer()) {
            const char* ci = std::getenv("CI");
            if (ci && std::strcmp(ci, "true") == 0)
                FAIL() << "Xvfb could not be started";
            GTEST_SKIP() << "Xvfb could not be started";
        }
        m_display.emplace("DISPLAY", sharedServer()->display().c_str());
        MainActor::install(m_loop);
    }

    void TearDown() override { MainActor::uninstall(); }

    // Presses the keys, then the sync shortcut, and waits until the sync action has run: by then
    // every job the earlier keys posted has run too, since one client's events arrive in order and
    // the main thread runs jobs in posting order.
    void pressThenSync(std::vector<std::string> commands)
    {
        const int syncsBefore = m_syncs;
        commands.insert(commands.end(), { "key", "ctrl+shift+j" });
        ASSERT_NO_FATAL_FAILURE(pressKeys(commands));
        ASSERT_TRUE(m_loop->runUntil([&] { return m_syncs > syncsBefore; }, kGenerousTimeout));
    }

    std::optional<std::uint32_t> registerSync(ZirnGlobalHotkeyManager& manager)
    {
        return manager.registerHotkey(kCtrlShiftJ, [this] { ++m_syncs; });
    }

    std::optional<reruvaz::test::ScopedEnv> m_display;
    std::shared_ptr<RunLoop> m_loop = std::make_shared<RunLoop>();
    int m_syncs = 0;
};

TEST_F(ZirnGlobalHotkeyManagerTest, PressRunsTheActionOnceOnTheMainThreadWhateverTheLockKeys)
{
    ZirnGlobalHotkeyManager manager;
    ASSERT_TRUE(manager.isAvailable());
    int presses = 0;
    bool offMainThread = false;
    ASSERT_TRUE(manager.registerHotkey(kCtrlShiftK, [&] {
        ++presses;
        offMainThread = offMainThread || !m_loop->isMainThread();
    }));
    ASSERT_TRUE(registerSync(manager));

    struct Case {
        const char* name;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        { "plain", { "key", "ctrl+shift+k" } },
        // The release then carries the same modifiers as the press did.
        { "K let go before the modifiers", { "keydown", "ctrl+shift+k", "keyup", "k", "keyup", "shift+ctrl" } },
        { "caps lock on", { "key", "Caps_Lock", "ctrl+shift+k", "Caps_Lock" } },
        { "num lock on", { "key", "Num_Lock", "ctrl+shift+k", "Num_Lock" } },
        { "both locks on", { "key", "Caps_Lock", "Num_Lock", "ctrl+shift+k", "Num_Lock", "Caps_Lock" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = presses;
        pressThenSync(c.keys);
        // Exactly one: the key release must not count as a second press.
        EXPECT_EQ(presses, before + 1);
    }
    EXPECT_FALSE(offMainThread);
}

TEST_F(ZirnGlobalHotkeyManagerTest, OtherModifiersAndKeysRunNothing)
{
    ZirnGlobalHotkeyManager manager;
    int presses = 0;
    ASSERT_TRUE(manager.registerHotkey(kCtrlShiftK, [&] { ++presses; }));
    ASSERT_TRUE(registerSync(manager));
    pressThenSync({ "key", "ctrl+k", "shift+k", "k", "ctrl+shift+alt+k", "ctrl+shift+l", "super+shift+k" });
    EXPECT_EQ(presses, 0);
}

TEST_F(ZirnGlobalHotkeyManagerTest, UnregisteredShortcutRunsNothingAndCanBeTakenAgain)
{
    ZirnGlobalHotkeyManager manager;
    int presses = 0;
    const auto id = manager.registerHotkey(kCtrlShiftK, [&] { ++presses; });
    ASSERT_TRUE(id);
    ASSERT_TRUE(registerSync(manager));
    pressThenSync({ "key", "ctrl+shift+k" });
    ASSERT_EQ(presses, 1);

    manager.unregister(*id);
    manager.unregister(*id);
    manager.unregister(999);
    pressThenSync({ "key", "ctrl+shift+k" });
    EXPECT_EQ(presses, 1);

    int laterPresses = 0;
    ASSERT_TRUE(manager.registerHotkey(kCtrlShiftK, [&] { ++laterPresses; }));
    pressThenSync({ "key", "ctrl+shift+k" });
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(laterPresses, 1);
}

TEST_F(ZirnGlobalHotkeyManagerTest, IdentifiersStartAtOneAndAreNeverHandedOutTwice)
{
    ZirnGlobalHotkeyManager manager;
    int presses = 0;
    const auto count = [&] { ++presses; };
    EXPECT_EQ(manager.registerHotkey(kCtrlShiftK, count), 1U);
    EXPECT_EQ(manager.registerHotkey({ 0x0A, ZirnHotkeyDescriptor::cmdShiftFlags }, count), std::nullopt);
    EXPECT_EQ(manager.registerHotkey({ 40, 1024 }, count), std::nullopt);
    // Held twice by one client, unregistering either would silently end the other.
    EXPECT_EQ(manager.registerHotkey(kCtrlShiftK, count), std::nullopt);
    EXPECT_EQ(registerSync(manager), 5U);

    manager.unregisterAll();
    EXPECT_EQ(manager.registerHotkey(kCtrlShiftK, count), 6U);
    EXPECT_EQ(registerSync(manager), 7U);
    pressThenSync({ "key", "ctrl+shift+k" });
    EXPECT_EQ(presses, 1);
}

TEST_F(ZirnGlobalHotkeyManagerTest, ShortcutHeldByAnotherClientIsRefused)
{
    ZirnGlobalHotkeyManager first;
    ZirnGlobalHotkeyManager second;
    int firstPresses = 0;
    int secondPresses = 0;
    ASSERT_EQ(first.registerHotkey(kCtrlShiftK, [&] { ++firstPresses; }), 1U);
    ASSERT_TRUE(registerSync(first));
    EXPECT_EQ(second.registerHotkey(kCtrlShiftK, [&] { ++secondPresses; }), std::nullopt);
    EXPECT_EQ(second.registerHotkey({ 37, ZirnHotkeyDescriptor::cmdShiftFlags }, [] {}), 2U);

    pressThenSync({ "key", "ctrl+shift+k" });
    EXPECT_EQ(firstPresses, 1);
    EXPECT_EQ(secondPresses, 0);
}

// The other client holds only the Num Lock form of the shortcut, so the plain form is granted
// before the refusal arrives; a refused registration must give that part back.
TEST_F(ZirnGlobalHotkeyManagerTest, PartlyRefusedShortcutReleasesTheGrabsItGot)
{
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_k);
    ASSERT_NE(codes, nullptr);
    const xcb_keycode_t keycode = codes[0];
    std::free(codes);
    xcb_key_symbols_free(symbols);
    constexpr std::uint16_t numLockForm = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2;
    const auto cookie
        = xcb_grab_key_checked(other, 0, root, numLockForm, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(xcb_request_check(other, cookie), nullptr);

    {
        ZirnGlobalHotkeyManager refused;
        EXPECT_EQ(refused.registerHotkey(kCtrlShiftK, [] {}), std::nullopt);
        // Checked, so the server has let go before the next grab; a bare disconnect could be noticed later.
        ASSERT_EQ(xcb_request_check(other, xcb_ungrab_key_checked(other, keycode, root, numLockForm)), nullptr);
        xcb_disconnect(other);

        // Still connected, so any grab it kept would refuse this one.
        ZirnGlobalHotkeyManager manager;
        int presses = 0;
        EXPECT_TRUE(manager.registerHotkey(kCtrlShiftK, [&] { ++presses; }));
        ASSERT_TRUE(registerSync(manager));
        pressThenSync({ "key", "ctrl+shift+k" });
        EXPECT_EQ(presses, 1);
    }
}

// Collects posted jobs without running them, so a test can hold a press between the event thread
// and the main thread.
class HeldJobs final : public MainActor::Backend {
public:
    void post(MainActor::Job job) override
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_posted.notify_all();
    }
    void postAfter(MainActor::Duration, MainActor::Job job) override { post(std::move(job)); }
    bool isMainThread() const override { return true; }

    bool waitForJob()
    {
        std::unique_lock lock(m_mutex);
        return m_posted.wait_for(lock, kGenerousTimeout, [&] { return !m_jobs.empty(); });
    }
    void runAll()
    {
        std::deque<MainActor::Job> jobs;
        {
            const std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs)
            job();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<MainActor::Job> m_jobs;
};

TEST_F(ZirnGlobalHotkeyManagerTest, DestroyedManagerRunsNoPendingPressAndReleasesItsGrabs)
{
    const auto held = std::make_shared<HeldJobs>();
    MainActor::install(held);
    auto presses = std::make_shared<int>(0);
    {
        ZirnGlobalHotkeyManager manager;
        ASSERT_TRUE(manager.registerHotkey(kCtrlShiftK, [presses] { ++*presses; }));
        ASSERT_NO_FATAL_FAILURE(pressKeys({ "key", "ctrl+shift+k" }));
        ASSERT_TRUE(held->waitForJob());
    }
    held->runAll();
    EXPECT_EQ(*presses, 0);

    ZirnGlobalHotkeyManager next;
    EXPECT_TRUE(next.registerHotkey(kCtrlShiftK, [] {}));
}

TEST(ZirnGlobalHotkeyManager, WithoutAnXDisplayIsUnavailableAndRefusesEveryShortcut)
{
    struct Case {
        const char* name;
        const char* display;
        const char* wayland;
    };
    constexpr Case cases[] = {
        { "Wayland session without Xwayland", nullptr, "wayland-0" },
        { "no display at all", nullptr, nullptr },
        { "empty DISPLAY", "", nullptr },
        { "no server behind DISPLAY", ":4093", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reruvaz::test::ScopedEnv display("DISPLAY", c.display);
        reruvaz::test::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        ZirnGlobalHotkeyManager manager;
        EXPECT_FALSE(manager.isAvailable());
        EXPECT_EQ(manager.registerHotkey(kCtrlShiftK, [] {}), std::nullopt);
        manager.unregister(1);
        manager.unregisterAll();
    }
}

} // namespace
