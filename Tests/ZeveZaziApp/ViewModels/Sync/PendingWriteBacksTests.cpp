#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziApp/ViewModels/Sync/PendingWriteBacks.h"
#include "ZeveZaziApp/ViewModels/ViewModelFixtures.h"

namespace zevezazi::test {
namespace {

using Changes = std::vector<MailPendingWriteBack>;

Changes listed(const std::shared_ptr<const MailPendingWriteBackList>& list)
{
    if (!list)
        return {};
    Changes changes(list->begin(), list->end());
    // The store writes by index: each index names the change the walk found there.
    EXPECT_EQ(list->size(), changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i)
        EXPECT_EQ((*list)[i], changes[i]);
    return changes;
}

// The changes a round took, as they stand.
Changes valuesOf(const std::vector<MailPendingWriteBackList::Record>& records)
{
    Changes changes;
    for (const MailPendingWriteBackList::Record& record : records)
        changes.push_back(*record);
    return changes;
}

// The changes as the rounds handled them before they were indexed, one walk over all of them a
// call: what the indexed rounds must give, change for change.
class WalkedWriteBacks {
public:
    struct Entry {
        MailPendingWriteBack change;
        std::uint64_t round = 0;
        bool bySync = false;
        bool tried = false;
        bool mayHaveBeenSent = false;
        std::uint64_t generation = 0;
        std::vector<reruvaz::Uuid> ids {}; // the messages it named when it was made
        bool replaced = false; // later changes replace all it carries
    };

    void add(MailPendingWriteBack change)
    {
        change.sequence = m_nextSequence++;
        std::vector<reruvaz::Uuid> ids;
        for (const auto& folder : change.folders) {
            for (const auto& message : folder.messages) {
                ids.push_back(message.messageID);
                Newest& latest = newest[{ change.accountID, message.messageID }];
                if (change.isRead)
                    latest.read = change.sequence;
                if (change.isStarred)
                    latest.starred = change.sequence;
            }
        }
        entries.push_back({ std::move(change), 0, false, false, false, ++m_generation, std::move(ids) });
    }
    void noteSaved(std::uint64_t generation) { m_saved = std::max(m_saved, generation); }
    bool hasUntried() const
    {
        return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.tried; });
    }

    PendingWriteBacks::Round beginRound(
        const std::optional<reruvaz::Uuid>& accountID, const std::set<reruvaz::Uuid>& paused)
    {
        std::vector<reruvaz::Uuid> busy;
        for (const Entry& entry : entries) {
            if (entry.round != 0 && (accountID || entry.bySync))
                busy.push_back(entry.change.accountID);
        }
        // A change put back waits while a later one of its account is under way.
        std::map<reruvaz::Uuid, std::uint64_t> laterUnderWay;
        for (const Entry& entry : entries) {
            if (entry.round != 0)
                laterUnderWay[entry.change.accountID]
                    = std::max(laterUnderWay[entry.change.accountID], entry.change.sequence);
        }
        PendingWriteBacks::Round round;
        for (Entry& entry : entries) {
            if (entry.round != 0 || (accountID && entry.change.accountID != *accountID)
                || std::find(busy.begin(), busy.end(), entry.change.accountID) != busy.end())
                continue;
            if (entry.change.sequence < laterUnderWay[entry.change.accountID])
                continue;
            if (entry.generation > m_saved)
                break;
            if (!accountID && paused.contains(entry.change.accountID))
                continue;
            if (leaveOutReplaced(entry))
                continue;
            if (round.number == 0)
                round.number = ++m_rounds;
            entry.round = round.number;
            entry.bySync = accountID.has_value();
            entry.tried = true;
            round.changes.push_back(std::make_shared<const MailPendingWriteBack>(entry.change));
            round.mayHaveBeenSent.push_back(std::exchange(entry.mayHaveBeenSent, true));
        }
        eraseEntries([](const Entry& entry) { return entry.replaced; });
        return round;
    }

    // Leaves out of the entry's change the messages a later change replaces; whether nothing is left.
    bool leaveOutReplaced(Entry& entry)
    {
        MailPendingWriteBack change = entry.change;
        for (auto& folder : change.folders) {
            std::erase_if(folder.messages, [&](const MailPendingWriteBack::Message& message) {
                const Newest& latest = newest[{ change.accountID, message.messageID }];
                return (!change.isRead || latest.read > change.sequence)
                    && (!change.isStarred || latest.starred > change.sequence)
                    && (!change.destination || latest.place > change.sequence);
            });
        }
        std::erase_if(change.folders, [](const auto& folder) { return folder.messages.empty(); });
        if (change.folders.empty())
            entry.replaced = true; // goes as it stands
        else
            entry.change = std::move(change);
        return entry.replaced;
    }

    void endRounds(const std::vector<std::uint64_t>& numbers, const reruvaz::Uuid& accountID,
        const std::vector<std::uint64_t>& done, const std::vector<PendingWriteBacks::Move>& moved)
    {
        const auto ofTheRounds = [&](const Entry& entry) {
            return entry.round != 0 && entry.change.accountID == accountID
                && std::find(numbers.begin(), numbers.end(), entry.round) != numbers.end();
        };
        std::set<reruvaz::Uuid> placed;
        for (const Entry& entry : entries) {
            if (!entry.change.destination || !ofTheRounds(entry)
                || std::find(done.begin(), done.end(), entry.change.sequence) == done.end())
                continue;
            for (const auto& folder : entry.change.folders) {
                for (const auto& message : folder.messages) {
                    std::uint64_t& place = newest[{ entry.change.accountID, message.messageID }].place;
                    place = std::max(place, entry.change.sequence);
                    placed.insert(message.messageID);
                }
            }
        }
        eraseEntries([&](Entry& entry) {
            const bool ended
                = ofTheRounds(entry) && std::find(done.begin(), done.end(), entry.change.sequence) != done.end();
            if (ended)
                leaving.push_back(entry.change);
            return ended;
        });
        for (Entry& entry : entries) {
            if (!ofTheRounds(entry))
                continue;
            entry.round = 0;
            // A change put back leaves out the messages a later change of the same kind replaces.
            leaveOutReplaced(entry);
        }
        eraseEntries([](const Entry& entry) { return entry.replaced; });
        if (moved.empty() && placed.empty())
            return;
        std::unordered_map<reruvaz::Uuid, const PendingWriteBacks::Move*> byMessage;
        for (const PendingWriteBacks::Move& move : moved)
            byMessage[move.messageID] = &move;
        for (Entry& entry : entries) {
            MailPendingWriteBack change = entry.change;
            if (change.accountID != accountID)
                continue;
            const bool names = std::any_of(change.folders.begin(), change.folders.end(), [&](const auto& folder) {
                return std::any_of(folder.messages.begin(), folder.messages.end(), [&](const auto& message) {
                    return placed.contains(message.messageID) || byMessage.contains(message.messageID);
                });
            });
            const bool relocated = PendingWriteBacks::followMoves(change, byMessage);
            if (relocated)
                entry.tried = false;
            if (change.folders.empty()) {
                entry.replaced = true; // goes as it stands
                continue;
            }
            entry.change = std::move(change);
            // Every change left, also one under way, without what a move carried out replaces.
            if (names)
                leaveOutReplaced(entry);
        }
        eraseEntries([](const Entry& entry) { return entry.replaced; });
    }

    // The newest change of a message the erased changes named is forgotten once no change made
    // for it waits.
    template <class Ends> void eraseEntries(Ends ends)
    {
        std::vector<std::pair<reruvaz::Uuid, reruvaz::Uuid>> named;
        std::erase_if(entries, [&](Entry& entry) {
            if (!ends(entry))
                return false;
            for (const auto& folder : entry.change.folders) {
                for (const auto& message : folder.messages)
                    named.emplace_back(entry.change.accountID, message.messageID);
            }
            return true;
        });
        std::set<reruvaz::Uuid> held;
        for (const Entry& entry : entries)
            held.insert(entry.ids.begin(), entry.ids.end());
        for (const auto& key : named) {
            if (!held.contains(key.second))
                newest.erase(key);
        }
    }

    Changes stored() const
    {
        Changes changes;
        for (const Entry& entry : entries)
            changes.push_back(entry.change);
        return changes;
    }
    // As toStoreBefore(): the changes ended since the last call with those waiting, if any ended.
    std::optional<Changes> storedBefore()
    {
        if (leaving.empty())
            return std::nullopt;
        Changes before = std::exchange(leaving, {});
        for (const Entry& entry : entries)
            before.push_back(entry.change);
        std::stable_sort(before.begin(), before.end(),
            [](const MailPendingWriteBack& a, const MailPendingWriteBack& b) { return a.sequence < b.sequence; });
        return before;
    }

    std::vector<Entry> entries;
    Changes leaving;
    struct Newest {
        std::uint64_t read = 0;
        std::uint64_t starred = 0;
        std::uint64_t place = 0;
    };
    std::map<std::pair<reruvaz::Uuid, reruvaz::Uuid>, Newest> newest; // by account and message

private:
    std::uint64_t m_nextSequence = 1;
    std::uint64_t m_rounds = 0;
    std::uint64_t m_generation = 0;
    std::uint64_t m_saved = 0;
};

MailPendingWriteBack starOf(const reruvaz::Uuid& account, std::initializer_list<std::uint32_t> uids)
{
    MailPendingWriteBack change;
    change.accountID = account;
    change.isStarred = true;
    MailPendingWriteBack::Folder folder { "INBOX", 7, MailMailboxKind::inbox, {} };
    for (const std::uint32_t uid : uids)
        folder.messages.push_back({ uid, fixedUuid(uid), "<" + std::to_string(uid) + "@example.org>" });
    change.folders.push_back(std::move(folder));
    return change;
}

std::vector<std::uint64_t> sequencesOf(const Changes& changes)
{
    std::vector<std::uint64_t> sequences;
    for (const MailPendingWriteBack& change : changes)
        sequences.push_back(change.sequence);
    return sequences;
}

// A save holds the list it was handed while clicks and round ends change the changes: the file it
// writes still names exactly what waited when it was handed the list, and the next save exactly
// what waits then, across the chunks the list is kept in.
struct HeldListCase {
    const char* name;
    std::uint32_t waiting; // changes added before the save takes the list
    std::uint32_t addedWhileHeld;
    std::uint32_t confirmedEvery; // every n-th change of the first round the server takes; 0: none
};
constexpr HeldListCase kHeldListCases[] = {
    { "one-waiting-one-click", 1, 1, 0 },
    { "a-chunk-and-one", 128, 1, 0 },
    { "clicks-across-chunks", 130, 300, 0 },
    { "round-ends-while-held", 200, 50, 3 },
    { "all-confirmed-while-held", 300, 10, 1 },
};

TEST(PendingWriteBacks, TheListAStoreHoldsStaysWhatWaitedWhenItWasHanded)
{
    for (const HeldListCase& c : kHeldListCases) {
        SCOPED_TRACE(c.name);
        const reruvaz::Uuid account = fixedUuid(900);
        PendingWriteBacks pending(std::make_shared<LocalFlagWrites>());
        for (std::uint32_t i = 0; i < c.waiting; ++i)
            pending.add(starOf(account, { i + 1 }));
        pending.noteSaved(pending.generation());
        PendingWriteBacks::Round round = pending.beginRound();
        ASSERT_EQ(round.changes.size(), c.waiting);
        const auto held = pending.toStore();
        const Changes handed = listed(held);
        EXPECT_EQ(handed, valuesOf(round.changes));

        std::vector<std::uint64_t> done;
        for (std::size_t i = 0; c.confirmedEvery > 0 && i < round.changes.size(); i += c.confirmedEvery)
            done.push_back(round.changes[i]->sequence);
        const std::uint64_t numbers[] = { round.number };
        pending.endRounds(numbers, account, done, {});
        for (std::uint32_t i = 0; i < c.addedWhileHeld; ++i)
            pending.add(starOf(account, { 10'000 + i }));

        EXPECT_EQ(listed(held), handed);
        // The save after: what the server took named before the messages, then only what waits.
        const Changes before = listed(pending.toStoreBefore());
        const Changes after = listed(pending.toStore());
        EXPECT_EQ(after.size(), c.waiting - done.size() + c.addedWhileHeld);
        for (const MailPendingWriteBack& change : after)
            EXPECT_EQ(std::count(done.begin(), done.end(), change.sequence), 0);
        if (done.empty())
            EXPECT_TRUE(before.empty());
        else
            EXPECT_EQ(before.size(), after.size() + done.size());
        const std::vector<std::uint64_t> sequences = sequencesOf(after);
        EXPECT_TRUE(std::is_sorted(sequences.begin(), sequences.end()));
        EXPECT_EQ(pending.size(), after.size());
    }
}

// A message moved twice in one round: the older move refused for now, the later one carried out
// (its place already the target). What is stored for the next start holds neither: kept, the older
// would be sent after a restart, which knows nothing of the later one, and undo it. Whether the
// later one lands while the round runs on (a quit's deadline, a kill after) or at its end.
TEST(PendingWriteBacks, AMoveCarriedOutTakesAnOlderMoveOfItsMessageOutOfTheStore)
{
    for (const bool whileUnderWay : { true, false }) {
        SCOPED_TRACE(whileUnderWay ? "landed while the round runs" : "landed at the round's end");
        const reruvaz::Uuid account = fixedUuid(950);
        PendingWriteBacks pending(std::make_shared<LocalFlagWrites>());
        const auto moveOf = [&](MailMailboxKind destination) {
            MailPendingWriteBack change;
            change.accountID = account;
            change.destination = destination;
            change.folders.push_back(
                { "Trash", 7, MailMailboxKind::trash, { { 3, fixedUuid(3), "<3@example.org>" } } });
            return change;
        };
        pending.add(moveOf(MailMailboxKind::inbox));
        pending.add(moveOf(MailMailboxKind::trash));
        pending.noteSaved(pending.generation());
        const PendingWriteBacks::Round round = pending.beginRound();
        ASSERT_EQ(round.changes.size(), 2u);
        const std::vector<std::uint64_t> done { round.changes[1]->sequence };
        if (whileUnderWay) {
            pending.noteConfirmed(account, done, {});
        } else {
            const std::uint64_t numbers[] = { round.number };
            pending.endRounds(numbers, account, done, {});
        }
        EXPECT_TRUE(listed(pending.toStore()).empty());
        EXPECT_EQ(pending.size(), 0u);
    }
}

// The rounds of three accounts, one paused now and then, against the walk over every change they
// were made by: clicks, saves landing, the lane's and syncs' rounds, their ends with changes
// taken and messages moved, and saves that hold the list meanwhile.
struct MixCase {
    const char* name;
    unsigned seed;
    int steps;
};
constexpr MixCase kMixCases[] = {
    { "few-changes", 1, 400 },
    { "many-changes", 2, 3000 },
    { "many-moves", 3, 2000 },
};

TEST(PendingWriteBacks, RoundsTakeWhatTheWalkOverEveryChangeTook)
{
    for (const MixCase& c : kMixCases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(c.seed);
        const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
        const reruvaz::Uuid accounts[] = { fixedUuid(801), fixedUuid(802), fixedUuid(803) };
        PendingWriteBacks pending(std::make_shared<LocalFlagWrites>());
        WalkedWriteBacks walked;
        std::vector<std::pair<std::shared_ptr<const MailPendingWriteBackList>, Changes>> saves;
        std::vector<std::pair<std::uint64_t, reruvaz::Uuid>> open; // rounds not ended, per account
        std::map<std::uint64_t, std::vector<std::uint64_t>> sent; // round -> sequences
        for (int step = 0; step < c.steps; ++step) {
            SCOPED_TRACE(step);
            const int act = static_cast<int>(random() % 100);
            if (act < 40) {
                const reruvaz::Uuid& account = accounts[random() % 3];
                const std::uint32_t first = 1 + random() % 60;
                MailPendingWriteBack change
                    = starOf(account, { first, first + 1 + static_cast<std::uint32_t>(random() % 3) });
                if (chance(30)) {
                    change.isStarred.reset();
                    change.destination = MailMailboxKind::archive;
                }
                pending.add(change);
                walked.add(change);
            } else if (act < 50) {
                const std::uint64_t generation
                    = pending.generation() - (chance(30) && pending.generation() > 0 ? 1 : 0);
                pending.noteSaved(generation);
                walked.noteSaved(generation);
            } else if (act < 65) {
                std::set<reruvaz::Uuid> paused;
                if (chance(50))
                    paused.insert(accounts[random() % 3]);
                const bool sync = chance(30);
                const reruvaz::Uuid& syncing = accounts[random() % 3];
                PendingWriteBacks::Round round = sync
                    ? pending.beginRound(syncing)
                    : pending.beginRound([&](const reruvaz::Uuid& id) { return paused.contains(id); });
                const PendingWriteBacks::Round expected
                    = walked.beginRound(sync ? std::optional(syncing) : std::nullopt, paused);
                ASSERT_EQ(round.number, expected.number);
                ASSERT_EQ(valuesOf(round.changes), valuesOf(expected.changes));
                ASSERT_EQ(round.mayHaveBeenSent, expected.mayHaveBeenSent);
                std::set<reruvaz::Uuid> of;
                for (const MailPendingWriteBack& change : valuesOf(round.changes)) {
                    of.insert(change.accountID);
                    sent[round.number].push_back(change.sequence);
                }
                for (const reruvaz::Uuid& account : of)
                    open.emplace_back(round.number, account);
            } else if (act < 80 && !open.empty()) {
                const std::size_t at = random() % open.size();
                const auto [number, account] = open[at];
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
                std::vector<std::uint64_t> done;
                for (const std::uint64_t sequence : sent[number]) {
                    if (chance(50))
                        done.push_back(sequence);
                }
                std::vector<PendingWriteBacks::Move> moved;
                if (chance(c.seed == 3 ? 80 : 20)) {
                    const std::uint32_t uid = 1 + random() % 64;
                    moved.push_back({ fixedUuid(uid), account, "INBOX", 7, uid, chance(50) ? "Archive" : "INBOX", 9,
                        chance(30) ? 0 : 500 + uid });
                }
                const std::vector<std::uint64_t> numbers { number };
                pending.endRounds(numbers, account, done, moved);
                walked.endRounds(numbers, account, done, moved);
            } else if (act < 90) {
                // A save: what ended first, then what waits, the list held until the save lands.
                const auto before = pending.toStoreBefore();
                const std::optional<Changes> expectedBefore = walked.storedBefore();
                ASSERT_EQ(before != nullptr, expectedBefore.has_value());
                if (before) {
                    ASSERT_EQ(listed(before), *expectedBefore);
                }
                auto list = pending.toStore();
                saves.emplace_back(list, walked.stored());
            } else if (!saves.empty()) {
                saves.erase(saves.begin() + static_cast<std::ptrdiff_t>(random() % saves.size()));
            }
            ASSERT_EQ(pending.size(), walked.entries.size());
            ASSERT_EQ(pending.hasUntried(), walked.hasUntried());
            for (const auto& [list, changes] : saves)
                ASSERT_EQ(listed(list), changes);
            if (step % 50 == 0) {
                ASSERT_EQ(listed(pending.toStore()), walked.stored());
                for (const WalkedWriteBacks::Entry& entry : walked.entries)
                    ASSERT_NE(pending.find(entry.change.sequence), nullptr);
            }
        }
    }
}

} // namespace
} // namespace zevezazi::test
