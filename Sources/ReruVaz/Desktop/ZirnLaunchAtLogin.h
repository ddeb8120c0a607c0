#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reruvaz {

// Whether the application starts when the user logs in, kept as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<application id>.desktop. The id is the main bundle's
// "CFBundleName" in lower case ("zevezazi"), else the executable's file name.
//
// An entry counts as enabled only when it starts this very executable (the same program path in
// Exec) and is neither hidden (Hidden=true) nor switched off (X-GNOME-Autostart-enabled=false);
// an entry another program or a desktop's settings panel left behind reads as not enabled.
// Neither function throws; setEnabled reports any failure by returning false.
struct ZirnLaunchAtLogin {
    static bool isEnabled();
    // true: writes the entry (atomically, creating the folder); false: removes it, where a
    // missing entry is success.
    static bool setEnabled(bool enabled);

    static std::filesystem::path entryPath();
};

// The parts of the Desktop Entry format the autostart entry needs.
namespace desktopEntry {

// One Exec argument as written in the file: in double quotes with ", `, $ and \ escaped by a
// backslash, "%" doubled (a lone "%" starts a field code), then the file's own string escapes
// (\\, \n, \t, \r), so that any path, blanks, quotes and line breaks included, reads back intact.
std::string quotedExecArgument(std::string_view argument);

// The program (first argument) of an Exec value as it stands in the file; none when the value
// is empty or a quote is left open.
std::optional<std::string> execProgram(std::string_view value);

} // namespace desktopEntry

} // namespace reruvaz
