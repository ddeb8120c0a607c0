#pragma once

#include <filesystem>
#include <string>

namespace zevezazi {

// The desktop entry that lets the desktop start this program for its links and files:
// com.davovav.zevezazi.desktop in $XDG_DATA_HOME/applications, naming this executable with %U,
// for mailto: and zevezazi: links, .eml files and mbox archives, with the icon ApplicationIcon
// installs.
struct ApplicationDesktopEntry {
    static constexpr std::string_view fileName = "com.davovav.zevezazi.desktop";

    static std::string text(const std::filesystem::path& executable);
    static std::filesystem::path path();

    enum class Outcome { unchanged, written, failed };
    // Writes the entry when it is missing or differs (atomically, 0644). Once written, the
    // program becomes the default for its own zevezazi: scheme only (which program opens mailto:
    // links stays the user's choice) and the desktop's MIME cache is refreshed, both by the
    // desktop's own tools when present, which it waits for: call it off the main thread.
    static Outcome install(const std::filesystem::path& executable);
};

} // namespace zevezazi
