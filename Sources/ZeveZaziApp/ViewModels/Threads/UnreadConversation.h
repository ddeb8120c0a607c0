#pragma once

#include <string>

namespace zevezazi {

// One conversation of the unread inbox mail as the tray's popover lists it: its id, the short name
// of its first sender and its subject.
struct UnreadConversation {
    std::string threadID;
    std::string sender;
    std::string subject;
    friend bool operator==(const UnreadConversation&, const UnreadConversation&) = default;
};

} // namespace zevezazi
