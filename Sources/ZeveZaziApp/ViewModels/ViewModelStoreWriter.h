#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Concurrency/WakeWord.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailContact.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailFolderSyncMark.h"
#include "ZeveZaziCore/Models/MailFollowUpReminder.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailPendingWriteBackList.h"
#include "ZeveZaziCore/Models/MailRule.h"
#include "ZeveZaziCore/Models/MailSentCopy.h"
#include "ZeveZaziCore/Models/MailSettings.h"
#include "ZeveZaziCore/Models/MailTemplate.h"

namespace zevezazi {

class MailStore;

// The stored collections of the view model, in the store's file order.
enum class PersistedCollection : std::uint8_t {
    accounts,
    messages,
    drafts,
    rules,
    settings,
    labels,
    templates,
    contacts,
    vipEmails,
    blockedSenders,
    mutedThreadIDs,
    scheduledDrafts,
    followUps,
    syncMarks, // always travels with the messages, and is written after them
    // The changes for the servers not confirmed yet; written before everything else, so that the
    // change a save stores for the messages is never missing from it.
    pendingWriteBacks,
};
inline constexpr std::size_t persistedCollectionCount = 15;

// One message of the list replaced in place (the list keeps its length and order), put in at
// `index` (`inserted`: new mail landing in date order), or taken out at `index` (`removed`:
// `message` is the one there, mail gone from the server).
struct MessageEdit {
    std::size_t index = 0;
    SharedMailMessage message;
    bool inserted = false;
    bool removed = false;
};

// The drafts (those whose send is under way among them), the scheduled drafts and the sent copies
// waiting for the servers: always written together, as one save (see MailStore::saveOutbox), so
// that a draft passing from one to another is never stored in both or in neither.
struct OutboxLists {
    std::vector<MailDraft> drafts;
    std::vector<MailDraft> scheduledDrafts;
    std::vector<MailSentCopy> sentCopies;
    // Outgoing files that nothing in these lists needs any more: removed once they are saved.
    std::vector<std::filesystem::path> removedOnceSaved;
};

// The values of the collections to write; the others are left out. Messages are shared, so a
// batch costs one pointer per message, never a copy of a body.
struct PersistenceBatch {
    std::optional<std::vector<MailAccount>> accounts;
    // The messages as a whole list, which the writer keeps; or, while it keeps one, only what
    // replaced records in place since (`messageEdits`, applied in order): a star then hands over
    // one pointer instead of a copy of a million. The messages are written when either is
    // present; empty edits write the kept list as it stands (after a failed save).
    std::optional<std::vector<SharedMailMessage>> messages;
    std::optional<std::vector<MessageEdit>> messageEdits;
    // The list as stored, for the writer to keep without writing it (the messages just loaded).
    std::shared_ptr<const std::vector<SharedMailMessage>> storedMessages;
    // Stands for both PersistedCollection::drafts and ::scheduledDrafts; a failure fails both.
    std::optional<OutboxLists> outbox;
    std::optional<std::vector<MailRule>> rules;
    std::optional<MailSettings> settings;
    std::optional<std::vector<MailLabel>> labels;
    std::optional<std::vector<MailTemplate>> templates;
    std::optional<std::vector<MailContact>> contacts;
    std::optional<std::vector<std::string>> vipEmails;
    std::optional<std::vector<std::string>> blockedSenders;
    std::optional<std::vector<std::string>> mutedThreadIDs;
    std::optional<std::vector<MailFollowUpReminder>> followUps;
    // Written last, and only when the batch's messages were written: a mark must never claim mail
    // that is not stored.
    std::optional<std::vector<MailFolderSyncMark>> syncMarks;
    // Shared: a bulk change pending names every message it changed. Written first: a save whose
    // changes for the servers could not be stored writes no messages either, so that no local
    // change is stored without the change that carries it to the server.
    std::shared_ptr<const MailPendingWriteBackList> pendingWriteBacks;
    std::uint64_t pendingWriteBacksGeneration = 0; // see PendingWriteBacks::generation()
    // Written before the messages where changes ended since the last save: those too, so that
    // a change the server took stays named until the list holds what it did; pendingWriteBacks
    // follows the messages then (see PendingWriteBacks::toStoreBefore).
    std::shared_ptr<const MailPendingWriteBackList> pendingWriteBacksBefore;
    // The lists of later batches merged into this one, whose union with pendingWriteBacksBefore
    // goes before the messages (see absorb): made by the writer as it writes, not on the main
    // thread as each batch is merged, where each step of a landing of many changes cost every
    // change waiting.
    std::vector<std::shared_ptr<const MailPendingWriteBackList>> pendingWriteBacksToUnite;
    // Only what a running sync stored (windows of fetched mail and their marks), which may wait
    // longer than a user's edit: see ViewModelStoreWriter. A batch merged with one that is not
    // is not either.
    bool onlySyncProgress = false;
    // Written without the rest after the write before (a sync that just ended: nothing follows to
    // pace it). A batch merged with one that is, is too.
    bool withoutRest = false;
    // The rewrite of the messages file from its journal goes on after this batch, when one is due,
    // as after a save of the messages (see ViewModelStoreWriter): at the end of the loading, so
    // that a journal a bulk edit left large is folded in the background, not read again at every
    // start. May come alone. A batch merged with one that asks, asks too.
    bool foldsJournal = false;

    bool empty() const;
    bool writesMessages() const { return messages.has_value() || messageEdits.has_value(); }
    // Takes every collection `newer` holds, replacing what this batch held for it; edits of the
    // messages follow the ones held.
    void absorb(PersistenceBatch&& newer);
};

struct PersistenceOutcome {
    std::vector<PersistedCollection> failed; // in the store's order
    std::string firstError; // the description of the first failure, in English for the log
    // The first failure as the store threw it, for the person's language and the step it asks
    // for; none where the writer failed the batch itself (firstError says why).
    std::exception_ptr firstFailure;
    // The generation of the changes for the servers this batch stored, when it stored them.
    std::optional<std::uint64_t> savedWriteBacks {};
};

// Writes batches through the store on a thread of its own, one batch at a time and in the order
// they were submitted. A batch submitted while another waits is merged into it, collection by
// collection, so an older value is never written after a newer one. Every collection of a batch
// is tried even when an earlier one fails.
//
// After a write the thread rests as long as the write took before it starts the next one (unless
// someone waits in flush() or the writer stops): a sync that lands windows faster than the
// messages file is written then spends at most half of the time rewriting it, and leaves the
// processors to the sync itself, while what changed in between goes out merged into the next write.
// A batch of only sync progress waits three times as long, so a catch-up spends at most a quarter
// of its time rewriting the whole messages file (each write takes the longer the more mail is
// stored); an edit submitted meanwhile ends that wait as it would end the usual rest, so it waits
// no longer than before. What a crash loses of the progress is fetched again by the next sync.
// The save that ends a sync does not rest at all.
//
// Between saves, the writer goes on with a rewrite of the messages file from its journal that a
// save began or made due, or that a batch asked for (foldsJournal), a step at a time, resting as
// long as each step took (see MailStore::continueCompaction); a batch, a flush or stopping ends it
// at once, and the next batch takes it up again. Each step is crash safe as the store makes it:
// the new file replaces the old one only once whole and flushed, and the journal is emptied only
// after that, so a kill or a quit at any step loses nothing (a quit leaves the rest to the next
// start, see MailStore::foldMessagesUntil). The saves of a sync (its progress, and the save that ends it) write no step
// of it themselves (MailStore::RewriteStep::betweenSaves): their change is stored once in the journal, and between the
// saves of its progress no rewrite begins before the journal is as large as the messages file, since the next save
// would leave it out of date.
class ViewModelStoreWriter {
public:
    // Called on the writer thread after each batch, and before, with savedWriteBacks alone, once
    // the batch's changes for the servers landed.
    using Completion = std::function<void(PersistenceOutcome)>;

    ViewModelStoreWriter(MailStore& store, Completion onWritten);
    // Writes what was submitted, then stops.
    ~ViewModelStoreWriter();
    ViewModelStoreWriter(const ViewModelStoreWriter&) = delete;
    ViewModelStoreWriter& operator=(const ViewModelStoreWriter&) = delete;

    void submit(PersistenceBatch batch);
    // Returns once every batch submitted before the call is written and its completion has run.
    void flush();
    // Returns once every batch submitted is written and the writer has nothing left to do between
    // saves (a rewrite it went on with has ended or failed).
    void waitUntilIdle();

    // Writes one batch through the store at once, on the calling thread; its messages are
    // `messages` when given (the batch's own list otherwise, and its edits are not applied), and
    // with `changedPlaces` the store looks for their change at those places alone (see
    // MailStore::saveSharedMessages), or with `removedPlaces` takes them for the places of the
    // stored list whose records alone were taken out (see MailStore::saveSharedMessagesWithout).
    // `onWriteBacksSaved` hears of the changes for the servers as soon as their file landed, before
    // the messages are written: they may go then, since the next start makes the local side of
    // every stored change again (see PendingWriteBacks::noteSaved).
    static PersistenceOutcome write(MailStore& store, PersistenceBatch& batch,
        const std::vector<SharedMailMessage>* messages = nullptr,
        const std::vector<std::size_t>* changedPlaces = nullptr,
        const std::vector<std::size_t>* removedPlaces = nullptr,
        const std::function<void(std::uint64_t generation)>& onWriteBacksSaved = {});

private:
    void run();
    // The writer's list after `batch`; false when its edits do not fit the list kept (none is
    // kept any more then).
    bool takeMessages(PersistenceBatch& batch);

    MailStore& m_store;
    Completion m_onWritten;
    std::mutex m_mutex;
    // Rung by the main thread (a save submitted, a flush asked for), which never waits for the
    // writer's thread to run (see WakeWord).
    reruvaz::WakeWord m_wake;
    std::condition_variable m_idle;
    std::optional<PersistenceBatch> m_pending;
    // The messages as the last batch left them (writer thread only).
    std::vector<SharedMailMessage> m_messages;
    bool m_holdsMessages = false;
    // Where m_messages was edited since the store last saved it (writer thread only); known once a
    // save of it returned, so that the next save costs what changed, not the mailbox.
    std::vector<std::size_t> m_unsavedPlaces;
    bool m_placesKnown = false;
    // Or, where the only change since is one removal, the places in the list the store saved last
    // of the records it took out (writer thread only).
    std::vector<std::size_t> m_removedPlaces;
    bool m_removalKnown = false;
    std::uint64_t m_submitted = 0; // batches handed in (merged ones count once each)
    std::uint64_t m_written = 0; // of those, how many are written
    std::size_t m_flushing = 0; // callers waiting in flush()
    std::chrono::steady_clock::time_point m_restUntil {}; // no write starts before, but for flush()
    std::chrono::steady_clock::time_point m_syncProgressRestUntil {}; // the same for onlySyncProgress
    bool m_stopping = false;
    bool m_busy = false; // writing a batch, or going on with a rewrite after it
    // A rewrite was asked for, or begun by a save, and has not ended (writer thread only): the
    // next batch goes on with it, whatever it holds.
    bool m_foldWanted = false;
    // Cuts the rewrite's step under way short for whoever waits for the writer (a flush, the end):
    // a step writes up to 64 MiB, which took a quit 0.1-0.3 s at 200,000 messages.
    std::stop_source m_stepStop;
    std::thread m_thread;
};

} // namespace zevezazi
