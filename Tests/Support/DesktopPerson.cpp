#include "Support/DesktopPerson.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"
#include "Support/DesktopSession.h"
#include "Support/LoopbackHelper.h"
#include "Support/PeerProcess.h"
#include "Support/WaitUntil.h"

namespace reruvaz::test {

namespace {

using namespace std::chrono_literals;

const std::filesystem::path xdotoolPath = "/usr/bin/xdotool";
const std::filesystem::path xwininfoPath = "/usr/bin/xwininfo";

std::string toolPath() { return std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/a11y_tool.py"; }

Control controlFrom(const std::string& line)
{
    const auto json = nlohmann::json::parse(line);
    Control control;
    control.x = json.at("x").get<int>();
    control.y = json.at("y").get<int>();
    control.role = json.value("role", "");
    control.name = json.value("name", "");
    control.description = json.value("description", "");
    if (json.contains("text") && json["text"].is_string())
        control.text = json["text"].get<std::string>();
    control.enabled = json.value("enabled", false);
    control.focused = json.value("focused", false);
    control.checked = json.value("checked", false);
    return control;
}

// The number of `key` in what xdotool writes with --shell, one KEY=value a line.
std::optional<int> shellNumber(const std::string& shell, std::string_view key)
{
    const std::string lines = "\n" + shell;
    const auto at = lines.find("\n" + std::string(key) + "=");
    if (at == std::string::npos)
        return std::nullopt;
    const auto start = at + key.size() + 2;
    const auto number = number::parseInteger(lines.substr(start, lines.find('\n', start) - start));
    if (!number)
        return std::nullopt;
    return static_cast<int>(*number);
}

} // namespace

DesktopPerson::DesktopPerson(const DesktopSession& desktop, std::string application, std::filesystem::path artifacts)
    : m_desktop(desktop)
    , m_application(std::move(application))
    , m_artifacts(std::move(artifacts))
{
    if (!std::filesystem::exists(xdotoolPath))
        throw std::runtime_error("DesktopPerson: xdotool is missing (Debian package xdotool)");
    std::filesystem::create_directories(m_artifacts);
}

DesktopPerson::~DesktopPerson() = default;

std::string DesktopPerson::queryJson(const ControlQuery& query) const
{
    nlohmann::json json { { "app", m_application }, { "timeout", query.timeout.count() } };
    if (!query.name.empty())
        json["name"] = query.name;
    if (!query.role.empty())
        json["role"] = query.role;
    if (!query.window.empty())
        json["window"] = query.window;
    if (!query.section.empty())
        json["section"] = query.section;
    if (query.text)
        json["text"] = *query.text;
    if (query.contains)
        json["contains"] = true;
    if (query.enabled)
        json["enabled"] = true;
    if (query.focused)
        json["focused"] = true;
    if (query.index != 0)
        json["index"] = query.index;
    return json.dump();
}

std::uint16_t DesktopPerson::toolPort() const
{
    const std::lock_guard guard(m_toolLock);
    if (!m_tool || m_tool->ended()) {
        // The tool reaches the desktop's accessibility bus through the session's own variables.
        std::vector<std::string> arguments;
        for (const auto& [name, value] : m_desktop.environment())
            arguments.push_back(name + "=" + value);
        // Debian's interpreter: the AT-SPI and GObject bindings are Debian packages.
        arguments.push_back(testPython("DesktopPerson").string());
        arguments.push_back(toolPath());
        arguments.push_back("serve");
        m_tool = std::make_unique<PeerProcess>("/usr/bin/env", std::move(arguments));
        m_tool->waitUntilStarted("DesktopPerson: a11y_tool.py serve",
            [](std::string_view output) { return announcedPort(output, "PORT").has_value(); });
        m_toolPort = *announcedPort(m_tool->output(), "PORT");
    }
    return m_toolPort;
}

std::string DesktopPerson::runTool(
    const std::string& command, const std::string& argument, std::chrono::seconds bound, bool throwOnFailure) const
{
    const nlohmann::json request { { "command", command }, { "argument", argument } };
    std::string answer;
    try {
        // The tool keeps its own time-out; this one only catches a tool stuck on a dead bus.
        answer = exchangeWithHelper(toolPort(), "DesktopPerson: a11y_tool.py", request.dump(), bound + 60s);
    } catch (const std::runtime_error& error) {
        // A tool that stopped answering is replaced at the next request.
        const std::lock_guard guard(m_toolLock);
        const auto output = m_tool ? m_tool->output() : std::string();
        m_tool.reset();
        throw std::runtime_error(error.what() + std::string("\n") + output);
    }
    const auto reply = nlohmann::json::parse(answer, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        throw std::runtime_error("a11y_tool.py " + command + " " + argument + " sent no reply: " + answer);
    const auto status = reply.value("status", 1);
    if (status != 0) {
        if (!throwOnFailure)
            return {};
        throw std::runtime_error("a11y_tool.py " + command + " " + argument + " failed (status "
            + std::to_string(status) + "):\n" + reply.value("err", ""));
    }
    return reply.value("out", "");
}

Control DesktopPerson::find(const ControlQuery& query) const
{
    return controlFrom(runTool("find", queryJson(query), query.timeout));
}

std::optional<Control> DesktopPerson::look(ControlQuery query) const
{
    query.timeout = 0s;
    const auto line = runTool("find", queryJson(query), query.timeout, false);
    if (line.empty())
        return std::nullopt;
    return controlFrom(line);
}

void DesktopPerson::waitGone(const ControlQuery& query) const { runTool("gone", queryJson(query), query.timeout); }

void DesktopPerson::xdotool(const std::vector<std::string>& arguments) const
{
    const auto result = m_desktop.run(xdotoolPath, arguments);
    if (result.exitCode != 0)
        throw std::runtime_error("xdotool failed: " + result.stderrString());
}

Control DesktopPerson::click(const ControlQuery& query) const
{
    const auto control = find(query);
    click(control);
    return control;
}

std::optional<std::pair<int, int>> DesktopPerson::pointer() const
{
    const std::string shell = m_desktop.run(xdotoolPath, { "getmouselocation", "--shell" }).stdoutString();
    const auto x = shellNumber(shell, "X");
    const auto y = shellNumber(shell, "Y");
    if (!x || !y)
        return std::nullopt;
    return std::pair { *x, *y };
}

void DesktopPerson::pointAndDo(const Control& control, std::vector<std::string> then) const
{
    // xdotool's --sync waits for the pointer to move, and one already in place never does: it
    // would wait out its own time-out before the click.
    if (pointer() != std::pair { control.x, control.y })
        then.insert(then.begin(), { "mousemove", "--sync", std::to_string(control.x), std::to_string(control.y) });
    if (!then.empty())
        xdotool(then);
}

void DesktopPerson::click(const Control& control) const { pointAndDo(control, { "click", "1" }); }

Control DesktopPerson::repeatUntilShown(const std::function<void()>& act, const ControlQuery& shows) const
{
    const auto end = std::chrono::steady_clock::now() + shows.timeout;
    auto look = shows;
    // An idle desktop answers within a second; each look waits twice as long as the one before,
    // so that a machine that needs longer gets it.
    look.timeout = 5s;
    for (;;) {
        act();
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
        if (look.timeout >= left) {
            look.timeout = std::max(left, 1s);
            return find(look);
        }
        const auto line = runTool("find", queryJson(look), look.timeout, false);
        if (!line.empty())
            return controlFrom(line);
        look.timeout = std::min(look.timeout * 2, 60s);
    }
}

Control DesktopPerson::hover(const std::function<Control()>& locate, const ControlQuery& shows) const
{
    return repeatUntilShown(
        [&] {
            // The pointer comes to rest from a move: one already there goes a pixel aside.
            auto control = locate();
            if (pointer() == std::pair { control.x, control.y })
                ++control.x;
            pointAndDo(control, {});
        },
        shows);
}

void DesktopPerson::rightClick(const Control& control) const { pointAndDo(control, { "click", "3" }); }

void DesktopPerson::fill(const ControlQuery& query, const std::string& text) const
{
    // The one control with the keyboard focus, when it is the one clicked. A click that came
    // while the field was still taking its place (a busy machine draws late) is made again.
    auto focused = query;
    focused.focused = true;
    focused.index = 0;
    Control field;
    try {
        field = repeatUntilShown([&] { click(query); }, focused);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(
            "clicking the field \"" + query.name + "\" did not give it the keyboard focus:\n" + error.what());
    }
    press("ctrl+a");
    type(text);
    // A password field keeps its text from assistive tools too; the keys went in in order, before
    // anything that follows.
    if (field.role == "password text")
        return;
    // The field says what it holds once the typed keys have all arrived; the tool waits for that
    // as it waits for any control.
    auto typed = focused;
    typed.text = text;
    typed.timeout = query.timeout;
    try {
        find(typed);
    } catch (const std::runtime_error&) {
        const auto control = look(focused);
        if (!control)
            throw;
        throw std::runtime_error("the field \"" + query.name + "\" shows \"" + control->text.value_or("")
            + "\" instead of the typed \"" + text + "\"");
    }
}

void DesktopPerson::type(const std::string& text) const
{
    xdotool({ "type", "--clearmodifiers", "--delay", "15", text });
}

void DesktopPerson::press(const std::string& keys) const { xdotool({ "key", "--clearmodifiers", keys }); }

namespace {

// An xdotool name pattern that matches `title` as a whole: "^" and "$" around it, its own specials
// escaped.
std::string exactTitlePattern(const std::string& title)
{
    std::string pattern = "^";
    for (const char c : title) {
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// A window's place and size on the screen, as `xdotool getwindowgeometry --shell` writes them.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

std::optional<WindowGeometry> geometryFrom(const std::string& shell)
{
    const auto x = shellNumber(shell, "X");
    const auto y = shellNumber(shell, "Y");
    const auto width = shellNumber(shell, "WIDTH");
    const auto height = shellNumber(shell, "HEIGHT");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return WindowGeometry { *x, *y, *width, *height };
}

} // namespace

std::optional<std::pair<int, int>> DesktopPerson::windowSize(const std::string& title) const
{
    const auto result = m_desktop.run(
        xdotoolPath, { "search", "--onlyvisible", "--name", exactTitlePattern(title), "getwindowgeometry", "--shell" });
    if (result.exitCode != 0)
        return std::nullopt;
    const auto geometry = geometryFrom(result.stdoutString());
    if (!geometry)
        return std::nullopt;
    return std::pair { geometry->width, geometry->height };
}

std::optional<Control> DesktopPerson::lookInTray(const std::string& windowClass) const
{
    // The tray's own windows (trayer's class), and under them the icons docked in it: xwininfo
    // writes each window of a tree on a line of its own, `0x… "name": ("instance" "Class")  …`.
    const auto trays = m_desktop.run(xdotoolPath, { "search", "--class", "^trayer$" });
    std::istringstream ids(trays.stdoutString());
    const std::string classPart = " \"" + windowClass + "\")";
    for (std::string id; std::getline(ids, id);) {
        const std::string tree = m_desktop.run(xwininfoPath, { "-tree", "-id", id }).stdoutString();
        const auto at = tree.find(classPart);
        if (at == std::string::npos)
            continue;
        const auto lineStart = tree.rfind('\n', at) + 1;
        const auto idStart = tree.find_first_not_of(' ', lineStart);
        const auto icon = tree.substr(idStart, tree.find(' ', idStart) - idStart);
        const auto geometry
            = geometryFrom(m_desktop.run(xdotoolPath, { "getwindowgeometry", "--shell", icon }).stdoutString());
        // Docked, the icon is sized by the tray; until then it is a point.
        if (!geometry || geometry->width < 2 || geometry->height < 2)
            continue;
        Control control;
        control.x = geometry->x + geometry->width / 2;
        control.y = geometry->y + geometry->height / 2;
        control.role = "tray icon";
        control.name = windowClass;
        control.enabled = true;
        return control;
    }
    return std::nullopt;
}

Control DesktopPerson::trayItem(const std::string& windowClass, std::chrono::seconds timeout) const
{
    std::optional<Control> found;
    if (!waitUntil([&] { return (found = lookInTray(windowClass)).has_value(); }, timeout))
        throw std::runtime_error("no icon of a window of class " + windowClass + " in the desktop's tray:\n"
            + m_desktop.run(xwininfoPath, { "-root", "-tree" }).stdoutString());
    return *found;
}

std::optional<std::string> DesktopPerson::frameExtents(const std::string& title) const
{
    const auto found = m_desktop.run(xdotoolPath, { "search", "--onlyvisible", "--name", exactTitlePattern(title) });
    const std::string ids = found.stdoutString();
    if (found.exitCode != 0 || ids.empty())
        return std::nullopt;
    const auto read = m_desktop.run("/usr/bin/xprop", { "-id", ids.substr(0, ids.find('\n')), "_NET_FRAME_EXTENTS" });
    const std::string out = read.stdoutString();
    const auto equals = out.find(" = ");
    if (read.exitCode != 0 || equals == std::string::npos)
        return std::nullopt;
    return out.substr(equals + 3, out.find('\n', equals) - equals - 3);
}

std::filesystem::path DesktopPerson::screenshot(const std::string& name) const
{
    const auto path = m_artifacts / (name + ".png");
    runTool("shot", path.string(), stateBound);
    return path;
}

std::string DesktopPerson::tree() const { return runTool("tree", m_application, stateBound, false); }

int DesktopPerson::askPastTheLastChildren(const ControlQuery& query) const
{
    const auto out = runTool("past", queryJson(query), query.timeout);
    return static_cast<int>(number::parseInteger(out.substr(0, out.find('\n'))).value_or(0));
}

} // namespace reruvaz::test
