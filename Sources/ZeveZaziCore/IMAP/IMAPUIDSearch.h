#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ZeveZaziCore/IMAP/IMAPStoredFlags.h"

namespace zevezazi {

class IMAPSession;
struct IMAPResponsePacket;
struct IMAPSelectedFolder;

// Asking which UIDs a folder has within a range, one bounded range per command, so that no
// answer line grows with the folder: a plain SEARCH answer costs up to 11 bytes per UID, and one
// over a whole large folder (about 131,000 messages) passes kMailMaxLineBytes. A range holds at
// most kIMAPFlagsChunkUIDs messages, so its answer stays near 275 KB at worst.

struct IMAPSearchParseError {
    enum class Case {
        malformed, // a SEARCH or ESEARCH response that does not follow the grammar
        missing, // no SEARCH (or ESEARCH of this command's tag) response at all: the answer is not known whole
    };
    Case errorCase = Case::malformed;
    std::size_t line = 0; // index among the packet's untagged lines; 0 for missing

    friend bool operator==(const IMAPSearchParseError&, const IMAPSearchParseError&) = default;
};

// The UIDs a server names, counted over first…last only: +1 where a named run begins and −1
// after it ends, so that a run costs the same whatever its length, and a reply naming
// 1:4294967295 costs no more than one naming 1:2. Memory is bounded by last − first.
class IMAPNamedUIDs {
public:
    IMAPNamedUIDs(std::uint32_t first, std::uint32_t last);

    // Names from…to (in either order); the part outside first…last is passed over.
    void name(std::uint32_t from, std::uint32_t to);
    // The UIDs of first…last named at least once, ascending, each once.
    std::vector<std::uint32_t> named() const;
    // The runs of first…last never named, ascending and merged.
    std::vector<IMAPUIDRange> unnamed() const;

private:
    std::uint32_t m_first;
    std::uint32_t m_last;
    std::vector<std::int64_t> m_delta;
};

// Names in `named` every UID of the SEARCH responses (RFC 3501, section 7.2.5) and of the ESEARCH
// response tagged `tag` (RFC 4731, section 3.1) of a packet. Other untagged lines are passed over.
reruvaz::Result<void, IMAPSearchParseError> readSearchAnswer(
    const IMAPResponsePacket& packet, std::string_view tag, IMAPNamedUIDs& named);

// "UID SEARCH UID 1:25000", or with `esearch` "UID SEARCH RETURN (ALL) UID 1:25000", whose answer
// is a compact UID set instead of every UID. With `openEnd` the range reaches on to "*".
std::string uidRangeSearchCommand(IMAPUIDRange chunk, bool esearch, bool openEnd = false);

// Sends that command and reads its reply, whose tag readSearchAnswer needs.
IMAPResponsePacket searchUIDChunk(IMAPSession& session, IMAPUIDRange chunk, bool esearch, bool openEnd = false);

// The UIDs above `sinceUID` (every UID without one, or with 0) of the folder the session has
// open, as SELECT or EXAMINE described it, ascending: what "UID SEARCH UID n+1:*" answers, and
// possibly the highest UID below n+1 too, which that command also names. A folder whose answer
// could pass the line bound (more than kIMAPFlagsChunkUIDs messages and UIDs) is searched range
// by range, the last reaching on to "*" for mail that came since it was opened; `offersESearch`
// is asked only then. The ranges hold kIMAPFlagsChunkUIDs messages each, their ends found by one
// search for the UIDs at every kIMAPFlagsChunkUIDs-th message, where that takes fewer searches
// than ranges of kIMAPFlagsChunkUIDs UID values (a folder whose UIDs are spread thinly); a server
// that refuses that search or answers it oddly gets the ranges of UID values. A refused range
// search, an answer out of grammar or one naming more messages than its range holds is a
// protocolError.
std::vector<std::uint32_t> searchUIDsAbove(IMAPSession& session, std::optional<std::uint32_t> sinceUID,
    const IMAPSelectedFolder& folder, const std::function<bool()>& offersESearch);

// The UIDs a server named, and the highest UID up to which every UID it named was taken.
struct IMAPUIDsNamed {
    std::vector<std::uint32_t> uids;
    std::uint32_t wholeThrough = 0;
};

// searchUIDsAbove for a caller that takes the UIDs not named as gone, where silence must never
// read as absence: a reply without a SEARCH (or ESEARCH) response is a protocolError too, and
// `wholeThrough` is below the folder's UIDs when the server named more mail than SELECT or
// EXAMINE counted, or mail past the UIDNEXT they reported: the lowest UIDs are taken, and above
// `wholeThrough` nothing is known.
IMAPUIDsNamed searchUIDsAboveWhole(IMAPSession& session, std::optional<std::uint32_t> sinceUID,
    const IMAPSelectedFolder& folder, const std::function<bool()>& offersESearch);

} // namespace zevezazi
