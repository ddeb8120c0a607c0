#pragma once

// What one fetch of a folder brings, apart from the client so that the planning of its windows
// stands below the client that runs them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

// The most message bytes one UID FETCH batch asks for.
inline constexpr std::uint64_t kIMAPFetchBatchBytes = std::uint64_t { 32 } << 20;

// What one fetch of a folder brought.
struct IMAPFetchResult {
    std::vector<MailMessage> messages; // newest date first
    // The folder's UIDVALIDITY as EXAMINE reported it; none when the server did not say.
    std::optional<std::uint32_t> uidValidity;
    // The known UIDVALIDITY differed: the UIDs known before mean nothing any more and this was a
    // fresh sync of the newest messages.
    bool uidValidityChanged = false;
    // The highest UID this fetch covered (or the UID it started above, when nothing was new): the
    // `sinceUID` of the next sync.
    std::uint32_t highestUID = 0;
    // More new messages wait above highestUID than the limit allowed this time.
    bool hasMore = false;
    // The server folder read ("INBOX" for the inbox), the key of its sync mark.
    std::string folder;
};

} // namespace zevezazi
