#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"

namespace zevezazi {

struct IMAPResponsePacket;

// What a UIDPLUS server (RFC 4315) says about the messages a UID COPY or UID MOVE placed in
// another folder: that folder's UIDVALIDITY and the UID each message got there.
struct IMAPCopyUID {
    std::uint32_t uidValidity = 0;
    // Pairwise: sourceUIDs[i] became destinationUIDs[i].
    std::vector<std::uint32_t> sourceUIDs;
    std::vector<std::uint32_t> destinationUIDs;

    // The UID the message `sourceUID` got in the target folder; none when the reply does not name it.
    std::optional<std::uint32_t> destinationOf(std::uint32_t sourceUID) const;

    friend bool operator==(const IMAPCopyUID&, const IMAPCopyUID&) = default;
};

// A reply's UID sets are expanded into lists: more UIDs than this in either set are refused
// rather than allocated, so that "1:4294967295" from a hostile server costs nothing.
inline constexpr std::size_t kIMAPMaxCopyUIDs = 10'000;

struct IMAPCopyUIDError {
    enum class Case {
        malformed, // not the grammar of resp-code-copy
        tooManyUIDs, // a UID set above kIMAPMaxCopyUIDs
        countMismatch, // the two sets name different numbers of messages
    };
    Case errorCase = Case::malformed;
    std::size_t offset = 0; // where in the text the reading stopped

    friend bool operator==(const IMAPCopyUIDError&, const IMAPCopyUIDError&) = default;
};

// resp-code-copy = "COPYUID" SP nz-number SP uid-set SP uid-set  (RFC 4315, section 4)
// `text` is what stands between the brackets: "COPYUID 38505 304,319:320 3956:3958". The
// keyword is matched without regard to case; a range may name its ends in either order.
reruvaz::Result<IMAPCopyUID, IMAPCopyUIDError> parseRespCodeCopy(std::string_view text);

// The COPYUID response code of a reply, wherever the server put it: an untagged OK before the
// expunges of a UID MOVE (RFC 6851, section 4.3) or the tagged OK of a UID COPY (RFC 4315,
// section 3). None when the reply carries no COPYUID code; the first one found otherwise, parsed.
std::optional<reruvaz::Result<IMAPCopyUID, IMAPCopyUIDError>> findCopyUID(const IMAPResponsePacket& reply);

} // namespace zevezazi
