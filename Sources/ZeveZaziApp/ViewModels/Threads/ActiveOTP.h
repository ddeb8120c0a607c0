#pragma once

#include <string>

namespace zevezazi {

// The one-time code of the newest inbox message that offers one (for twelve hours after its
// date): the code, its sender's short name and the conversation it came in.
struct ActiveOTP {
    std::string code;
    std::string sender;
    std::string threadID;
    friend bool operator==(const ActiveOTP&, const ActiveOTP&) = default;
};

} // namespace zevezazi
