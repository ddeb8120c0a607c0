#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ViewModelFixtures.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziApp/ViewModels/MessageVersionLog.h"
#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"

// A sync reads the server's word that mail is gone against its copy of the list, taken when it
// started; by the time the read lands the list has moved on. Whatever moved it, the messages
// the server lost leave, and nothing else does.

namespace zevezazi::test {
namespace {
// Its own names: the test files are compiled in batches.
namespace removal_since_copy {

constexpr std::uint32_t kUIDValidity = 7;

// An account of its own, whose password no other test stores: the write-back of a star or a
// read mark then ends at once, without a connection.
const reruvaz::Uuid& ownAccountID()
{
    static const reruvaz::Uuid id = fixedUuid(990'001);
    return id;
}

std::vector<MailMessage> valuesOf(const std::vector<SharedMailMessage>& shared)
{
    std::vector<MailMessage> values;
    for (const SharedMailMessage& message : shared)
        values.push_back(*message);
    return values;
}

// A message fetched into the inbox.
MailMessage inboxMail(std::uint32_t n, reruvaz::TimePoint now, const std::string& subject, int minutesAgo)
{
    MailMessage m = mail(n, now, subject, minutesAgo);
    m.accountID = ownAccountID();
    m.remoteFolderName = "INBOX";
    return m;
}

// A view model on `file`, stored newest first, whose inbox a sync fetched up to its last UID.
DuruVuvezoViewModel& openInbox(ViewModelHarness& h, std::vector<MailMessage> file)
{
    std::sort(file.begin(), file.end(), [](const MailMessage& a, const MailMessage& b) { return a.date > b.date; });
    std::uint32_t highestUID = 0;
    for (const MailMessage& m : file)
        highestUID = std::max(highestUID, m.uid);
    storeMail(h, file, { realAccount(ownAccountID()) });
    MailStore(h.dataFolder(), h.logger.get(), h.clock)
        .saveSyncMarks({ { ownAccountID(), "INBOX", kUIDValidity, highestUID } });
    auto& vm = h.open();
    EXPECT_TRUE(h.settle([&] { return !vm.messagesLoading->has_value(); }));
    return vm;
}

// The read of the inbox's flags that names `gone` vanished: each with the version the sync's
// copy held (none for mail fetched after the copy), as of the copy at `listRevision`.
ServerFlagsRead vanishedSince(
    const std::vector<std::pair<MailMessage, SharedMailMessage>>& gone, std::optional<std::uint64_t> listRevision)
{
    ServerFlagsRead read { std::make_shared<LocalFlagWrites>()->beginRead(), {}, {} };
    read.folders.push_back({ "INBOX", kUIDValidity, std::nullopt, true, {}, {}, 0 });
    for (const auto& [message, held] : gone) {
        read.folders.front().vanished.push_back({ message.id, message.uid, held });
        ++read.folders.front().storedCount;
    }
    read.listRevision = listRevision;
    return read;
}

std::vector<MailMessage> without(const std::vector<SharedMailMessage>& list, const std::set<reruvaz::Uuid>& gone)
{
    std::vector<MailMessage> kept;
    for (const SharedMailMessage& m : list) {
        if (!gone.contains(m->id))
            kept.push_back(*m);
    }
    return kept;
}

const MailThread& threadHolding(const VisibleThreadList& visible, const reruvaz::Uuid& id)
{
    const auto thread = std::find_if(visible.begin(), visible.end(), [&](const MailThread& t) {
        return std::any_of(
            t.messages.begin(), t.messages.end(), [&](const SharedMailMessage& held) { return held->id == id; });
    });
    EXPECT_NE(thread, visible.end());
    return *thread;
}

// The messages the server lost were changed here after the sync's copy (so the copy's versions
// of them are no longer in the list), or fetched after it (so the copy has none); then the list
// changed again. Where every change since the copy is known, the rest are known to be absent
// without a look at every id; where not (the list changed as a whole, by an import, or in one
// change of more messages than are followed), they must still be found by id.
TEST(ViewModelRemovalSinceCopy, MailTheServerLostLeavesWhateverChangedSinceTheCopy)
{
    enum class Since { starred, markedRead, fetched };
    enum class Then { nothing, moreMail, import, wholeList, wholeListThenMoreMail, pastTheFollowedBound };
    struct SinceCase {
        const char* name;
        Since since;
        Then then;
    };
    const SinceCase cases[] = {
        { "starred", Since::starred, Then::nothing },
        { "marked-read", Since::markedRead, Then::nothing },
        { "fetched-after-the-copy", Since::fetched, Then::nothing },
        { "starred-then-more-mail", Since::starred, Then::moreMail },
        { "starred-then-an-import", Since::starred, Then::import },
        { "marked-read-then-an-import", Since::markedRead, Then::import },
        { "fetched-then-an-import", Since::fetched, Then::import },
        { "starred-then-a-whole-list-change", Since::starred, Then::wholeList },
        { "marked-read-then-a-whole-list-change", Since::markedRead, Then::wholeList },
        { "fetched-then-a-whole-list-change", Since::fetched, Then::wholeList },
        { "starred-then-a-whole-list-change-then-more-mail", Since::starred, Then::wholeListThenMoreMail },
        { "fetched-then-a-whole-list-change-then-more-mail", Since::fetched, Then::wholeListThenMoreMail },
        { "starred-then-more-mail-than-is-followed", Since::starred, Then::pastTheFollowedBound },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        const auto now = h.clock.now();
        // Those the server loses unstarred.
        std::vector<MailMessage> file
            = topicsOfThree(now, inboxMail, [](std::uint32_t n) { return n % 6 == 0 && n % 5 != 0; });
        auto& vm = openInbox(h, std::move(file));

        // The sync's copy.
        const std::vector<SharedMailMessage> copy = *vm.messages;
        const std::uint64_t copyRevision = vm.followChangesAsASyncCopy();
        std::vector<std::pair<MailMessage, SharedMailMessage>> gone;
        for (const SharedMailMessage& m : copy) {
            if (m->uid % 5 == 0)
                gone.emplace_back(*m, m);
        }

        if (c.since == Since::fetched) {
            for (std::uint32_t n = 61; n <= 63; ++n) {
                const MailMessage arriving = inboxMail(n, now, "Arriving " + std::to_string(n), 1);
                ASSERT_EQ(vm.ingestSyncedMessages({ arriving }, ownAccountID()), 1);
                gone.emplace_back(arriving, nullptr);
            }
        } else {
            std::set<std::string> changed;
            for (const auto& [message, held] : gone) {
                const MailThread& thread = threadHolding(vm.visibleThreads(), message.id);
                if (!changed.insert(thread.id).second)
                    continue;
                if (c.since == Since::markedRead)
                    vm.markThreadRead(thread, true);
                else
                    vm.toggleStar(thread);
            }
            drain(h);
            for (const SharedMailMessage& m : *vm.messages)
                ASSERT_TRUE(std::find(copy.begin(), copy.end(), m) == copy.end() || m->uid % 5 != 0)
                    << "the copy's version stayed: " << m->subject;
        }

        const auto moreMail = [&](std::uint32_t from, std::size_t count) {
            std::vector<MailMessage> batch;
            for (std::uint32_t n = from; n < from + count; ++n)
                batch.push_back(inboxMail(n, now, "Later " + std::to_string(n), 2));
            ASSERT_EQ(vm.ingestSyncedMessages(std::move(batch), ownAccountID()), static_cast<std::int64_t>(count));
            drain(h);
        };
        switch (c.then) {
        case Then::nothing:
            break;
        case Then::moreMail:
            moreMail(100, 2);
            break;
        case Then::import: {
            const auto eml = h.dir().path() / "imported.eml";
            std::ofstream(eml) << "From: news@example.com\r\nTo: me@example.org\r\nSubject: Imported\r\n"
                                  "Date: Mon, 02 Mar 2026 09:30:00 +0000\r\nMessage-ID: <imported@example.com>\r\n\r\n"
                                  "Body of the imported mail\r\n";
            const std::size_t before = vm.messages->size();
            vm.importMailFiles({ eml });
            ASSERT_TRUE(h.settle([&] { return !vm.isImporting(); }));
            ASSERT_EQ(vm.messages->size(), before + 1);
            drain(h);
            break;
        }
        case Then::wholeList:
            vm.messages.modify([](std::vector<SharedMailMessage>&) {});
            break;
        case Then::wholeListThenMoreMail:
            vm.messages.modify([](std::vector<SharedMailMessage>&) {});
            moreMail(100, 2);
            break;
        case Then::pastTheFollowedBound:
            moreMail(100'000, MessageVersionLog::defaultBound + 1);
            break;
        }

        std::set<reruvaz::Uuid> removing;
        for (const auto& [message, held] : gone)
            removing.insert(message.id);
        const std::vector<MailMessage> expected = without(*vm.messages, removing);
        vm.applyServerFlags(ownAccountID(), vanishedSince(gone, copyRevision));
        EXPECT_TRUE(valuesOf(*vm.messages) == expected)
            << vm.messages->size() << " left, " << expected.size() << " expected";
        EXPECT_EQ(std::count_if(vm.messages->begin(), vm.messages->end(),
                      [&](const SharedMailMessage& m) { return removing.contains(m->id); }),
            0)
            << "the server's word that they are gone was lost";
        drain(h);
        vm.waitForPendingSaves();
        auto& reopened = h.open();
        ASSERT_TRUE(h.settle([&] { return !reopened.messagesLoading->has_value(); }));
        EXPECT_EQ(reopened.messages->size(), expected.size());
    }
}

// Random runs of what a person and a sync do between a sync's copy and its read of what the
// server lost; the read names mail of the copy, mail fetched since, mail already gone and mail
// never seen. What leaves is exactly the named mail still in the list, as a look at every id
// finds it. Ids are never used twice, and nothing moves mail out of the inbox here (a move is
// another matter to the read, and kept).
TEST(ViewModelRemovalSinceCopy, RandomChangesBetweenTheCopyAndTheReadRemoveWhatAFullLookFinds)
{
    constexpr std::uint32_t seeds = 24;
    constexpr int runsPerSeed = 14;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        ViewModelHarness h;
        const auto now = h.clock.now();
        std::vector<MailMessage> file;
        for (std::uint32_t n = 1; n <= 30; ++n) {
            MailMessage m = inboxMail(n, now, "Topic " + std::to_string(n % 9), static_cast<int>(n * 3));
            m.isRead = n % 3 == 0;
            file.push_back(m);
        }
        auto& vm = openInbox(h, std::move(file));
        MailLabel label;
        label.id = fixedUuid(900'000);
        label.name = "Kept";
        vm.labels.modify([&](auto& list) { list.push_back(label); });
        std::uint32_t next = 1000;
        std::vector<MailMessage> left; // removed by an earlier read

        for (int run = 0; run < runsPerSeed; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const std::vector<SharedMailMessage> copy = *vm.messages;
            // Most reads come with the copy's revision; some, as an older caller's, without.
            const bool withRevision = pick(5) != 0;
            const std::optional<std::uint64_t> copyRevision
                = withRevision ? std::optional(vm.followChangesAsASyncCopy()) : std::nullopt;
            std::string steps;
            const int stepCount = 1 + static_cast<int>(pick(7));
            for (int k = 0; k < stepCount; ++k) {
                const auto visible = vm.visibleThreads();
                const std::vector<MailThread> threads(visible.begin(), visible.end());
                const std::size_t step = pick(10);
                steps += std::to_string(step) + " ";
                if (threads.empty() && step <= 4)
                    continue;
                switch (step) {
                case 0:
                    vm.toggleStar(threads[pick(threads.size())]);
                    break;
                case 1:
                    vm.markThreadRead(threads[pick(threads.size())], pick(2) == 0);
                    break;
                case 2:
                    vm.toggleLabel(label, threads[pick(threads.size())]);
                    break;
                case 3:
                    vm.toggleStar(threads[pick(threads.size())]);
                    break;
                case 4:
                    vm.snoozeThread(threads[pick(threads.size())], std::int64_t { 2 });
                    break;
                case 5: {
                    std::vector<MailMessage> batch;
                    const std::size_t count = 1 + pick(3);
                    for (std::size_t i = 0; i < count; ++i, ++next)
                        batch.push_back(inboxMail(
                            next, now, "Topic " + std::to_string(next % 9), static_cast<int>(pick(200)) - 20));
                    vm.ingestSyncedMessages(std::move(batch), ownAccountID());
                    break;
                }
                case 6:
                    vm.messages.modify([](std::vector<SharedMailMessage>&) {});
                    break;
                case 7: {
                    // The list in another order, as a whole.
                    if (vm.messages->size() < 2)
                        break;
                    const std::size_t a = pick(vm.messages->size());
                    const std::size_t b = pick(vm.messages->size());
                    vm.messages.modify([&](std::vector<SharedMailMessage>& list) { std::swap(list[a], list[b]); });
                    break;
                }
                case 8:
                    vm.markAllVisibleAsRead();
                    break;
                case 9:
                    drain(h);
                    break;
                }
            }
            // The write-backs of the stars and read marks have ended (one still running keeps
            // its message from the read, by design).
            ASSERT_TRUE(h.settle([&] { return !vm.isMarkingRead(); }));
            drain(h);
            drain(h);

            // What the server names gone: some of the copy, some of the list now, some already
            // gone, one never seen.
            std::unordered_map<reruvaz::Uuid, std::pair<MailMessage, SharedMailMessage>> named;
            std::unordered_map<reruvaz::Uuid, SharedMailMessage> inCopy;
            for (const SharedMailMessage& m : copy)
                inCopy.emplace(m->id, m);
            const auto name = [&](const MailMessage& m) {
                const auto held = inCopy.find(m.id);
                named.emplace(m.id, std::pair { m, held == inCopy.end() ? nullptr : held->second });
            };
            for (std::size_t i = 0, n = pick(4); i < n && !copy.empty(); ++i)
                name(*copy[pick(copy.size())]);
            for (std::size_t i = 0, n = pick(3); i < n && !vm.messages->empty(); ++i)
                name(*(*vm.messages)[pick(vm.messages->size())]);
            if (!left.empty() && pick(2) == 0)
                name(left[pick(left.size())]);
            name(inboxMail(800'000 + static_cast<std::uint32_t>(run), now, "Never here", 5));

            std::set<reruvaz::Uuid> namedIDs;
            std::vector<std::pair<MailMessage, SharedMailMessage>> gone;
            for (const auto& [id, entry] : named) {
                namedIDs.insert(id);
                gone.push_back(entry);
            }
            const std::vector<MailMessage> expected = without(*vm.messages, namedIDs);
            for (const SharedMailMessage& m : *vm.messages) {
                if (namedIDs.contains(m->id))
                    left.push_back(*m);
            }
            vm.applyServerFlags(ownAccountID(), vanishedSince(gone, copyRevision));
            ASSERT_TRUE(valuesOf(*vm.messages) == expected)
                << "steps " << steps << "with the copy's revision: " << withRevision << "; " << vm.messages->size()
                << " left, " << expected.size() << " expected";
        }
        drain(h);
        vm.waitForPendingSaves();
    }
}

} // namespace removal_since_copy
} // namespace
} // namespace zevezazi::test
