#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Store/MailStoreChange.h"

namespace zevezazi {

struct MailDecodingContext;
namespace storecoding {
class SliceBuffers;
}

// The messages journal: the changes saved since the messages file was last written whole, one
// entry per save, appended and flushed to disk before the save returns. Loading applies the
// entries in order over the messages file. An entry names the records it adds or changes with the
// index each has after the change, and the ids of the records it removes; it is applied by id
// (a record already there is replaced where it stands, a removed one that is gone is passed
// over), so applying entries again to a messages file that has them already, as after a
// rewrite cut off before the journal was emptied, changes nothing.
//
// Each entry is framed: "\x1EZJ1", the length of its text and a CRC-32 of it, each as eight
// hexadecimal digits, a line break, then the text (a JSON object in the store's form: "put", an
// array of {"index", "message"}, and "remove", an array of ids). An entry cut off at the end (a save killed
// while appending) is dropped, and so are the zeros of room made ahead after the last entry (see
// MailStoreJournalFile): that is all a kill leaves. A damaged one before whole ones is passed over
// and the reading goes on at the next whole entry; it, and a tail no kill leaves (a whole entry
// after its length or checksum was damaged, bytes after the zeros), count as damage, which the
// store reports.
//
// A save of many records (an import) is written as several entries of a bounded number of
// records each, encoded and appended one after another, so that neither the save nor the loading
// holds its whole text. Every entry of such a save but the last carries "more" : true (before
// "put", in the store's key order); the removals all go into the first, the records in rising
// order of their indices, so that applying the entries one after another gives the list the save
// had. Entries marked "more" with no last entry after them belong to a save cut off while
// appending: they are dropped like a cut-off entry (the whole entries end before them).
class MailStoreJournal {
public:
    struct ReadResult {
        // otherFile: the journal was written over another version of the messages file than the
        // one given (see apply); nothing was applied. unproven: nothing shows which version it was
        // written over (see apply); nothing was applied either.
        enum class Outcome { read, missing, unreadable, otherFile, unproven };
        Outcome outcome = Outcome::read;
        std::error_code error; // for unreadable
        std::size_t entries = 0; // whole entries applied
        // Damaged places before a whole entry, entries or records that failed to decode, and a
        // tail after the whole entries that no kill can leave.
        std::size_t damagedSpots = 0;
        std::uint64_t firstDamage = 0; // the byte of the first
        std::uint64_t wholeBytes = 0; // where the last whole entry ends: the rest is a cut-off tail
    };

    // The framed entries of one change, at most `entryRecords` records in each, handed to
    // `write` in order as they are encoded (a change of many records on several threads). Gives
    // the first error `write` returns, or value_too_large when an entry is too large for a frame
    // (nothing more is handed over). Throws std::invalid_argument for a text that is not UTF-8,
    // MailStoredTextError when a text left in a loaded messages file cannot be read back. The
    // entries are encoded into room from `buffers`, when given (see storecoding::SliceBuffers).
    // Each record's text is the one the messages file gives it; `placed`, when given, learns
    // where it stands in its entry (the put's index in `change`, the first byte in the entry and
    // the length), before that entry is handed to `write`.
    using RecordPlaced = std::function<void(std::size_t put, std::size_t offset, std::size_t length)>;
    [[nodiscard]] static std::error_code encodeEntries(const MailStoreChange& change, std::size_t entryRecords,
        const std::function<std::error_code(std::string_view entry)>& write,
        storecoding::SliceBuffers* buffers = nullptr, const RecordPlaced& placed = {});
    // The change as one framed entry; none when it is too large for a frame. Throws as above.
    static std::optional<std::string> encodeEntry(const MailStoreChange& change);

    // Which version of the messages file a checkpoint speaks of. The modification time (in
    // nanoseconds) tells apart a file that took the inode number of one removed before it and
    // happens to have its size. `digest`, the ContentDigest of its bytes where the store read or
    // wrote them all, names the version by what it holds: a copy of the data folder (a backup put
    // back, a move to another disk) has other inodes and times but the same content, and its
    // journal still belongs to it.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::uint64_t modified = 0;
        std::optional<std::uint64_t> digest {};
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    // The file's identity without its digest.
    static std::optional<FileIdentity> identify(int fd);
    // Whether a checkpoint naming `named` speaks of the file `actual`: the same size and, where
    // both digests are known, the same digest; otherwise the same device, inode and time (a
    // checkpoint written before times were noted: device and inode). With `digestRead` (the file
    // was read whole, so a digest it lacks could not be taken: holes of zeros passed over, a size
    // that changed while it was read), a checkpoint that names its file by digest speaks of it only
    // where the digests are the same: the file may have changed in place, its size and time kept.
    static bool isSameVersion(
        const FileIdentity& named, bool namedModified, const FileIdentity& actual, bool digestRead);

    // A checkpoint, appended before a new messages file (`base`, written and flushed but not yet
    // renamed into place) replaces the old one: it says that the entries before `covers` are in
    // `base`. Loading skips them when the messages file is `base`, and passes the checkpoint over
    // otherwise (the rename never happened), so a rewrite cut off between the rename and the
    // journal's emptying applies nothing twice, nothing older over newer.
    // Every journal begins with one that covers nothing (baseEntry), naming the messages file its
    // entries were written over.
    static std::string encodeCheckpoint(std::uint64_t covers, const FileIdentity& base);
    static std::string baseEntry(const FileIdentity& base) { return encodeCheckpoint(0, base); }
    // The text a checkpoint frames, and what one names as covered when it speaks of `base`
    // (`digestRead` as for isSameVersion; none when it names another file or cannot be read): the
    // store also keeps one beside the sync marks (MailStore::journalEndFileName).
    static std::string checkpointText(std::uint64_t covers, const FileIdentity& base);
    static std::optional<std::uint64_t> checkpointCovers(
        std::string_view text, const FileIdentity& base, bool digestRead);

    // Applies the journal at `path` to `messages`, loaded from the messages file `base` (read
    // whole, its digest taken where it could be). Never throws for what the file holds; an
    // unreadable journal applies nothing. A journal is applied only over the file it is shown to
    // belong to: one whose checkpoints all name other files than `base` was written over another
    // version of the messages file (an older journal put back beside a newer file, a file
    // written whole by another program while a journal was left, or changed in place or damaged
    // since): applied, it would put older values back over newer ones and bring back what was
    // removed since, so nothing is applied (Outcome::otherFile). Nor is anything applied of one
    // of whole entries that no checkpoint names a file for (its base entry cut off or damaged,
    // also into the frame of an entry) or when there is no `base` (no messages file beside it):
    // Outcome::unproven. A missing checkpoint is never taken for an older format: nothing in a
    // journal written before base entries were tells it from one whose base entry was cut off.
    static ReadResult apply(const std::filesystem::path& path, std::vector<MailMessage>& messages,
        const MailDecodingContext& context, const std::optional<FileIdentity>& base);

    // The journal read before the messages file it was written over, so that the file's records
    // can be handed on as they are read, the journal's changes in them: with the entries known,
    // the beginning of the list they leave is known as soon as the file's records that make it
    // are read. settle() gives what more of it is known; finish(), once the file is read whole,
    // the rest, so that everything given is, in the same order, the list apply() gives. The
    // journal's records are decoded only as the list reaches them, their long texts left in the
    // journal (see MailStoreTextFile::keepJournal) as the file's are left in the file. A record
    // that fails to decode then is left out as apply() leaves it out (the list gives its id what
    // it had before), and counts as damage in finish()'s result.
    class Ahead {
    public:
        struct State;
        explicit Ahead(std::unique_ptr<State> state);
        ~Ahead();
        Ahead(const Ahead&) = delete;
        Ahead& operator=(const Ahead&) = delete;

        // The messages file's next record.
        void add(MailMessage&& record);
        // Appends to `out` the records that now follow the ones given before.
        void settle(std::vector<MailMessage>& out);
        // The file read whole (`base` as for apply): appends the rest. Outcome otherFile when the
        // file's digest names it another version than the one the journal was read ahead for, or
        // could not be taken, or there is no `base` (what was given has the journal's changes,
        // which apply() would not give it); the rest is appended then too, with the same changes.
        ReadResult finish(std::vector<MailMessage>& out, const std::optional<FileIdentity>& base);

    private:
        std::unique_ptr<State> m_state;
    };
    // None when the journal at `path` is not whole entries written over `file` (named by a
    // checkpoint; its digest not yet known) and added to it, each outlined (see
    // MailStoreJournalOutline), with no new order of the list: damage, checkpoints covering
    // entries, a journal naming no file or another file and a reorder are left to apply().
    // A stop requested meanwhile ends the reading with none.
    static std::unique_ptr<Ahead> readAhead(const std::filesystem::path& path, const MailDecodingContext& context,
        const FileIdentity& file, const std::stop_token& stop = {});

    // Where the whole entries of the journal at `path` end: the place of the next entry (a
    // cut-off tail or room made ahead follows). 0 when it is missing, its size when unreadable.
    static std::uint64_t wholeEnd(const std::filesystem::path& path);

    // Replaces the journal atomically by `head` and its bytes from `from` to `to` (the base entry
    // of the new messages file and the entries saved while a rewrite of it ran); without any such
    // bytes, removes it. Flushed to disk either way.
    [[nodiscard]] static std::error_code keepOnly(
        const std::filesystem::path& path, std::uint64_t from, std::uint64_t to, std::string_view head = {});
};

} // namespace zevezazi
