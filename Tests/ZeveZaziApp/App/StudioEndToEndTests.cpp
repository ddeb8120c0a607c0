// The README's program as a person meets it: a private X server with openbox, empty folders, no
// network and a session bus of its own; keys typed with xdotool. A second launch hands its files
// and links to the running one; a StatusNotifierWatcher stub reads its tray item.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Processes/ZirnProcessCancellation.h"
#include "ReruVaz/Processes/ZirnProcessError.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"
#include "Support/DesktopSession.h"
#include "Support/PeerProcess.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace {

using namespace std::chrono_literals;

using reruvaz::test::waitUntil;

const std::filesystem::path xdotool = "/usr/bin/xdotool";
const std::filesystem::path unshare = "/usr/bin/unshare";
const std::filesystem::path xprop = "/usr/bin/xprop";
const std::filesystem::path xdgOpen = "/usr/bin/xdg-open";
const std::filesystem::path xdgMime = "/usr/bin/xdg-mime";

// The messages (with the journal of changes saved since) and drafts as the program stored them,
// read the way the program reads them. The files are copied first: loading tidies its folder,
// which is not ours while the program runs.
zevezazi::MailPersistenceSnapshot storedState(const std::filesystem::path& store)
{
    reruvaz::test::TempDir copy;
    for (const auto name : { zevezazi::MailStore::messagesFileName, zevezazi::MailStore::messagesJournalFileName,
             zevezazi::MailStore::draftsFileName }) {
        std::error_code ignored;
        std::filesystem::copy_file(store / name, copy.path() / name, ignored);
    }
    zevezazi::MailStore reader(copy.path());
    return reader.loadAll();
}

std::size_t countIn(const zevezazi::MailPersistenceSnapshot& state, zevezazi::MailMailboxKind mailbox)
{
    return static_cast<std::size_t>(std::count_if(state.messages.begin(), state.messages.end(),
        [mailbox](const zevezazi::MailMessage& message) { return message.mailbox == mailbox; }));
}

class StudioEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(xdotool)) << "xdotool is missing (Debian package xdotool)";
        // An X server with openbox and a bus of this test's own, so that tests running side by
        // side never meet on the program's bus name.
        desktop = std::make_unique<reruvaz::test::DesktopSession>();
        busAddress = desktop->busAddress();

        for (const char* sub : { "data", "config", "cache", "state", "home" })
            std::filesystem::create_directories(folder.path() / sub);
        environment = {
            { "DISPLAY", desktop->display() },
            { "QT_QPA_PLATFORM", "xcb" },
            { "XDG_DATA_HOME", (folder.path() / "data").string() },
            { "XDG_CONFIG_HOME", (folder.path() / "config").string() },
            { "XDG_CACHE_HOME", (folder.path() / "cache").string() },
            { "XDG_STATE_HOME", (folder.path() / "state").string() },
            { "HOME", (folder.path() / "home").string() },
            { "LANGUAGE", "en" },
            { "LC_ALL", "C.UTF-8" },
            { "DBUS_SESSION_BUS_ADDRESS", busAddress },
        };
        // Chromium's own sandbox cannot start as root (CI); the mail view's sandbox is its profile.
        if (::geteuid() == 0)
            environment["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    }

    void TearDown() override
    {
        if (cancellation)
            cancellation->cancel();
        if (first.joinable())
            first.join();
        watcher.reset();
        desktop.reset();
    }

    reruvaz::ZirnProcessResult onDisplay(const std::filesystem::path& tool, const std::vector<std::string>& arguments)
    {
        return desktop->run(tool, arguments);
    }

    reruvaz::ZirnProcessResult x(const std::vector<std::string>& arguments) { return onDisplay(xdotool, arguments); }

    // The first visible window whose title matches `title` (a regular expression of xdotool's).
    std::optional<std::string> visibleWindow(const std::string& title)
    {
        const auto found = x({ "search", "--onlyvisible", "--name", title }).stdoutString();
        if (found.empty())
            return std::nullopt;
        return found.substr(0, found.find('\n'));
    }

    // Asks the window manager to give `window` the keyboard until it has it.
    // (Its answer is not required: a window manager may keep the focus on a modal sheet's owner
    // for a moment, and the keys still reach the sheet through it.)
    void activate(const std::string& window)
    {
        waitUntil(
            [&] {
                if (x({ "getactivewindow" }).stdoutString().find(window) == 0)
                    return true;
                x({ "windowactivate", window });
                return false;
            },
            10s);
    }

    // Gives `window` the keyboard and types `keys` (xdotool key names) into it.
    void press(const std::string& window, std::vector<std::string> keys)
    {
        activate(window);
        keys.insert(keys.begin(), { "key", "--clearmodifiers" });
        EXPECT_EQ(x(keys).exitCode, 0);
    }

    void type(const std::string& window, const std::string& text)
    {
        activate(window);
        EXPECT_EQ(x({ "type", "--delay", "20", text }).exitCode, 0);
    }

    // The program with no network of its own where this user may make one (root, as in CI);
    // the bus and the X server are reached through the file system.
    std::pair<std::filesystem::path, std::vector<std::string>> command(std::vector<std::string> arguments)
    {
        if (::geteuid() == 0 && std::filesystem::exists(unshare)
            && reruvaz::ZirnProcessRunner::run(unshare, { "-n", "true" }, { .timeout = 30s }).exitCode == 0) {
            arguments.insert(arguments.begin(), { "-n", ZEVEZAZI_EXECUTABLE });
            return { unshare, arguments };
        }
        return { ZEVEZAZI_EXECUTABLE, arguments };
    }

    void startFirst()
    {
        cancellation = std::make_shared<reruvaz::ZirnProcessCancellation>();
        auto [program, arguments] = command({});
        first = std::thread([this, program, arguments] {
            try {
                firstResult = reruvaz::ZirnProcessRunner::run(program, arguments,
                    { .environment = environment,
                        .inheritVariable = [](std::string_view name) { return name != "WAYLAND_DISPLAY"; },
                        .cancellation = cancellation,
                        // Ended by the test; the bound only ends one a failed test left behind.
                        .timeout = 4 * reruvaz::test::stateBound,
                        .endGroupOnExit = true });
            } catch (const std::exception& error) {
                firstError = error.what();
            }
        });
    }

    // The program started again without items while the first runs, as a desktop starts it; a
    // launch that became the only instance instead runs into the time-out.
    reruvaz::ZirnProcessResult launchAgain()
    {
        auto [program, arguments] = command({});
        return reruvaz::ZirnProcessRunner::run(program, arguments,
            { .environment = environment,
                .inheritVariable = [](std::string_view name) { return name != "WAYLAND_DISPLAY"; },
                .timeout = reruvaz::test::stateBound });
    }

    std::filesystem::path store() const { return folder.path() / "data" / "Davovav" / "ZeveZazi"; }

    // A stored mailbox instead of the demo inbox: one account and `unread` unread inbox messages,
    // with the settings given.
    void seedStore(int unread, const std::function<void(zevezazi::MailSettings&)>& settings)
    {
        zevezazi::MailStore seed(store());
        zevezazi::MailAccount account;
        account.emailAddress = "me@example.org";
        account.imapHost = "imap.example.org";
        // Switched off: no automatic sync tries the network.
        account.isEnabled = false;
        seed.saveAccounts({ account });
        std::vector<zevezazi::MailMessage> messages;
        const auto now = std::chrono::system_clock::now();
        for (int i = 0; i < unread; ++i) {
            zevezazi::MailMessage message;
            message.id = reruvaz::Uuid::random();
            message.accountID = account.id;
            message.threadID = "thread-" + std::to_string(i);
            message.subject = "Note " + std::to_string(i);
            message.from = zevezazi::MailAddress(
                "Sender " + std::to_string(i % 40), "s" + std::to_string(i % 40) + "@example.org");
            message.date = std::chrono::time_point_cast<std::chrono::seconds>(now - std::chrono::minutes(i));
            messages.push_back(zevezazi::MailMessage::make(std::move(message)));
        }
        seed.saveMessages(messages);
        zevezazi::MailSettings stored;
        settings(stored);
        seed.saveSettings(stored);
    }

    // The watcher stub on this test's bus; it prints one JSON line per reading of an item.
    void startWatcher()
    {
        watcher = std::make_unique<reruvaz::test::PeerProcess>("/usr/bin/env",
            std::vector<std::string> { "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                reruvaz::test::testPython("StatusNotifierWatcher").string(),
                std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/status_notifier_watcher.py" },
            reruvaz::test::PeerProcess::Options { .outputLimit = std::nullopt });
        watcher->waitUntilStarted("status_notifier_watcher.py",
            [](std::string_view output) { return output.find("READY") != std::string_view::npos; });
    }

    // Waits for the first instance to end and expects a normal exit.
    void expectCleanExit()
    {
        first.join();
        ASSERT_TRUE(firstResult.has_value()) << firstError;
        EXPECT_FALSE(firstResult->signalled);
        EXPECT_EQ(firstResult->exitCode, 0) << firstResult->stderrString();
        for (const auto& name : reruvaz::test::namesIn(store()))
            EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
    }

    reruvaz::test::TempDir folder;
    std::unique_ptr<reruvaz::test::DesktopSession> desktop;
    std::string busAddress;
    std::unique_ptr<reruvaz::test::PeerProcess> watcher;
    std::map<std::string, std::string> environment;
    std::shared_ptr<reruvaz::ZirnProcessCancellation> cancellation;
    std::thread first;
    std::optional<reruvaz::ZirnProcessResult> firstResult;
    std::string firstError;
};

TEST_F(StudioEndToEnd, ArchivesDraftsTakesASecondLaunchAndQuits)
{
    startFirst();
    std::optional<std::string> studio;
    ASSERT_TRUE(waitUntil([&] { return (studio = visibleWindow("^ZeveZazi")).has_value(); }))
        << firstError << (firstResult ? firstResult->stderrString() : "");

    // e archives the conversation the demo inbox selects at start. It is selected once the
    // window's first frame is out, a moment after the window maps: a key before that finds
    // nothing to archive, so e is pressed again until the store has the archived one.
    ASSERT_TRUE(waitUntil([&] {
        press(*studio, { "e" });
        return waitUntil([&] { return countIn(storedState(store()), zevezazi::MailMailboxKind::archive) > 0; }, 3s);
    }));

    // Ctrl+N opens the composer; what is typed stays as a draft when Escape closes it.
    press(*studio, { "ctrl+n" });
    std::optional<std::string> composer;
    ASSERT_TRUE(waitUntil([&] { return (composer = visibleWindow("^Compose Message$")).has_value(); }));
    // A new message starts at the recipient; Tab goes on to the subject.
    press(*composer, { "Tab" });
    type(*composer, "Lunch on Friday");
    press(*composer, { "Escape" });
    ASSERT_TRUE(waitUntil([&] { return !visibleWindow("^Compose Message$"); }));

    // A second launch hands over two mail files (an upper-case extension among them), a file of
    // another kind and two links, and ends at once.
    folder.write(
        "in/a.EML", "Subject: Handed over\r\nFrom: a@example.com\r\nMessage-ID: <a@example.com>\r\n\r\nHi\r\n");
    folder.write("in/b.mbox",
        "From b@example.com Mon Jan  5 10:00:00 2026\nSubject: From the archive\nFrom: b@example.com\n"
        "Message-ID: <b@example.com>\n\nHello\n");
    folder.write("in/notes.txt", "not mail\n");
    auto [program, arguments] = command({ "a.EML", "b.mbox", "notes.txt", "mailto:x@y?subject=Hi", "zevezazi://sync" });
    const auto second = reruvaz::ZirnProcessRunner::run(program, arguments,
        { .workingDirectory = folder.path() / "in",
            .environment = environment,
            .inheritVariable = [](std::string_view name) { return name != "WAYLAND_DISPLAY"; },
            .timeout = reruvaz::test::stateBound });
    EXPECT_EQ(second.exitCode, 0) << second.stderrString();
    const auto logFile = store() / "logs" / "zevezazi.log";
    EXPECT_TRUE(waitUntil([&] {
        return reruvaz::test::readAll(logFile).find(
                   "Opened 5 item(s): 2 mail file(s), 0 plugin package(s), 2 link(s) (compose, sync)")
            != std::string::npos;
    })) << reruvaz::test::readAll(logFile);
    // The link's composer comes up in the first instance; both files land in one import.
    ASSERT_TRUE(waitUntil([&] { return (composer = visibleWindow("^Compose Message$")).has_value(); }));
    press(*composer, { "Escape" });
    ASSERT_TRUE(waitUntil([&] { return !visibleWindow("^Compose Message$"); }));
    EXPECT_TRUE(waitUntil([&] {
        const auto state = storedState(store());
        return std::count_if(state.messages.begin(), state.messages.end(), [](const zevezazi::MailMessage& message) {
            return message.subject == "Handed over" || message.subject == "From the archive";
        }) == 2;
    }));

    // A desktop hands links and files over with xdg-open, through the desktop entry the program
    // wrote at start; here the person has made it the handler of mailto and of .eml files.
    if (std::filesystem::exists(xdgOpen) && std::filesystem::exists(xdgMime)) {
        const auto desktop = [&](const std::filesystem::path& tool, std::vector<std::string> arguments) {
            return reruvaz::ZirnProcessRunner::run(tool, arguments,
                { .workingDirectory = folder.path() / "in",
                    .environment = environment,
                    .inheritVariable
                    = [](std::string_view name) { return name != "WAYLAND_DISPLAY" && name != "XDG_CURRENT_DESKTOP"; },
                    .timeout = reruvaz::test::stateBound });
        };
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "data" / "applications" / "com.davovav.zevezazi.desktop"));
        EXPECT_EQ(
            desktop(xdgMime, { "default", "com.davovav.zevezazi.desktop", "x-scheme-handler/mailto", "message/rfc822" })
                .exitCode,
            0);
        const auto opened = desktop(xdgOpen, { "mailto:ayse@example.org?subject=From%20the%20desktop" });
        EXPECT_EQ(opened.exitCode, 0) << opened.stderrString();
        ASSERT_TRUE(waitUntil([&] { return (composer = visibleWindow("^Compose Message$")).has_value(); }));
        press(*composer, { "Escape" });
        ASSERT_TRUE(waitUntil([&] { return !visibleWindow("^Compose Message$"); }));
        // Return-Path first, as a delivered message has it: file(1), which xdg-open asks for the
        // type, then calls it message/rfc822.
        folder.write("in/c.eml",
            "Return-Path: <c@example.com>\r\nSubject: Opened by the desktop\r\nFrom: c@example.com\r\nMessage-ID: "
            "<c@example.com>\r\n\r\nHi\r\n");
        const auto file = desktop(xdgOpen, { (folder.path() / "in" / "c.eml").string() });
        EXPECT_EQ(file.exitCode, 0) << file.stderrString();
        EXPECT_TRUE(waitUntil([&] {
            const auto state = storedState(store());
            return std::any_of(state.messages.begin(), state.messages.end(),
                [](const zevezazi::MailMessage& message) { return message.subject == "Opened by the desktop"; });
        }));
    }

    // Ctrl+Q ends the program normally; nothing was set aside as corrupt, and the store holds
    // what was done.
    ASSERT_TRUE((studio = visibleWindow("^ZeveZazi")).has_value());
    press(*studio, { "ctrl+q" });
    expectCleanExit();
    EXPECT_TRUE(std::filesystem::exists(store() / "messages.json"));
    EXPECT_TRUE(std::filesystem::exists(store() / "drafts.json"));
    const auto state = storedState(store());
    EXPECT_GT(countIn(state, zevezazi::MailMailboxKind::archive), 0u);
    const auto hasDraft = [&](const std::string& to, const std::string& subject) {
        return std::any_of(state.drafts.begin(), state.drafts.end(),
            [&](const zevezazi::MailDraft& draft) { return draft.to == to && draft.subject == subject; });
    };
    std::string drafts;
    for (const auto& draft : state.drafts)
        drafts += "[" + draft.to + "|" + draft.subject + "] ";
    EXPECT_TRUE(hasDraft("", "Lunch on Friday")) << drafts;
    EXPECT_TRUE(hasDraft("x@y", "Hi"));
    if (std::filesystem::exists(xdgOpen) && std::filesystem::exists(xdgMime)) {
        EXPECT_TRUE(hasDraft("ayse@example.org", "From the desktop"));
    }
    const std::string log = reruvaz::test::readAll(logFile);
    // The launch line names the program, its version and the running system (a "/" in the log's
    // JSON is written "\/").
    std::string system;
    for (const char c : reruvaz::ZirnFeedbackService::currentOSName())
        system += c == '/' ? std::string("\\/") : std::string(1, c);
    EXPECT_NE(
        log.find("ZeveZazi " + reruvaz::ZirnAppVersion::currentMain().detailedDisplay() + " launched (" + system + ")"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Quit"), std::string::npos) << log;
    EXPECT_EQ(log.find("Persistence error"), std::string::npos) << log;
    EXPECT_EQ(log.find("corrupt"), std::string::npos) << log;
}

// With a tray host on the bus the program starts in the tray only, as its settings ask: the item
// shows the capped count with the title leading its tooltip. The window, opened by a second
// launch, stays out of the taskbar while the setting hides it.
TEST_F(StudioEndToEnd, TheTrayItemOverDBusShowsTheCappedCount)
{
    startWatcher();
    seedStore(1500, [](zevezazi::MailSettings& settings) {
        settings.startInMenuBarOnly = true;
        settings.hideDockIcon = true;
    });
    startFirst();
    ASSERT_TRUE(waitUntil([&] {
        const auto output = watcher->output();
        return output.find("999") != std::string::npos && output.find("1500 unread") != std::string::npos;
    })) << watcher->output()
        << firstError;
    // The last reading: the count painted on the icon leads the tooltip, the full count follows.
    std::string last = watcher->output();
    last = last.substr(last.rfind("{\"service\""));
    EXPECT_NE(last.find("999\\nZeveZazi · 1500 unread · Right-click for quick menu"), std::string::npos) << last;
    EXPECT_EQ(last.find("\"iconSizes\": []"), std::string::npos) << last;
    EXPECT_FALSE(visibleWindow("^ZeveZazi"));

    const auto second = launchAgain();
    EXPECT_EQ(second.exitCode, 0) << second.stderrString();
    std::optional<std::string> studio;
    ASSERT_TRUE(waitUntil([&] { return (studio = visibleWindow("^ZeveZazi")).has_value(); }));
    EXPECT_TRUE(waitUntil([&] {
        return onDisplay(xprop, { "-id", *studio, "_NET_WM_STATE" }).stdoutString().find("_NET_WM_STATE_SKIP_TASKBAR")
            != std::string::npos;
    })) << onDisplay(xprop, { "-id", *studio, "_NET_WM_STATE" }).stdoutString();

    press(*studio, { "ctrl+q" });
    expectCleanExit();
}

// With a tray host on the bus and the settings asking for the window, the window opens and the
// item joins the tray after it with the count; closing the window leaves the program in the tray,
// and a second launch hands over to it and brings the window back.
TEST_F(StudioEndToEnd, WithATrayTheWindowOpensAndClosingItLeavesTheItem)
{
    startWatcher();
    seedStore(3, [](zevezazi::MailSettings&) {});
    startFirst();
    std::optional<std::string> studio;
    ASSERT_TRUE(waitUntil([&] { return (studio = visibleWindow("^ZeveZazi")).has_value(); }))
        << firstError << (firstResult ? firstResult->stderrString() : "");
    ASSERT_TRUE(waitUntil([&] { return watcher->output().find("3 unread") != std::string::npos; }))
        << watcher->output() << firstError;
    press(*studio, { "alt+F4" });
    ASSERT_TRUE(waitUntil([&] { return !visibleWindow("^ZeveZazi"); }));

    const auto second = launchAgain();
    EXPECT_EQ(second.exitCode, 0) << second.stderrString();
    ASSERT_TRUE(waitUntil([&] { return (studio = visibleWindow("^ZeveZazi")).has_value(); }));
    press(*studio, { "ctrl+q" });
    expectCleanExit();
}

// Without a tray the window opens although the settings ask for the tray only, and closing it
// through the window manager ends the program.
TEST_F(StudioEndToEnd, WithoutATrayTheWindowOpensAndClosingItQuits)
{
    seedStore(3, [](zevezazi::MailSettings& settings) { settings.startInMenuBarOnly = true; });
    startFirst();
    std::optional<std::string> studio;
    ASSERT_TRUE(waitUntil([&] { return (studio = visibleWindow("^ZeveZazi")).has_value(); }))
        << firstError << (firstResult ? firstResult->stderrString() : "");
    // Without the setting to hide it, the window has its place in the taskbar.
    EXPECT_EQ(
        onDisplay(xprop, { "-id", *studio, "_NET_WM_STATE" }).stdoutString().find("SKIP_TASKBAR"), std::string::npos);
    // Openbox closes the active window on Alt+F4.
    press(*studio, { "alt+F4" });
    expectCleanExit();
}

} // namespace
