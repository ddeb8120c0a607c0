#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziApp/ViewModels/FolderChangeLog.h"
#include "ZeveZaziApp/ViewModels/IngestIndex.h"
#include "ZeveZaziApp/ViewModels/MessageVersionLog.h"
#include "ZeveZaziApp/ViewModels/SlicedListCopy.h"
#include "ZeveZaziApp/ViewModels/ViewModelStoreWriter.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The view model's edits of its list of messages: each edit replaces, inserts or takes out
// records in one change of `messages`, recorded for the writer (which keeps the list it was handed
// last and takes only what changed) and for the versions a sync's copy follows, and tells the
// derived lists and counts the messages it touched so that they are patched, not made anew. Beside
// them the list's bookkeeping every change keeps up: the duplicate keys and Message-IDs a sync files
// new mail against, whether the list is newest first, and the folders each change touched. Owned by
// the view model, whose messages and revisions it reads; it lives exactly as long as the view
// model. Main thread only.
class DuruVuvezoViewModelMessages {
public:
    using MessagePairs = std::vector<std::pair<SharedMailMessage, SharedMailMessage>>;

    explicit DuruVuvezoViewModelMessages(DuruVuvezoViewModel& owner);
    DuruVuvezoViewModelMessages(const DuruVuvezoViewModelMessages&) = delete;
    DuruVuvezoViewModelMessages& operator=(const DuruVuvezoViewModelMessages&) = delete;

    // The ids of the conversation's messages, as the edits take them.
    static std::unordered_set<reruvaz::Uuid> messageIDs(const MailThread& thread);

    // ---- edits ----
    // Replaces each stored message whose id is in `ids` by an edited copy; one change signal.
    // `touchesAddresses`: whether the edit can change what the contact harvest reads. The cached
    // counts and lists are brought up to date from the edited messages and their conversations
    // alone where they can be (see patchDerivedCaches). `seen`: the messages as the caller holds
    // them (a thread's), found without reading every stored one.
    MessagePairs editMessages(const std::unordered_set<reruvaz::Uuid>& ids,
        const std::function<void(MailMessage&)>& edit, bool touchesAddresses = false,
        std::span<const SharedMailMessage> seen = {});
    // Sets the read or starred flag (none: left as it is) of each stored message whose id is in
    // `ids`, like editMessages.
    MessagePairs editMessageFlags(const std::unordered_set<reruvaz::Uuid>& ids, std::optional<bool> isRead,
        std::optional<bool> isStarred, std::span<const SharedMailMessage> seen = {});
    // The same with an edit of each message's own: `readChanges` and `starChanges` say which
    // flags it may change, so that only the counts and lists that read them are brought up to date.
    // `seenAt`: see placesOfIDs.
    MessagePairs editReadOrStarred(const std::unordered_set<reruvaz::Uuid>& ids,
        std::span<const SharedMailMessage> seen, bool readChanges, bool starChanges,
        const std::function<void(MailMessage&)>& edit, std::optional<std::uint64_t> seenAt = std::nullopt);
    // Takes `removed` out of the list in one change kept for the writer, and brings the lists,
    // counts and search texts up to date from them alone (past a bound, on the grouping's
    // worker); each message removed paired with none. `places`: where the caller found them in
    // the list in this turn, in any order, which spares a look over the whole list (unless they
    // no longer hold exactly `removed`).
    MessagePairs takeOutMessages(
        const std::unordered_set<const MailMessage*>& removed, std::vector<std::size_t> places = {});
    // The replacing for both, in one change of `messages`, kept for the writer; each message
    // replaced with its replacement.
    MessagePairs replaceMessages(const std::unordered_set<reruvaz::Uuid>& ids, std::span<const SharedMailMessage> seen,
        const std::function<void(MailMessage&)>& edit, std::optional<std::uint64_t> seenAt = std::nullopt);
    // Versions to put in place of stored messages, each at the place in the list of the version it
    // replaces; made where the copying is cheapest (a worker, for many), so that putting them in
    // moves references and counts none.
    struct MessageReplacements {
        std::vector<MessageEdit> edits; // each place with its replacement, as the writer takes it
        MessagePairs replaced; // the version at each place, with its replacement
        std::vector<SharedMailMessage> listed; // the replacements again, for the list; then the versions they replaced
        void add(std::size_t place, SharedMailMessage before, SharedMailMessage after);
        // The same with the replacement's references for the edit and the list counted before
        // (by a worker), so that none is counted here: `after`, `forEdit` and `forList` hold one
        // record.
        void add(std::size_t place, SharedMailMessage before, SharedMailMessage after, SharedMailMessage forEdit,
            SharedMailMessage forList);
        void reserve(std::size_t count);
    };
    // Puts each replacement of `made` at its place, as one change of `messages` that the writer and
    // the grouping follow; returns each version replaced with its replacement and leaves the
    // versions replaced in `made.listed`. The places must hold the versions `made` replaces.
    MessagePairs putReplacements(MessageReplacements& made);
    // What follows replacements too many to patch the counts and lists with in one turn: they stay
    // shown as they were until the grouping's worker has made them anew (started at once, or by
    // the caller with the last of several landings), or, in a small mailbox, are made afresh at
    // the next read.
    enum class ListsAfterLanding { madeAtNextRead, regroupedNow, regroupedLater };
    // Puts the replacements of `made` in (see putReplacements) as an edit that touches no address
    // and keeps each message's keys, and carries the search texts over to them on a worker; what
    // they replaced is left in `made.listed`. Returns how many were put in.
    std::size_t landReplacements(MessageReplacements& made, ListsAfterLanding lists);
    // Where the messages at the addresses `held` (sorted) stand in the list, in its order.
    std::vector<std::size_t> placesOfHeld(std::span<const MailMessage* const> held) const;
    // Where the messages whose id is in `ids` stand in the list: found at the address of the
    // version the version log names, else of the one `seen` holds; the rest by their id, unless
    // `seen` holds each message of `ids` the list had at the revision `seenAt` (a sync's copy),
    // and the log names every change since, when the rest are not in the list.
    std::vector<std::size_t> placesOfIDs(const std::unordered_set<reruvaz::Uuid>& ids,
        std::span<const SharedMailMessage> seen, std::optional<std::uint64_t> seenAt = std::nullopt) const;
    // Puts a message sent from here at the head of the list, as new mail lands: the writer takes
    // the one record and the lists take the one message in place.
    void insertSentMessage(const SharedMailMessage& stored);
    // Puts a sync's new mail `filed` into the list in one change kept for the writer: `arriving`
    // holds the same messages newest first. A list known to be newest first (unless `mayOrder` is
    // false) takes each behind the stored messages of its date; otherwise they go at its end and the
    // list is out of order. True when they went in by date.
    bool insertArrivingMail(
        std::span<const SharedMailMessage> filed, std::span<const SharedMailMessage> arriving, bool mayOrder);
    // Puts `arriving` (newest first) into `list` (newest first), each behind the messages of its
    // date, found by halving; returns each one's index in the list as it then stands.
    static std::vector<std::size_t> insertNewestFirst(
        std::vector<SharedMailMessage>& list, std::span<const SharedMailMessage> arriving);
    // The list put in date order from the list at `listBefore` (the same messages, moved): the
    // facts carried over, and `writerCopy`, the same list, kept for the writer's next save.
    void noteSortedList(std::uint64_t listBefore, std::vector<SharedMailMessage>&& writerCopy);

    // ---- the change of `messages` for the writer ----
    // The facade's watcher of `messages`, before it moves the list's revision from `revision`:
    // whether the change was recorded (replacements and insertions made here, kept for the
    // writer and the version log); any other change makes the writer take the whole list.
    bool noteListChange(std::uint64_t revision);
    // The edits of the change being announced (the one noteListChange reports as recorded).
    std::span<const MessageEdit> recordedEdits() const;
    // Puts the messages' change into `batch`: the edits alone while the writer keeps its list,
    // else the whole list.
    void takeForWriter(PersistenceBatch& batch);
    // The writer lost its list (a failed save): it gets the whole list next.
    void sendWholeListNext() { m_messagesWhole = true; }
    // The writer was handed the list as stored: what follows is recorded against it.
    void writerHoldsStoredList();

    // ---- copies of the list for a sync ----
    // A copy of the messages for a worker, made a slice per main-thread turn and handed to `done`
    // with the revision it is of (see SlicedListCopy); the recorded changes of the list made
    // between two slices are made to the part copied too.
    void copyMessagesInSlices(std::function<void(std::vector<SharedMailMessage>&&, std::uint64_t)> done);
    // From the copy at `listRevision` on, the versions its changes put in are followed (see
    // placesOfIDs), unless the list moved on since or another account's sync holds an older copy.
    void followVersionsFromCopy(std::uint64_t listRevision);
    // Whether no change since the list at `listRevision` touched the folder (see FolderChangeLog).
    bool folderUnchangedSince(
        std::uint64_t listRevision, const reruvaz::Uuid& accountID, std::string_view folder) const;

    // ---- the list's facts ----
    // The duplicate keys (account, folder and UID) and Message-IDs of the stored messages; valid
    // for the list of messages at `revision` (a revision of the list), carried over the changes
    // that keep them and made on a worker as a sync starts, so a landing does not read every
    // message.
    using IngestIndex = zevezazi::IngestIndex;
    // The index for the list as it stands, made here when the list changed otherwise since.
    IngestIndex& ingestIndex();
    // Whether the index and the known order are both of the list at `listRevision`.
    bool hasListFactsOf(std::uint64_t listRevision) const;
    // The list at `listRevision` is known to be newest first.
    bool isOrderedAt(std::uint64_t listRevision) const { return m_orderedMessagesRevision == listRevision; }
    // The index no longer stands for the list: its keys of a renumbered folder's old UIDs would
    // hide new mail.
    void forgetIngestIndex() { m_ingestIndex.revision = 0; }
    // Lets go of the index (on a worker) once no sync needs it; the next sync makes it again.
    void releaseIngestIndex();
    // Carries the ingest index and the known order of the list over a replacement of messages
    // that moved the list's revision from `revision` by one.
    // `keysKept`: each replacement has its message's account, folder, UID, Message-ID and date.
    void keepListFacts(std::uint64_t revision, const MessagePairs& replaced, bool keysKept = false);
    // Takes the sets and the order a sync's worker found for the list at `listRevision`.
    void adoptListFacts(IngestIndex&& index, bool ordered, std::uint64_t listRevision);

private:
    DuruVuvezoViewModel& m_viewModel;
    // The messages' change for the writer, which keeps the list it was last handed: the records
    // replaced in place since, or the whole list (`m_messagesWhole`) after any other change.
    std::vector<MessageEdit> m_messageEdits;
    bool m_messagesWhole = true;
    bool m_recordingMessageEdits = false; // the next change of `messages` is in m_messageEdits
    std::size_t m_recordedEditsFrom = 0; // where that change's edits begin in m_messageEdits
    // The whole list for the writer, its references counted on a worker, while the list is still
    // as it was at `m_messagesCopyRevision` (a revision of the list).
    std::optional<std::vector<SharedMailMessage>> m_messagesCopy;
    std::uint64_t m_messagesCopyRevision = 0;
    IngestIndex m_ingestIndex;
    // The folders the changes of the list touched since a revision: a sync's worker's facts about a
    // folder are used while it is not among them.
    FolderChangeLog m_folderChanges { 1 };
    // The versions the changes of the list put in since a sync's copy of it (see placesOfIDs).
    MessageVersionLog m_messageVersions { 1 };
    // The list of messages is newest first at this revision of the list (0: not known).
    std::uint64_t m_orderedMessagesRevision = 0;
    // The copies of the list under way, told of each change (see noteListChange).
    std::vector<std::weak_ptr<SlicedListCopy::Following>> m_slicedCopies;
};

} // namespace zevezazi
