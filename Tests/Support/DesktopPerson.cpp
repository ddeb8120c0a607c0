#include "Support/DesktopPerson.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/DesktopSession.h"
#include "Support/PeerProcess.h"

namespace reruvaz::test {

namespace {

using namespace std::chrono_literals;

const std::filesystem::path xdotoolPath = "/usr/bin/xdotool";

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

std::string DesktopPerson::runTool(
    const std::string& command, const std::string& argument, std::chrono::seconds bound, bool throwOnFailure) const
{
    auto environment = m_desktop.environment();
    // Debian's interpreter: the AT-SPI and GObject bindings are Debian packages.
    const auto result = ZirnProcessRunner::run(testPython("DesktopPerson"), { toolPath(), command, argument },
        // The tool keeps its own time-out; this one only catches a tool stuck on a dead bus.
        { .environment = environment, .timeout = bound + 60s });
    if (result.signalled || result.exitCode != 0) {
        if (!throwOnFailure)
            return {};
        throw std::runtime_error("a11y_tool.py " + command + " " + argument + " failed (status "
            + std::to_string(result.exitCode) + (result.signalled ? ", signal" : "") + "):\n" + result.stderrString());
    }
    return result.stdoutString();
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

void DesktopPerson::click(const Control& control) const
{
    xdotool({ "mousemove", "--sync", std::to_string(control.x), std::to_string(control.y), "click", "1" });
}

void DesktopPerson::fill(const ControlQuery& query, const std::string& text) const
{
    click(query);
    // The one control with the keyboard focus, when it is the one clicked.
    auto focused = query;
    focused.focused = true;
    focused.index = 0;
    focused.timeout = 10s;
    Control field;
    try {
        field = find(focused);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("clicking the field \"" + query.name + "\" did not give it the keyboard focus:\n"
            + error.what());
    }
    press("ctrl+a");
    type(text);
    // A password field keeps its text from assistive tools too; the keys went in in order, before
    // anything that follows.
    if (field.role == "password text")
        return;
    // The field says what it holds once the typed keys have all arrived.
    const auto end = std::chrono::steady_clock::now() + query.timeout;
    for (;;) {
        const auto control = find(focused);
        if (control.text == text)
            return;
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("the field \"" + query.name + "\" shows \"" + control.text.value_or("")
                + "\" instead of the typed \"" + text + "\"");
    }
}

void DesktopPerson::type(const std::string& text) const
{
    xdotool({ "type", "--clearmodifiers", "--delay", "15", text });
}

void DesktopPerson::press(const std::string& keys) const { xdotool({ "key", "--clearmodifiers", keys }); }

std::filesystem::path DesktopPerson::screenshot(const std::string& name) const
{
    const auto path = m_artifacts / (name + ".png");
    runTool("shot", path.string(), 30s);
    return path;
}

std::string DesktopPerson::tree() const { return runTool("tree", m_application, 30s, false); }

} // namespace reruvaz::test
