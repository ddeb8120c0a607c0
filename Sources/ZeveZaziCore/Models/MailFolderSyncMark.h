#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailDecoding.h"

namespace zevezazi {

// The \Seen and \Flagged flags a server gave the UIDs firstUID…firstUID+count−1 of a folder
// when they were last read whole, two bits a UID: a folder without mod-sequences tells what
// changed on the server only against this. A UID the server did not have reads as neither.
struct ServerFlagsBaseline {
    std::uint32_t firstUID = 1;
    std::uint32_t count = 0;
    std::string bits; // (2·count + 7) / 8 bytes; UID firstUID+k: bit 2k \Seen, bit 2k+1 \Flagged

    // More is not read whole in one sync (kIMAPFlagsWholeReadUIDs); a file holding more is not
    // taken.
    static constexpr std::uint32_t maxCount = 100'000;

    // UIDs first…last, every flag clear.
    static ServerFlagsBaseline covering(std::uint32_t first, std::uint32_t last);
    bool covers(std::uint32_t uid) const { return uid >= firstUID && uid - firstUID < count; }
    // Of a UID it covers: whether \Seen, whether \Flagged.
    std::pair<bool, bool> at(std::uint32_t uid) const;
    void set(std::uint32_t uid, bool isSeen, bool isFlagged);

    friend bool operator==(const ServerFlagsBaseline&, const ServerFlagsBaseline&) = default;
};

// How far the sync of one server folder of one account has come: the highest UID fetched and the
// UIDVALIDITY it was read under. A UID means something only together with its UIDVALIDITY
// (RFC 3501, section 2.3.1.1): when the server reports another one, the old UIDs name nothing.
struct MailFolderSyncMark {
    reruvaz::Uuid accountID;
    std::string folder; // the server folder as the IMAP client names it; "INBOX" for the inbox
    std::optional<std::uint32_t> uidValidity; // none: not read from the server yet
    std::uint32_t highestUID = 0;
    // The lowest UID the sync has fetched from the folder: where what the store should hold of
    // it begins (a first sync takes only the newest messages). 0 when not known.
    std::uint32_t lowestUID = 0;
    // The stored messages of the folder may have lost some (the messages file was damaged or
    // missing): the next sync fetches again every message of the folder from lowestUID up that
    // is not stored, and then clears this.
    bool refetchMissing = false;
    // The folder's HIGHESTMODSEQ (RFC 7162) when its stored messages' flags were last read from
    // the server: the next read asks only for what changed since. None: not read yet, the server
    // keeps no mod-sequences, or a file written before this was kept.
    std::optional<std::uint64_t> highestModSeq {};
    // Stored UIDs below this were stored before the folder's UIDVALIDITY was noted: their
    // generation is not known, so the server's not having them says nothing. 0: none such.
    std::uint32_t firstKnownUID = 0;
    // With refetchMissing: when not empty, only the messages with these Message-IDs (copies
    // passed over for stored ones that were removed since); empty: every message not stored.
    std::vector<std::string> refetchMessageIDs {};
    // The server's flags of the folder's newest UIDs at the last read of them all, under
    // uidValidity; only for a folder without mod-sequences. None: not read yet.
    std::optional<ServerFlagsBaseline> serverFlags {};
    // How many UIDs from lowestUID to highestUID were not stored when the last fetch of every
    // missing message ended: the server did not hold them then (expunged, moved away). More
    // missing at loading means stored mail was lost since. None: never checked.
    std::optional<std::uint32_t> confirmedGaps {};
    // The stored messages' flags may lack changes the server already has (the messages file or
    // its journal lost some): no mod-sequence or flags as last read can tell those apart from
    // changes made here only, so the next read of the folder's flags takes every stored
    // message's flags as the server has them, and then clears this.
    bool takeServerFlags = false;

    // The stored mail may have lost flag changes as well as messages: what is known of the
    // server's flags goes, and the next read takes them as the server has them.
    void forgetServerFlags();

    // The UIDs from lowestUID to highestUID that are not stored, of `storedInRange` stored
    // messages among them; 0 when lowestUID is not known.
    std::uint32_t missingUIDs(std::size_t storedInRange) const;
    // Whether more are missing than were confirmed gone from the server.
    bool hasUnconfirmedGaps(std::size_t storedInRange) const;

    // "accountID", "folder", "highestUID" always; "uidValidity" when known, "lowestUID" when not
    // 0, "refetchMissing" when set, "highestModSeq" when known, "firstKnownUID" when not 0,
    // "refetchMessageIDs" when not empty, "confirmedGaps" when known, "serverFlags" ({"firstUID", "count", "bits" in
    // base64}) when read, "takeServerFlags" when set.
    nlohmann::json toJSON() const;
    // "accountID", "folder" and "highestUID" are required; UIDs outside 0…2³²−1, a UIDVALIDITY
    // of 0 (which RFC 3501 does not allow) are refused. A mod-sequence outside 1…2⁶³−1 is dropped,
    // and so is serverFlags unless whole and within maxCount (the next read then starts anew).
    // A list of refetchMessageIDs that is not one of at most maxRefetchMessageIDs strings is
    // dropped, which fetches every message not stored, never fewer.
    static MailFolderSyncMark fromJSON(const nlohmann::json& json, const MailDecodingContext& context = {});

    // Whether two server folder names name one folder: INBOX in any letter case (RFC 3501,
    // section 5.1), any other name exactly.
    static bool sameFolder(std::string_view a, std::string_view b);
    // The name as sameFolder compares it: the inbox under the one name IMAP gives it in any case.
    static std::string canonicalFolder(const std::string& name);

    // Past this many, every message not stored is fetched again: a search each costs more.
    static constexpr std::size_t maxRefetchMessageIDs = 64;

    friend bool operator==(const MailFolderSyncMark&, const MailFolderSyncMark&) = default;
};

} // namespace zevezazi
