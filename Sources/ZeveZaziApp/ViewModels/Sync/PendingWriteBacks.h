#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziCore/Models/MailPendingWriteBack.h"
#include "ZeveZaziCore/Models/MailPendingWriteBackList.h"
#include "ZeveZaziCore/Store/MailWriteBackPlaces.h"

namespace zevezazi {

// The changes for the servers that have not been confirmed yet, oldest first, as the store keeps
// them (see MailPendingWriteBack). Each one holds its flags against the server's flags read
// meanwhile (LocalFlagWrites) until it is confirmed or dropped, and while a round sends it, its
// messages against a removal the server reports (the UID leaving may be its own move). The
// changes go to the servers in rounds: a round takes the changes not under way, and its end
// returns what the servers took. Main thread only.
//
// A change costs its own messages, however many wait: the changes are kept per account, by
// sequence and by the round under way, so that a round of an account whose server is out of
// reach (paused) costs nothing and an active one what it takes; the list for the store shares
// its records and chunks with the one a save still holds.
class PendingWriteBacks {
public:
    explicit PendingWriteBacks(std::shared_ptr<LocalFlagWrites> writes);

    // Where the server holds each message a change waits for (see MailWriteBackPlaces): shared
    // with the rounds, which plan their commands from it and confirm the places the server gives.
    const std::shared_ptr<MailWriteBackPlaces>& places() const { return m_places; }

    // The changes the store kept from the last run; the next sequence follows theirs. Each may
    // have been carried out by the server without the answer reaching the last run.
    void restore(std::vector<MailPendingWriteBack> stored);
    // Records a change (its sequence is given here). It goes to the server only once the save
    // that stores it has landed (noteSaved): a kill before must not leave the server with a
    // change the next start knows nothing of.
    void add(MailPendingWriteBack change);
    // Every change recorded so far and handed to the store as toStore() gave it, up to
    // generation(), has landed on the disk.
    std::uint64_t generation() const { return m_generation; }
    void noteSaved(std::uint64_t generation);
    // Whether a change waits for its save to land before it may go.
    bool waitsForSave() const { return m_saved < m_generation; }
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    // Whether a change waits that no round has tried yet.
    bool hasUntried() const { return m_untried > 0; }

    // Marks the changes not under way as under way in a new round and returns them with the
    // round's number: of every account for the write-back lane, whose rounds run one after the
    // other in the order begun (an account a sync's round sends changes of waits for it); or of
    // one account for a sync of it, which sends them over its own conversation (none while another
    // round sends changes of the account: they reach its server in the order made). The round
    // shares the changes' records with the list, so that taking a day's changes costs their
    // pointers, not a copy of each. `sending` holds the messages against a removal the server
    // reports until the round lets go of it (LocalFlagWrites::beginWriteOf: they are named when
    // first needed). `paused`: accounts whose server the lane does not try now (a round failed,
    // its retry is timed); a sync of the account tries all the same.
    struct Round {
        std::uint64_t number = 0;
        std::vector<MailPendingWriteBackList::Record> changes;
        // Per change: a conversation before may have carried it out (see IMAPWriteBackChange).
        std::vector<bool> mayHaveBeenSent;
        std::shared_ptr<void> sending;
    };
    Round beginRound(const std::function<bool(const reruvaz::Uuid&)>& paused = {});
    Round beginRound(const reruvaz::Uuid& accountID);
    // Ends the rounds `numbers`: the changes of `done` (sequences) go; the others of the round wait for
    // the next one. `moved`: where the round's moves put messages, so that the changes made after
    // them find the messages there (a message whose new UID is unknown is taken out of them).
    struct Move {
        reruvaz::Uuid messageID; // the message here: the changes name it by this id
        reruvaz::Uuid accountID;
        std::string fromFolder;
        std::uint32_t fromUIDValidity = 0;
        std::uint32_t fromUID = 0;
        std::string folder;
        std::uint32_t uidValidity = 0;
        std::uint32_t uid = 0; // 0: unknown there; the message is found by its Message-ID
        // The kind of mailbox `folder` serves, where a move of ours put it there.
        std::optional<MailMailboxKind> mailbox {};
    };
    // The same for rounds sent together, of `accountID` alone (a round's other accounts go on
    // their own lanes). A change left that names a message the rounds moved or found elsewhere
    // goes again soon, to its new place. A change put back whose messages a later change of the
    // same flag or place has since been made for leaves those out: sent after it, it would undo
    // the later one.
    void endRounds(std::span<const std::uint64_t> numbers, const reruvaz::Uuid& accountID,
        const std::vector<std::uint64_t>& done, const std::vector<Move>& moved);
    // What rounds still under way have had confirmed so far: those changes go and the moves are
    // followed now, so that a quit or a kill before the rounds end keeps them; the rest of the
    // rounds stays under way.
    void noteConfirmed(
        const reruvaz::Uuid& accountID, const std::vector<std::uint64_t>& done, const std::vector<Move>& moved);
    // Names each message of `change` that `byMessage` (by the message's id here) moved by its new
    // place, and leaves out the messages that cannot be found any more (no UID, no Message-ID) and
    // the folders left empty. Whether a message was given a new place.
    static bool followMoves(
        MailPendingWriteBack& change, const std::unordered_map<reruvaz::Uuid, const Move*>& byMessage);
    // Gives each message a change names without its Message-ID (a record of an earlier version)
    // the one in `headers`, by the message's id, so that a move sent again can find its copy.
    // Whether one was named.
    bool nameMessages(const std::unordered_map<reruvaz::Uuid, std::string>& headers);
    // The server refused the change for now: how often so far (it is tried again later).
    int noteRefusedForNow(std::uint64_t sequence);
    // The change with this sequence, if it waits.
    const MailPendingWriteBack* find(std::uint64_t sequence) const;
    // Whether a move of the message made here waits to be carried out (its latest move, unless
    // that one was dropped).
    bool moveWaits(const reruvaz::Uuid& accountID, const reruvaz::Uuid& messageID) const;

    // The changes as the store writes them; shared until the next change.
    std::shared_ptr<const MailPendingWriteBackList> toStore();
    // The changes as the store writes them before the messages of the same save, when changes
    // ended since the last toStore(): those too, so that the file names a change the server
    // took until the list holds what it did (a move's new place); none otherwise. Call before
    // toStore().
    std::shared_ptr<const MailPendingWriteBackList> toStoreBefore();

private:
    using Record = MailPendingWriteBackList::Record;
    struct Entry {
        Record change;
        std::shared_ptr<void> writing; // against the server's flags, until the change goes
        std::uint64_t round = 0; // the round it is under way in, none when 0
        bool bySync = false; // that round is a sync's
        bool tried = false;
        bool mayHaveBeenSent = false;
        // A later change names one of its messages for the same flag or a move too: only such a
        // change can be left out, in part or whole, when a round takes it or puts it back (see
        // leaveOutSuperseded), so that the others, most of a day's, are not looked at each time.
        bool mayBeReplaced = false;
        int refusedForNow = 0;
        std::uint64_t generation = 0; // goes once the save of this generation landed
    };
    // An account's changes, by what a round asks of them.
    struct Account {
        std::map<std::uint64_t, Entry*> idle; // not under way, by sequence
        // Under way, by round; a change confirmed or dropped before its round ends stays listed
        // (no entry is left of it) and is passed over.
        std::map<std::uint64_t, std::vector<std::uint64_t>> rounds;
        std::size_t bySync = 0; // under way in a sync's round
        // Added and maybe not saved yet, oldest first: the first whose save has not landed holds
        // back every later change.
        std::deque<std::uint64_t> unsaved;
    };
    // `replaced`: whether a change noted before names a message of it for the same flag or a
    // move with a later sequence (a damaged file's order), so that it may be left out.
    std::shared_ptr<void> hold(const MailPendingWriteBack& change, bool& replaced);
    // The newest change of each message held, per what it changes: a change put back after a
    // round leaves out the messages a later change of the same flag has been made for (the later
    // value goes instead), or a later move the server has carried out (a move whose answer was
    // lost is found out before a later one of its message goes, so none is left out for one
    // that merely waits).
    struct Newest {
        std::uint64_t read = 0;
        std::uint64_t starred = 0;
        std::uint64_t place = 0; // done
        std::uint64_t moved = 0; // the latest move made, done or not
    };
    // Notes the change as the newest of its messages, and marks the change each one replaces as
    // newest (mayBeReplaced); whether a later change noted before replaces this one.
    bool noteNewest(const MailPendingWriteBack& change);
    // Notes the move carried out, and the messages it put in their places into `placed`.
    void noteMoveDone(const MailPendingWriteBack& change, std::unordered_set<reruvaz::Uuid>& placed);
    // `change` without the messages a later change replaces; none when none is left out.
    std::optional<MailPendingWriteBack> leaveOutSuperseded(const MailPendingWriteBack& change) const;
    std::optional<MailPendingWriteBack> leaveOutSuperseded(const Entry& entry) const
    {
        return entry.mayBeReplaced ? leaveOutSuperseded(*entry.change) : std::nullopt;
    }
    // The list for the store without the changes `ended`, with those `changed` as they stand now.
    void storeEnded(std::vector<std::uint64_t> ended, std::vector<Record> changed);
    // The changes left after moves the server carried out: sent to the places it gave (`moved`),
    // and without what a later move replaces (for the messages `placed`).
    void followConfirmedMoves(const reruvaz::Uuid& accountID, const std::vector<Move>& moved,
        const std::unordered_set<reruvaz::Uuid>& placed, std::vector<std::uint64_t>& ended,
        std::vector<Record>& relocatedChanges);
    Round beginRound(
        const std::optional<reruvaz::Uuid>& accountID, const std::function<bool(const reruvaz::Uuid&)>& paused);
    Entry* entry(std::uint64_t sequence);
    // The sequence of the account's first change whose save has not landed; none when all have.
    std::optional<std::uint64_t> firstUnsaved(Account& account);
    void setTried(Entry& entry, bool tried);
    // Takes the change out: its hold goes with it.
    void drop(std::uint64_t sequence);

    std::shared_ptr<LocalFlagWrites> m_writes;
    std::shared_ptr<MailWriteBackPlaces> m_places = std::make_shared<MailWriteBackPlaces>();
    // By account and message; hashed, as each change of a round is looked up in it at the round's
    // begin and end: a tree's search per message made a failed retry of a day's changes miss a frame.
    struct AccountMessageHash {
        std::size_t operator()(const std::pair<reruvaz::Uuid, reruvaz::Uuid>& key) const noexcept
        {
            const std::hash<reruvaz::Uuid> hash;
            return hash(key.second) ^ (hash(key.first) * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_map<std::pair<reruvaz::Uuid, reruvaz::Uuid>, Newest, AccountMessageHash> m_newest;
    std::unordered_map<std::uint64_t, Entry> m_entries; // by sequence
    std::map<reruvaz::Uuid, Account> m_accounts;
    std::size_t m_untried = 0;
    std::uint64_t m_nextSequence = 1;
    std::uint64_t m_rounds = 0;
    std::uint64_t m_generation = 0;
    std::uint64_t m_saved = 0;
    // The changes as the store writes them, kept with every change; handed over as a copy that
    // shares its chunks (m_stored), made again only after a change.
    MailPendingWriteBackList m_list;
    std::shared_ptr<const MailPendingWriteBackList> m_stored;
    std::vector<Record> m_leaving; // ended since the last toStore()
};

} // namespace zevezazi
