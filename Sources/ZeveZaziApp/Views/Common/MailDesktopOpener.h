#pragma once

#include <functional>
#include <string>

class QProcess;

namespace zevezazi {

// Hands `path` (a file or a folder) to the desktop's application for it through xdg-open, and
// calls `nothingOpenedIt` on the calling (GUI) thread when nothing took it: xdg-open could not
// start, or it ended with a failure (no application for the type, or the one it ran failed).
// Some xdg-open back ends stay until the opened program closes, so that answer may come late; the
// call itself never waits. A quit leaves xdg-open and what it started running. Returns the run,
// which deletes itself once xdg-open has ended and its answer is given (for a caller that waits).
QProcess* openWithDesktop(const std::string& path, std::function<void()> nothingOpenedIt);

} // namespace zevezazi
