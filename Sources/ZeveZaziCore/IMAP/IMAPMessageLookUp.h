#pragma once

// Finding a message of ours again on the server, where its UID does not name it (a move whose
// answer was lost, a message another program moved): a message is taken only when it is that
// message. A HEADER search is a substring match (RFC 3501, section 6.4.4): "<a@x>" finds
// "<xa@x>" too, and two messages may share one Message-ID (a mailing list's copy, mail sent
// again). The search only narrows the candidates; each is read back and compared.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zevezazi {

class IMAPSession;

// What the server keeps of a message through COPY and MOVE (RFC 3501, section 6.4.7; RFC 6851):
// its size and its internal date, which tell apart two messages that share a Message-ID.
struct IMAPMessageFingerprint {
    std::uint64_t size = 0;
    std::string internalDate; // as the server wrote it
    bool operator==(const IMAPMessageFingerprint&) const = default;
};

// A message of the folder open, as read back.
struct IMAPMessageCopy {
    std::uint32_t uid = 0;
    std::string messageID; // as the stored records keep it; empty when it has none
    IMAPMessageFingerprint fingerprint;
};

// Reads back `uids` (rising) of the folder open: UID, size, internal date and Message-ID, a few
// hundred a command. A UID the answer leaves out is not there. A refused fetch is a
// protocolError.
std::vector<IMAPMessageCopy> readMessageCopies(IMAPSession& session, std::span<const std::uint32_t> uids);

// What a look-up of one message in the folder open came to.
struct IMAPLookUp {
    // The copies that are the message: the same Message-ID, read back, and with a fingerprint
    // the same size and internal date; rising.
    std::vector<IMAPMessageCopy> copies;
    // The message could not be looked for: no Message-ID and no fingerprint to search by, or
    // the server refused the search.
    bool couldNotLook = false;
};

// A message looked for: exactly `messageID` (empty: one without any), with `fingerprint` of
// that size and internal date.
struct IMAPWantedMessage {
    std::string messageID;
    std::optional<IMAPMessageFingerprint> fingerprint;
};

// Each of `wanted` among the UIDs of the folder open from `fromUID` on, in as few commands as
// carry them: searched by their Message-IDs, some dozens a SEARCH, where they can be sent as a
// quoted string; a Message-ID that cannot (8-bit, RFC 6532) by its longest run that can; without
// either, by its size. The candidates are read back (readMessageCopies) and compared.
std::vector<IMAPLookUp> lookUpMessages(
    IMAPSession& session, std::span<const IMAPWantedMessage> wanted, std::uint32_t fromUID = 1);
IMAPLookUp lookUpMessage(IMAPSession& session, const std::string& messageID,
    const std::optional<IMAPMessageFingerprint>& fingerprint, std::uint32_t fromUID = 1);

// The part of `messageID` a HEADER search can carry as a quoted string: the whole ID when it
// can, else its longest run of printable ASCII of at least 4 bytes; none when it has none.
std::optional<std::string> searchableMessageIDPart(std::string_view messageID);

} // namespace zevezazi
