#pragma once

#include <string_view>

namespace reruvaz {
class ZirnAppLogger;
}

namespace zevezazi {

// Whether a Qt logging category belongs to the browser engine (qt.webenginecontext and the
// other qt.webengine categories): its start-up report, a block of GL and sandbox lines on the
// first HTML message, says nothing a person at the terminal can act on.
bool isBrowserEngineChatter(std::string_view category);

// From now on the browser engine's messages go to `logger` at debug level instead of the
// terminal; every other message goes where it went before. `logger` must outlive the program's
// Qt use (the application's shared logger does).
void routeQtMessages(reruvaz::ZirnAppLogger& logger);

} // namespace zevezazi
