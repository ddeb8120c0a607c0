#pragma once

// DesktopPerson: uses a program on a DesktopSession the way a person does. Controls are found
// through the program's accessibility tree (Tests/Support/a11y_tool.py, as a screen reader finds
// them) and used with real pointer and keyboard events (xdotool): nothing calls the widgets, so a
// control that a click cannot reach fails here as it fails for a person.
//
//     DesktopPerson person(desktop, "ZeveZazi", artifacts);
//     person.click({ .name = "Compose", .role = "push button" });
//     person.fill({ .name = "Subject", .window = "Compose Message" }, "Lunch on Friday");
//     person.press("ctrl+Return");
//     person.screenshot("journey-2-sent");
//
// Every wait is bounded by the query's time-out; a control that does not come throws
// std::runtime_error with what the program shows instead (its accessibility tree), so a failed
// journey says where it stood.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Support/WaitUntil.h"

namespace reruvaz::test {

class DesktopSession;
class PeerProcess;

struct ControlQuery {
    // The control's accessible name, its description (tooltip, placeholder) or its label's text;
    // any control when empty.
    std::string name = {};
    // The AT-SPI role name ("push button", "text", "list item", "page tab"); any when empty.
    std::string role = {};
    // The exact name of the top-level window to look in; any when empty.
    std::string window = {};
    // A text that a control beside the match carries (a form's section title).
    std::string section = {};
    // The text a text control must hold; any when absent.
    std::optional<std::string> text = {};
    bool contains = false;
    bool enabled = false;
    bool focused = false;
    int index = 0;
    std::chrono::seconds timeout = stateBound;
};

// A control as the accessibility tree shows it; x and y are the centre of its visible part.
struct Control {
    int x = 0;
    int y = 0;
    std::string role;
    std::string name;
    std::string description;
    std::optional<std::string> text;
    bool enabled = false;
    bool focused = false;
    bool checked = false;
};

class DesktopPerson {
public:
    // `application` is the program's accessible name; pictures go into `artifacts`.
    DesktopPerson(const DesktopSession& desktop, std::string application, std::filesystem::path artifacts);
    ~DesktopPerson();
    DesktopPerson(const DesktopPerson&) = delete;
    DesktopPerson& operator=(const DesktopPerson&) = delete;

    // Waits for the control (scrolling it into view with the wheel when a pane hides it).
    Control find(const ControlQuery& query) const;
    // The control when it shows now, without waiting.
    std::optional<Control> look(ControlQuery query) const;
    // Waits until no such control shows.
    void waitGone(const ControlQuery& query) const;
    // Points at the control and clicks it with the left button.
    Control click(const ControlQuery& query) const;
    // Clicks a control found before, without looking again (for one that may not stay long).
    void click(const Control& control) const;
    // Rests the pointer on the control that `locate` finds until `shows` (its tooltip) shows, and
    // returns that. A tip is fleeting: Qt hides it after some seconds, and at once when a window of
    // the program gains or loses the focus, and a pointer that rests calls up no new one; on a busy
    // machine the one look could come after the tip had gone. So the pointer moves a pixel and
    // rests again, each look longer than the one before, until the query's time-out; `locate` is
    // asked again each time, for a control that moved (an icon a tray put in its place).
    Control hover(const std::function<Control()>& locate, const ControlQuery& shows) const;
    // Clicks a control found before with the right button, for its menu.
    void rightClick(const Control& control) const;
    // Clicks a text field, checks that it took the keyboard focus, replaces its text by typing
    // `text` and waits until the field shows it (a password field shows nothing).
    void fill(const ControlQuery& query, const std::string& text) const;
    // Types text into whatever has the keyboard focus.
    void type(const std::string& text) const;
    // Presses keys (xdotool names: "ctrl+q", "Escape", "Tab").
    void press(const std::string& keys) const;
    // The size of the program's top-level window named exactly `title`, as the window manager
    // keeps it (without its frame); none when no such window is mapped.
    std::optional<std::pair<int, int>> windowSize(const std::string& title) const;
    // The frame the window manager puts around that window, as it announces it: "left, right, top,
    // bottom" ("0, 0, 0, 0" for a window it leaves undecorated); none when no such window is mapped
    // or the manager has not said.
    std::optional<std::string> frameExtents(const std::string& title) const;
    // The icon that the program's window of class `windowClass` (WM_CLASS's second part) docks in
    // the desktop's tray (DesktopTray), as a control at its centre; waits for it to dock and throws
    // with the screen's windows when it does not.
    Control trayItem(const std::string& windowClass, std::chrono::seconds timeout = stateBound) const;
    // Keeps a picture of the whole screen as <artifacts>/<name>.png and returns its path.
    std::filesystem::path screenshot(const std::string& name) const;
    // What the program shows, one control a line (for failure messages).
    std::string tree() const;
    // Asks every control that shows in the query's window for the child one past its last and for
    // one far past, as a screen reader whose count of children went stale does (a scroll bar hid
    // between the count and the question); returns how many controls were asked.
    int askPastTheLastChildren(const ControlQuery& query) const;

private:
    std::string runTool(const std::string& command, const std::string& argument, std::chrono::seconds bound,
        bool throwOnFailure = true) const;
    std::string queryJson(const ControlQuery& query) const;
    // Does `act`, then looks for `shows`; again and again, each look longer than the one before,
    // until it shows or its time-out passes (then throws as find() does).
    Control repeatUntilShown(const std::function<void()>& act, const ControlQuery& shows) const;
    // Where the pointer is; none when xdotool could not say.
    std::optional<std::pair<int, int>> pointer() const;
    // Moves the pointer onto the control, unless it is there, and runs the xdotool commands `then`.
    void pointAndDo(const Control& control, std::vector<std::string> then) const;
    std::optional<Control> lookInTray(const std::string& windowClass) const;
    void xdotool(const std::vector<std::string>& arguments) const;
    std::uint16_t toolPort() const;

    const DesktopSession& m_desktop;
    std::string m_application;
    std::filesystem::path m_artifacts;
    // The accessibility tool serving this person's requests, started at the first one.
    mutable std::mutex m_toolLock;
    mutable std::unique_ptr<PeerProcess> m_tool;
    mutable std::uint16_t m_toolPort = 0;
};

} // namespace reruvaz::test
