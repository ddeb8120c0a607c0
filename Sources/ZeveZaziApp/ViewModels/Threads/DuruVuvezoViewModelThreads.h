#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/MessageThreadPlaces.h"
#include "ZeveZaziApp/ViewModels/ThreadListPatch.h"
#include "ZeveZaziApp/ViewModels/Threads/ActiveOTP.h"
#include "ZeveZaziApp/ViewModels/VisibleThreadList.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailListOptions.h"
#include "ZeveZaziCore/Models/MailMailboxKind.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailThread.h"
#include "ZeveZaziCore/Models/SmartSplitCategory.h"

namespace zevezazi {

struct ThreadSourceTexts;
struct SourceIndexHold;
class MessageSearchTexts;

// The view model's derived lists and counts: the summary the sidebar, the badges and the tile
// count (with the inbox grouped into threads), the visible list of the mailbox, label or folder
// shown with its category and search filters, the search texts folded and indexed on workers,
// and the grouping on a worker that makes the lists anew where an edit cannot patch them. Each is
// kept until the data or view revision the view model moves changes (or a snooze ends, a code
// ages) and brought up to date from an edit's messages alone where it can be. Owned by the view
// model, whose messages and selection it reads and whose signals it fires; it lives exactly as
// long as the view model, so a result posted back to a living view model finds it too. Main
// thread only, but for what it hands to workers itself.
class DuruVuvezoViewModelThreads {
public:
    using MessagePairs = std::vector<std::pair<SharedMailMessage, SharedMailMessage>>;

    // `holdSearchFolding`: see DuruVuvezoViewModel::Dependencies.
    DuruVuvezoViewModelThreads(DuruVuvezoViewModel& owner, bool holdSearchFolding);
    ~DuruVuvezoViewModelThreads();
    DuruVuvezoViewModelThreads(const DuruVuvezoViewModelThreads&) = delete;
    DuruVuvezoViewModelThreads& operator=(const DuruVuvezoViewModelThreads&) = delete;

    struct Summary; // counts and summaries over all messages
    struct ThreadCache; // the visible list
    // What the visible list's source is made of besides the messages.
    struct ThreadSourceInputs {
        std::optional<reruvaz::Uuid> remoteFolderAccountID;
        std::optional<std::string> remoteFolderName;
        std::optional<reruvaz::Uuid> labelID;
        MailMailboxKind mailbox = MailMailboxKind::inbox;
        std::optional<reruvaz::Uuid> accountID;
        std::set<std::string> vipEmails;
        std::set<std::string> mutedThreadIDs;
        MailSortOrder sortOrder = MailSortOrder::newestFirst;
        bool operator==(const ThreadSourceInputs&) const = default;
        // The inbox itself, whose threads the summary groups and shares with the list.
        bool isPlainInbox() const
        {
            return !(remoteFolderAccountID && remoteFolderName) && !labelID && mailbox == MailMailboxKind::inbox;
        }
    };

    // ---- the lists and counts the screens read (see the view model's operations of the same names) ----
    VisibleThreadList visibleThreads() const;
    std::optional<MailThread> selectedThread() const;
    std::int64_t unreadInboxCount() const;
    std::optional<ActiveOTP> latestActiveOTP() const;
    std::vector<SharedMailMessage> allInvoiceMessages() const;
    std::size_t invoiceMessageCount() const;
    std::int64_t totalBlockedTrackersCount() const;
    std::int64_t count(MailMailboxKind kind) const;
    std::int64_t count(const MailLabel& label) const;
    std::int64_t unreadCount(const MailLabel& label) const;
    std::int64_t count(SmartSplitCategory category) const;
    // The stored messages by account, every account, the demo's left out; in the order of each
    // account's first message.
    const std::vector<std::pair<reruvaz::Uuid, std::int64_t>>& accountMessageCounts() const;
    void dropDerivedCaches() const;
    bool isFoldingSearchTexts() const { return m_searchFoldLanes > 0 || m_searchFoldScheduled; }
    bool isIndexingSearchTexts() const { return m_sourceIndexingRevision != 0 || m_sourceIndexScheduled; }
    bool isRegroupingThreads() const { return m_threadRegroup != nullptr; }
    bool isMakingThreadList() const;
    std::optional<double> threadListProgress() const;
    void releaseSearchFolding();

    // ---- what the view model's edits, landings and maintenance tell the caches ----
    const Summary& summary() const;
    // The summary of `messages` and the state given, for any data revision (the caller sets it);
    // safe on any thread, so that a large change can have it made before it lands.
    // Its grouping takes its large blocks from `room` (see groupingRoom), fitted to `messages`.
    static std::unique_ptr<Summary> makeSummary(std::span<const SharedMailMessage> messages, reruvaz::TimePoint now,
        const std::optional<reruvaz::Uuid>& scope, const std::set<std::string>& vipEmails,
        const std::set<std::string>& mutedThreadIDs, std::int64_t scheduledCount, std::int64_t draftCount,
        const std::shared_ptr<ThreadGroupingRoom>& room);
    ThreadSourceInputs threadSourceInputs() const;
    // The sorted threads of the mailbox, label or folder `inputs` name, from `messages` and their
    // `summary`; safe on any thread, like makeSummary. With `places`, their places as well (see
    // makeSourcePlaces), those of a list grouped here from the keys the grouping joined by
    // instead of every message read again.
    static std::shared_ptr<VisibleThreadList::Source> makeThreadSource(const ThreadSourceInputs& inputs,
        const Summary& summary, std::span<const SharedMailMessage> messages, reruvaz::TimePoint now,
        const std::shared_ptr<ThreadGroupingRoom>& room, MessageThreadPlaces* places = nullptr);
    // The places of `source`, made by makeThreadSource from `summary`: the summary's own when the
    // source is its inbox in the same order, else made.
    static MessageThreadPlaces makeSourcePlaces(const ThreadSourceInputs& inputs, const Summary& summary,
        const VisibleThreadList::Source& source, const std::shared_ptr<ThreadGroupingRoom>& room);
    // The blocks the groupings and the tables of places reuse from one run to the next, kept as long
    // as the view model and what was made from them live.
    const std::shared_ptr<ThreadGroupingRoom>& groupingRoom() const { return m_groupingRoom; }
    // A summary made ahead (on a worker) for the list as the change about to land leaves it, at
    // data revision `revision`, in place of the current one, which is let go of on a worker.
    void adoptSummary(std::unique_ptr<Summary> made, std::uint64_t revision);
    // A source made ahead the same way, for the current view, in a cache of its own valid as long
    // as the summary is (see swapInThreadSource); for data revision `dataRevision` when given.
    void adoptThreadSource(std::shared_ptr<VisibleThreadList::Source> source, MessageThreadPlaces places,
        reruvaz::TimePoint computedAt, std::optional<std::uint64_t> dataRevision = std::nullopt);
    // The messages whose snooze came due by `now`, read from a current summary's index of them;
    // none when the summary cannot tell (the caller walks the messages).
    std::optional<std::vector<SharedMailMessage>> snoozesDueBy(reruvaz::TimePoint now) const;
    // Shared with the workers that fold texts, and kept when the caches are dropped.
    const std::shared_ptr<MessageSearchTexts>& searchTexts() const;
    // The search index of the current source (see ThreadSourceTexts::hashesIDsOf).
    const ThreadSourceTexts& sourceTexts() const;
    // Whether the current list's table of places names the threads `visible` shows; then the
    // conversation of the list that holds `message`, none when none does.
    bool placesThreadsOf(const VisibleThreadList& visible) const;
    const MailThread* listedThreadOf(const MailMessage* message) const;
    // Folds the search texts of the stored messages that have none yet on worker threads, a few
    // lanes of batches each, handing each batch to the main thread. Coalesced: one round at a time.
    void scheduleSearchTextFolding();
    // After an edit that replaced `replaced` in place at data revision `revision`: when every
    // message had its texts then, the replacements get theirs at once, so that no look over
    // every message follows. `addedOnLanes`: new mail, however little, is folded on the lanes
    // (a sync's landing, whose turns folding even a few HTML newsletters would hold).
    void keepSearchTextsComplete(std::uint64_t revision, const MessagePairs& replaced, bool addedOnLanes = false);
    // The same after messages were only taken out, which leaves none without texts.
    void keepSearchTextsCompleteOverRemoval(std::uint64_t revision);
    // Whether the look for messages without texts walks the list as it stood at `revision`; after
    // messages were only appended, it may go on over the list at `next` where it stands.
    bool isSearchFoldScanAt(std::uint64_t revision) const;
    void carrySearchFoldScanTo(std::uint64_t next) { m_searchFoldScanRevision = next; }
    // Brings caches that were current at data revision `revision` to the next one, after an
    // edit that replaced each `first` by its `second` (`first` none: `second` was added;
    // `flagsOnly`: of the read or star flags alone); a cache it cannot patch is dropped.
    void patchDerivedCaches(
        std::uint64_t revision, const MessagePairs& replaced, bool starChanged, bool readChanged, bool flagsOnly) const;
    // Groups the whole list again on a worker from a copy of it, after new mail that the lists
    // could not take in place or that landed in a list out of date order (which the worker sorts
    // first), and swaps the result in with the changes made meanwhile patched onto it: the main
    // thread never groups or sorts a large mailbox for a landing.
    void startThreadRegroup() const;
    // New mail landed in a list out of date order, behind the stored messages: a grouping sorts
    // a copy of the list on a worker and swaps it in.
    bool isListSortPending() const { return m_listSortPending; }
    void noteListSortPending() { m_listSortPending = true; }
    // The same for an edit too large to patch that moved the data from `revision`: the counts and
    // the list that stood for it are left behind (see awaitRegroup). `start`: the grouping starts
    // now; an edit landing in slices starts it with its last, so that it does not copy the list
    // while the slices change it.
    void awaitRegroupPastEdit(std::uint64_t revision, bool start = true) const;
    // Before an edit, the counts and the list that only the clock ran past (a snooze ended, a code
    // aged) are brought to it where they can be (see patchPastClock); in a large mailbox, those
    // that cannot stay shown until the grouping's worker has made them anew with the
    // edit. Left expired, the edit passes them by and the next read makes them at once, a
    // main-thread turn of seconds at a million messages; patched, they would take an edit of a
    // message whose place the clock changed as if it had stayed where it was.
    void awaitRegroupWhereTheClockRanPast() const;
    // What the running grouping is told of the changes made while it runs: a change of the list
    // (`recorded`: its edits are in the view model's message edits from where that change's
    // begin), and a change of data the grouping does not read but counts (drafts).
    void followListForRegroup(bool recorded);
    void followCountsForRegroup();

    // ---- the conversation selected in the list shown ----
    // A copy of the visible conversation that holds the message, if one does.
    std::optional<MailThread> visibleThreadHolding(const reruvaz::Uuid& messageID) const;
    // The same for a stored message, found through the list's table of places where it can be.
    std::optional<MailThread> visibleThreadHolding(const MailMessage& message) const;
    // A copy of the counts' inbox conversation that holds the message, whatever list is shown.
    std::optional<MailThread> inboxThreadHolding(const MailMessage& message) const;
    // Selects the first visible conversation, or none; a list made on a worker has its first
    // selected once it is in.
    void selectFirstVisibleThread();
    // The list being made on a worker: once it is in, the conversation holding the message is
    // selected (a reminder opened) instead of the first.
    void selectOnLanding(const reruvaz::Uuid& messageID) { m_selectOnLandingMessage = messageID; }

private:
    using MessageBatches = std::vector<std::vector<SharedMailMessage>>;
    // Whether the source `in` names holds `m`; `folder` is sourceFolderKey(in).
    static std::string sourceFolderKey(const ThreadSourceInputs& in);
    static bool passesSource(
        const ThreadSourceInputs& in, const std::string& folder, const MailMessage& m, reruvaz::TimePoint now);
    // The sorted threads of the current mailbox, label or folder, made afresh into the cache.
    void buildThreadSource(const Summary& summary, reruvaz::TimePoint now) const;
    // `source`, with where its threads stand by message, as the cache's, for the current data and
    // view revision.
    void installThreadSource(std::shared_ptr<VisibleThreadList::Source> source, MessageThreadPlaces places,
        reruvaz::TimePoint computedAt, reruvaz::TimePoint validUntil) const;
    // The same in a cache of its own, made on a worker: the one it replaces, with its search
    // index, is let go of on a worker too; the folded search texts stay.
    void swapInThreadSource(std::shared_ptr<VisibleThreadList::Source> source, MessageThreadPlaces places,
        reruvaz::TimePoint computedAt, reruvaz::TimePoint validUntil) const;
    // The places in the source of the threads of `category` (none: all) that match `query`
    // (empty: all); none when nothing filters.
    std::shared_ptr<const VisibleThreadList::Places> filteredPlaces(
        const std::optional<SmartSplitCategory>& category, const std::string& query, reruvaz::TimePoint now) const;
    void foldMissingSearchTexts();
    // Folds the texts of `missing` on a few lanes of the shared pool, beside any under way.
    void foldOnLanes(std::shared_ptr<const MessageBatches> missing);
    // Whether every message of data revision `revision` has its texts once the lanes under way end.
    bool isCompleteOnceFolded(std::uint64_t revision) const;
    void endSearchFoldLane();
    // Indexes the current source's search texts on a worker once no folding runs, one source at a
    // time, and lands the index on the main thread if that source is still the one shown.
    void scheduleSourceIndexing() const;
    void startSourceIndexing() const;
    void landSourceIndex(std::shared_ptr<ThreadSourceTexts> index) const;
    // Its steps: the counts and the inbox's threads (true: they wait for a grouping on a worker),
    // the counts alone (false: the edits cannot be tallied), and the visible list.
    struct CachePatch;
    // The plain inbox's list patched with the inbox's threads, which it holds the very same of.
    struct ListBesideInbox;
    bool patchSummary(const CachePatch& patch, ListBesideInbox* beside) const;
    bool tallySummaryEdits(Summary& summary, const CachePatch& patch) const;
    // The inbox's conversations in the counts, from `edits`, each one's tallies taken out and put
    // back with it; with `beside`, the list's threads too.
    ThreadListPatch::Result patchInboxThreads(Summary& summary, std::span<const ThreadListPatch::Edit> edits,
        const CachePatch& patch, ListBesideInbox* beside = nullptr) const;
    // The list that can be patched with the inbox's threads by `patch`, where it holds the same;
    // the second, for a patch that reaches both (the caller has found that).
    std::unique_ptr<ListBesideInbox> listBesideInbox(const CachePatch& patch) const;
    std::unique_ptr<ListBesideInbox> listBesideInbox(ThreadCache& cache, const Summary& summary) const;
    void patchThreadCache(const CachePatch& patch, bool regroup, ListBesideInbox* beside) const;
    // The list's source, its own to edit: the worker indexing it lets go of it, and a copy
    // replaces one a reader holds.
    void takeSourceForEdit(ThreadCache& cache) const;
    // Keeps the list's search index with each thread a patch replaces; `indexKept` is cleared where
    // the index no longer fits.
    ThreadListPatch::OnChange keepSourceIndex(ThreadCache& cache, bool& indexKept) const;
    // The list's threads and its search index, from the edits that reach its source; `indexKept`
    // is cleared where the index no longer fits.
    ThreadListPatch::Result patchThreadSource(ThreadCache& cache, const ThreadSourceInputs& inputs,
        std::span<const ThreadListPatch::Edit> edits, const CachePatch& patch, bool& indexKept) const;
    // The list's revisions, filters and index after `result` of a patch that was not of flags
    // alone; `indexed`: the index stood for the source before.
    void notePatchedSource(ThreadCache& cache, ThreadListPatch::Result result, bool indexed, bool indexKept) const;
    // Brings the counts and the lists that only the clock ran past (a snooze ended, a code aged)
    // to `now` from the messages whose snooze ended alone, as a walk and a grouping at `now` would
    // make them; false when the counts cannot be (they are made anew), and a list that cannot be
    // is left to run out.
    bool patchPastClock(reruvaz::TimePoint now) const;
    struct ThreadRegroup;
    // Keeps the counts (`summary`) and the visible list (`list`) as they stand, and shown, until the
    // grouping's worker has made them anew from the messages as they then stand: made here, a large
    // mailbox's are a main-thread turn of seconds. `leftBehind`: an edit too large to patch has not
    // reached them, so later edits are not patched onto them either (see Summary::awaitsRegroup).
    void awaitRegroup(bool summary, bool list, bool leftBehind, bool start = true) const;
    void copyForRegroup(const std::shared_ptr<ThreadRegroup>& regroup) const;
    // The grouping `regroup` has come `done` of its way (0 to 1), told to a list being made.
    void noteRegroupProgress(const std::shared_ptr<ThreadRegroup>& regroup, double done) const;
    void landThreadRegroup(const std::shared_ptr<ThreadRegroup>& regroup);
    // An edit that patched the caches, told to the running grouping.
    void followPatchForRegroup(std::uint64_t revision, const MessagePairs& replaced) const;
    // Swaps in the list that the grouping sorted, with the changes since patched onto it; false
    // when they cannot be.
    bool swapInSortedList(ThreadRegroup& regroup, const MessagePairs& changes);
    // The selection a landed list was waited for by (see m_selectFirstAtView).
    void selectOnListLanded();

    DuruVuvezoViewModel& m_viewModel;
    std::shared_ptr<ThreadGroupingRoom> m_groupingRoom = std::make_shared<ThreadGroupingRoom>();
    mutable std::unique_ptr<Summary> m_summary;
    mutable std::unique_ptr<ThreadCache> m_threads;
    bool m_searchFoldHeld = false;
    bool m_searchFoldScheduled = false;
    bool m_searchFoldAgain = false;
    int m_searchFoldLanes = 0;
    // The look for messages without search texts, a slice per turn: where it stands, what it
    // found and the data revision whose places it walks.
    std::shared_ptr<MessageBatches> m_searchFoldMissing;
    std::size_t m_searchFoldNext = 0;
    std::uint64_t m_searchFoldScanRevision = 0;
    std::uint64_t m_searchTextsCompleteRevision = 0; // every message had its texts at this revision
    mutable bool m_sourceIndexScheduled = false;
    mutable std::shared_ptr<ThreadRegroup> m_threadRegroup; // one at a time: its landing looks again
    mutable bool m_listSortPending = false;
    mutable std::uint64_t m_sourceIndexingRevision = 0; // the source a worker indexes; 0: none
    mutable std::shared_ptr<SourceIndexHold> m_sourceIndexHold; // that worker's
    // Where the selected conversation stood in the visible list when last looked for, looked at
    // first next time: a list made anew (each landing of a load) keeps it there mostly, and reading
    // every thread's id before the source's index is made held the reader's turn at the end of a
    // million messages' load some 25 ms.
    mutable std::size_t m_selectedPlaceHint = 0;
    // The view revision whose conversation is selected once its list, made on a worker, is in
    // (0: none): the mailbox was chosen while its list was empty. The one holding
    // m_selectOnLandingMessage (a reminder opened), else the first.
    std::uint64_t m_selectFirstAtView = 0;
    std::optional<reruvaz::Uuid> m_selectOnLandingMessage;
};

} // namespace zevezazi
