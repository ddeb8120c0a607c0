#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ZeveZaziCore/IMAP/IMAPStoredFlags.h"
#include "ZeveZaziCore/IMAP/IMAPUIDSearch.h"

namespace zevezazi {

class IMAPSession;
struct IMAPResponsePacket;

// Finding the stored UIDs a server folder no longer has: mail that another mail program (a
// webmail, a phone) expunged or moved to another folder.

// The commands that ask which UIDs of the request's range still exist, oldest chunk first, each
// over at most kIMAPFlagsChunkUIDs UID values, over the newest kIMAPFlagsChangedReadUIDs of the
// range: "UID SEARCH UID 1:25000", or with `esearch` (RFC 4731) "UID SEARCH RETURN (ALL) UID
// 1:25000", whose answer is a compact UID set instead of every UID.
std::vector<std::string> existingUIDsCommands(const IMAPStoredFlagsRequest& request, bool esearch);

// The UIDs of first…last that the SEARCH responses (RFC 3501, section 7.2.5) or the ESEARCH
// response tagged `tag` (RFC 4731, section 3.1) of a packet do not name: those the folder no
// longer has, ascending and merged. Numbers and ranges outside first…last are passed over; a
// range is never expanded, so a reply naming 1:4294967295 costs no more than one naming 1:2.
// The work and memory are bounded by the reply's bytes plus last − first, whatever it says.
reruvaz::Result<std::vector<IMAPUIDRange>, IMAPSearchParseError> absentUIDs(
    const IMAPResponsePacket& packet, std::string_view tag, std::uint32_t first, std::uint32_t last);

// Runs existingUIDsCommands on the folder the session has open (under the request's
// UIDVALIDITY, which the caller checked) and gives the UIDs of the range the folder no longer
// has. None when the answer is not known whole: a command refused (NO, BAD) or a reply out of
// grammar, after which nothing more is asked and the session stays in step. A failure of the
// connection passes on.
std::optional<std::vector<IMAPUIDRange>> readVanishedUIDs(
    IMAPSession& session, const IMAPStoredFlagsRequest& request, bool esearch);

} // namespace zevezazi
