#pragma once

#include <string>

#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// One conversation of the unread inbox mail as the tray's popover lists it: its id, the short name
// of its first sender and its subject, and its newest message, which opens it.
struct UnreadConversation {
    std::string threadID;
    std::string sender;
    std::string subject;
    SharedMailMessage newest;
};

} // namespace zevezazi
