#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/Models/MailMailboxKind.h"

namespace zevezazi {

class MailNetworkError;

// Where a message lies on the server: the folder it came from (without one, the folder that
// serves its mailbox kind), its UID there and the folder's UIDVALIDITY that UID was read under.
struct IMAPMessageLocation {
    MailMailboxKind mailbox = MailMailboxKind::inbox;
    std::uint32_t uid = 0;
    std::uint32_t uidValidity = 0;
    std::optional<std::string> remoteFolderName;
    // Its Message-ID header, by which it is found again where its UID does not name it (a move
    // whose answer was lost, a message moved by another program); empty when it has none.
    std::string messageIDHeader {};
};

// One change for NativeIMAPClient::writeBackChanges: flags to set or clear, or a move of its
// messages to the folder of `destination` (the archive, the trash or the inbox). A change with
// neither asks where its messages lie now (their UID unknown, 0): each is looked for by its
// Message-ID, in its folder first.
struct IMAPWriteBackChange {
    std::optional<bool> isRead;
    std::optional<bool> isStarred;
    std::optional<MailMailboxKind> destination;
    std::vector<IMAPMessageLocation> messages;
    // An earlier conversation may have carried it out without its answer arriving (a kill, a
    // cut line, a quit's deadline): a copy is looked for in the destination before it is copied
    // again, so that a server without MOVE never gets the message twice.
    bool mayHaveBeenSent = false;
};

// A command of a write-back that the server answered NO or BAD: the change was not made.
// Temporary refusals (RFC 5530: UNAVAILABLE, INUSE, SERVERBUG, OVERQUOTA, LIMIT,
// EXPUNGEISSUED, and a NO without a code) are tried again later; the others will not be
// taken however often they are sent.
struct IMAPRefusal {
    bool temporary = false;
    std::string code; // the response code's atom, upper case; empty when the answer had none
    std::string text; // the tagged line without its tag
    friend bool operator==(const IMAPRefusal&, const IMAPRefusal&) = default;
};
IMAPRefusal classifyRefusal(std::string_view taggedLine);
// Whether `error` is the server's refusal of a command for good, as classifyRefusal judges the
// answer its detail quotes ("IMAP APPEND failed: NO [CANNOT] …"); a connection that broke, a
// refusal for now or any other error is not.
bool isRefusedForGood(const MailNetworkError& error);

// Where a move put a message: its folder and, when the server said (COPYUID), its UID there.
struct IMAPMovedMessage {
    std::size_t index = 0; // into the messages given
    std::string folder; // the folder it lies in now
    // Its UID there and the UIDVALIDITY that UID belongs to, as the server's COPYUID response
    // code (RFC 4315) gave them; none when the server offers no UIDPLUS or its answer was unusable.
    std::optional<std::uint32_t> uid;
    std::uint32_t uidValidity = 0;
    // The kind of mailbox that folder serves, where it is the inbox, the archive or the trash.
    std::optional<MailMailboxKind> mailbox {};
};

// What became of a list of changes sent in order (see NativeIMAPClient::writeBackChanges), told
// as it happens.
struct IMAPWriteBackReport {
    // The change at `change` is done: the server took what it could of it.
    std::function<void(std::size_t change)> done;
    // A message of the move at `change` lies in its new folder (`moved.index` into its messages).
    std::function<void(std::size_t change, const IMAPMovedMessage& moved)> moved;
    // A part of the change that cannot be carried out and is given up (its folder gone or
    // replaced, the message no longer on the server, a folder name that cannot be sent).
    std::function<void(std::size_t change, const std::string& why)> dropped;
    // The server refused the change: not done. Told once per change; a change refused is never
    // told done.
    std::function<void(std::size_t change, const IMAPRefusal& refusal)> refused;
    // A message of the change cannot be told apart from another on the server (or has nothing to
    // find it by): the change is not done and waits, never taking another message's place.
    std::function<void(std::size_t change, const std::string& why)> waiting {};
};

// One UID STORE of the fewest that carry a run of flag changes: one flag set (`add`) or cleared
// on UIDs of one folder, rising. `changes` are the indexes into the run of the changes it carries
// part of, so that a part the server refuses is told against them.
struct IMAPFlagStore {
    std::string folder;
    std::uint32_t uidValidity = 0;
    bool seen = false; // \Seen, else \Flagged
    bool add = false;
    std::vector<std::uint32_t> uids;
    std::vector<std::size_t> changes;
};

// The run of flag changes (oldest first) as the fewest UID STOREs: for every message and flag,
// the last change's value alone, since the server ends in the same state as after each change
// in turn. Grouped by folder in the order the run first names each, then \Seen before
// \Flagged, set before cleared. Messages without a folder or with UID 0 are passed over.
std::vector<IMAPFlagStore> planFlagStores(std::span<const IMAPWriteBackChange> run);

// Rising UIDs as sequence sets of ranges ("1:3,7,9:12"; RFC 3501, section 9, sequence-set), each
// naming at most `maxUIDs`: a UID MOVE's COPYUID answer names every one of them, and a reply is
// read only up to kIMAPMaxCopyUIDs.
std::vector<std::string> uidRangeSets(std::span<const std::uint32_t> uids, std::size_t maxUIDs);

} // namespace zevezazi
