#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Models/MailFolderSyncMark.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

struct MailAccount;

// A stored message whose read or starred state differs from the server's.
struct ServerFlagEdit {
    reruvaz::Uuid id;
    std::uint32_t uid = 0;
    // The message as the sync's copy of the list holds it; none for one its catch-up fetched.
    SharedMailMessage stored;
    bool wasRead = false; // as stored when the sync read it
    bool wasStarred = false;
    bool isRead = false; // the server's \Seen
    bool isStarred = false; // the server's \Flagged
};

// A stored message whose UID its server folder no longer has: another mail program expunged
// it or moved it to another folder.
struct ServerVanishedMessage {
    reruvaz::Uuid id;
    std::uint32_t uid = 0;
    // The message as the sync's copy of the list holds it, by which it is found; none for one its
    // catch-up fetched.
    SharedMailMessage stored;
};

// What the server said of one folder's stored messages.
struct ServerFolderFlags {
    std::string folder;
    std::uint32_t uidValidity = 0; // applies only while the folder's mark still has it
    std::optional<std::uint64_t> highestModSeq; // for the folder's mark
    // The edits are changes the server made: flags that differ from the mark's serverFlags,
    // among those named since the mark's mod-sequence (CONDSTORE) or every flag read. Only such
    // changes are applied: the server's state alone would undo what was changed here only (a
    // rule's read mark, a star whose write-back failed). Without a starting point nothing is
    // applied; this read is the next one's.
    bool onlyChanged = false;
    std::vector<ServerFlagEdit> edits;
    // Only from an answer the server gave whole for the folder's stored UIDs; empty otherwise.
    std::vector<ServerVanishedMessage> vanished;
    std::size_t storedCount = 0; // the folder's messages the read covered, for the log
    // The server's flags as last read after this read, for the mark; none: the mark's stand.
    std::optional<ServerFlagsBaseline> serverFlags {};
    // With serverFlags, the mark's as the sync copied it, which the read started from: what a
    // write-back noted in the mark since is told from it.
    std::optional<ServerFlagsBaseline> startedFrom {};
    // The mark asked for the server's flags (MailFolderSyncMark::takeServerFlags): the edits
    // are every read message whose flags differ from the server's, and are applied.
    bool takesServerState = false;
};

// An edit not applied for a change of the user's still on its way to the server.
struct HeldServerFlagEdit {
    std::uint32_t uid = 0;
    // The flags whose write-back of ours still runs, or ended after the read began: the user's
    // change stands over what the read found, as it will once written, even if that write-back
    // fails.
    LocalFlagWrites::Flags writing;
    bool wasRead = false; // as stored when the sync read it
    bool wasStarred = false;
};

// Keeps the folder's read in its mark: the mod-sequence (unless an edit is held back, so that
// the server names its change again), and the flags as last read; a mark that asked for the
// server's flags has had them. Of a held edit, a flag being written keeps what the read found,
// and the other what the mark had (else as stored), so that the server's change of it is found
// again next time. A flag a write-back of ours noted in the mark after the sync copied it keeps
// that. Whether the mark changed.
bool keepServerFlagsRead(
    MailFolderSyncMark& mark, const ServerFolderFlags& folder, std::span<const HeldServerFlagEdit> heldBack);

// The messages a sync's catch-up fetched into folders whose flags it reads afterwards, as they
// were stored: the server may change them between the fetch and the read, and a read of the
// changes only (CONDSTORE) never returns those changes again.
class SyncedFlags {
public:
    SyncedFlags(std::span<const MailFolderSyncMark> marks, const reruvaz::Uuid& accountID);
    // Fetching thread, before the window is handed on.
    void note(const IMAPFetchResult& window);

private:
    friend struct ServerFlagsRead;
    struct Fetched {
        std::uint32_t uid = 0;
        bool isRead = false;
        bool isStarred = false;
        reruvaz::Uuid id;
    };
    struct Folder {
        std::string name;
        std::uint32_t uidValidity = 0;
        std::vector<Fetched> messages; // ascending UID once sorted by the read
    };
    // Those with a mark that knows their UIDVALIDITY, and those this sync fetches first.
    std::vector<Folder> m_folders;
};

// The read and starred state another mail program (or a webmail) gave the stored messages of an
// account's inbox and Sent folders, found by a sync's worker and applied on the main thread.
struct ServerFlagsRead {
    LocalFlagWrites::Read read;
    std::vector<ServerFolderFlags> folders;
    // The server's folders, which the same conversation discovered (none when LIST failed).
    std::vector<std::string> discoveredFolders;
    // Those of them listed under a name that is not their modified UTF-7 (IMAPFolderList).
    std::map<std::string, std::string> discoveredWireNames {};
    // The revision of the list of messages whose copy the `stored` messages come from, when known.
    std::optional<std::uint64_t> listRevision {};

    // Worker thread, after the catch-up: discovers the account's folders and reads the server's
    // flags of the messages of its inbox and Sent folders (those with a mark that knows their
    // UIDVALIDITY, or first fetched by this sync): those in `messages`, the sync's copy of the
    // list, and those the catch-up fetched (`synced`), with `read` over the sync's conversation.
    // Throws what `read` throws.
    static ServerFlagsRead fetch(const IMAPStoredFlagsReader& read, const MailAccount& account,
        std::span<const MailFolderSyncMark> marks, std::span<const SharedMailMessage> messages, SyncedFlags synced,
        LocalFlagWrites& localWrites);
};

} // namespace zevezazi
