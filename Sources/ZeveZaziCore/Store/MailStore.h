#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailContact.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailFolderSyncMark.h"
#include "ZeveZaziCore/Models/MailFollowUpReminder.h"
#include "ZeveZaziCore/Models/MailLabel.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Models/MailPendingWriteBack.h"
#include "ZeveZaziCore/Models/MailPendingWriteBackList.h"
#include "ZeveZaziCore/Models/MailRule.h"
#include "ZeveZaziCore/Models/MailSentCopy.h"
#include "ZeveZaziCore/Models/MailSettings.h"
#include "ZeveZaziCore/Models/MailTemplate.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"
#include "ZeveZaziCore/Store/MailStoreJournalFile.h"
#include "ZeveZaziCore/Store/MailStoreLoadNotice.h"
#include "ZeveZaziCore/Store/MailStoreProtectedFile.h"

namespace reruvaz {
enum class ZirnLanguage : std::uint8_t;
class ZirnAppLogger;
class AtomicFileWriter;
}

namespace zevezazi {

// The log category of every line the store writes.
inline constexpr std::string_view mailStoreLogCategory = "store";

struct MailStarterInbox; // ZeveZaziCore/Samples/MailStarterSamples.h
class MailStoreWrittenMessages;
class MailStoreCompaction;
namespace storecoding {
class SliceBuffers;
}

// Everything the store loads, one field per data file, in the store's file order.
struct MailPersistenceSnapshot {
    std::vector<MailAccount> accounts;
    std::vector<MailMessage> messages;
    std::vector<MailDraft> drafts;
    std::vector<MailRule> rules;
    MailSettings settings;
    std::vector<MailLabel> labels;
    std::vector<MailTemplate> templates;
    std::vector<MailContact> contacts;
    std::vector<std::string> vipEmails;
    std::vector<std::string> blockedSenders;
    std::vector<std::string> mutedThreadIDs;
    std::vector<MailDraft> scheduledDrafts;
    std::vector<MailFollowUpReminder> followUps;
    // Where the sync of each account's server folders stands. A store without the file derives
    // the marks from its messages (see MailStore::deriveSyncMarks).
    std::vector<MailFolderSyncMark> syncMarks;
    // The changes made here that the servers have not confirmed yet, oldest first.
    std::vector<MailPendingWriteBack> pendingWriteBacks;
    // The copies of sent messages that the servers' Sent folders have not taken yet.
    std::vector<MailSentCopy> sentCopies;
    // The files that did not load as they should (damaged, set aside, unreadable), in the
    // store's order: the user is to be told.
    std::vector<MailStoreLoadNotice> notices;
};

// What MailStore::loadMessages found beside the messages it handed over.
struct MailMessagesLoad {
    std::vector<MailFolderSyncMark> syncMarks; // settled against the messages read
    std::vector<MailStoreLoadNotice> notices; // of the messages file
    // The reading was stopped before the end: the messages handed over are a part of the file,
    // and the marks are the ones given (see MailStore::loadMessages).
    bool stopped = false;
};

// The local persistence of the mail client: one JSON file per kind of record in the data folder,
// account passwords and the AI key in the system keyring. It keeps no copy of the data; what it
// remembers is only how each file fared at the last loading, so that a save never destroys a file
// whose content the application does not hold. The bodies and raw-source previews of loaded
// messages stay in the messages file they were loaded from (MailStoredText; the loaded messages
// keep that version of the file open, so a later save that replaces it takes nothing from them):
// a stored message is nearly all these texts, and only the reader shows them, one at a time.
// A file escaped otherwise than the store writes has them read into memory instead.
// - a list file that is damaged in places loads every whole record before and after each damaged
//   spot (the reading goes on at the next record), and so does one whose records partly failed
//   to decode; the file as found is kept at once as "<name>.corrupt-<UTC time stamp>" (a hard
//   link where possible), or when that fails, before the next save replaces it;
// - a file of which nothing can be used (not JSON, of the wrong type, no whole record, larger
//   than its bound) is renamed to "<name>.corrupt-<UTC time stamp>" at loading and its default
//   is used;
// - a file that exists but cannot be read (permissions, I/O error) is left where it is, and its
//   saver refuses (MailStoreError, naming it and the person's step that ends the refusal: see
//   MailStoreProtectedFile) until the file is gone or loadAll() reads it.
// Each of these is logged and reported in the snapshot's notices.
// Transient read errors are the reason for refusing rather than renaming such a file: moving it
// aside would turn a passing fault into data missing from every later start.
//
// Calls are synchronous and blocking (file and keyring I/O); one thread at a time.
class MailStore {
public:
    // The data files, in the store's order (the snapshot's fields, loading and saveAll()).
    static constexpr std::string_view accountsFileName = "accounts.json";
    static constexpr std::string_view messagesFileName = "messages.json";
    static constexpr std::string_view draftsFileName = "drafts.json";
    static constexpr std::string_view rulesFileName = "rules.json";
    static constexpr std::string_view settingsFileName = "settings.json";
    static constexpr std::string_view labelsFileName = "labels.json";
    static constexpr std::string_view templatesFileName = "templates.json";
    static constexpr std::string_view contactsFileName = "contacts.json";
    static constexpr std::string_view vipEmailsFileName = "vip_emails.json";
    static constexpr std::string_view blockedSendersFileName = "blocked_senders.json";
    static constexpr std::string_view mutedThreadsFileName = "muted_threads.json";
    static constexpr std::string_view scheduledDraftsFileName = "scheduled_drafts.json";
    static constexpr std::string_view followUpsFileName = "follow_ups.json";
    static constexpr std::array<std::string_view, 13> dataFileNames { accountsFileName, messagesFileName,
        draftsFileName, rulesFileName, settingsFileName, labelsFileName, templatesFileName, contactsFileName,
        vipEmailsFileName, blockedSendersFileName, mutedThreadsFileName, scheduledDraftsFileName, followUpsFileName };
    // The sync marks: written after the messages they describe, so a mark never runs ahead of
    // the stored mail (a crash between the two only makes the next sync read some mail again).
    static constexpr std::string_view syncStateFileName = "imap_sync_state.json";
    // The changes to the messages saved since the messages file was last written whole (see
    // saveSharedMessages and MailStoreJournal).
    static constexpr std::string_view messagesJournalFileName = "messages.journal";
    // Where the journal's whole entries ended, and over which messages file, when the sync marks
    // were last saved (written just before them, as a checkpoint's text, see MailStoreJournal):
    // what the marks know of the server's flags may hold changes that only those entries hold
    // here, so a journal found shorter over that same file at the next loading (removed or cut by
    // another program; the store's own rewrites and kills leave it no shorter over the same file)
    // lost them, and the loading reports it (MailStoreLoadNotice::Kind::shortened).
    static constexpr std::string_view journalEndFileName = "messages_journal_end.json";
    // The changes for the servers not confirmed yet: written before the messages that carry them,
    // so that a change stored here is never missing from it.
    static constexpr std::string_view writeBacksFileName = "imap_write_back.json";
    // The copies of sent messages waiting for the servers' Sent folders; saved with the drafts and
    // the scheduled drafts, as one (see saveOutbox).
    static constexpr std::string_view sentCopiesFileName = "sent_copies.json";
    // The three lists of saveOutbox whole, while that save writes them into their own files.
    static constexpr std::string_view outboxCommitFileName = "drafts_commit.json";

    // When the messages file is rewritten from the journal, and how fast.
    struct JournalPace {
        // A rewrite begins once the journal holds more than this and more than the messages file
        // divided by `fileShare`: a rewrite costs the whole file, so it waits until the journal
        // has grown by a share of it.
        std::uint64_t minJournalBytes = std::uint64_t { 4 } << 20;
        std::uint64_t fileShare = 16;
        // Each save writes at least this much of the new file, and `stepPerEntryByte` times what
        // it appended to the journal, so the rewrite ends before the journal has grown by another
        // such share.
        std::uint64_t minStepBytes = std::uint64_t { 8 } << 20;
        std::uint64_t stepPerEntryByte = 32;
        // ... but no more than this: a save that appended much (an import) would otherwise write
        // the whole new file at once.
        std::uint64_t maxStepBytes = std::uint64_t { 64 } << 20;
        // The records of one journal entry: a save of more appends several, one at a time as
        // they are encoded, so that neither the save nor the loading holds all of their text.
        std::size_t entryRecords = 32;
        // A rewrite that a quit finds ending still copies this much of the journal saved while it
        // ran (a few edits' entries) into the journal left after it; a longer tail (an import)
        // stays where it is, behind the checkpoint, for the next start.
        std::uint64_t quitTailBytes = std::uint64_t { 16 } << 20;
    };

    // Where a save that appended to the journal writes the next step of a rewrite of the messages
    // file that is due: within the save, or in the time between saves (continueCompaction), for the
    // saves of a sync, which come one after the other while mail is fetched and are stored for
    // good once in the journal.
    enum class RewriteStep : std::uint8_t { withTheSave, betweenSaves };

    // The bound of one read of every file but the messages file, and of what a save writes into
    // one, so that nothing saved is refused at the next loading. The messages file has no bound:
    // it grows with the mailbox, and its bodies and raw-source previews stay in it, so the memory
    // it costs is bounded by its records, not its size.
    static constexpr std::size_t maxOtherFileBytes = std::size_t { 256 } << 20;

    // Without a folder, the data folder is $XDG_DATA_HOME/Davovav/ZeveZazi. Creates nothing.
    // Without a logger, warnings go to the application's shared "ZeveZazi" log. The clock stamps
    // the names of files kept aside; logger and clock must outlive the store.
    explicit MailStore(std::optional<std::filesystem::path> baseDirectory = std::nullopt,
        reruvaz::ZirnAppLogger* logger = nullptr, const reruvaz::Clock& clock = reruvaz::Clock::system());
    MailStore(const MailStore&) = delete;
    MailStore& operator=(const MailStore&) = delete;
    ~MailStore();

    const std::filesystem::path& baseDirectory() const { return m_baseDirectory; }
    const std::filesystem::path& attachmentsDirectory() const { return m_attachmentsDirectory; }

    // Every file in the store's order; a missing or undecodable file gives its default, a bad
    // record is skipped. "labels.json" and "templates.json" default to the starter sets in the
    // language of the settings as loaded. Never throws. Accounts stored without an id get the id
    // derived from their JSON, and the accounts file is written back at once so the id (and with
    // it the keyring item of the password) stays fixed when the account is edited later.
    // First removes the temporary copies that saves cut off by a crash or a kill left behind
    // (".<file name>.tmp-<UUID>" of the data files, nothing else). When the messages file may
    // have lost mail (damaged, set aside, or gone while sync marks remain), every sync mark is
    // set to fetch again what is missing (see settleSyncMarks), and the marks are written back
    // at once. The messages are the messages file with the journal's entries applied in order;
    // damage in the journal is reported like a damaged file (notice under
    // messagesJournalFileName, a copy kept aside) and counts as mail lost; a journal not shown to
    // belong to the messages file (written over another version of it, naming none where its
    // base entry is cut off or damaged, or without a messages file beside it) is moved aside
    // unapplied and reported the same way (setAside). So is one read ahead of a file that its
    // digest, once read whole, tells apart, whose changes then stay in the list as loaded: that
    // one is copied aside and stays in place until the list is saved whole (the first save does),
    // so that a kill before that save loses none of the changes shown. An unreadable journal
    // keeps the messages file from being saved over, like an unreadable messages file. A stored
    // mark under which more UIDs are missing than the server was last found not to hold
    // (MailFolderSyncMark::confirmedGaps) is set to fetch again what is missing too: that catches
    // mail lost where no notice can tell (the journal gone beside an older messages file).
    MailPersistenceSnapshot loadAll();
    // loadAll() in two steps, so that a large mailbox's window shows before its messages are read:
    // loadAllButMessages() reads every other file (`messages` stays empty, `syncMarks` holds the
    // stored marks as read), then loadMessages(), given those marks, reads the messages file and
    // hands its messages to `arrived` in batches as they are read, a small one first; it derives
    // and settles the marks as loadAll() does and returns them with the messages file's notices.
    // `arrived` runs on the calling thread. Together they are one loading: no other call of the
    // store may come between them or run beside loadMessages().
    // Once `stop` is requested (from any thread: a quit during the reading), the reading ends
    // within a few megabytes of the file, and what was read but not handed over is dropped. What
    // was not read is still on disk, and it must stay so: until the next loading reads the file
    // whole, neither the messages file nor its journal is written, folded or given room (their
    // saves throw MailStoreError, as for a file kept unloaded), the marks are handed back as given
    // and not stored, and nothing read is taken as stored (adoptLoadedMessages does nothing).
    MailPersistenceSnapshot loadAllButMessages();
    MailMessagesLoad loadMessages(std::vector<MailFolderSyncMark> syncMarks,
        const std::function<void(std::vector<MailMessage>&&)>& arrived, const std::stop_token& stop = {});

    // Shares the messages loadAll() just gave, unchanged, and takes them as what is stored, so
    // that the first saveSharedMessages() after loading already writes only what changed. Messages
    // loaded around damage are not taken (the first save writes the file whole).
    std::vector<SharedMailMessage> shareLoadedMessages(std::vector<MailMessage>&& loaded);
    // The same for messages the caller shared itself: `loaded` is every message loadMessages()
    // just handed over, unchanged and in the order given.
    void adoptLoadedMessages(std::span<const SharedMailMessage> loaded);

    // Each writes exactly its own file, atomically, 0600 in a 0700 data folder (created with its
    // parents as needed). Throws std::filesystem::filesystem_error when the folder cannot be
    // created or the file cannot be written, std::invalid_argument when a text is not UTF-8,
    // MailStoreError when the file must not be overwritten (see the class comment), and
    // MailStoredTextError when a message's text left in the loaded messages file cannot be read
    // back. A failed save leaves the previous file as it was. A file other than the messages file
    // that would grow past maxOtherFileBytes is not written (MailStoreError::tooLarge).
    //
    // saveSharedMessages() writes only what changed since the list it knows is stored (the one it
    // saved last, or the one shareLoadedMessages() took): it finds the changed records by the
    // identity of the shared messages, appends them to the journal and flushes it, then writes
    // the next step of a rewrite of the messages file from the journal when one is due (see
    // JournalPace); a failed step is logged and tried again later, the change being stored
    // already. Without such a list, when more than half of the list changed (64 records at least),
    // or when the messages file is not the version the journal was written over (gone, replaced
    // or changed by another program), it writes the messages file whole, and the journal goes. An
    // addition short of that (an import) goes to the journal, however large. With
    // RewriteStep::betweenSaves, a save that appended leaves the rewrite's step to the time between
    // saves while the journal is smaller than the messages file (4 MiB at least), so that a journal
    // never left a moment between saves still stays bounded; a save whose change would grow the
    // journal that far writes the messages file whole instead. saveMessages() always writes the
    // file whole.
    void saveAccounts(const std::vector<MailAccount>& accounts);
    void saveMessages(const std::vector<MailMessage>& messages);
    void saveSharedMessages(
        std::span<const SharedMailMessage> messages, RewriteStep rewriteStep = RewriteStep::withTheSave);
    // The same, told that `messages` differs from the list last saved (or taken as stored) at
    // most at `changedPlaces`, every other record being the very same object: the change is found
    // at those places alone, so that a save costs what changed, not the mailbox. The caller
    // counts every place changed since the last save that returned; a list of another length,
    // or a place holding another message than before, is saved as the overload above saves it.
    void saveSharedMessages(std::span<const SharedMailMessage> messages, std::span<const std::size_t> changedPlaces,
        RewriteStep rewriteStep = RewriteStep::withTheSave);
    // The same, told that `messages` is the list last saved (or taken as stored) with the records at
    // `removedPlaces` (rising places in that list) taken out, every other record the very same
    // object in the same order: the removal is read at those places alone and the stored list is
    // closed up over them, so that the save of a removal costs what was removed, not a comparison
    // of the mailbox. A list that does not fit them is saved as the first overload saves it.
    void saveSharedMessagesWithout(std::span<const SharedMailMessage> messages,
        std::span<const std::size_t> removedPlaces, RewriteStep rewriteStep = RewriteStep::withTheSave);
    // Rewrites the messages file from the journal now and empties the journal (when quitting, so
    // that other programs and older versions reading the messages file find every change), ending
    // a rewrite under way. Failures are logged; the journal keeps every change either way.
    void compactMessages();
    // The same for as long as `deadline` allows (when quitting: a desktop that logs out ends a
    // program long before a large messages file is rewritten). A rewrite that cannot end in time
    // is given up, its temporary file removed, and the journal kept: the next start replays it and
    // folds it while the program runs. Returns whether nothing is left to fold.
    bool foldMessagesUntil(std::chrono::steady_clock::time_point deadline);
    // Writes the next step (maxStepBytes) of the rewrite of the messages file from the journal when
    // one is under way or due, as a save would; for the time between saves, so that the rewrite
    // after a large save (an import) goes on without waiting for the saves after it. Returns
    // whether the rewrite is still under way. Failures are logged, and the rewrite waits for the
    // next save. A `stop` requested ends the step early (the next one goes on from there). With
    // RewriteStep::betweenSaves (between the saves of a sync, more of which follow), a rewrite not
    // under way yet begins only once the journal is as large as the messages file, as at a save.
    bool continueCompaction(std::stop_token stop = {}, RewriteStep rewriteStep = RewriteStep::withTheSave);
    // Makes room ahead in the journal for the next saves (see MailStoreJournalFile), creating it
    // when missing, so that a save flushes only the bytes it appends; for the time between saves
    // (after loading, after a save). Does nothing while the messages are not stored as known.
    // Failures are logged: the next save then makes its room itself.
    void prepareJournal();
    void setJournalPace(const JournalPace& pace) { m_pace = pace; }
    // The drafts, the scheduled drafts and the copies of sent messages waiting for the servers, as
    // one save that a kill cannot split: a draft passing from one list to another (a scheduled
    // send falling due, a send ending in a sent copy) is never found in both after it, nor in
    // neither. Only the files whose text changed since this store last wrote them are written; where
    // that is more than one, the three lists are first written whole into outboxCommitFileName,
    // then each changed file, and that file goes last: a loading that finds it takes the lists
    // from it and writes them into their files. Throws as the saves below, MailStoreError before
    // anything is written when one of the changed files is kept unloaded.
    void saveOutbox(const std::vector<MailDraft>& drafts, const std::vector<MailDraft>& scheduledDrafts,
        const std::vector<MailSentCopy>& sentCopies);
    // Each of the outbox's files alone (older data, tests); a loading still prefers what a cut
    // saveOutbox left.
    void saveDrafts(const std::vector<MailDraft>& drafts);
    void saveRules(const std::vector<MailRule>& rules);
    void saveSettings(const MailSettings& settings);
    void saveLabels(const std::vector<MailLabel>& labels);
    void saveTemplates(const std::vector<MailTemplate>& templates);
    void saveContacts(const std::vector<MailContact>& contacts);
    // The three address and thread lists are written in ascending byte order, duplicates kept.
    void saveVIPEmails(std::vector<std::string> emails);
    void saveBlockedSenders(std::vector<std::string> senders);
    void saveMutedThreadIDs(std::vector<std::string> threadIDs);
    void saveScheduledDrafts(const std::vector<MailDraft>& drafts);
    void saveFollowUps(const std::vector<MailFollowUpReminder>& followUps);
    void saveSyncMarks(const std::vector<MailFolderSyncMark>& marks);
    void savePendingWriteBacks(const std::vector<MailPendingWriteBack>& changes);
    void savePendingWriteBacks(const MailPendingWriteBackList& changes);

    // The marks a store without "imap_sync_state.json" starts from: per account and server folder
    // (`remoteFolderName`) the largest UID of its messages, without UIDVALIDITY (the next sync
    // reads it). Messages without a folder or a UID count for nothing.
    static std::vector<MailFolderSyncMark> deriveSyncMarks(const std::vector<MailMessage>& messages);
    // Keeps the marks from standing ahead of the stored mail: with `messagesLost`, every mark
    // that has fetched anything is set to fetch again what is missing (refetchMissing);
    // otherwise a mark without lowestUID learns it from the lowest stored UID of its folder.
    // Returns whether any mark changed.
    static bool settleSyncMarks(
        std::vector<MailFolderSyncMark>& marks, const std::vector<MailMessage>& messages, bool messagesLost);

    // All thirteen files in the store's order (the drafts, the scheduled drafts and the sent copies
    // through saveOutbox, in the drafts' place), then the sync marks and the pending write-backs. A
    // failure does not stop the others: every file is tried, then the first failure is thrown.
    void saveAll(const MailPersistenceSnapshot& snapshot);

    // The secret of one account (password or access token) in the keyring. No other store is
    // used: without a working keyring saving throws reruvaz::ZirnKeychainError. Loading gives none
    // for a missing item or any keyring failure; deleting ignores a missing item.
    void savePassword(const std::string& password, const reruvaz::Uuid& accountID) const;
    std::optional<std::string> loadPassword(const reruvaz::Uuid& accountID) const;
    void deletePassword(const reruvaz::Uuid& accountID) const;

    // The AI provider key, kept like a password.
    void saveAIAPIKey(const std::string& key) const;
    std::optional<std::string> loadAIAPIKey() const;
    void deleteAIAPIKey() const;

    // ---- receipts export and the starter inbox (no folder involved) ----

    static std::string exportReceiptsCSV(const std::vector<MailMessage>& messages);
    static const std::vector<std::string>& starterVIPEmails();
    static MailDraft makeStarterScheduledDraft(const reruvaz::Uuid& accountID, reruvaz::ZirnLanguage language);
    static MailStarterInbox makeStarterSampleInbox();

private:
    // How a file fared at the last loading, as far as saving it is concerned.
    enum class FileCondition {
        writable, // loaded, missing, or moved aside: nothing there would be lost
        keptUnloaded, // present but not loaded: never overwritten
        backupNeeded, // loaded with records skipped: copy the original before overwriting it
    };
    struct FileState {
        FileCondition condition = FileCondition::writable;
        std::string reason; // for keptUnloaded: why it was not loaded
        // For keptUnloaded: the file that stops the saves (the journal may stop the messages
        // file's) and the step that ends it.
        MailStoreProtectedFile protectedFile = {};
    };

    std::filesystem::path filePath(std::string_view fileName) const;
    // `fileName` in the data folder, kept unloaded for `reason`.
    MailStoreProtectedFile protectedFile(
        std::string_view fileName, MailStoreProtectedFile::Reason reason, std::error_code error) const;
    reruvaz::ZirnAppLogger& logger() const;
    void setState(std::string_view fileName, FileState state);
    FileState state(std::string_view fileName) const;

    // The file's text, or none when it is missing (default, nothing to protect) or unreadable
    // (default, file protected and logged).
    std::optional<std::string> readDocument(std::string_view fileName, std::size_t maxBytes);
    // Moves an undecodable file aside (or protects it when that fails), logs it and notes it.
    void setAsideUndecodable(std::string_view fileName, std::string_view reason);
    // Protects a file that is there but could not be read, logs it and notes it; one too large
    // to read is set aside instead.
    void keepUnloaded(std::string_view fileName, const std::error_code& error);
    // Keeps a copy of a file of which `kept` records loaded around damage, logs it and notes it.
    void keepDamagedCopy(std::string_view fileName, std::size_t kept, std::string_view reason);
    // Keeps a copy of the file as found beside it, the file itself left in place until a save
    // replaces it; logs it after `found` (what was wrong, what loaded) and notes `notice` with the
    // copy. Where no copy can be made now, one is made before the file is next replaced.
    void keepCopyAside(std::string_view fileName, MailStoreLoadNotice notice, const std::string& found);
    // Parses the whole text into `document` (the text is released); false (after setting the file
    // aside) when it is not JSON or not of the document type (`wantArray`: an array, else an object).
    bool parseDocument(std::string_view fileName, std::string&& text, bool wantArray, nlohmann::json& document);
    // Takes one record from the callable it is given, or logs and counts why it could not.
    template <class T> using RecordAdder = std::function<void(const std::function<T()>&)>;
    // Reads a list file: `read` reads the file, handing each record to the adder, and returns how
    // the reading went (a storecoding::ArrayReadResult).
    // `handOver`, when given, is shown the records read so far after each one and may take them;
    // what it leaves is returned.
    template <class T, class Read>
    std::vector<T> loadRecords(std::string_view fileName, std::vector<T> fallback, Read read,
        const std::function<void(std::vector<T>&)>& handOver = {});
    // Takes the lists a cut saveOutbox left in outboxCommitFileName, and writes them into their files.
    void finishOutboxCommit(MailPersistenceSnapshot& snapshot);
    // Reads a list file; `decode` turns one element into a record and throws for a bad one.
    template <class T, class Decode>
    std::vector<T> loadList(std::string_view fileName, std::size_t maxBytes, std::vector<T> fallback, Decode decode);
    // None when `stop` ended the reading (the store then keeps both files unwritten).
    std::optional<std::vector<MailMessage>> loadMessages(const MailDecodingContext& context,
        const std::function<void(std::vector<MailMessage>&)>& handOver, const std::stop_token& stop);
    bool hasNotice(std::string_view fileName) const;
    MailSettings loadSettings();

    // Copies the file that is about to be replaced beside it, once (for backupNeeded).
    void keepOriginalAside(std::string_view fileName);
    void createDataFolder() const;
    void removeStaleTemporaryFiles();
    // Checks that the file may be replaced (see the class comment), then replaces it atomically
    // with what `write` streams into the temporary file (an error code, or none).
    template <class Write> void replaceFile(std::string_view fileName, Write&& write);
    void writeDocument(std::string_view fileName, const nlohmann::json& document);
    void writeText(std::string_view fileName, std::string_view text);
    // Throws MailStoreError when the file is kept unloaded and still there.
    void refuseKeptUnloaded(std::string_view fileName) const;
    // A list of records, streamed into the file one record at a time.
    template <class Records> void writeRecords(std::string_view fileName, const Records& records);
    // Applies the journal to the loaded messages and notes how it went.
    void applyJournal(std::vector<MailMessage>& messages, const MailDecodingContext& context,
        const std::optional<MailStoreJournal::FileIdentity>& loaded);
    // The same for a journal read ahead of the file, through which `given` messages were handed
    // over: appends to `rest` what it has not given.
    void finishJournalAhead(MailStoreJournal::Ahead& ahead, std::vector<MailMessage>& rest, std::size_t given,
        const std::optional<MailStoreJournal::FileIdentity>& loaded);
    // A journal read and applied (`kept` messages loaded with it): where it ends, and its damage
    // reported.
    void noteJournalRead(const MailStoreJournal::ReadResult& result, std::size_t kept);
    // A journal found shorter than journalEndFileName says (`kept` messages loaded) is reported
    // as shortened; then forgets what was noted.
    void checkJournalEnd(std::size_t kept);
    // Notes where the journal ends now in journalEndFileName, when it changed since it was noted.
    void noteJournalEnd();
    // Forgets what the journal was known to hold, before it is read again.
    void resetJournalState();
    // Why a journal was not shown to belong to the messages file loaded, for the log and notice.
    std::string foreignJournalReason(MailStoreJournal::ReadResult::Outcome outcome) const;
    // Moves aside such a journal, unapplied, and notes it; `kept` messages loaded. Where it cannot
    // be moved, neither file is written.
    void setAsideForeignJournal(std::size_t kept, MailStoreJournal::ReadResult::Outcome outcome);
    // Before the new messages file `file` replaces the old one: tells the journal that the file
    // holds every entry it has (see MailStoreJournal::encodeCheckpoint).
    std::error_code checkpointJournal(const reruvaz::AtomicFileWriter& file);
    // After a new messages file holding every entry replaced the old one.
    void dropJournal();
    // Takes `messages` as the stored list; false (and no list) when an id stands in it twice.
    bool rememberStored(std::span<const SharedMailMessage> messages);
    // Appends the change from the stored list to `messages` to the journal; false when it is
    // better written whole.
    // The two saveSharedMessages() in one: appends the change when it can, writes the file whole
    // otherwise.
    // What the caller knows of where the list differs from the stored one: places whose records
    // may have changed, or whose records were taken out (nothing else changed).
    struct KnownPlaces {
        std::span<const std::size_t> places;
        bool removed = false;
    };
    void saveMessagesChange(
        std::span<const SharedMailMessage> messages, const std::optional<KnownPlaces>& known, RewriteStep rewriteStep);
    bool appendChange(
        std::span<const SharedMailMessage> messages, const std::optional<KnownPlaces>& known, RewriteStep rewriteStep);
    // Takes `messages`, the stored list with records removed and nothing else changed, as stored.
    void keepRemovalStored(std::span<const SharedMailMessage> messages);
    // The same, the records at `places` (rising) taken out, whose ids are `removed`.
    void keepRemovalStoredAt(std::span<const std::size_t> places, std::vector<reruvaz::Uuid> removed);
    bool isMessagesFileAsKnown() const;
    // Where the next entry goes: the end of the whole entries.
    std::uint64_t journalEnd() const;
    bool isCompactionDue() const;
    void advanceCompaction(std::uint64_t appendedBytes, RewriteStep rewriteStep);
    // About what the journal's entries of `change` take, the journal being `journalBytes` long.
    std::uint64_t estimatedEntryBytes(const MailStoreChange& change, std::uint64_t journalBytes) const;
    // Starts a rewrite when none runs, writes a step of `stepBytes` and ends it once whole; a
    // failure is logged, saying what happens `otherwise`, and the rewrite dropped.
    // False when it failed.
    // `stop` cuts the step short between two records; `quitting` is the quit's fold (see
    // completeCompaction for both).
    bool runCompaction(
        std::uint64_t stepBytes, std::string_view otherwise, const std::stop_token& stop = {}, bool quitting = false);
    bool hasJournalToFold() const;
    // Puts the whole new file in place and empties the journal. `quitting`: nothing is saved after
    // it, so it keeps no note of where the new file's records stand, and a journal saved to
    // meanwhile past JournalPace::quitTailBytes is left whole behind its checkpoint. Once `stop` is
    // requested (a flush, or the writer's end) it keeps no such note either.
    void completeCompaction(bool quitting, const std::stop_token& stop = {});

    std::filesystem::path m_baseDirectory;
    std::filesystem::path m_attachmentsDirectory;
    reruvaz::ZirnAppLogger* m_logger = nullptr;
    const reruvaz::Clock* m_clock = nullptr;
    mutable std::mutex m_stateLock;
    std::map<std::string, FileState, std::less<>> m_fileStates;
    std::vector<MailStoreLoadNotice> m_notices; // of the loading under way
    bool m_syncMarksStored = false; // at the loading under way: derived from the messages when not
    // The texts saveSharedMessages wrote last, copied by the next save for the same messages.
    std::shared_ptr<const MailStoreWrittenMessages> m_writtenMessages;
    // The same for the records appended to the journal since it was last emptied, copied by the
    // next whole write or rewrite of the messages file.
    std::shared_ptr<MailStoreWrittenMessages> m_journalledMessages;
    // The room the messages' saves encode their text into, kept for the next save (the pages of a
    // few slices, some megabytes, once a large file was written; see storecoding::SliceBuffers).
    std::unique_ptr<storecoding::SliceBuffers> m_sliceBuffers;

    // What the messages file and the journal hold together, as the shared messages last saved
    // (when m_hasStored), and their ids, sorted.
    bool m_hasStored = false;
    std::vector<SharedMailMessage> m_stored;
    std::vector<reruvaz::Uuid> m_storedIds;
    bool m_loadedTakeable = false; // the messages loadAll() gave are what is stored
    std::uint64_t m_journalBytes = 0; // where the journal's whole entries end
    bool m_journalKnown = false; // m_journalBytes is known (the journal was loaded or written)
    std::optional<std::string> m_notedJournalEnd; // the text journalEndFileName was last given
    std::uint64_t m_messagesFileBytes = 0;
    std::optional<MailStoreJournal::FileIdentity> m_messagesIdentity; // the version the journal speaks of
    std::optional<MailStoreJournal::FileIdentity> m_pendingIdentity; // of the file a whole write is making
    std::unique_ptr<MailStoreCompaction> m_compaction;
    MailStoreJournalFile m_journalFile;
    JournalPace m_pace;
    // The text saveOutbox last wrote into the drafts, the scheduled drafts and the sent copies
    // files, in that order; none: not known (before the first save, after a failed one).
    std::array<std::optional<std::string>, 3> m_outboxTexts;
};

} // namespace zevezazi
