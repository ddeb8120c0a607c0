#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Desktop/FileManagerReveal.h"
#include "Support/PeerProcess.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Turns the main loop until `condition` holds, polling for what other processes write (a safety
// bound, not a timing assertion).
template <class Condition> bool eventually(RunLoop& loop, Condition condition)
{
    for (int i = 0; i < 1500 && !condition(); ++i) {
        loop.runPending();
        std::this_thread::sleep_for(20ms);
    }
    loop.runPending();
    return condition();
}

// A file is shown selected by the desktop's file manager when one answers on the session bus,
// else its folder is opened with xdg-open, else the caller hears on the main thread that nothing
// showed it. A stand-in file manager (file_manager_stub.py) and a stand-in xdg-open on PATH write
// down what they were asked; the call itself returns at once, whatever answers. The test has a bus
// of its own: another test's stand-in on the shared session bus would answer the cases that need
// no file manager at all.
TEST(FileManagerReveal, ShowsTheFileOrOpensItsFolderOrSaysNothingDid)
{
    test::PrivateSessionBus bus;
    test::ScopedEnv sessionBus("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    struct Case {
        const char* name;
        bool fileManager;
        std::optional<int> xdgOpenExit; // none: no xdg-open at all
        bool told;
    };
    const Case cases[] = {
        { "a file manager shows it", true, 0, false },
        { "no file manager, xdg-open opens the folder", false, 0, false },
        { "xdg-open fails too", false, 3, true },
        { "no xdg-open either", false, std::nullopt, true },
    };
    auto loop = std::make_shared<RunLoop>();
    MainActor::install(loop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path folder = dir.path() / "Mail Attachments #1";
        fs::create_directories(folder);
        const fs::path file = folder / "report 5%.pdf";
        std::ofstream(file) << "%PDF-1.4\n";
        const fs::path record = dir.path() / "asked.txt";
        const fs::path bin = dir.path() / "bin";
        fs::create_directories(bin);
        if (c.xdgOpenExit) {
            std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf 'xdg-open %s\\n' \"$1\" >> '" << record.string()
                                            << "'\nexit " << *c.xdgOpenExit << "\n";
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        }
        // Only the stand-in: the machine's own xdg-open would open a real window.
        test::ScopedEnv path("PATH", bin.c_str());
        std::optional<test::PeerProcess> fileManager;
        if (c.fileManager) {
            fileManager.emplace(test::testPython("file manager stub"),
                std::vector<std::string> { ZEVEZAZI_TEST_SUPPORT_DIR "/file_manager_stub.py", record.string() });
            ASSERT_TRUE(eventually(*loop, [&] { return test::readAll(record).find("ready") != std::string::npos; }))
                << fileManager->output();
        }

        bool told = false;
        bool toldOnMainThread = false;
        showInFileManager(file, folder, [&] {
            told = true;
            toldOnMainThread = MainActor::isMainThread();
        });
        if (c.told) {
            ASSERT_TRUE(loop->runUntil([&] { return told; }, 30s));
            EXPECT_TRUE(toldOnMainThread);
        } else {
            // The URI as the file manager gets it: blanks, "#" and "%" percent-encoded.
            const auto percentEncoded = [](std::string text) {
                for (const auto& [from, to] : { std::pair { '%', "%25" }, { ' ', "%20" }, { '#', "%23" } }) {
                    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 3))
                        text.replace(at, 1, to);
                }
                return text;
            };
            const std::string expected = c.fileManager ? "ShowItems file://" + percentEncoded(file.string()) + "\n"
                                                       : "xdg-open " + folder.string() + "\n";
            ASSERT_TRUE(eventually(*loop, [&] { return test::readAll(record).find(expected) != std::string::npos; }))
                << test::readAll(record);
            EXPECT_FALSE(told);
        }
    }
    MainActor::uninstall();
}

} // namespace
} // namespace reruvaz
