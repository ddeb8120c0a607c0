#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
}

namespace zevezazi {

// What is kept of a message too large to download: its own header fields (the MIME ones
// replaced) over a short plain-text body, in `language`, that says it was too large, how large it
// is and where to read it. `beginning` is the start of the message as the server sent it; a header
// block cut short by it keeps its whole lines. `size` is the message's size on the server.
std::string tooLargeMessageStandIn(std::string_view beginning, std::uint64_t size, reruvaz::ZirnLanguage language);

} // namespace zevezazi
