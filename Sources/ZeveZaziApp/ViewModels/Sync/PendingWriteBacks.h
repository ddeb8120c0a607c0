#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziCore/Models/MailPendingWriteBack.h"

namespace zevezazi {

// The changes for the servers that have not been confirmed yet, oldest first, as the store keeps
// them (see MailPendingWriteBack). Each one holds its flags against the server's flags read
// meanwhile (LocalFlagWrites) until it is confirmed or dropped, and while a round sends it, its
// messages against a removal the server reports (the UID leaving may be its own move). The
// changes go to the servers in rounds: a round takes the changes not under way, and its end
// returns what the servers took. Main thread only.
class PendingWriteBacks {
public:
    explicit PendingWriteBacks(std::shared_ptr<LocalFlagWrites> writes);

    // The changes the store kept from the last run; the next sequence follows theirs.
    void restore(std::vector<MailPendingWriteBack> stored);
    // Records a change (its sequence is given here).
    void add(MailPendingWriteBack change);
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    // Whether a change waits that no round has tried yet.
    bool hasUntried() const;

    // Marks the changes not under way as under way in a new round and returns them with the
    // round's number: of every account for the write-back lane, whose rounds run one after the
    // other in the order begun (an account a sync's round sends changes of waits for it); or of
    // one account for a sync of it, which sends them over its own conversation (none while another
    // round sends changes of the account: they reach its server in the order made). `sending`
    // holds the messages against a removal the server reports until the round lets go of it.
    struct Round {
        std::uint64_t number = 0;
        std::vector<MailPendingWriteBack> changes;
        std::shared_ptr<void> sending;
    };
    Round beginRound();
    Round beginRound(const reruvaz::Uuid& accountID);
    // Ends the rounds `numbers`: the changes of `done` (sequences) go; the others of the round wait for
    // the next one. `moved`: where the round's moves put messages, so that the changes made after
    // them find the messages there (a message whose new UID is unknown is taken out of them).
    struct Move {
        reruvaz::Uuid accountID;
        std::string fromFolder;
        std::uint32_t fromUIDValidity = 0;
        std::uint32_t fromUID = 0;
        std::optional<std::string> folder; // none: its UID there is unknown
        std::uint32_t uidValidity = 0;
        std::uint32_t uid = 0;
    };
    // The same for rounds sent together.
    void endRounds(
        std::span<const std::uint64_t> numbers, const std::vector<std::uint64_t>& done, const std::vector<Move>& moved);

    // The changes as the store writes them; shared until the next change.
    std::shared_ptr<const std::vector<MailPendingWriteBack>> toStore();

private:
    struct Entry {
        MailPendingWriteBack change;
        std::shared_ptr<void> writing; // against the server's flags, until the change goes
        std::uint64_t round = 0; // the round it is under way in, none when 0
        bool bySync = false; // that round is a sync's
        bool tried = false;
    };
    std::shared_ptr<void> hold(const MailPendingWriteBack& change);
    Round beginRound(const std::optional<reruvaz::Uuid>& accountID);

    std::shared_ptr<LocalFlagWrites> m_writes;
    std::deque<Entry> m_entries;
    std::uint64_t m_nextSequence = 1;
    std::uint64_t m_rounds = 0;
    std::shared_ptr<const std::vector<MailPendingWriteBack>> m_stored;
};

} // namespace zevezazi
