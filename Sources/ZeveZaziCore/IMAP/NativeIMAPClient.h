#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/IMAP/IMAPFetchResult.h"
#include "ZeveZaziCore/IMAP/IMAPStoredFlags.h"
#include "ZeveZaziCore/IMAP/IMAPWriteBackPlan.h"
#include "ZeveZaziCore/Models/MailConnectionTestResult.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

struct MailAccount;
class IMAPSession;
class MailByteStream;

// The server's folders, as discoverMailboxes gives them.
struct IMAPFolderList {
    std::vector<std::string> names;
    // Name -> the name the server listed, for the folders whose listed name is not the modified
    // UTF-7 of their name (see IMAPMailbox::wireName); kept with the account for later commands.
    std::map<std::string, std::string> wireNames;
};

// What discoverMailboxesAndReadStoredFlags found.
struct IMAPFoldersAndStoredFlags {
    std::vector<std::string> folders;
    std::vector<IMAPStoredFlags> flags;
    // As IMAPFolderList::wireNames.
    std::map<std::string, std::string> wireNames {};
};

// What the caller stores of the folder serving a mailbox kind (none: the folder is passed over).
using IMAPStoredFlagsRequestOf = std::function<std::optional<IMAPStoredFlagsRequest>(std::string_view folder)>;
// Discovers the folders and reads the stored flags, as discoverMailboxesAndReadStoredFlags does,
// over a conversation that is already open.
using IMAPStoredFlagsReader = std::function<IMAPFoldersAndStoredFlags(
    std::span<const MailMailboxKind> mailboxes, const IMAPStoredFlagsRequestOf& requestOf)>;

// Where the sync of a folder stands, as the caller knows it.
struct IMAPFolderMark {
    std::optional<std::uint32_t> sinceUID;
    std::optional<std::uint32_t> uidValidity;
    // With a sinceUID and an unchanged UIDVALIDITY: the caller's copy of the folder may have lost
    // messages, so every message from this UID up that is not among `storedUIDs` (ascending) is
    // fetched again, in the same windows as the new ones, oldest first.
    std::optional<std::uint32_t> refetchFromUID;
    std::vector<std::uint32_t> storedUIDs;
    // When not empty, only those of them with one of these Message-IDs are fetched again, each
    // found by a search of its header: a copy passed over for another stored one is not
    // downloaded again. An ID no search can carry (a control or 8-bit byte) takes every one.
    std::vector<std::string> refetchMessageIDs {};
};

// After a folder's UIDVALIDITY changed, the messages the catch-up does not download (all but the
// newest window) as records of the fields that tell them again, their new UIDs with them (see
// readRenumberedHeaders), handed over a fetch at a time before the folder's first window.
using IMAPRenumberedRecords = std::function<void(std::string_view folder, std::vector<MailMessage>&& records)>;

// The steps of an account sync, in the order syncAccount runs them.
struct IMAPAccountSyncSteps {
    std::int64_t inboxLimit = 1;
    std::int64_t sentLimit = 1;
    std::optional<std::filesystem::path> attachmentsDirectory;
    // The caller's mark of the inbox and of the Sent folder, asked once the folder's name is known.
    std::function<IMAPFolderMark(std::string_view folder)> markOf;
    // Each window of the inbox and then of the Sent folder, as catchUpFolderMessages hands them over.
    std::function<bool(IMAPFetchResult&&)> onWindow;
    // The inbox's and the Sent folder's messages found again after a UIDVALIDITY change.
    IMAPRenumberedRecords onRenumbered {};
    // A folder whose catch-up ended without an error (also when onWindow stopped it).
    std::function<void(std::string_view folder)> onCaughtUp;
    // Right before the stored flags are read, over the same conversation: the changes made here
    // that wait for the server (see NativeIMAPClient::writeBackChanges), so that the read finds
    // them made.
    std::vector<IMAPWriteBackChange> writeBackFirst {};
    IMAPWriteBackReport writeBackReport {};
    // Last: reads the folders and the stored flags with the reader it is given, which speaks over
    // the same conversation.
    std::function<void(const IMAPStoredFlagsReader& read)> readStoredFlags;
};

// An account's write-back conversation kept open between rounds (see
// NativeIMAPClient::writeBackChanges): a round that follows soon speaks over it instead of
// connecting, logging in and listing the server's capabilities again. A round that failed in any
// way closes it, so the next one starts afresh. Used by one thread at a time (the account's
// write-back lane).
class IMAPKeptSession {
public:
    IMAPKeptSession();
    // Closes without LOGOUT.
    ~IMAPKeptSession();
    IMAPKeptSession(const IMAPKeptSession&) = delete;
    IMAPKeptSession& operator=(const IMAPKeptSession&) = delete;

    bool isOpen() const;
    // When the last round over it ended; none when it is not open.
    std::optional<std::chrono::steady_clock::time_point> lastUsed() const;
    // Sends LOGOUT (its answer waited for a few seconds at most, its outcome ignored) and closes;
    // nothing when it is not open.
    void close() noexcept;

private:
    friend class NativeIMAPClient;
    struct State;
    std::unique_ptr<State> m_state;
};

// The IMAP entry point of the mail core: every operation runs one short conversation of its own
// (connect, log in, work, LOGOUT, close); nothing is kept between operations. Errors name the
// server and the step that failed.
//
// Fetching holds a bounded amount of message bytes whatever the server's messages weigh: it asks
// for the messages' sizes first and fetches them in batches of at most kIMAPFetchBatchBytes (the
// next batch is read while a few before it, twice kIMAPFetchBatchBytes at most, are enriched). A message above
// kMailMaxLiteralBytes is not downloaded: it arrives as its header with a note that it was too large, and the sync
// moves past it.
class NativeIMAPClient {
public:
    // Opens the stream to the account's server instead of a socket (tests); the session then
    // speaks over it without connecting.
    using StreamOpener = std::function<std::unique_ptr<MailByteStream>(const MailAccount&)>;

    explicit NativeIMAPClient(double timeoutSeconds = 25, StreamOpener openStream = {});

    double timeoutSeconds() const { return m_timeoutSeconds; }

    // Connects, logs in, reads the capabilities and the folders and logs out. Never throws: a
    // failure gives success false and the error's description in the interface language.
    MailConnectionTestResult testConnection(const MailAccount& account, std::string_view password) const;
    // The server's selectable folders (UTF-8), "INBOX" alone when it lists none.
    IMAPFolderList discoverMailboxes(const MailAccount& account, std::string_view password) const;

    // New mail of a mailbox kind's folder. Without `sinceUID` (or 0) the newest `limit` messages;
    // with it, the oldest `limit` messages above it, so that the next call continues from
    // highestUID (hasMore says whether more wait). With `knownUIDValidity` that the folder no
    // longer has, `sinceUID` is ignored. A limit below 1 counts as 1.
    IMAPFetchResult fetchRecentMessages(const MailAccount& account, std::string_view password, MailMailboxKind mailbox,
        std::int64_t limit, std::optional<std::uint32_t> sinceUID,
        const std::optional<std::filesystem::path>& attachmentsDirectory,
        std::optional<std::uint32_t> knownUIDValidity = std::nullopt) const;
    // As fetchRecentMessages, for a server folder named by the caller, stored under `mappedMailbox`.
    IMAPFetchResult fetchFolderMessages(const MailAccount& account, std::string_view password,
        std::string_view remoteFolderName, MailMailboxKind mappedMailbox, std::int64_t limit,
        std::optional<std::uint32_t> sinceUID, const std::optional<std::filesystem::path>& attachmentsDirectory,
        std::optional<std::uint32_t> knownUIDValidity = std::nullopt) const;
    // Catches up a backlog of a server folder in one conversation: the windows that repeated
    // fetchFolderMessages calls would bring, each continuing from the one before (its highestUID
    // and UIDVALIDITY), without a login per window and with the folder opened and searched once. `onWindow` gets each
    // window's result as soon as it is ready, in UID order, and returns false to stop; the walk ends after the first
    // window without hasMore. Without `sinceUID` (or after a UIDVALIDITY change) the first window is the newest `limit`
    // messages and the only one. An error ends the walk; the windows already handed over stay valid, and the next
    // catch-up continues after the last one.
    void catchUpFolderMessages(const MailAccount& account, std::string_view password, std::string_view remoteFolderName,
        MailMailboxKind mappedMailbox, std::int64_t limit, std::optional<std::uint32_t> sinceUID,
        const std::optional<std::filesystem::path>& attachmentsDirectory, std::optional<std::uint32_t> knownUIDValidity,
        const std::function<bool(IMAPFetchResult&&)>& onWindow) const;
    // The same, from the caller's mark of the folder (see IMAPFolderMark); after a UIDVALIDITY
    // change the messages outside the first window go to `onRenumbered` first.
    void catchUpFolderMessages(const MailAccount& account, std::string_view password, std::string_view remoteFolderName,
        MailMailboxKind mappedMailbox, std::int64_t limit, const IMAPFolderMark& mark,
        const std::optional<std::filesystem::path>& attachmentsDirectory,
        const std::function<bool(IMAPFetchResult&&)>& onWindow, const IMAPRenumberedRecords& onRenumbered = {}) const;
    // As catchUpFolderMessages, for the folder that serves a mailbox kind on this server (its
    // \Sent folder, say), which is known only once the server has listed its folders: `markOf`
    // then gives the caller's mark of that folder.
    void catchUpMailboxMessages(const MailAccount& account, std::string_view password, MailMailboxKind mailbox,
        std::int64_t limit, const std::optional<std::filesystem::path>& attachmentsDirectory,
        const std::function<IMAPFolderMark(std::string_view folder)>& markOf,
        const std::function<bool(IMAPFetchResult&&)>& onWindow) const;
    // The server's folders (as discoverMailboxes gives them; none when LIST failed) and the
    // \Seen and \Flagged of the messages the caller stores of the folder of each mailbox kind, in
    // one conversation: `requestOf` gets the folder that serves the kind and says what is stored
    // of it (none: the folder is passed over). Each folder is read as readStoredFlags does, with
    // CONDSTORE (RFC 7162) where the server offers it, and then asked which stored UIDs it no
    // longer has (readVanishedUIDs, compact with ESEARCH where offered). A folder that cannot be
    // read (refused, a reply out of grammar) is left out and the next one is read; a failure of
    // the connection ends the conversation.
    IMAPFoldersAndStoredFlags discoverMailboxesAndReadStoredFlags(const MailAccount& account, std::string_view password,
        std::span<const MailMailboxKind> mailboxes, const IMAPStoredFlagsRequestOf& requestOf) const;
    // A whole account sync in one conversation, so that a sync costs one connection and one login
    // of the server's per-user limit: the inbox's catch-up, the Sent folder's (named by one LIST,
    // which the flags step reuses with one CAPABILITY), then the flags step. A failure to connect,
    // log in or catch up the inbox is thrown and nothing after it runs. A Sent folder that cannot
    // be opened (refused, missing, a name that cannot be sent) counts as empty and the
    // conversation goes on. Any other failure ends the conversation and is thrown; the windows
    // handed over before it stay valid.
    void syncAccount(const MailAccount& account, std::string_view password, const IMAPAccountSyncSteps& steps) const;
    // Stores a sent message in the server's Sent folder with \Seen. Empty bytes: nothing at all.
    // With `lookFor`, the message's Message-ID, the Sent folder is searched for it first (UID
    // SEARCH HEADER Message-ID): a copy an earlier append left there, whose answer was lost to a
    // kill or a cut connection, is not stored twice. Whether it appended.
    bool appendToSentFolder(const MailAccount& account, std::string_view password,
        std::span<const std::uint8_t> rawRFC822, const std::optional<std::string>& lookFor = std::nullopt) const;
    // Sets or clears \Seen and \Flagged on the message `uid` of `remoteFolderName` (the folder it
    // came from), or of the mailbox kind's folder without it. `uidValidity` is the folder's
    // UIDVALIDITY the UID was read under: when SELECT reports another one (the folder was
    // recreated and the UID may name another message) nothing is changed and the call fails with
    // folderChanged. UID 0: nothing at all. A refused STORE is a protocolError.
    void updateFlags(const MailAccount& account, std::string_view password, MailMailboxKind mailbox, std::uint32_t uid,
        std::uint32_t uidValidity, std::optional<bool> isRead, std::optional<bool> isStarred,
        const std::optional<std::string>& remoteFolderName = std::nullopt) const;
    // Moves the message to the trash (or with `archive` to the archive folder): UID MOVE where the
    // server offers it, else UID COPY and, only after the copy succeeded, \Deleted and an expunge
    // of this message alone. Nothing is removed when the copy fails (a protocolError). A message
    // already in the trash is expunged alone; one already in the archive is left as it is.
    // `uidValidity` is checked as for updateFlags.
    void deleteOrArchive(const MailAccount& account, std::string_view password, MailMailboxKind mailbox,
        std::uint32_t uid, std::uint32_t uidValidity, bool archive,
        const std::optional<std::string>& remoteFolderName = std::nullopt) const;

    // The write-back of several messages of one account over one connection, however many they
    // are, so that a long conversation stays within the server's connection limits (Dovecot allows
    // 10 per user and address): capabilities and folders are asked once, each folder is selected
    // once, and every message gets its own STORE or move, as updateFlags and deleteOrArchive
    // would send it. A message already in the target folder is left as it is: trashing mail that
    // lies in the trash never expunges it. A message that cannot be changed (its folder was
    // replaced or cannot be opened, the server refused) does not stop the others; the first such
    // failure is thrown after the last message. A failure of the connection ends the walk.
    // Messages with UID 0 are passed over; none left: no connection at all.
    void updateFlagsOfMessages(const MailAccount& account, std::string_view password,
        std::span<const IMAPMessageLocation> messages, std::optional<bool> isRead, std::optional<bool> isStarred) const;
    // The changes of one account (oldest first) over one connection, as few commands as carry
    // them: each run of flag changes as one UID STORE per folder, flag and value (planFlagStores),
    // each move as one UID MOVE (or COPY, then \Deleted and an expunge of those messages alone)
    // per folder it takes messages from. A message a move of the same call put elsewhere is
    // followed there by the later changes. Only the server's word settles a change: a flag is
    // done once the message's flags read back show it (an OK names no message: a UID that is gone
    // is answered OK too), a move once COPYUID names the message's new UID or it is found in the
    // target by its Message-ID. A message whose UID names nothing is looked for by its Message-ID
    // (its folder, the inbox, the archive, the trash) and told `report.moved` where it lies; the
    // change is then not done (it goes there next time). A change a command of its own was
    // refused for (NO, BAD) is told `report.refused`. What cannot be carried out (a folder gone
    // or replaced, a message found nowhere, a folder name that cannot be sent) is told
    // `report.dropped`, and the change done. Anything else (the line cut, a BYE, a reply out of
    // grammar or past a bound, `endBy` passed) ends the walk (thrown): every change not told
    // done or refused may or may not have been carried out.
    // With `kept`, the conversation is the one it holds when that still answers (a NOOP) and was
    // opened for the same server, user and password, else a new one it holds afterwards; it stays
    // open after a round that ended well.
    void writeBackChanges(const MailAccount& account, std::string_view password,
        std::span<const IMAPWriteBackChange> changes, const IMAPWriteBackReport& report,
        std::optional<std::chrono::steady_clock::time_point> endBy = std::nullopt,
        IMAPKeptSession* kept = nullptr) const;
    // `onMoved` hears of each message as soon as it lies in its new folder, also when a later
    // one fails.
    void moveMessagesAway(const MailAccount& account, std::string_view password,
        std::span<const IMAPMessageLocation> messages, bool archive,
        const std::function<void(const IMAPMovedMessage&)>& onMoved = {}) const;
    // The same to the folder of any of the inbox, the archive and the trash: mail archived or
    // trashed by mistake goes back to the inbox so. A message already in the trash stays there.
    void moveMessagesTo(const MailAccount& account, std::string_view password,
        std::span<const IMAPMessageLocation> messages, MailMailboxKind destination,
        const std::function<void(const IMAPMovedMessage&)>& onMoved = {}) const;

    // The fetch work on a session that is already logged in.
    static IMAPFetchResult fetchFromOpenSession(IMAPSession& session, const MailAccount& account,
        std::string_view remoteFolderName, MailMailboxKind mappedMailbox, std::int64_t limit,
        std::optional<std::uint32_t> sinceUID, const std::optional<std::filesystem::path>& attachmentsDirectory,
        std::optional<std::uint32_t> knownUIDValidity = std::nullopt);

private:
    // Connects and logs in, runs `work` with the greeting, sends LOGOUT (its outcome ignored)
    // and closes. After a failure the connection is closed without LOGOUT and the error passes on.
    // `endBy`: no read or write of the conversation waits past it.
    void withSession(const MailAccount& account, std::string_view password,
        const std::function<void(IMAPSession&, const std::string& greeting)>& work,
        std::optional<std::chrono::steady_clock::time_point> endBy = std::nullopt) const;

    double m_timeoutSeconds;
    StreamOpener m_openStream;
};

} // namespace zevezazi
