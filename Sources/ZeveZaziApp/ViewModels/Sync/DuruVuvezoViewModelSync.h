#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziApp/ViewModels/SharedMailThread.h"
#include "ZeveZaziApp/ViewModels/Sync/MovedMessage.h"
#include "ZeveZaziApp/ViewModels/Sync/PendingWriteBacks.h"
#include "ZeveZaziApp/ViewModels/SyncFolderFacts.h"
#include "ZeveZaziApp/ViewModels/SyncWindowQueue.h"
#include "ZeveZaziCore/IMAP/NativeIMAPClient.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailFolderSyncMark.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

struct FilingWriteBack;
struct IMAPAccountSyncSteps;
class MailStore;
struct IMAPFetchResult;
struct IMAPFolderMark;
struct ServerFlagsRead;
class SyncedFlags;

// The view model's sync and write-back: new mail of the accounts and their server folders fetched
// on a worker and stored window by window, the marks of the server folders, the read and starred
// state and removals the servers report, local flag, archive and delete changes written back, the
// moves the servers confirmed followed in the stored messages, and marking a whole view read (in a
// large mailbox on a worker). Owned by the view model, whose messages, edits and saves it uses and
// whose operations it runs for the screens; it lives exactly as long as the view model, so a
// result posted back to a living view model finds it too. Main thread only, like the view model,
// but for what it hands to workers itself.
class DuruVuvezoViewModelSync {
public:
    explicit DuruVuvezoViewModelSync(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelSync(const DuruVuvezoViewModelSync&) = delete;
    DuruVuvezoViewModelSync& operator=(const DuruVuvezoViewModelSync&) = delete;

    // ---- account sync and server folders (see the view model's operations of the same names) ----
    void syncAllAccounts(bool userStarted);
    // After a loading that found the newest changes to the messages lost (a journal removed or
    // cut while the program was closed): every enabled account syncs now rather than at the next
    // timed sync, which takes the servers' flags of the stored messages as their marks ask. The
    // end of each says nothing over the notice on screen, unless the person asks for a sync
    // meanwhile.
    void syncForLostChanges();
    void syncAccount(const MailAccount& account, bool userStarted, std::function<void()> then);
    std::int64_t ingestSyncedMessages(std::vector<MailMessage> incoming, const reruvaz::Uuid& accountID);
    // The same, with each message in the record the list will share (made where it was fetched):
    // the stored ones are moved out of `incoming`, the duplicates are left in it.
    std::int64_t ingestSyncedMessages(
        std::vector<std::shared_ptr<MailMessage>>& incoming, const reruvaz::Uuid& accountID);
    void applyServerFlags(const reruvaz::Uuid& accountID, ServerFlagsRead read);
    void selectRemoteFolder(const MailAccount& account, const std::string& folderName);
    void syncRemoteFolder(const MailAccount& account, const std::string& folderName, std::function<void()> then);
    void discoverFolders(const MailAccount& account, std::function<void()> then);
    static MailMailboxKind inferMailboxKind(std::string_view folderName);
    // Where the sync of each account's server folders stands (stored in imap_sync_state.json).
    std::vector<MailFolderSyncMark>& storedMarks() { return m_syncMarks; }
    const std::vector<MailFolderSyncMark>& storedMarks() const { return m_syncMarks; }
    // How many account syncs run.
    std::size_t runningSyncCount() const { return m_syncingAccounts.size(); }
    // At termination: a sync's fetching thread stops waiting for a main loop that is going away.
    void closeSyncWindowRoutes();

    // ---- write-back (fire and forget, in the background, one conversation at a time, each
    // account's messages of a change over one connection) ----
    void syncFlagMutationToServer(
        const std::vector<SharedMailMessage>& changed, std::optional<bool> isRead, std::optional<bool> isStarred);
    // `moved`: each message before and after its local move to `destination` (the archive, the
    // trash or the inbox).
    void syncMoveToServer(
        const std::vector<std::pair<SharedMailMessage, SharedMailMessage>>& moved, MailMailboxKind destination);
    // What a mute, a block or a rule did to mail here: the marks first, to the folders they name,
    // then the moves.
    void syncFilingToServer(const FilingWriteBack& filing);
    // Local read and starred changes still on their way to the server (see applyServerFlags).
    const std::shared_ptr<LocalFlagWrites>& localFlagWrites() const { return m_localFlagWrites; }
    // The changes for the servers not confirmed yet, kept from the last run, and as they are stored.
    void restorePendingWriteBacks(std::vector<MailPendingWriteBack> stored);
    // Once the stored messages are in the list: the local side of each change restored, made
    // again where the last run ended before saving it.
    void redoStoredLocalChanges();
    std::shared_ptr<const MailPendingWriteBackList> pendingWriteBacksToStore();
    std::shared_ptr<const MailPendingWriteBackList> pendingWriteBacksToStoreBefore()
    {
        return m_pendingWriteBacks.toStoreBefore();
    }
    std::size_t pendingWriteBackCount() const { return m_pendingWriteBacks.size(); }
    // The generation of the changes toStore() gives (see PendingWriteBacks::generation()), and the
    // save that stored them landed.
    std::uint64_t pendingWriteBacksGeneration() const { return m_pendingWriteBacks.generation(); }
    void noteWriteBacksSaved(std::uint64_t generation);
    // Sends the changes not confirmed yet whose save has landed, of every account that is not
    // waiting for its retry, unless a round of it is under way (its end sends the rest). At the
    // start, after a change, when an account syncs and when a retry comes.
    void sendPendingWriteBacks();
    // Every account's retry comes now (the network came back, a quit).
    void retryWriteBacksNow();
    // At quit: sends what it can until `deadline` and lands what the servers confirmed; the rest
    // stays stored for the next start. Whether nothing is left.
    bool sendWriteBacksBeforeQuit(std::chrono::steady_clock::time_point deadline);

    // ---- confirmed moves (see the view model's followMovedMessages) ----
    void followMovedMessages(const std::vector<MovedMessage>& moves);
    bool isFollowingMoves() const { return !m_movesToFollow.empty(); }
    // Follows every confirmed move waiting at once, a look needed made here.
    void followWaitingMovesNow();
    // A move of the message waits to be followed.
    bool movePending(const reruvaz::Uuid& messageID) const;

    // ---- marking a view read ----
    void markAllVisibleAsRead();
    // Everything shown was marked read and the read copies are being made on a worker.
    bool isMarkingRead() const { return m_readMarksUnderway > 0; }
    // At quit: the read marks whose copies a worker made, or is making, land now rather than never
    // (their toast was shown at the click).
    void landReadMarksNow();

private:
    struct AccountWriteBack;
    struct VanishedAt {
        const std::string* folder = nullptr; // in the read being applied
        std::uint32_t uid = 0;
    };
    // The Message-IDs of those it removed. `seen`: the messages as the sync's copy of the list
    // (at `seenAt`, when known) held them, found without reading every stored one.
    std::vector<std::string> removeVanishedMessages(const reruvaz::Uuid& accountID,
        const std::unordered_map<reruvaz::Uuid, VanishedAt>& vanished, std::span<const SharedMailMessage> seen,
        std::optional<std::uint64_t> seenAt);
    void showOpenMessageVanished();
    // Tells how many stored messages of the account's renumbered folders were not found again and
    // are kept only here, once the sync that found them has said its own word.
    void reportRenumberedKeptHere(const reruvaz::Uuid& accountID);
    // A message sent from here is stored as it went out, without a UID, and its copy in the
    // server's Sent folder is not stored again (same Message-ID): the stored one takes that copy's
    // UID and folder from `fetched`, so that its changes reach the server. So does a message the
    // list shows in the fetched folder's mailbox while its place names another folder (a move
    // whose new place never landed here).
    void adoptServerCopiesOfStoredMail(const reruvaz::Uuid& accountID, const std::string& folder,
        std::span<const std::shared_ptr<MailMessage>> fetched);
    // The marks of the account's server folders: the stored ones, and for a folder without one
    // the largest UID of its stored messages (no UIDVALIDITY yet).
    std::vector<MailFolderSyncMark> syncMarks(const reruvaz::Uuid& accountID) const;
    // The same from `stored` marks and `messages`; safe on any thread while the caller holds them.
    static std::vector<MailFolderSyncMark> syncMarksOf(std::span<const MailFolderSyncMark> stored,
        std::span<const SharedMailMessage> messages, const reruvaz::Uuid& accountID);
    std::optional<MailFolderSyncMark> syncMark(const reruvaz::Uuid& accountID, std::string_view folder) const;
    // What the IMAP client is to go on from in a folder: the mark, and for a mark set to fetch
    // again what is missing, where from and the UIDs of the folder that are stored.
    IMAPFolderMark imapFolderMark(const MailFolderSyncMark& mark) const;
    static IMAPFolderMark imapFolderMarkOf(const MailFolderSyncMark& mark, std::span<const SharedMailMessage> messages);
    // The folder's catch-up ended whole: what its mark asked to fetch again has been fetched.
    void finishRefetch(const reruvaz::Uuid& accountID, std::string_view folder);
    // A fetched window being stored, a slice of its messages per turn of the main loop.
    struct WindowLanding;
    // At most this many of a window's messages are filed in one turn: landing 200 at once held
    // the main thread longer than grouping a folder of 2,000 messages anew.
    static constexpr std::size_t messagesLandedPerTurn = 25;
    // Begins to store a fetched window: finds its folder's mark, and after a UIDVALIDITY change
    // forgets the folder's old UIDs first. `facts` are what the fetching thread read about the
    // folder in its copy of the list; where a change since touched the folder, or none were
    // read, the list itself is read. `records` are the window's messages (the window's own list
    // is empty).
    std::shared_ptr<WindowLanding> beginWindowLanding(const reruvaz::Uuid& accountID, IMAPFetchResult window,
        std::vector<std::shared_ptr<MailMessage>> records, const std::optional<SyncFolderFacts>& facts);
    // Files the window's next slice into the list; true once all of it is in (or it is dropped).
    // The contact harvest waits for the end of the sync.
    bool landWindowSlice(const reruvaz::Uuid& accountID, WindowLanding& landing);
    // Moves the folder's mark past the window, once all of it is in; the caller saves. Returns
    // the number of messages stored.
    std::int64_t finishWindowLanding(const reruvaz::Uuid& accountID, WindowLanding& landing);
    // Files the new ones of `incoming` (those stored are moved out) into the list in one change,
    // noting in `filing` what a rule, a block or a mute did to them. `foldOnLanes`: their search
    // texts are folded on workers however few they are.
    std::int64_t fileSyncedMessages(std::span<std::shared_ptr<MailMessage>> incoming, const reruvaz::Uuid& accountID,
        FilingWriteBack& filing, bool foldOnLanes = false);
    // How a sync's fetching thread hands its windows, and then its closing step, to the main
    // thread: in order, a few windows at most waiting, those that piled up stored together.
    struct SyncWindowRoute {
        std::shared_ptr<SyncWindowQueue> queue;
        reruvaz::Uuid accountID;
        std::function<void(std::int64_t)> counted; // main thread: the messages a window stored
        std::shared_ptr<WindowLanding> landing; // main thread: the window being stored
        // Main thread: what the last take() handed over, run one a turn from `nextTaken` on.
        std::vector<SyncWindowQueue::Item> taken;
        std::size_t nextTaken = 0;
    };
    std::shared_ptr<SyncWindowRoute> openSyncWindowRoute(
        const reruvaz::Uuid& accountID, std::function<void(std::int64_t)> counted);
    // The sync's fetching thread, started once `listed`, the list at `listRevision`, is copied.
    void fetchForSync(const std::shared_ptr<SyncWindowRoute>& route, const MailAccount& account, bool userStarted,
        const std::function<void()>& then, const std::optional<std::filesystem::path>& attachments,
        reruvaz::ZirnLanguage lang, std::shared_ptr<std::vector<SharedMailMessage>> listed, std::uint64_t listRevision,
        std::shared_ptr<AccountWriteBack> writeBacks);
    // Fetching thread. sendWindow waits while the main thread is behind; false once the program
    // ends (the sync is to stop).
    static bool sendWindow(const std::shared_ptr<DuruVuvezoViewModel>& self,
        const std::shared_ptr<SyncWindowRoute>& route, IMAPFetchResult&& window,
        std::optional<SyncFolderFacts> facts = std::nullopt);
    static void sendStep(const std::shared_ptr<DuruVuvezoViewModel>& self,
        const std::shared_ptr<SyncWindowRoute>& route, std::function<void()> step);
    void drainSyncWindows(const std::shared_ptr<SyncWindowRoute>& route);
    // Fetching thread, after the catch-up, with `read` over the sync's conversation: the
    // account's folders and the server's read and starred state of its inbox and Sent messages
    // (see ServerFlagsRead); none when they could not be read, which is logged.
    static std::shared_ptr<ServerFlagsRead> readServerFlags(const std::shared_ptr<DuruVuvezoViewModel>& self,
        const std::shared_ptr<SyncWindowRoute>& route, const IMAPStoredFlagsReader& read, const MailAccount& account,
        std::span<const MailFolderSyncMark> marks, std::span<const SharedMailMessage> messages, SyncedFlags synced,
        LocalFlagWrites& localWrites);
    void finishAccountSync(const MailAccount& account, const std::function<void()>& then);
    void endAccountSync(const reruvaz::Uuid& accountID, const std::function<void()>& then);
    // Runs `work` with the account's secret on a worker thread, the sync indicator on meanwhile;
    // the report it returns runs on the main thread (after the windows sent on `route`, if any).
    // The demo account, or no secret: nothing.
    void runFolderWork(const MailAccount& account, const std::string& status,
        std::function<std::function<void()>(const std::string& password)> work, std::function<void()> then,
        std::shared_ptr<SyncWindowRoute> route = {});
    // The sync indicator goes off once no account sync, folder sync or discovery runs.
    void clearSyncIndicatorWhenIdle();
    void updateAccountSyncError(const reruvaz::Uuid& accountID, const std::string& error);
    // A mail server error as the person reads it, in `language`: the server's words in it one plain
    // line of about 200 characters.
    static std::string describeMailError(const std::exception& error, reruvaz::ZirnLanguage language);

    struct WriteBackTarget {
        MailAccount account;
        MailMailboxKind mailbox;
        std::uint32_t uid;
        std::uint32_t uidValidity;
        std::string folder;
        reruvaz::Uuid messageID;
        SharedMailMessage message; // the version written back
    };
    std::vector<WriteBackTarget> writeBackTargets(const std::vector<SharedMailMessage>& changed) const;
    // The stored marks, each folder whose window is landing with the UIDVALIDITY the window was
    // read under: mail of a folder's first window (or of a recreated one) is on the screen from
    // its first slice on, and a change of it made before the last must reach the server too.
    std::vector<MailFolderSyncMark> writeBackMarks() const;
    // The same for `accounts` and `syncMarks` as they stood, on any thread.
    static std::vector<WriteBackTarget> writeBackTargetsOf(std::span<const MailAccount> accounts,
        std::span<const MailFolderSyncMark> syncMarks, std::span<const SharedMailMessage> changed);
    // A flag write-back the server took, for the folder's flags as last read (noteFlagsWritten).
    struct FlagsWritten {
        reruvaz::Uuid accountID;
        std::string folder;
        std::uint32_t uidValidity = 0;
        std::uint32_t uid = 0;
    };
    // The flags of `targets` begin to be written back (see LocalFlagWrites); ended with the handle.
    static std::shared_ptr<void> beginFlagWrites(LocalFlagWrites& writes, std::span<const WriteBackTarget> targets,
        std::optional<bool> isRead, std::optional<bool> isStarred);
    // Records the change of `targets` for their servers (see PendingWriteBacks), saves it with the
    // local change and sends it. `writing` holds the messages against the server's flags meanwhile.
    void recordWriteBack(std::span<const WriteBackTarget> targets, std::shared_ptr<void> writing,
        std::optional<bool> isRead, std::optional<bool> isStarred, std::optional<MailMailboxKind> destination);
    struct WriteBackRound;
    struct WriteBackOutcome;
    // The flag changes a landing confirmed, each for the places written whose message the list
    // still holds, then taken by the folders' flags as last read.
    void writtenOfListed(WriteBackOutcome& outcome) const;
    void noteFlagsWritten(const WriteBackOutcome& outcome);
    // On the write-back lane: sends one account's part of a round over one connection.
    static void sendAccountWriteBack(
        MailStore& store, std::span<const MailAccount> accounts, AccountWriteBack& part, IMAPKeptSession& kept);
    // The state the rounds share with the lane (made at the first use).
    const std::shared_ptr<WriteBackRound>& writeBackRound();
    // A sync of the account sends the account's changes waiting, over its own conversation and
    // before it reads the server's flags: taken here (none while a round sends older ones of the
    // account), given to the sync's steps on its fetching thread, and landed once it ended.
    std::shared_ptr<AccountWriteBack> takeWriteBacksForSync(const reruvaz::Uuid& accountID);
    // Also the account's messages of `listed` whose UID is unknown where they lie (UID 0), looked
    // for by their Message-ID, at most unplacedLookUpsPerSync a sync.
    static void prepareSyncWriteBack(AccountWriteBack& part, const MailAccount& account,
        std::span<const SharedMailMessage> listed, IMAPAccountSyncSteps& steps);
    static void noteSyncFailed(AccountWriteBack& part, const std::string& why);
    static constexpr std::size_t unplacedLookUpsPerSync = 500;
    void landSyncWriteBack(AccountWriteBack& part);
    // The changes the servers took go, the moves are followed; with `sendMore`, the changes made
    // meanwhile go next.
    void applyWriteBackOutcome(std::span<const std::uint64_t> rounds, WriteBackOutcome& outcome, bool sendMore);
    // What the server confirmed, with `rounds` at their end (`ended`: changes also ended, the
    // refused ones), or of rounds still under way without.
    void landConfirmed(WriteBackOutcome& outcome, std::optional<std::span<const std::uint64_t>> rounds,
        std::vector<std::uint64_t> ended = {});
    static void drainWriteBackRounds(MailStore& store, WriteBackRound& shared, const reruvaz::Uuid& accountID,
        IMAPKeptSession& kept, const std::weak_ptr<DuruVuvezoViewModel>& weak);
    // A change the server refused, with its answer and those of its messages moved before it.
    struct WriteBackRefusal {
        std::uint64_t sequence = 0;
        IMAPRefusal refusal;
        std::vector<reruvaz::Uuid> moved;
    };
    // Undoes here the changes the server refused for good and tells the person once.
    void backOutRefused(std::span<const WriteBackRefusal* const> refused);
    void keepLostHereOnly(const std::vector<reruvaz::Uuid>& lost, const std::string& host);
    // The account's retry (see writeBackFailed): whether its changes wait for it.
    bool writeBackPaused(const reruvaz::Uuid& accountID) const;
    void writeBackFailed(const reruvaz::Uuid& accountID, const std::string& host, const std::string& why);
    void writeBackReached(const reruvaz::Uuid& accountID, const std::string& host);
    struct RetryState {
        std::chrono::seconds delay {};
        bool timed = false; // a retry is timed; the lane leaves the account alone until then
        bool failing = false;
        std::string said; // the reason the log gave for this outage
        std::uint64_t timer = 0;
    };
    static constexpr std::chrono::seconds firstWriteBackRetry { 5 };
    static constexpr std::chrono::seconds writeBackRoundLimit { 120 };
    // A change the server refuses for now (RFC 5530's temporary codes, or a NO without one) is
    // tried this many times before the refusal counts as the last word.
    static constexpr int refusalsForNow = 5;
    // Lands what the last round ended with: the confirmed changes go, the moves are followed;
    // with `sendMore`, the changes made meanwhile go next. At most `most` confirmed changes a
    // call: what is left lands in a turn posted after it (and a round's end after what it
    // confirmed), so that a day's changes confirmed at once do not hold the main thread for
    // a frame many times over. Whether some were left.
    bool landWriteBackRound(bool sendMore, std::size_t most = confirmedPerLanding);
    static constexpr std::size_t confirmedPerLanding = 1'000;

    // Follows the confirmed moves waiting, first to last, until one needs a worker's look.
    void followWaitingMoves();
    // The destinations of `moves` that a look is needed for: given a UID, without a mark.
    std::vector<std::pair<reruvaz::Uuid, std::string>> unmarkedDestinations(
        const std::vector<MovedMessage>& moves) const;
    // Follows `moves`; `storedBeforeMarks` are those of their destinations without a mark that
    // the look found mail of the account with a UID in (see foldersWithStoredUIDs).
    void applyMovedMessages(const std::vector<MovedMessage>& moves,
        const std::vector<std::pair<reruvaz::Uuid, std::string>>& storedBeforeMarks);
    // Those of `folders` (account, server folder) that hold a message of the account with a UID,
    // the folders the view model's syncMarksOf derives a mark for; safe on any thread while the
    // caller holds the messages.
    static std::vector<std::pair<reruvaz::Uuid, std::string>> foldersWithStoredUIDs(
        std::span<const SharedMailMessage> messages, std::vector<std::pair<reruvaz::Uuid, std::string>> folders);

    // Marks the unread messages of `threads` read, too many to find, copy or patch the lists and
    // counts with in one turn: a worker finds and copies them and where they stand in the list,
    // and the lists and counts are made anew on the grouping's worker.
    void markReadOnWorker(std::vector<SharedMailThread> threads);
    struct ReadMarksJob;
    // Lands the next slice of the read copies a worker made (see markReadOnWorker), or the rest
    // when `whole` (a quit), and after the last saves and writes them back; or, where the list
    // changed since the worker found their places, has it find the rest again (not when `whole`:
    // those are found here).
    void landReadMarks(const std::shared_ptr<ReadMarksJob>& job, bool whole);
    // The originals of a slice that the list no longer holds (edited since the click): marked read
    // where their star alone changed, else left as the edit left them.
    void markEditedMeanwhile(ReadMarksJob& job, std::vector<SharedMailMessage> unplaced);
    // Whether the accounts and folder marks the job's targets were chosen for still stand.
    bool readMarkTargetsHold(const ReadMarksJob& job) const;
    // Hands the marks landed so far, and not yet, to the write-back; the `last` time, for good.
    void writeReadMarksBack(ReadMarksJob& job, bool last);
    // The same for every job under way, before a write-back made after their slices landed.
    void writeLandedReadMarksBack();

    DuruVuvezoViewModel& m_viewModel;
    std::set<reruvaz::Uuid> m_syncingAccounts;
    int m_runningFolderWork = 0; // folder syncs and discoveries
    std::map<reruvaz::Uuid, std::int64_t> m_syncedCounts; // new messages of the running syncs
    // Running syncs that removed a message open in the reader: said after the sync's own toast.
    std::set<reruvaz::Uuid> m_syncsThatClosedTheReader;
    // Accounts whose running sync ends without a toast of its own (see syncForLostChanges).
    std::set<reruvaz::Uuid> m_quietSyncEnds;
    // Stored messages of folders the server renumbered that were not found again there, by
    // account, until they are told.
    std::map<reruvaz::Uuid, std::int64_t> m_renumberedKeptHere;
    // Where the sync of each account's server folders stands (stored in imap_sync_state.json).
    std::vector<MailFolderSyncMark> m_syncMarks;
    // The folders of the windows being landed, each with the server's UIDVALIDITY (see writeBackMarks).
    std::vector<std::pair<const WindowLanding*, MailFolderSyncMark>> m_landingMarks;
    // The routes of running syncs, closed at termination so no fetching thread waits on.
    std::vector<std::weak_ptr<SyncWindowQueue>> m_syncWindowQueues;
    // Windows were stored without a contact harvest; the end of the sync harvests once.
    bool m_contactsDeferred = false;
    std::shared_ptr<LocalFlagWrites> m_localFlagWrites = std::make_shared<LocalFlagWrites>();
    PendingWriteBacks m_pendingWriteBacks { m_localFlagWrites };
    std::shared_ptr<WriteBackRound> m_writeBackRound;
    std::map<reruvaz::Uuid, RetryState> m_writeBackRetries;
    std::set<reruvaz::Uuid> m_retryAfterLanding; // see retryWriteBacksNow
    std::set<std::uint64_t> m_waitingSaid; // changes whose waiting the log has told
    // Confirmed moves not yet followed, oldest first; the first may wait for its worker.
    std::deque<std::vector<MovedMessage>> m_movesToFollow;
    std::uint64_t m_movesLook = 0; // the worker's look whose answer the first waits for
    std::vector<std::shared_ptr<ReadMarksJob>> m_readMarksJobs; // not landed yet, in click order
    int m_readMarksUnderway = 0; // see markReadOnWorker
};

} // namespace zevezazi
