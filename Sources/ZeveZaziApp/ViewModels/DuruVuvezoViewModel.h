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

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModelDependencies.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModelPublished.h"
#include "ZeveZaziApp/ViewModels/Sending/ResendNotice.h"
#include "ZeveZaziApp/ViewModels/Threads/ActiveOTP.h"
#include "ZeveZaziApp/ViewModels/Threads/UnreadConversation.h"
#include "ZeveZaziApp/ViewModels/ViewModelDesktopServices.h"
#include "ZeveZaziApp/ViewModels/VisibleThreadList.h"
#include "ZeveZaziCore/Models/MailReplyTone.h"
#include "ZeveZaziCore/Models/MailSenderInsight.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace reruvaz {
class ZirnAppLogger;
struct ZirnSuiteCommandEnvelope;
}

namespace zevezazi {

class MailStore;
class MailPluginManager;
class DuruVuvezoViewModelAccounts;
class DuruVuvezoViewModelAI;
class DuruVuvezoViewModelActions;
class DuruVuvezoViewModelCommands;
class DuruVuvezoViewModelFeedback;
class DuruVuvezoViewModelFiles;
class DuruVuvezoViewModelFollowUps;
class DuruVuvezoViewModelLabels;
class DuruVuvezoViewModelLoading;
class DuruVuvezoViewModelMaintenance;
class DuruVuvezoViewModelMessages;
class DuruVuvezoViewModelPeople;
class DuruVuvezoViewModelPlugins;
class DuruVuvezoViewModelSaving;
class DuruVuvezoViewModelSelection;
class DuruVuvezoViewModelSending;
class DuruVuvezoViewModelSync;
class DuruVuvezoViewModelThreads;
class UnreadConversations;
struct MailURLCommand;
struct MovedMessage;
struct ServerFlagsRead;

// The one main-thread state object of the mail application. Screens read its published
// properties, connect to their change signals and call its operations; every operation runs on
// the main thread (the kit's MainActor). Long work runs on worker threads and posts its result
// back. Create it with create(); timers and tasks hold it weakly.
//
// The class is a facade: it keeps the published properties (declared in the record it inherits,
// DuruVuvezoViewModelPublished) and every operation the screens use, and forwards the operations
// of an area to a feature object that owns that area's state, in a folder of its own: accounts and the stand-ins for
// unknown ones (Accounts/), the AI requests and key (AI/), the loading of the stored state (Loading/), imports, exports
// and printing (Files/), the follow-up reminders (FollowUps/), the contacts, senders and the newsletter hand-off
// (People/), labels, rules and templates (Labels/), the plugins (Plugins/), composing and sending
// (Sending/), sync and write-back (Sync/), the derived lists and counts (Threads/), the edits of
// the list of messages and its bookkeeping (Messages/), the actions on conversations and the
// multi-selection (Actions/), the maintenance pass (Maintenance/), the selection of a mailbox,
// label and conversation and the expanded cards (Selection/), the commands from links, sibling
// applications and keys (Commands/), the toasts, badge, live tile and notifications (Feedback/),
// the saving of the files that changed (Saving/). The class's own file keeps its start, the end
// of its work at a quit and the watching that moves the revisions the caches follow
// (DuruVuvezoViewModel.cpp).
class DuruVuvezoViewModel : public DuruVuvezoViewModelPublished,
                            public std::enable_shared_from_this<DuruVuvezoViewModel> {
    // The feature objects run the facade's shared operations (saves, the revisions) and reach one
    // another through its fields.
    friend class DuruVuvezoViewModelAccounts;
    friend class DuruVuvezoViewModelAI;
    friend class DuruVuvezoViewModelActions;
    friend class DuruVuvezoViewModelFeedback;
    friend class DuruVuvezoViewModelFiles;
    friend class DuruVuvezoViewModelFollowUps;
    friend class DuruVuvezoViewModelLabels;
    friend class DuruVuvezoViewModelLoading;
    friend class DuruVuvezoViewModelMaintenance;
    friend class DuruVuvezoViewModelMessages;
    friend class DuruVuvezoViewModelPeople;
    friend class DuruVuvezoViewModelPlugins;
    friend class DuruVuvezoViewModelSaving;
    friend class DuruVuvezoViewModelSelection;
    friend class DuruVuvezoViewModelSending;
    friend class DuruVuvezoViewModelSync;
    friend class DuruVuvezoViewModelThreads;
    friend class UnreadConversations;

public:
    // What the view model is made with: see DuruVuvezoViewModelDependencies.
    using Dependencies = DuruVuvezoViewModelDependencies;

    // Loads the stored state (or the demo inbox), starts the maintenance timer and runs one
    // maintenance pass. On the main thread, with a MainActor backend installed.
    static std::shared_ptr<DuruVuvezoViewModel> create(Dependencies dependencies);
    ~DuruVuvezoViewModel();
    DuruVuvezoViewModel(const DuruVuvezoViewModel&) = delete;
    DuruVuvezoViewModel& operator=(const DuruVuvezoViewModel&) = delete;

    // ---- callbacks set by the application shell ----
    std::function<void(bool)> onHideDockIconChanged;
    std::function<void()> onOpenStudioRequested;
    // Called with what opens the newest conversation once the messages are in; calls it back
    // once the thread list shows the rows of the last landing (at a million messages they are
    // made in shares over some ten turns, and the reader opened meanwhile shared their turns).
    // The conversation opens a frame after. Unset, it opens a frame after the last landing.
    std::function<void(std::function<void()>)> afterThreadListShown;

    // ---- lifecycle ----
    // Stops the timers and the plugin services, saves and waits for the save to reach the disk,
    // then withdraws the live tile.
    void prepareForTermination();
    // Ends the work beside the view model once prepareForTermination() ran: the message reader
    // and the plugin jobs are waited for, the plugin services stopped, the writer's last save
    // done, then the journal folded for at most Dependencies::quitFoldTime. Afterwards every
    // change is on disk and nothing of the view model writes any more: a program that quits
    // may end without freeing it (at a million messages, freeing them one by one took a fifth
    // of a quit). Once; the destructor does it when nobody did.
    void finishWork();
    void setLanguage(reruvaz::ZirnLanguage newLanguage);
    void toggleListDensity();

    // ---- persistence and feedback ----
    // Writes every collection changed since the last save (in the store's order), and starts a
    // re-harvest of the contacts on a worker when messages, accounts or the sender lists changed
    // (its contacts are saved when it lands); refreshes the taskbar badge and the live tile. A
    // failed file stays marked and is tried again next time.
    void persistAll();
    void reharvestContacts();
    // A toast stays at least this long unless a newer one replaces it; a longer one stays as long
    // as it takes to read, a second for every 15 characters, up to longestToastLifetime.
    static constexpr std::chrono::milliseconds toastLifetime { 3200 };
    // One that names a file for the person to act on: long enough to read its path and note it down.
    static constexpr std::chrono::milliseconds fileToastLifetime { 20000 };
    // The longest a toast stays by its length alone.
    static constexpr std::chrono::milliseconds longestToastLifetime { 20000 };
    // Shows `message` for `lifetime` or the time it takes to read, whichever is longer.
    void showToast(const std::string& message, bool isError, std::chrono::milliseconds lifetime = toastLifetime);
    void publishLiveTelemetryTile();
    void postLocalNotification(const std::string& title, const std::string& body);
    // Waits until every save handed to the writer has reached the disk and, when posted results
    // are run (the main loop), been reported.
    void waitForPendingSaves();
    // Waits also for what the store's writer does between saves (the rewrite of messages.json
    // a large save began); for tests and benchmarks that look at the files.
    void waitUntilStoreIdle();

    // ---- maintenance ----
    void runPeriodicMaintenance();

    // ---- derived lists and counts (cached until the state changes or a snooze or code expires) ----
    // The conversations of the current view, read in place; a copy is a snapshot.
    VisibleThreadList visibleThreads() const;
    std::optional<MailThread> selectedThread() const;
    std::int64_t unreadInboxCount() const;
    std::optional<ActiveOTP> latestActiveOTP() const;
    // The newest `limit` conversations of the unread inbox mail of every account, muted ones
    // included and those a snooze holds left out, grouped from that mail alone (the tray's
    // popover). In a large mailbox they are made on a worker: those made last are returned
    // meanwhile (none before the first are in), and unreadConversationsLanded fires once the new
    // ones are in, after which they are asked for again.
    std::optional<std::vector<UnreadConversation>> newestUnreadConversations(std::size_t limit) const;
    reruvaz::Signal<> unreadConversationsLanded;
    // True while a worker makes them.
    bool isMakingUnreadConversations() const;
    // The inbox shown, every category, with the conversation of the one listed under `threadID`
    // selected: the inbox's conversation that holds its newest message (nothing is selected once
    // that conversation is gone).
    void openUnreadConversation(const std::string& threadID);
    std::vector<MailAccount> realAccounts() const;
    // The accounts the stored mail names that are not configured (their record was lost with a
    // damaged accounts file): one stand-in each, named "Unknown account", with the address most
    // of its mail was sent to or from. Its mail is kept and shown under it until an account with
    // that address is saved, which takes the mail over. In the order of their first message.
    std::vector<MailAccount> unknownAccounts() const;
    // The stand-in's address is read from at most this many of the account's messages.
    static constexpr std::int64_t unknownAccountAddressSample = 2'000;
    bool hasOnlySampleAccount() const;
    std::vector<SharedMailMessage> allInvoiceMessages() const;
    // Their count alone: the sidebar writes it at every change of the list, where a copy of the
    // list of them (a reference counted in each scattered message) was made only to be counted.
    std::size_t invoiceMessageCount() const;
    std::int64_t totalBlockedTrackersCount() const;
    std::vector<MailFollowUpReminder> triggeredFollowUps() const;
    std::int64_t count(MailMailboxKind kind) const;
    std::int64_t count(const MailLabel& label) const;
    std::int64_t unreadCount(const MailLabel& label) const;
    std::int64_t count(SmartSplitCategory category) const;
    std::string accountColorHex(const reruvaz::Uuid& id) const;
    // Every stored reminder, earliest first; equal times keep their stored order.
    std::vector<MailFollowUpReminder> activeFollowUps() const;
    // Forgets the cached lists and counts, so the next read computes them afresh.
    void dropDerivedCaches() const;
    // True while the search texts of stored messages are being folded in the background (after
    // loading, or when new messages arrive); a search meanwhile folds what it needs itself.
    bool isFoldingSearchTexts() const;
    // True while the search index of the visible list is being made in the background (after the
    // texts are folded, or when the list's threads change); a search meanwhile makes it itself.
    bool isIndexingSearchTexts() const;
    // True while new mail that could not be put into the lists in place is grouped in again on
    // a worker, or the list of messages is put in date order there; the lists shown meanwhile are
    // those from before it, the counts take the mail in at once.
    bool isRegroupingThreads() const;
    // Everything shown was marked read and the read copies are being made on a worker.
    bool isMarkingRead() const;
    // A label chosen for many conversations is being put on their messages: its copies are made
    // on a worker and land a slice a turn (threadListProgress tells how far); its toast comes once
    // every slice is in.
    bool isLabellingInBulk() const;
    // A bulk edit of many conversations in a large mailbox goes on a slice of them a turn (the
    // first in the click's); the lists and counts follow each slice.
    bool isEditingInBulk() const;
    // How many changes made here (read marks, stars, moves) are stored for the servers and not
    // confirmed by them yet; they go at the next start or sync when they cannot go now.
    std::size_t pendingServerChangeCount() const;
    // The changes waiting for a server that was out of reach go now instead of at their retry
    // (the network came back).
    void retryServerChangesNow();
    // The revision of the list now, from which its changes are followed as from a sync's copy
    // (ServerFlagsRead::listRevision): for tests and benchmarks that hand applyServerFlags a
    // read of their own, made from the list as it stands now.
    std::uint64_t followChangesAsASyncCopy();
    // Fires when such a grouping is swapped in: the lists are to be read again.
    reruvaz::Signal<> threadsRegrouped;
    // True while the list of the mailbox, label or folder shown is made on a worker (one chosen
    // in a large mailbox, or whose list had to be made afresh): visibleThreads() is empty
    // meanwhile, and threadsRegrouped fires when the list is in.
    bool isMakingThreadList() const;
    // Meanwhile, how far the making has come, from 0 to 1, for the pane to show (seconds at a
    // million messages); also while the list shown is kept until one grouped anew on the worker
    // replaces it (isRegroupingThreads: an edit too large to patch, a snooze's end), and while a
    // label lands on many conversations (isLabellingInBulk). None while no list is made so.
    std::optional<double> threadListProgress() const;
    // Fires as that progress moves on; threadsRegrouped fires once the list is in.
    reruvaz::Signal<> threadListProgressed;
    // Starts the folding and indexing that Dependencies::holdSearchFolding held; until then a
    // search folds what it needs itself. Later calls do nothing.
    void releaseSearchFolding();
    // Lands what Dependencies::holdLoadedMessages held, and from then on each batch as it is
    // read. Later calls do nothing.
    void releaseLoadedMessages();
    // Lands the background reading now if it has ended without a message (a first start's empty
    // store is read in a moment) and the demo inbox it may show is made, so that a window built
    // next is built once on what its first frame shows; otherwise the landing comes as posted.
    void landEmptyMessageLoadIfDone();

    // ---- selection ----
    void selectThread(const MailThread& thread);
    void markThreadRead(const MailThread& thread, bool isRead);
    void selectAdjacentThread(int delta);
    void selectMailbox(MailMailboxKind kind);
    void selectLabel(const reruvaz::Uuid& id);

    // ---- thread actions ----
    void toggleStar(const MailThread& thread);
    void archiveThread(const MailThread& thread);
    void moveToTrash(const MailThread& thread);
    // Mail archived, trashed or filed as junk goes back to the inbox, on the server too.
    void moveThreadToInbox(const MailThread& thread);
    void snoozeThread(const MailThread& thread, std::int64_t hours);
    void toggleRemoteImages(const reruvaz::Uuid& messageID);
    void unsubscribe(const MailMessage& message);
    void copyOTP(const std::string& code);

    // ---- follow-ups, snooze until a date and the scheduled outbox ----
    void addFollowUpReminder(const MailThread& thread, std::int64_t days);
    void dismissFollowUp(const reruvaz::Uuid& id);
    void openFollowUpThread(const MailFollowUpReminder& reminder);
    // Shows the stored message's conversation where it lies: Sent or Trash for mail there, the
    // inbox otherwise; where that list is made on a worker, once it is in.
    void openMessageInItsMailbox(const reruvaz::Uuid& messageID);
    void snoozeThread(const MailThread& thread, reruvaz::TimePoint until);
    void cancelScheduledDraft(const MailDraft& draft, bool moveToDrafts);
    void sendScheduledDraftNow(const MailDraft& draft);

    // ---- sender lists, mute and rules ----
    bool isVIP(const std::string& email) const;
    bool isBlocked(const std::string& email) const;
    void toggleMuteThread(const MailThread& thread);
    // A sender rule for a full address; applied at once to received mail from exactly that address.
    void createRuleFromSender(const std::string& email, const std::string& name, MailRuleAction action);

    // ---- multi-select and bulk actions (moves and labels on stored messages only; read and star
    // go to the server too) ----
    void toggleThreadSelection(const std::string& threadID);
    // Ticks these conversations (a run Shift+click reaches) in one change, whatever their number.
    void selectThreads(const std::vector<std::string>& threadIDs);
    std::vector<MailThread> selectedThreadsForBulk() const;
    void bulkArchive();
    void bulkTrash();
    void bulkMarkRead(bool isRead);
    void bulkStar();
    void bulkApplyLabel(const MailLabel& label);
    void markAllVisibleAsRead();

    // ---- labels and message view state ----
    std::optional<MailLabel> label(const reruvaz::Uuid& id) const;
    void createLabel(const std::string& name, const std::string& hexColor, const std::string& symbolName);
    void deleteLabel(const MailLabel& label);
    void toggleLabel(const MailLabel& label, const MailThread& thread);
    bool isMessageExpanded(const MailMessage& message, const MailThread& thread) const;
    void toggleMessageExpanded(const reruvaz::Uuid& id);
    MailSenderInsight senderInsights(const std::string& email) const;

    // ---- composing and drafts ----
    void openNewComposer(const std::string& to, const std::string& cc, const std::string& bcc,
        const std::string& subject, const std::string& body);
    // Reply, reply to all, or forward (which wins) of the conversation's latest message.
    void openReply(const MailThread& thread, bool forward, bool replyAll);
    // The trimmed quick-reply text as a reply to the conversation's latest message, straight into
    // the before-send check; the composer stays closed.
    void sendQuickReply(const MailThread& thread);
    void saveDraft(const MailDraft& draft, bool silent);
    void deleteDraft(const MailDraft& draft);
    // The open composer's draft after an edit, as it would be saved: saved silently a few seconds
    // after the typing pauses and at least every 30 s while it goes on (and at a quit), so that a
    // kill loses at most those seconds of it. Closing the composer ends that: its own close-time
    // save decides what is kept.
    void composerDraftEdited(const MailDraft& draft);
    void composerClosed();
    // For a draft marked possibly sent: the line the composer shows over it, and the question it
    // asks before the draft goes again (send anyway or cancel). None for any other draft.
    std::optional<ResendNotice> resendNotice(const MailDraft& draft) const;

    // ---- plugins in the mail flow ----
    // Once, from construction: registers the host's callbacks and starts its services on a worker,
    // then refreshes the published plugin state.
    void bootstrapPlugins();
    // Copies the host's snapshots, tracked e-mails, beacon status, tracking flags and plugin counts
    // into the published properties (read on a worker); `then` runs on the main thread afterwards.
    void refreshPluginState(std::function<void()> then = {});
    // Runs the before-send plugins on a worker. A block (unless the draft bypasses warnings) sets
    // `pendingSendWarning` and changes nothing else; otherwise the plugins' changes are folded into
    // the draft, their result kept for dispatch and the draft committed to the send queue.
    // False, with an error toast naming them and nothing else changed, when a recipient piece is
    // no address: the caller keeps the draft open to correct it.
    bool evaluateBeforeSendAndQueue(const MailDraft& draft);
    void confirmBypassPluginWarningAndSend();
    void cancelPluginWarningAndReturnToDraft();
    // The receive plugins over the given messages, one after another in one background job;
    // labels they name are found without regard to case or made; one save when anything changed.
    void applyReceivePlugins(const std::vector<reruvaz::Uuid>& ids);
    // The same over messages of the list, as it holds them now.
    void applyReceivePlugins(std::vector<SharedMailMessage> listed);
    // The cards of the selected conversation's latest and tracked messages; published only while
    // that conversation is still selected. Cards of another conversation are taken away at once.
    // A change of the selection asks for them by itself (once, whichever path changed it).
    void loadPluginCardsForSelectedThread();
    // Runs a card button's action; a press while the same action on the same message still runs
    // does nothing (a webhook, say, must not fire twice).
    void runPluginCardAction(const std::string& pluginID, const std::string& actionKey, const MailMessage& message);
    static std::string pluginActionRunKey(
        const std::string& pluginID, const std::string& actionKey, const reruvaz::Uuid& messageID);

    // ---- plugin management ----
    void openPluginsHub(std::int64_t tab);
    void togglePlugin(const std::string& id, bool enabled);
    // Stores the plain values and the secrets (a blank secret deletes the stored one); `then`
    // learns on the main thread whether everything was stored. A refusal is toasted, never
    // reported as saved.
    void savePluginConfig(const std::string& id, const std::map<std::string, std::string>& values,
        const std::map<std::string, std::string>& secrets, std::function<void(bool saved)> then = {});
    void testPlugin(const std::string& id);
    // Publishes the plugin's manifest and current SHA-256 in `pendingPluginTrustReview`.
    void reviewPluginTrust(const std::string& id);
    // Approving pins the SHA-256 of the review at hand (without one, the review is published
    // first and nothing is pinned) and switches the plugin on; revoking leaves the switch alone.
    void trustPluginExecution(const std::string& id, bool trusted);
    void presentInstallPluginPanel();
    void installPluginFromURL(const std::filesystem::path& source);
    void installPluginFromRemoteURL(const std::string& url, const std::optional<std::string>& expectedSHA256);
    void exportPluginPanel(const std::string& id);
    void uninstallPlugin(const std::string& id);
    // An empty name or id takes the template's default.
    void createStarterPlugin(MailPluginStarterTemplate starter, const std::string& name, const std::string& id);
    void openPluginsDirectoryInFinder();

    // ---- open tracking ----
    // One open or click the plugin host recorded: toast, notification when the tracker asks for
    // one, the cards again when it concerns the selected conversation.
    void handleLiveOpenEvent(const MailTrackedEmailRecord& record, const MailOpenEvent& event);
    // By tracking token, else by Message-ID; for a conversation, its newest tracked message's.
    std::optional<MailTrackedEmailRecord> trackedRecord(const MailMessage& message) const;
    std::optional<MailTrackedEmailRecord> trackedRecord(const MailThread& thread) const;
    // Stops a running beacon, or starts it on the configured port (loopback unless the user
    // turned on listening on the network).
    void toggleTrackerServer();
    void simulateOpenPing(const std::string& token);
    // Ignored while a poll runs.
    void pollRemoteTrackerEvents();
    void deleteTrackedEmail(const std::string& token);
    // The relay worker script with its shared secret, to the clipboard marked secret.
    void copyCloudflareWorkerTemplate();

    // ---- send queue and dispatch ----
    // A draft the before-send check let through: to the scheduled outbox (more than 35 seconds
    // ahead), out at once (no undo delay) or into the undo queue. Until its send is confirmed it
    // stays in the stored drafts, so a quit or a crash never loses it and never sends it twice.
    void commitValidatedDraftToSendQueue(const MailDraft& draft);
    void undoPendingSend(const reruvaz::Uuid& id);
    // Sends from the draft's own account over SMTP (the demo account only stores a copy); a
    // failure, or an account that is gone, puts the draft back among the drafts.
    void dispatchOutgoingMail(const MailDraft& draft);
    void addFollowUpReminder(const std::string& threadID, const std::string& subject, const std::string& recipientEmail,
        std::int64_t days, bool silent);

    // ---- account sync ----
    // Syncs every enabled real account, one after another.
    void syncAllAccounts(bool userStarted = true);
    // New mail of one account: the inbox (a backlog window by window, each shown as it lands) and
    // the Sent folder. A request for an account that is syncing joins the running sync; `then`
    // runs on the main thread when it ends. Errors are toasted only when the user started it.
    void syncAccount(const MailAccount& account, bool userStarted = true, std::function<void()> then = {});
    // Files fetched messages that are new (by folder and UID, and by Message-ID) through the rules;
    // the number stored.
    std::int64_t ingestSyncedMessages(std::vector<MailMessage> incoming, const reruvaz::Uuid& accountID);

    // The stored messages follow the moves the servers confirmed, so that later write-back
    // reaches them. Confirmations are followed in the order they came; one into a folder without
    // a mark waits for a worker to look for mail stored there before marks existed.
    void followMovedMessages(const std::vector<MovedMessage>& moves);
    // True while confirmed moves wait to be followed.
    bool isFollowingMoves() const;
    // The read and starred state the server holds for the stored messages of an account, as a
    // sync read it: applied in one edit where the folder's mark still has the UIDVALIDITY read
    // and no local change of the message waits to be written back or was made since; each
    // folder's mark keeps the read's HIGHESTMODSEQ. Nothing goes back to the server. Stored
    // messages the server no longer has are removed here, under the same conditions and unless
    // a move of ours is still on its way.
    void applyServerFlags(const reruvaz::Uuid& accountID, ServerFlagsRead read);

    // ---- server folders ----
    // Shows one server folder of the account; fetches it only while none of its mail is stored.
    void selectRemoteFolder(const MailAccount& account, const std::string& folderName);
    // New mail of one server folder above its mark, window by window, filed under the folder's
    // kind; `then` runs on the main thread when it ends.
    void syncRemoteFolder(const MailAccount& account, const std::string& folderName, std::function<void()> then = {});
    // Stores the account's server folders in its customIMAPFolders.
    void discoverFolders(const MailAccount& account, std::function<void()> then = {});
    // The mailbox kind a server folder's mail is filed under, by its name (letter case folded by
    // the Turkish rules, with ı, I, İ and i one letter).
    static MailMailboxKind inferMailboxKind(std::string_view folderName);
    // The raw-source preview of a sent message: its first 24,576 bytes as text, cut back to a
    // whole character; none when those bytes are not UTF-8.
    static std::optional<std::string> rawSourcePreview(std::span<const std::uint8_t> raw);

    // ---- accounts and the demo inbox ----
    // Adds or replaces the account; a non-empty secret replaces its keyring item, an empty one
    // keeps it. The first real account replaces the demo inbox. The record is saved at once; the
    // keyring is written on a worker, and the toast and the sync follow on the main thread once
    // it has answered. A secret the keyring refuses is toasted as an error and no sync starts.
    void saveAccount(const MailAccount& account, const std::string& password);
    // The account, its messages and its keyring item.
    void removeAccount(const MailAccount& account);
    void clearSampleInboxAndOpenSetup();
    void restoreSampleInbox();

    // ---- commands from links, sibling applications and single keys ----
    void handleURLCommand(const MailURLCommand& command);
    void handleSuiteCommand(const reruvaz::ZirnSuiteCommandEnvelope& envelope);
    // True when the key was taken as a shortcut (the window then swallows the key event). `key` is
    // the one character typed, or "Delete" for the Delete key, which moves the conversation to the
    // trash as in any mail program, also with the single-letter shortcuts turned off.
    bool handleSingleKeyShortcut(std::string_view key, bool isShiftPressed);

    // ---- import, export and print ----
    void presentImportMailFilesPanel();
    // Reads the ".eml" and ".mbox" files on a worker thread; imports land in the order they were
    // asked for, each as one change.
    void importMailFiles(const std::vector<std::filesystem::path>& urls);
    void exportReceiptsCSVPanel();
    void exportMessageEML(const MailMessage& message);
    void saveAllAttachments(const std::vector<MailAttachment>& attachments);
    void printMessage(const MailMessage& message);
    // The plain text printMessage prints: the header lines, a rule and the plain-text body.
    // Throws MailStoredTextError when the body cannot be read back from the store's file.
    std::string printableText(const MailMessage& message) const;
    // Whether an import is still being read or waiting to land.
    bool isImporting() const;
    // Whether the before-send plugins' result is still held for the draft, waiting for its send.
    bool holdsBeforeSendResult(const reruvaz::Uuid& draftID) const;

    // ---- newsletter hand-off ----
    // Hands the message's cleaned article link to the reading sibling ZozoVoru (never launched for
    // it); without it the link goes to the clipboard. The link is searched for off the main
    // thread; the toast that says how it went follows.
    void sendNewsletterToZozoVoru(SharedMailMessage message);

    // ---- AI ----
    void connectRezuZiveLocalAI();
    void summarizeSelectedThread();
    void generateSmartReply(MailReplyTone tone);
    // `done` gets the polished body on the main thread, or none when the request failed.
    void polishDraft(const std::string& subject, const std::string& body, MailReplyTone tone,
        std::function<void(std::optional<std::string>)> done);

    // ---- rules, templates, sender lists and the AI key ----
    void toggleRule(const reruvaz::Uuid& id);
    void deleteRule(const reruvaz::Uuid& id);
    void addTemplate(const MailTemplate& mailTemplate);
    void deleteTemplate(const reruvaz::Uuid& id);
    void toggleVIP(const std::string& email);
    void toggleBlockSender(const std::string& email);
    // The AI provider key in the keyring, read and written on a worker. `then` runs on the main
    // thread with whether a non-blank key is stored afterwards; a refusal is toasted. A look at
    // the keyring asked for while a save or removal runs, or that one overtook, is not answered:
    // it may read the key before the write was told (a saved key not bound to its host yet, or
    // one just removed); the write's own answer says where the key stands.
    void loadSavedAIKeyState(std::function<void(bool)> then);
    void saveAIAPIKey(std::string key, std::function<void(bool)> then);
    void removeAIAPIKey(std::function<void(bool)> then);

    // ---- services ----
    MailStore& store() const { return *m_store; }
    // For keyring reads on worker threads, which must not keep the view model alive.
    std::shared_ptr<MailStore> sharedStore() const { return m_store; }
    MailPluginManager& pluginManager() const;
    const reruvaz::Clock& clock() const { return *m_clock; }
    reruvaz::ZirnAppLogger& logger() const { return *m_logger; }
    const ViewModelDesktopServices& desktop() const { return m_desktop; }

private:
    explicit DuruVuvezoViewModel(Dependencies dependencies);
    void start();
    void watchState();

    // The configured account with this id, if there is one.
    const MailAccount* account(const std::optional<reruvaz::Uuid>& id) const;

    std::shared_ptr<MailStore> m_store;
    const reruvaz::Clock* m_clock = nullptr;
    ViewModelDesktopServices m_desktop;
    reruvaz::ZirnAppLogger* m_logger = nullptr;
    // The toast, the taskbar badge, the live tile and the notifications.
    std::unique_ptr<DuruVuvezoViewModelFeedback> m_feedback;
    // The plugin host, its jobs, hooks, hub and open tracking.
    std::unique_ptr<DuruVuvezoViewModelPlugins> m_plugins;
    // The files changed since the last save and the writer thread that saves them.
    std::unique_ptr<DuruVuvezoViewModelSaving> m_saving;
    // The reading of the messages file, the load notices and the demo inbox.
    std::unique_ptr<DuruVuvezoViewModelLoading> m_loading;
    // The AI requests and the provider key.
    std::unique_ptr<DuruVuvezoViewModelAI> m_ai;
    // Saving and removing accounts, the stand-ins for unknown ones and the accounts' addresses.
    std::unique_ptr<DuruVuvezoViewModelAccounts> m_accounts;
    // Imports, exports and printing.
    std::unique_ptr<DuruVuvezoViewModelFiles> m_files;

    // The composer's drafts, the send queue, the scheduled outbox and the dispatch.
    std::unique_ptr<DuruVuvezoViewModelSending> m_sending;
    // Write-back to the servers, the confirmed moves and marking a view read.
    std::unique_ptr<DuruVuvezoViewModelSync> m_sync;
    // The edits of the list of messages, recorded for the writer, and the list's bookkeeping.
    std::unique_ptr<DuruVuvezoViewModelMessages> m_messageList;
    // The actions on one conversation and on the multi-selection.
    std::unique_ptr<DuruVuvezoViewModelActions> m_actions;
    // The follow-up reminders and the maintenance's look at them.
    std::unique_ptr<DuruVuvezoViewModelFollowUps> m_followUps;
    // The contacts, the sender lists, muted conversations and the newsletter hand-off.
    std::unique_ptr<DuruVuvezoViewModelPeople> m_people;
    // Labels, rules and templates.
    std::unique_ptr<DuruVuvezoViewModelLabels> m_labels;
    // The maintenance pass and its timer.
    std::unique_ptr<DuruVuvezoViewModelMaintenance> m_maintenance;
    // The selection of a mailbox, label and conversation and the expanded message cards.
    std::unique_ptr<DuruVuvezoViewModelSelection> m_selection;
    // The commands from links, sibling applications and single keys.
    std::unique_ptr<DuruVuvezoViewModelCommands> m_commands;

    bool m_terminated = false;
    std::vector<reruvaz::Signal<>::Connection> m_watchers;

    // Moved whenever state the derived lists read changes: data (counts and lists) and view
    // (filters, search and order; the visible list only).
    std::uint64_t m_dataRevision = 1;
    std::uint64_t m_messagesRevision = 1; // moved by every change of `messages` alone (0: none)
    std::uint64_t m_viewRevision = 1;
    // The derived lists and counts, the search texts and the grouping on a worker.
    std::unique_ptr<DuruVuvezoViewModelThreads> m_threadCaches;
    // The tray's newest unread conversations, made on a worker in a large mailbox.
    std::unique_ptr<UnreadConversations> m_unreadConversations;
    std::size_t m_listMadeAtOnceUpTo = 20'000; // see Dependencies
    std::size_t m_bulkEditSliceMessages = 256; // see Dependencies
    std::chrono::milliseconds m_quitFoldTime { 500 }; // see Dependencies
    std::chrono::milliseconds m_quitWriteBackTime { 3000 }; // see Dependencies
    bool m_workFinished = false;
};

} // namespace zevezazi
