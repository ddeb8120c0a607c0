#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziApp/ViewModels/RenumberedMail.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// What a sync's worker reads about one server folder of an account in its copy of the list of
// messages, so that the main thread stores a window of the folder without reading every message:
// the UIDs of the mail stored there before the folder had a mark (the mark is derived from them)
// and, when the server says the folder was recreated, the messages whose UIDs are to be forgotten.
// Holds for the list at `listRevision`; FolderChangeLog tells whether it still holds later.
struct SyncFolderFacts {
    std::uint64_t listRevision = 0;
    // The highest and the lowest UID of the folder's messages; none: none has a UID.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> uidRange;
    // The folder's messages with a UID, read only when asked for.
    std::optional<std::vector<SharedMailMessage>> withUIDs;
    // Of a recreated folder: the UIDs the server now gives the stored messages outside the
    // window, as read before it.
    RenumberedMail::ServerUIDs renumbered {};

    // Whether `message` is stored in server folder `folder` of `accountID`, with a UID there.
    static bool isStoredIn(const MailMessage& message, const reruvaz::Uuid& accountID, std::string_view folder);
    // Safe on any thread while the caller holds `messages`.
    static SyncFolderFacts read(std::span<const SharedMailMessage> messages, std::uint64_t listRevision,
        const reruvaz::Uuid& accountID, std::string_view folder, bool readMessages);
};

} // namespace zevezazi
