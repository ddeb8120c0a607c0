#pragma once

#include <filesystem>
#include <optional>

#include "ReruVaz/Suite/ZirnSuiteApp.h"

// Whether a sibling is installed or running, and starting or raising it. Nothing is cached: every
// call asks the system again, so installing, starting or quitting a sibling shows at once.
namespace reruvaz::suitepresence {

// The sibling's desktop entry "com.davovav.<lower>.desktop": in $XDG_DATA_HOME/applications first,
// then in the applications folder of each $XDG_DATA_DIRS entry (default /usr/local/share and
// /usr/share). Only that something exists at the path is checked; the launch checks the rest.
std::optional<std::filesystem::path> installedURL(ZirnSuiteApp app);
bool isInstalled(ZirnSuiteApp app);

// Running: its bus name "com.davovav.<lower>" has an owner, or a process of this user has the
// sibling's raw name as its command name or program file name, letter case ignored.
bool isRunning(ZirnSuiteApp app);

// A running sibling is asked over the bus to come to the front (org.freedesktop.Application
// Activate) and the answer is true. Otherwise its desktop entry is started through GLib and the
// answer is whether that start succeeded; a sibling that is neither running nor installed gives
// false and nothing happens. A sibling running without a bus name cannot be raised; it still
// counts as running. Starting always raises the new window: the desktop gives no way to start an
// application in the background.
bool launch(ZirnSuiteApp app);

} // namespace reruvaz::suitepresence
