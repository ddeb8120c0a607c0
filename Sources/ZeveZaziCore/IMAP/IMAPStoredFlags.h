#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Result.h"

namespace zevezazi {

class IMAPSession;
struct IMAPResponsePacket;

// Reading again the \Seen and \Flagged flags of messages the caller already stores, so that what
// another mail program (or a webmail) changed comes back here too.

// What the caller stores of one server folder.
struct IMAPStoredFlagsRequest {
    std::string folder;
    std::uint32_t uidValidity = 0; // the UIDVALIDITY the stored UIDs were read under
    // The stored UIDs lie within lowestUID…highestUID.
    std::uint32_t lowestUID = 1;
    std::uint32_t highestUID = 0;
    // The folder's HIGHESTMODSEQ at the last read (RFC 7162); none: nothing says what changed
    // since, and with CONDSTORE no flag is read.
    std::optional<std::uint64_t> highestModSeq {};
    // The caller keeps the flags as last read whole, against which it compares the changes. A
    // folder with mod-sequences then has only its changes read; otherwise every flag of its
    // newest UIDs is read too, to start them.
    bool lastReadKept = false;
};

// The UIDs first…last, both included.
struct IMAPUIDRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    friend bool operator==(const IMAPUIDRange&, const IMAPUIDRange&) = default;
};

// One message's flags as the server holds them.
struct IMAPMessageFlags {
    std::uint32_t uid = 0;
    bool isSeen = false;
    bool isFlagged = false;

    friend bool operator==(const IMAPMessageFlags&, const IMAPMessageFlags&) = default;
};

// What one read of a folder's flags found.
struct IMAPStoredFlags {
    std::string folder;
    std::uint32_t uidValidity = 0; // the request's, which the folder still has
    // The folder has another UIDVALIDITY now (or did not say): the stored UIDs name nothing and
    // nothing was read.
    bool uidValidityChanged = false;
    // `messages` holds those changed since the request's highestModSeq. False: `messages` is
    // empty, or the state of every message in `readWhole`.
    bool onlyChanged = false;
    std::vector<IMAPMessageFlags> messages {}; // ascending UID, each UID once
    // The HIGHESTMODSEQ the folder reported before the read: the request's of the next read.
    // None when the server offers no CONDSTORE or keeps no mod-sequences for the folder.
    std::optional<std::uint64_t> highestModSeq {};
    // The UIDs of the stored range the folder no longer has (expunged, or moved away by another
    // mail program), ascending; see readVanishedUIDs. None when that was not read whole.
    std::optional<std::vector<IMAPUIDRange>> vanished {};
    // Every flag of these UIDs was read (a folder without mod-sequences, or with no mod-sequence
    // to start from, or a caller that keeps no last read): how each message the server has among
    // them stands, in `messages` or, beside the changes (onlyChanged), in `whole`. The caller
    // compares that with what it read last time to tell what changed.
    std::optional<IMAPUIDRange> readWhole {};
    std::vector<IMAPMessageFlags> whole {}; // ascending UID, each UID once
};

// How much one read asks for. A FETCH response of flags costs about 60 bytes on the wire (and
// 64 more in the reply bounds), so a command covers at most kIMAPFlagsChunkUIDs UIDs: its reply
// stays near 3 MB, far inside kIMAPMaxResponseBytes, however many messages changed. A read of
// the changes (CHANGEDSINCE, whose replies hold only what changed) covers the newest
// kIMAPFlagsChangedReadUIDs UIDs of the stored range, in at most 40 commands sent together. A
// read of every flag (a folder without mod-sequences) covers only the newest
// kIMAPFlagsWholeReadUIDs UIDs (a folder of 100,000 messages: about 6 MB in 4 commands); the
// mail read elsewhere is mostly the newest.
inline constexpr std::uint32_t kIMAPFlagsChunkUIDs = 25'000;
inline constexpr std::uint32_t kIMAPFlagsChangedReadUIDs = 1'000'000;
inline constexpr std::uint32_t kIMAPFlagsWholeReadUIDs = 100'000;

struct IMAPFlagsParseError {
    enum class Case {
        malformed, // a FETCH response that does not follow the grammar (NIL or literal flags, a bad MODSEQ)
        missingUID, // a FETCH response with UID 0, which names no message
        missingFlags, // one without the FLAGS asked for
    };
    Case errorCase = Case::malformed;
    std::size_t line = 0; // index of the response line among the packet's untagged lines

    friend bool operator==(const IMAPFlagsParseError&, const IMAPFlagsParseError&) = default;
};

// The flags of the FETCH responses of a UID FETCH (FLAGS) reply: every "* n FETCH" line must
// carry a UID and FLAGS by the grammar of RFC 3501 (section 7.4.2) and RFC 7162 (MODSEQ), else
// the whole reply is refused; other untagged lines (EXISTS, EXPUNGE, OK) are passed over.
// Ascending by UID; a UID named twice keeps its last response.
reruvaz::Result<std::vector<IMAPMessageFlags>, IMAPFlagsParseError> parseFlagsResponses(
    const IMAPResponsePacket& packet);

// The UIDs of the request's range a read covers: its newest `span` UID values (first > last
// when the range is empty).
IMAPUIDRange newestStoredUIDs(const IMAPStoredFlagsRequest& request, std::uint32_t span);
// `range` cut into commands' ranges of at most kIMAPFlagsChunkUIDs UIDs, oldest first.
std::vector<IMAPUIDRange> uidChunks(IMAPUIDRange range);

// The UID FETCH commands that read the changes of the request's range since `changedSince`,
// oldest chunk first, within the bounds above: "UID FETCH 1:25000 (UID FLAGS) (CHANGEDSINCE 7)";
// without it every flag of the newest kIMAPFlagsWholeReadUIDs: "UID FETCH 75001:100000 (UID FLAGS)".
std::vector<std::string> storedFlagsCommands(
    const IMAPStoredFlagsRequest& request, std::optional<std::uint64_t> changedSince);
// The UIDs those commands cover.
IMAPUIDRange storedFlagsRange(const IMAPStoredFlagsRequest& request, bool changedSince);

// Opens the folder read-only (EXAMINE, with CONDSTORE when `condStore`) and reads the flags of
// the request's range that changed since its mod-sequence, when the server offers CONDSTORE and
// the folder has not passed that mod-sequence backwards; nothing when its HIGHESTMODSEQ did not
// move. Every flag of its newest stored UIDs is read (`readWhole`) for a folder without
// mod-sequences, one without such a mod-sequence to start from, and a caller that keeps no last
// read (after the changes, in `whole`). Nothing is read when its UIDVALIDITY changed. A reply
// that is refused or does not follow the grammar is a protocolError, thrown once every reply
// sent for is read, so the session can go on.
IMAPStoredFlags readStoredFlags(IMAPSession& session, const IMAPStoredFlagsRequest& request, bool condStore);

} // namespace zevezazi
