#pragma once

// Requests to a helper script that serves on a loopback port for the whole of a test (imap_tool.py,
// a11y_tool.py): one Python start per helper instead of one per call. A request is framed as its
// length in decimal on a line of its own, then its bytes; the reply is everything the helper
// writes before it closes the connection.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ReruVaz/Files/UniqueFd.h"

namespace reruvaz::test {

// A loopback port that refuses connections: one just bound and let go (a server out of reach).
std::uint16_t closedLoopbackPort();

// A connection to the port on 127.0.0.1; empty when nothing accepts it.
UniqueFd connectToLoopback(std::uint16_t port);

// Sends `request` to the helper named `helper` on `port` and returns its whole reply. Throws
// std::runtime_error naming the helper when it cannot be reached or sends nothing within `bound`
// of silence.
std::string exchangeWithHelper(
    std::uint16_t port, std::string_view helper, std::string_view request, std::chrono::seconds bound);

} // namespace reruvaz::test
