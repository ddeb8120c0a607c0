#pragma once

#include <string>
#include <string_view>

namespace reruvaz::test {

// The state letter of process `pid` from /proc/<pid>/stat ("R", "S", "Z", …), or "gone".
std::string processState(std::string_view pid);

// Waits, up to about five seconds, for process `pid` to end: SIGKILL is delivered
// asynchronously, so a process just killed may still show as running for a moment. A zombie
// (killed, not yet reaped by its new parent) counts as ended. Returns the last state seen.
std::string waitForProcessToEnd(std::string_view pid);

} // namespace reruvaz::test
