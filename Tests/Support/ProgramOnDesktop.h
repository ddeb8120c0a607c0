#pragma once

// The real program on a desktop of its own (DesktopSession) and on folders of its own, in
// English, tracing its start (App/StartupTrace.h) into `trace`, with a person to use it:
//
//     reruvaz::test::ProgramOnDesktop on(ZEVEZAZI_EXECUTABLE, reruvaz::test::artifactsDirectory());
//     on.person.click({ .name = "Compose", .role = "push button" });

#include <filesystem>
#include <functional>
#include <string>

#include "Support/DesktopPerson.h"
#include "Support/DesktopSession.h"
#include "Support/PeerProcess.h"
#include "Support/TempDir.h"

namespace reruvaz::test {

class ProgramOnDesktop {
public:
    // `artifacts` takes the person's pictures.
    ProgramOnDesktop(const std::filesystem::path& executable, const std::filesystem::path& artifacts);
    // `prepare` runs before the program starts, with the folder it keeps its data in
    // (XDG_DATA_HOME), to lay down the mail it finds there.
    ProgramOnDesktop(const std::filesystem::path& executable, const std::filesystem::path& artifacts,
        const std::function<void(const std::filesystem::path& dataHome)>& prepare);

    // The process that owns the window titled `title`, waited for; 0 when none comes.
    int windowProcess(const std::string& title) const;
    // The files that process has mapped now (/proc/<pid>/maps).
    std::string mappedFiles(const std::string& title) const;
    // What the program said, and why it ended if it did, for failure messages.
    std::string said() const;

    DesktopSession desktop;
    TempDir folder;
    std::filesystem::path trace = folder.path() / "trace.txt";
    PeerProcess program;
    DesktopPerson person;
};

} // namespace reruvaz::test
