#pragma once

// Pieces the suite tests share: a main actor run by the test itself, a sibling application that
// owns its bus name, and installed desktop entries.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Suite/ZirnSuiteApp.h"
#include "Support/PeerProcess.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

// Installs a run loop as the main actor for the life of the object.
class MainLoop {
public:
    explicit MainLoop(const Clock& clock = Clock::system())
        : m_loop(std::make_shared<RunLoop>(clock))
    {
        MainActor::install(m_loop);
    }
    ~MainLoop() { MainActor::uninstall(); }
    RunLoop& loop() { return *m_loop; }
    // Runs main-actor jobs until `done` holds; the bound is a safety net only.
    bool runUntil(const std::function<bool()>& done) { return m_loop->runUntil(done, std::chrono::seconds(60)); }

private:
    std::shared_ptr<RunLoop> m_loop;
};

// A sibling that owns "com.davovav.<lower>" and prints "ACTIVATED" for every Activate.
class SiblingPeer {
public:
    explicit SiblingPeer(ZirnSuiteApp app)
        : m_peer(testPython("suite sibling"),
            { std::string(ZEVEZAZI_TEST_SUPPORT_DIR) + "/suite_sibling.py", lowercaseName(app) },
            { .terminationGrace = std::chrono::milliseconds(500), .outputLimit = std::nullopt })
    {
        m_peer.waitUntilStarted(
            "suite_sibling.py", [](std::string_view out) { return out.find("READY\n") != out.npos; });
    }
    std::string output() const { return m_peer.output(); }
    void waitForOutput(std::string_view text) const
    {
        m_peer.waitFor([&](std::string_view out) { return out.find(text) != out.npos; }, std::chrono::seconds(60));
    }
    void stop() { m_peer.stop(); }

private:
    PeerProcess m_peer;
};

// Installs the sibling's desktop entry in $XDG_DATA_HOME/applications with `exec` as its command.
inline std::filesystem::path installDesktopEntry(ZirnSuiteApp app, const std::string& exec)
{
    const auto folder = xdg::dataHome() / "applications";
    std::filesystem::create_directories(folder);
    const auto path = folder / (bundleIdentifier(app) + ".desktop");
    const std::string entry
        = "[Desktop Entry]\nType=Application\nName=" + std::string(toRaw(app)) + "\nExec=" + exec + "\n";
    (void)writeFileAtomically(path, entry, std::filesystem::perms(0644));
    return path;
}

} // namespace reruvaz::test
