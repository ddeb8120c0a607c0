#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// Where the server put a message that write-back moved: its folder and, when the server
// said (COPYUID), its UID there and the UIDVALIDITY that UID belongs to; `version` is the
// message as write-back found it, by which it is looked for first; `mailbox` is the mailbox the
// folder serves, where it is the inbox, the archive or the trash.
struct MovedMessage {
    reruvaz::Uuid messageID;
    reruvaz::Uuid accountID;
    std::string fromFolder;
    std::uint32_t fromUID = 0;
    std::string folder;
    std::optional<std::uint32_t> uid;
    std::uint32_t uidValidity = 0;
    SharedMailMessage version;
    std::optional<MailMailboxKind> mailbox {};
};

} // namespace zevezazi
