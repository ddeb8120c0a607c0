// A damaged, stale or missing messages journal: what loads, what the user is told, and that the
// sync marks then fetch again what may be lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/RealisticMessages.h"
#include "Support/SelfChildProcess.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"

// A namespace of its own: the test files of a program are compiled together in batches.
namespace zevezazi::journaldamage {
namespace {

namespace fs = std::filesystem;
using reruvaz::test::keptCopies;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;
using List = std::vector<SharedMailMessage>;

const reruvaz::Uuid accountID = reruvaz::Uuid::parse("5C0FFEE0-2D3F-4A5B-8C6D-7E8F9A0B1C2D").value();

SharedMailMessage inboxMessage(std::uint32_t uid)
{
    MailMessage message;
    message.id = reruvaz::Uuid::random();
    message.accountID = accountID;
    message.uid = uid;
    message.remoteFolderName = "INBOX";
    message.from = MailAddress("Sender", "sender@example.net");
    message.subject = "Subject " + std::to_string(uid);
    message.plainTextBody = "Body " + std::to_string(uid);
    message.date = reruvaz::TimePoint(std::chrono::seconds(1'773'480'000 + uid * 60));
    return std::make_shared<const MailMessage>(std::move(message));
}

SharedMailMessage starredCopy(const SharedMailMessage& message)
{
    auto starred = *message;
    starred.isStarred = true;
    return std::make_shared<const MailMessage>(std::move(starred));
}

// UIDs 101–110 without 105, each message with the same id every time.
List newerList()
{
    static const List list = [] {
        List made;
        for (std::uint32_t uid = 101; uid <= 110; ++uid) {
            if (uid != 105)
                made.push_back(inboxMessage(uid));
        }
        return made;
    }();
    return list;
}

std::vector<std::uint32_t> newerUids() { return { 101, 102, 103, 104, 106, 107, 108, 109, 110 }; }

// Puts `byte` at `at` of the file where it lies, keeping its size and time: a disk error, or a
// tool that writes in place.
void overwriteInPlace(const fs::path& path, std::size_t at, char byte)
{
    const auto written = fs::last_write_time(path);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(byte);
    file.close();
    fs::last_write_time(path, written);
}

// Where the record of the message whose subject is `subject` begins in a messages file's text.
std::size_t recordStart(const std::string& text, const std::string& subject)
{
    return text.rfind("\n  {", text.find("\"" + subject + "\"")) + 3;
}

std::vector<std::uint32_t> uidsOf(const std::vector<MailMessage>& messages)
{
    std::vector<std::uint32_t> uids;
    for (const MailMessage& message : messages)
        uids.push_back(message.uid);
    return uids;
}

std::vector<std::uint32_t> starredOf(const std::vector<MailMessage>& messages)
{
    std::vector<std::uint32_t> uids;
    for (const MailMessage& message : messages) {
        if (message.isStarred)
            uids.push_back(message.uid);
    }
    return uids;
}

std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last)
{
    std::vector<std::uint32_t> uids;
    for (std::uint32_t uid = first; uid <= last; ++uid)
        uids.push_back(uid);
    return uids;
}

// Never rewrites the messages file on its own.
constexpr MailStore::JournalPace neverCompact { std::uint64_t { 1 } << 40, 1, 1, 1 };

class MailStoreJournalDamageTest : public ::testing::Test {
protected:
    fs::path folder() const { return m_temp.path() / "data"; }
    fs::path file(std::string_view name) const { return folder() / name; }
    std::unique_ptr<MailStore> makeStore()
    {
        auto store = std::make_unique<MailStore>(folder(), &m_logger, m_clock);
        store->setJournalPace(neverCompact);
        return store;
    }

    // UIDs 101–110 in the messages file, then two saves of five synced messages each in the
    // journal (111–115, 116–120), the inbox marked as synced up to 120, its flags read at
    // mod-sequence 42. Gives the journal.
    std::string storeTwoEntries()
    {
        fs::remove_all(folder());
        List list;
        for (std::uint32_t uid = 101; uid <= 110; ++uid)
            list.push_back(inboxMessage(uid));
        auto store = makeStore();
        store->saveSharedMessages(list);
        for (std::uint32_t uid = 111; uid <= 120; ++uid) {
            list.push_back(inboxMessage(uid));
            if (uid == 115 || uid == 120)
                store->saveSharedMessages(list);
            if (uid == 115) {
                store->saveSyncMarks(
                    { { accountID, "INBOX", 7, 115, 101, false, 42, 0, {}, ServerFlagsBaseline::covering(101, 115) } });
                m_endBeforeTheLastSave = readAll(file(MailStore::journalEndFileName));
            }
        }
        store->saveSyncMarks(
            { { accountID, "INBOX", 7, 120, 101, false, 42, 0, {}, ServerFlagsBaseline::covering(101, 120) } });
        // Without the room made ahead after the entries.
        return readAll(file("messages.journal")).substr(0, MailStoreJournal::wholeEnd(file("messages.journal")));
    }

    // UIDs 101–110 written whole, 103 and 105 then starred in the journal; later the star of 103
    // taken off again and 105 removed, each folded into the file, the inbox marked as synced up to
    // 110. Leaves no journal; gives the older one.
    std::string storeStaleJournal()
    {
        fs::remove_all(folder());
        List list = newerList();
        list.insert(list.begin() + 4, inboxMessage(105));
        auto store = makeStore();
        store->saveSharedMessages(list);
        list[2] = starredCopy(list[2]);
        list[4] = starredCopy(list[4]);
        store->saveSharedMessages(list);
        const std::string oldJournal = readAll(file("messages.journal"));
        store->compactMessages();
        list[2] = newerList()[2];
        list.erase(list.begin() + 4);
        store->saveSharedMessages(list);
        store->compactMessages();
        store->saveSyncMarks({ { accountID, "INBOX", 7, 110, 101, false, std::nullopt, 0, {}, std::nullopt, 1 } });
        store.reset();
        EXPECT_FALSE(fs::exists(file("messages.journal")));
        return oldJournal;
    }

    // The newer messages written whole, then 103 starred in the journal over them, the inbox marked
    // as for storeStaleJournal. Gives the journal.
    std::string starredInTheJournal()
    {
        fs::remove_all(folder());
        List list = newerList();
        auto store = makeStore();
        store->saveSharedMessages(list);
        list[2] = starredCopy(list[2]);
        store->saveSharedMessages(list);
        store->saveSyncMarks({ { accountID, "INBOX", 7, 110, 101, false, std::nullopt, 0, {}, std::nullopt, 1 } });
        return readAll(file("messages.journal"));
    }

    // What storeTwoEntries noted of the journal with the marks saved before its last save: as a
    // kill during that save leaves it.
    std::string m_endBeforeTheLastSave;
    TempDir m_temp;
    reruvaz::ManualClock m_clock { reruvaz::TimePoint(std::chrono::seconds(1'781'254'800)) };
    reruvaz::ZirnAppLogger m_logger { "Journal Damage Test", m_temp.path() / "logs",
        reruvaz::ZirnAppLogger::defaultMaxFileBytes, 1, {}, m_clock, nullptr };
};

// Where the `n`th frame (from 0: the base entry naming the messages file) of the journal starts.
std::size_t frameStart(const std::string& journal, int n)
{
    std::size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = journal.find('\x1E', at + 1);
    return at;
}

std::string withByte(std::string text, std::size_t at, char byte)
{
    text[at] = byte;
    return text;
}

// Every shape of a journal: what a kill leaves after the last whole entry passes silently; any
// other damage is kept aside as found and reported, and the mark asks for what may be lost. The
// mark stands at 120 as the marks file was written after the last save (a kill during that save
// leaves the marks and the journal's noted end as saved before it): a journal that lost the last
// save's entry otherwise (cut, or gone) is caught by its noted end, and by the mark standing over
// mail not stored.
TEST_F(MailStoreJournalDamageTest, DamageIsReportedAndTheMarkFetchesWhatMayBeLost)
{
    struct Shape {
        const char* name;
        std::function<std::string(const std::string&)> damage; // none: the journal is removed
        std::optional<MailStoreLoadNotice::Kind> reported; // none: passes silently
        std::vector<std::uint32_t> kept;
        bool refetch;
        bool killed = false; // the cut is what a kill during the last save leaves
    };
    constexpr std::optional<MailStoreLoadNotice::Kind> silent;
    constexpr auto damaged = MailStoreLoadNotice::Kind::damaged;
    // Cut or gone after the marks were saved over it: told as lost changes, not as damage.
    constexpr auto shortened = MailStoreLoadNotice::Kind::shortened;
    const std::string zeros(4096, '\0');
    // The messages file and the last entry: the first entry lost.
    auto withoutTheFirstEntry = range(101, 110);
    for (std::uint32_t uid = 116; uid <= 120; ++uid)
        withoutTheFirstEntry.push_back(uid);
    const Shape shapes[] = {
        { "whole", [](const std::string& j) { return j; }, silent, range(101, 120), false },
        { "room made ahead", [&](const std::string& j) { return j + zeros; }, silent, range(101, 120), false },
        { "the last entry cut off by a kill", [](const std::string& j) { return j.substr(0, j.size() - 40); }, silent,
            range(101, 115), true, true },
        { "the last entry cut off in the room",
            [&](const std::string& j) { return j.substr(0, frameStart(j, 2) + 30) + zeros; }, silent, range(101, 115),
            true, true },
        { "the last entry's header cut off", [](const std::string& j) { return j.substr(0, frameStart(j, 2) + 9); },
            silent, range(101, 115), true, true },
        { "the last entry cut off after it was whole", [](const std::string& j) { return j.substr(0, j.size() - 40); },
            shortened, range(101, 115), true },
        { "the last entry cut away whole", [](const std::string& j) { return j.substr(0, frameStart(j, 2)); },
            shortened, range(101, 115), true },
        { "journal removed", nullptr, shortened, range(101, 110), true },
        { "a middle entry's checksum", [](const std::string& j) { return withByte(j, frameStart(j, 1) + 60, 'X'); },
            damaged, withoutTheFirstEntry, true },
        { "a middle entry cut short",
            [](const std::string& j) { return j.substr(0, frameStart(j, 1) + 50) + j.substr(frameStart(j, 2)); },
            damaged, withoutTheFirstEntry, true },
        { "the last entry's length 7fffffff",
            [&](const std::string& j) {
                return j.substr(0, frameStart(j, 2) + 4) + "7fffffff" + j.substr(frameStart(j, 2) + 12) + zeros;
            },
            damaged, range(101, 115), true },
        { "the last entry's checksum", [](const std::string& j) { return withByte(j, j.size() - 30, 'X'); }, damaged,
            range(101, 115), true },
        { "bytes after the last entry", [](const std::string& j) { return j + "junk"; }, damaged, range(101, 120),
            true },
        { "bytes after the room", [&](const std::string& j) { return j + zeros + "junk"; }, damaged, range(101, 120),
            true },
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string journal = storeTwoEntries();
        std::string damaged;
        if (shape.damage) {
            damaged = shape.damage(journal);
            m_temp.write("data/messages.journal", damaged);
        } else {
            fs::remove(file("messages.journal"));
        }
        if (shape.killed)
            m_temp.write("data/messages_journal_end.json", m_endBeforeTheLastSave);
        auto store = makeStore();
        auto loaded = store->loadAll();
        EXPECT_EQ(uidsOf(loaded.messages), shape.kept);
        ASSERT_EQ(loaded.syncMarks.size(), 1u);
        EXPECT_EQ(loaded.syncMarks[0].refetchMissing, shape.refetch);
        EXPECT_EQ(loaded.syncMarks[0].highestUID, 120u);
        // Damage may have cost flag changes the server has: what is known of the server's flags
        // would keep them from coming back. Mail missing under the mark alone is mostly mail
        // expunged since, which must not have the changes made here only undone.
        EXPECT_EQ(loaded.syncMarks[0].takeServerFlags, shape.reported.has_value());
        EXPECT_EQ(loaded.syncMarks[0].highestModSeq.has_value(), !shape.reported);
        EXPECT_EQ(loaded.syncMarks[0].serverFlags.has_value(), !shape.reported);
        const MailFolderSyncMark stored = makeStore()->loadAll().syncMarks[0]; // at once
        EXPECT_EQ(stored.refetchMissing, shape.refetch);
        EXPECT_EQ(stored.takeServerFlags, shape.reported.has_value());
        if (!shape.reported) {
            EXPECT_TRUE(loaded.notices.empty());
            continue;
        }
        ASSERT_EQ(loaded.notices.size(), 1u);
        const MailStoreLoadNotice& notice = loaded.notices[0];
        EXPECT_EQ(notice.fileName, "messages.journal");
        EXPECT_EQ(notice.kind, *shape.reported);
        EXPECT_EQ(notice.keptRecords, shape.kept.size());
        // Of a journal gone there is nothing to keep.
        ASSERT_EQ(notice.keptCopy.has_value(), shape.damage != nullptr);
        if (notice.keptCopy) {
            EXPECT_EQ(keptCopies(file("messages.journal")), std::vector<fs::path> { *notice.keptCopy });
        }

        // The first save writes the messages file whole and lets the journal go; the copy kept
        // aside is still the journal as found (a link to it would have taken the checkpoint
        // appended before it went, and lost a cut tail).
        auto shared = store->shareLoadedMessages(std::move(loaded.messages));
        store->saveSharedMessages(shared);
        EXPECT_FALSE(fs::exists(file("messages.journal")));
        if (notice.keptCopy) {
            EXPECT_TRUE(readAll(*notice.keptCopy) == damaged);
        }
        const auto again = makeStore()->loadAll();
        EXPECT_TRUE(again.notices.empty());
        EXPECT_EQ(uidsOf(again.messages), shape.kept);
        EXPECT_TRUE(again.syncMarks[0].refetchMissing);
    }
}

// Stars saved to the journal only, then written to the server and read back into the marks: a
// journal that loses them afterwards (removed or cut by another program while the store was
// closed) is reported, and the marks take the server's flags at the next read, which gives the
// stars back. What the store itself does to the journal (a fold, also one a kill cut short, or
// changes saved after the marks that only a kill lost) and a store from before the journal's end
// was noted leave the marks as they were.
TEST_F(MailStoreJournalDamageTest, AJournalLostAfterTheMarksTakesTheServersFlags)
{
    struct Case {
        const char* name;
        // Given the store that saved (kept open), the journal as saved, and how to name the new
        // messages file in a checkpoint.
        std::function<void(MailStore&, const std::string& journal)> after;
        bool reported;
        bool copyKept;
        std::vector<std::uint32_t> starred;
    };
    const auto identityOfMessagesFile = [&] {
        const auto opened = reruvaz::openRegularFileForReading(file("messages.json"), std::size_t { 1 } << 30);
        EXPECT_TRUE(opened.ok());
        return MailStoreJournal::identify(opened->fd.get()).value();
    };
    const Case cases[] = {
        { "the journal removed", [&](MailStore&, const std::string&) { fs::remove(file("messages.journal")); }, true,
            false, {} },
        { "the journal cut after its first star",
            [&](MailStore&, const std::string& journal) {
                m_temp.write("data/messages.journal", journal.substr(0, frameStart(journal, 2)));
            },
            true, true, { 103 } },
        { "the journal and its noted end removed (a store from before it was noted)",
            [&](MailStore&, const std::string&) {
                fs::remove(file("messages.journal"));
                fs::remove(file(MailStore::journalEndFileName));
            },
            false, false, {} },
        { "folded by the store", [&](MailStore& store, const std::string&) { store.compactMessages(); }, false, false,
            { 103, 104 } },
        { "folded, then a later change's journal removed",
            [&](MailStore& store, const std::string&) {
                store.compactMessages();
                auto list = newerList();
                list[2] = starredCopy(list[2]);
                list[3] = starredCopy(list[3]);
                list[5] = starredCopy(list[5]);
                store.saveSharedMessages(list);
                ASSERT_TRUE(fs::exists(file("messages.journal")));
                fs::remove(file("messages.journal"));
            },
            false, false, { 103, 104 } },
        // A fold killed after its checkpoint, before the new file took the old one's place.
        { "a fold cut before its rename",
            [&](MailStore&, const std::string& journal) {
                auto elsewhere = identityOfMessagesFile();
                elsewhere.inode += 1;
                m_temp.write(
                    "data/messages.journal", journal + MailStoreJournal::encodeCheckpoint(journal.size(), elsewhere));
            },
            false, false, { 103, 104 } },
        // And one killed after the rename, before the journal was emptied.
        { "a fold cut before the journal was emptied",
            [&](MailStore& store, const std::string& journal) {
                store.compactMessages();
                m_temp.write("data/messages.journal",
                    journal + MailStoreJournal::encodeCheckpoint(journal.size(), identityOfMessagesFile()));
            },
            false, false, { 103, 104 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        std::string journal;
        {
            List list = newerList();
            auto store = makeStore();
            store->saveSharedMessages(list);
            store->saveSyncMarks(
                { { accountID, "INBOX", 7, 110, 101, false, 42, 0, {}, ServerFlagsBaseline::covering(101, 110), 1 } });
            list[2] = starredCopy(list[2]);
            store->saveSharedMessages(list);
            list[3] = starredCopy(list[3]);
            store->saveSharedMessages(list);
            // The stars written to the server, and its flags read again since.
            store->saveSyncMarks(
                { { accountID, "INBOX", 7, 110, 101, false, 44, 0, {}, ServerFlagsBaseline::covering(101, 110), 1 } });
            journal = readAll(file("messages.journal")).substr(0, MailStoreJournal::wholeEnd(file("messages.journal")));
            c.after(*store, journal);
        }
        auto loaded = makeStore()->loadAll();
        EXPECT_EQ(uidsOf(loaded.messages), newerUids());
        EXPECT_EQ(starredOf(loaded.messages), c.starred);
        ASSERT_EQ(loaded.syncMarks.size(), 1u);
        EXPECT_EQ(loaded.syncMarks[0].takeServerFlags, c.reported);
        EXPECT_EQ(loaded.syncMarks[0].highestModSeq.has_value(), !c.reported);
        EXPECT_EQ(loaded.syncMarks[0].serverFlags.has_value(), !c.reported);
        EXPECT_EQ(makeStore()->loadAll().syncMarks[0].takeServerFlags, c.reported); // stored at once
        if (!c.reported) {
            EXPECT_TRUE(loaded.notices.empty());
            continue;
        }
        ASSERT_EQ(loaded.notices.size(), 1u);
        EXPECT_EQ(loaded.notices[0].fileName, "messages.journal");
        EXPECT_EQ(loaded.notices[0].kind, MailStoreLoadNotice::Kind::shortened);
        EXPECT_EQ(loaded.notices[0].keptRecords, newerUids().size());
        EXPECT_EQ(loaded.notices[0].keptCopy.has_value(), c.copyKept);
        // Told once: the marks saved at the loading note the journal as found.
        EXPECT_TRUE(makeStore()->loadAll().notices.empty());
    }
}

// A journal found beside another version of the messages file than the one it was written over
// is set aside unapplied: applied by id, its entries would put older values back over newer ones
// and bring back what was removed since.
TEST_F(MailStoreJournalDamageTest, AJournalOverAnotherMessagesFileIsSetAsideUnapplied)
{
    struct Case {
        const char* name;
        // Puts the old journal beside the newer messages file.
        std::function<void(const std::string& oldJournal)> putBack;
    };
    const Case cases[] = {
        { "an older journal put back beside the folded file",
            [&](const std::string& old) { m_temp.write("data/messages.journal", old); } },
        { "the file written whole by another program while the journal was left",
            [&](const std::string& old) {
                const std::string text = readAll(file("messages.json"));
                fs::remove(file("messages.json"));
                m_temp.write("data/messages.json", text);
                m_temp.write("data/messages.journal", old);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string oldJournal = storeStaleJournal();
        c.putBack(oldJournal);

        const auto loaded = makeStore()->loadAll();
        EXPECT_EQ(uidsOf(loaded.messages), newerUids());
        ASSERT_FALSE(loaded.messages.empty());
        EXPECT_FALSE(loaded.messages[2].isStarred);
        ASSERT_EQ(loaded.notices.size(), 1u);
        EXPECT_EQ(loaded.notices[0].fileName, "messages.journal");
        EXPECT_EQ(loaded.notices[0].kind, MailStoreLoadNotice::Kind::setAside);
        EXPECT_EQ(loaded.notices[0].keptRecords, 9u);
        ASSERT_TRUE(loaded.notices[0].keptCopy.has_value());
        EXPECT_TRUE(readAll(*loaded.notices[0].keptCopy) == oldJournal);
        EXPECT_FALSE(fs::exists(file("messages.journal")));
        ASSERT_EQ(loaded.syncMarks.size(), 1u);
        EXPECT_TRUE(loaded.syncMarks[0].refetchMissing);
        EXPECT_TRUE(loaded.syncMarks[0].takeServerFlags);
        EXPECT_TRUE(makeStore()->loadAll().notices.empty());
    }
}

// A journal that cannot be shown to belong to the messages file beside it is kept aside as found,
// never applied whole, and the user is told where; the list as loaded stands and the next save
// lands, so no start after refuses to save. One whose changes went on with the list before the
// file could be told apart stays in place until that save, so that a kill before it loses none of
// them. Each row gives the files, the messages loaded and the notices, in the store's order (the
// messages file's damage first).
TEST_F(MailStoreJournalDamageTest, AJournalNotShownToBelongIsKeptAsideAndTheNextSaveLands)
{
    using Kind = MailStoreLoadNotice::Kind;
    struct Case {
        const char* name;
        // Leaves the data folder to load; gives the journal as it lies there.
        std::function<std::string()> prepare;
        std::vector<std::uint32_t> kept;
        std::vector<std::uint32_t> starred; // of those kept
        std::vector<std::pair<std::string, Kind>> notices;
    };
    // The newer file without 108: its record's opening brace gone.
    auto damagedNewer = newerUids();
    std::erase(damagedNewer, 108u);
    // Puts `journal` in place of the one the store left; gives it.
    const auto laid = [&](const std::string& journal) {
        m_temp.write("data/messages.journal", journal);
        return journal;
    };
    const auto withoutBaseEntry = [](const std::string& journal) { return journal.substr(frameStart(journal, 1)); };
    const Case cases[] = {
        { "an older journal whose base entry is damaged", [&] { return laid(withByte(storeStaleJournal(), 30, 'X')); },
            newerUids(), {}, { { "messages.journal", Kind::setAside } } },
        { "an older journal beside the newer file, damaged",
            [&] {
                const std::string old = storeStaleJournal();
                const std::string text = readAll(file("messages.json"));
                m_temp.write("data/messages.json", withByte(text, recordStart(text, "Subject 108"), ' '));
                m_temp.write("data/messages.journal", old);
                return old;
            },
            damagedNewer, {}, { { "messages.json", Kind::damaged }, { "messages.journal", Kind::setAside } } },
        // Every journal begins with its base entry: one without it is never taken for an older
        // format and applied whole, which put older values back and a removed message with them.
        { "an older journal whose base entry is cut off", [&] { return laid(withoutBaseEntry(storeStaleJournal())); },
            newerUids(), {}, { { "messages.journal", Kind::setAside } } },
        { "an older journal whose base entry's marker reads as an entry's",
            [&] { return laid(withByte(storeStaleJournal(), 2, 'J')); }, newerUids(), {},
            { { "messages.journal", Kind::setAside } } },
        // This very file's journal too: cut so, nothing tells it from one left beside a newer file.
        { "this file's journal whose base entry is cut off", [&] { return laid(withoutBaseEntry(storeTwoEntries())); },
            range(101, 110), {}, { { "messages.journal", Kind::setAside } } },
        { "a journal left without its messages file",
            [&] {
                const std::string old = storeStaleJournal();
                fs::remove(file("messages.json"));
                m_temp.write("data/messages.journal", old);
                return old;
            },
            {}, {}, { { "messages.journal", Kind::setAside } } },
        // Told apart only by its digest once read whole: its records went on with the journal's
        // changes, which stay in the list as loaded.
        { "the file changed in place under its journal, its size and time kept",
            [&] {
                const std::string journal = starredInTheJournal();
                const std::string text = readAll(file("messages.json"));
                overwriteInPlace(file("messages.json"), text.find("Subject 107") + 10, '8');
                return journal;
            },
            newerUids(), { 103 }, { { "messages.journal", Kind::setAside } } },
        { "the file damaged in place under its journal",
            [&] {
                const std::string journal = starredInTheJournal();
                overwriteInPlace(
                    file("messages.json"), recordStart(readAll(file("messages.json")), "Subject 108"), ' ');
                return journal;
            },
            damagedNewer, { 103 }, { { "messages.json", Kind::damaged }, { "messages.journal", Kind::setAside } } },
    };
    // A row that fails an assertion leaves the rows after it to run.
    const auto check = [&](const Case& c) {
        const std::string journal = c.prepare();
        auto store = makeStore();
        auto loaded = store->loadAll();
        EXPECT_EQ(uidsOf(loaded.messages), c.kept);
        EXPECT_EQ(starredOf(loaded.messages), c.starred);
        std::vector<std::pair<std::string, Kind>> notices;
        for (const MailStoreLoadNotice& notice : loaded.notices)
            notices.emplace_back(notice.fileName, notice.kind);
        EXPECT_EQ(notices, c.notices);
        const auto kept = std::find_if(loaded.notices.begin(), loaded.notices.end(),
            [](const MailStoreLoadNotice& notice) { return notice.fileName == "messages.journal"; });
        ASSERT_NE(kept, loaded.notices.end());
        EXPECT_EQ(kept->keptRecords, c.kept.size());
        ASSERT_TRUE(kept->keptCopy.has_value());
        EXPECT_EQ(keptCopies(file("messages.journal")), std::vector<fs::path> { *kept->keptCopy });
        EXPECT_TRUE(readAll(*kept->keptCopy) == journal);
        ASSERT_EQ(loaded.syncMarks.size(), 1u);
        EXPECT_TRUE(loaded.syncMarks[0].refetchMissing);

        // A kill before the first save leaves the folder as it is now: the next start shows what
        // this one showed, the journal's changes that went on with the list too, and where the
        // journal is still to go, says so again and names the same copy.
        {
            const auto early = makeStore()->loadAll();
            EXPECT_EQ(uidsOf(early.messages), c.kept);
            EXPECT_EQ(starredOf(early.messages), c.starred);
            for (const MailStoreLoadNotice& notice : early.notices) {
                if (notice.fileName == "messages.journal") {
                    EXPECT_EQ(notice.keptCopy, kept->keptCopy);
                }
            }
            EXPECT_EQ(keptCopies(file("messages.journal")), std::vector<fs::path> { *kept->keptCopy });
        }

        // A star and new mail saved after the open land, and the next start finds them without a word.
        List shared = store->shareLoadedMessages(std::move(loaded.messages));
        if (!shared.empty())
            shared[0] = starredCopy(shared[0]);
        shared.push_back(inboxMessage(121));
        ASSERT_NO_THROW(store->saveSharedMessages(shared));
        const auto again = makeStore()->loadAll();
        EXPECT_TRUE(again.notices.empty());
        ASSERT_EQ(again.messages.size(), shared.size());
        for (std::size_t i = 0; i < shared.size(); ++i) {
            EXPECT_EQ(again.messages[i].id, shared[i]->id);
            EXPECT_EQ(again.messages[i].isStarred, shared[i]->isStarred);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// A copy of the whole data folder (a backup put back, a move to another disk, a reader that
// copies the files of a running program) gives the messages file another inode and time: its
// journal still belongs to it and is applied, whichever writer made the file and the journal.
TEST_F(MailStoreJournalDamageTest, AJournalFollowsItsMessagesFileIntoACopyOfTheFolder)
{
    const auto copyFolder = [&](const fs::path& from, const fs::path& to) {
        fs::remove_all(to);
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from)) {
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), to / entry.path().filename());
        }
    };
    const auto star = [](List& list, std::size_t at) {
        auto starred = *list[at];
        starred.isStarred = true;
        list[at] = std::make_shared<const MailMessage>(std::move(starred));
    };
    // Two messages written whole, then the first starred: in the journal.
    const auto starredInTheJournal = [&](List& list) {
        list = { inboxMessage(101), inboxMessage(102) };
        auto store = makeStore();
        store->saveSharedMessages(list);
        star(list, 0);
        store->saveSharedMessages(list);
        return store;
    };
    struct Case {
        const char* name;
        // Leaves changes in the journal of the store at folder(); gives the list as saved.
        std::function<List()> save;
    };
    const Case cases[] = {
        { "saves after a whole write",
            [&] {
                List list;
                auto store = starredInTheJournal(list);
                list.push_back(inboxMessage(103));
                store->saveSharedMessages(list);
                return list;
            } },
        { "saves after a fold of the journal",
            [&] {
                List list;
                auto store = starredInTheJournal(list);
                store->compactMessages();
                list.push_back(inboxMessage(103));
                store->saveSharedMessages(list);
                return list;
            } },
        { "saves after a start on the file a run before wrote",
            [&] {
                makeStore()->saveSharedMessages(List { inboxMessage(101), inboxMessage(102) });
                auto store = makeStore();
                List list = store->shareLoadedMessages(store->loadAll().messages);
                star(list, 1);
                store->saveSharedMessages(list);
                return list;
            } },
        { "saves after a start on a copy, copied again",
            [&] {
                List list;
                starredInTheJournal(list);
                const fs::path moved = m_temp.path() / "moved";
                copyFolder(folder(), moved);
                fs::remove_all(folder());
                fs::rename(moved, folder());
                auto store = makeStore();
                list = store->shareLoadedMessages(store->loadAll().messages);
                star(list, 1);
                list.push_back(inboxMessage(103));
                store->saveSharedMessages(list);
                return list;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        const List saved = c.save();
        ASSERT_GT(MailStoreJournal::wholeEnd(file("messages.journal")), 0u);
        const fs::path copy = m_temp.path() / "copy";
        copyFolder(folder(), copy);
        MailStore reader(copy, &m_logger, m_clock);
        const auto loaded = reader.loadAll();
        EXPECT_TRUE(loaded.notices.empty());
        ASSERT_EQ(loaded.messages.size(), saved.size());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            EXPECT_EQ(loaded.messages[i].uid, saved[i]->uid);
            EXPECT_EQ(loaded.messages[i].isStarred, saved[i]->isStarred);
        }
        EXPECT_TRUE(fs::exists(copy / "messages.journal"));
    }
}

// The load-time check: more UIDs missing under a mark than the server was last found not to hold
// asks the next sync to fetch what is missing; as many, nothing.
TEST_F(MailStoreJournalDamageTest, AMarkOverMoreGapsThanConfirmedFetchesWhatIsMissing)
{
    struct Case {
        const char* name;
        std::uint32_t highestUID;
        std::optional<std::uint32_t> confirmedGaps;
        bool refetch;
    };
    const Case cases[] = {
        { "no gap", 104, std::nullopt, false },
        { "a gap never checked", 106, std::nullopt, true },
        { "the gap confirmed", 106, 1, false },
        { "a gap more than confirmed", 106, 0, true },
        { "the mark over the newest stored", 108, 1, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        List list;
        for (std::uint32_t uid = 101; uid <= c.highestUID && uid <= 106; ++uid) {
            if (uid != 105 || c.highestUID == 104)
                list.push_back(inboxMessage(uid));
        }
        auto store = makeStore();
        store->saveSharedMessages(list);
        store->saveSyncMarks({ { accountID, "INBOX", 7, c.highestUID, 101, false, std::nullopt, 0, {}, std::nullopt,
            c.confirmedGaps } });
        const auto loaded = makeStore()->loadAll();
        ASSERT_EQ(loaded.syncMarks.size(), 1u);
        EXPECT_EQ(loaded.syncMarks[0].refetchMissing, c.refetch);
        EXPECT_TRUE(loaded.notices.empty());
    }
}

// ---- a kill before the list is saved whole ----

constexpr const char* setAsideChildFolder = "ZEVEZAZI_SET_ASIDE_KILL_FOLDER";
constexpr const char* setAsideChildMode = "ZEVEZAZI_SET_ASIDE_KILL_MODE";

using Shown = std::vector<std::pair<reruvaz::Uuid, bool>>; // ids and stars, in order

const MailMessage& valueOf(const MailMessage& message) { return message; }
const MailMessage& valueOf(const SharedMailMessage& message) { return *message; }

template <class Messages> Shown idsAndStars(const Messages& messages)
{
    Shown shown;
    for (const auto& message : messages)
        shown.emplace_back(valueOf(message).id, valueOf(message).isStarred);
    return shown;
}

// What a failure says of a list: its length and its stars.
std::string described(const Shown& shown)
{
    return std::to_string(shown.size()) + " messages, "
        + std::to_string(std::count_if(shown.begin(), shown.end(), [](const auto& entry) { return entry.second; }))
        + " starred";
}

// 300 messages of realistic size (45 KB each) written whole, two stars and a removal saved in the
// journal after them, then the messages file changed in place, its size and time kept: the
// journal's changes go on with the list before the file is told apart. Gives the journal;
// `shown` gets the list as shown.
std::string changedInPlaceUnderItsJournal(const fs::path& data, Shown& shown)
{
    fs::remove_all(data);
    List list;
    for (std::size_t index = 0; index < 300; ++index)
        list.push_back(std::make_shared<const MailMessage>(test::makeRealisticMessage(index)));
    {
        MailStore store(data);
        store.saveSharedMessages(list);
        list[10] = starredCopy(list[10]);
        store.saveSharedMessages(list);
        list.erase(list.begin() + 20);
        store.saveSharedMessages(list);
        list[250] = starredCopy(list[250]);
        store.saveSharedMessages(list);
    }
    const fs::path messagesFile = data / "messages.json";
    const std::string text = readAll(messagesFile);
    const std::size_t at = text.find('"', text.rfind("\"subject\"") + 10) + 1; // the last subject's first letter
    overwriteInPlace(messagesFile, at, text[at] == 'x' ? 'y' : 'x');
    shown = idsAndStars(list);
    return readAll(data / "messages.journal");
}

// The child of the kill test: loads the folder and says so; then (mode "save") saves the list as
// loaded, whole, as the program's first save after a journal's notice does, and says so. It waits
// to be killed.
TEST(MailStoreSetAsideKillChild, Run)
{
    const char* data = std::getenv(setAsideChildFolder);
    const char* mode = std::getenv(setAsideChildMode);
    if (!data || !mode)
        GTEST_SKIP() << "runs only as the child of the set-aside kill test";
    MailStore store { fs::path(data) };
    auto loaded = store.loadAll();
    std::cout << "loaded" << std::endl;
    if (std::string_view(mode) == "save") {
        store.saveSharedMessages(store.shareLoadedMessages(std::move(loaded.messages)));
        std::cout << "saved" << std::endl;
    }
    std::this_thread::sleep_for(std::chrono::hours(1));
    FAIL() << "the child was not killed";
}

// A journal whose changes went on with the list before its messages file was told apart from the
// one it was written over (changed in place) is told of at once, and the list as shown is saved
// whole at the first save. A kill at any moment from the notice on (after the loading, before the
// save, during it, after it) loses none of the changes shown: the next start shows them again
// (telling again where the journal was kept, if it is still to go), the copy kept aside is the
// journal as it was, and a save after that lands. Setting the journal aside before that save lost
// them without a word.
TEST(MailStoreSetAsideKill, AKillBeforeTheListIsSavedWholeLosesNoChangeShown)
{
    TempDir temp;
    const auto data = temp.path() / "data";
    // The time of the whole save sets the range of the kill moments; no figure is checked against it.
    std::chrono::microseconds saveTime {};
    {
        Shown shown;
        changedInPlaceUnderItsJournal(data, shown);
        MailStore store(data);
        auto loaded = store.loadAll();
        ASSERT_EQ(loaded.notices.size(), 1u);
        ASSERT_TRUE(idsAndStars(loaded.messages) == shown) << described(idsAndStars(loaded.messages));
        const auto list = store.shareLoadedMessages(std::move(loaded.messages));
        const auto start = std::chrono::steady_clock::now();
        store.saveSharedMessages(list);
        saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<std::int64_t> moment(0, 2 * saveTime.count() + 1000);

    for (int round = 0; round < 13; ++round) {
        // The first child is killed where it has shown the list and not begun to save it.
        const bool betweenLoadAndSave = round == 0;
        SCOPED_TRACE("round " + std::to_string(round));
        Shown shown;
        const std::string journal = changedInPlaceUnderItsJournal(data, shown);
        {
            reruvaz::test::SelfChildProcess child("MailStoreSetAsideKillChild.Run",
                { std::string(setAsideChildFolder) + "=" + data.string(),
                    std::string(setAsideChildMode) + "=" + (betweenLoadAndSave ? "hold" : "save") },
                temp.path() / ("child-" + std::to_string(round) + ".out"));
            ASSERT_TRUE(child.waitFor("loaded")) << child.output();
            if (!betweenLoadAndSave)
                std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            child.kill();
        }
        MailStore store(data);
        auto loaded = store.loadAll();
        EXPECT_TRUE(idsAndStars(loaded.messages) == shown)
            << described(idsAndStars(loaded.messages)) << " where " << described(shown) << " were shown";
        if (betweenLoadAndSave) {
            EXPECT_EQ(loaded.notices.size(), 1u) << "the journal is still to go";
        }
        for (const MailStoreLoadNotice& notice : loaded.notices) {
            EXPECT_EQ(notice.fileName, "messages.journal");
            EXPECT_EQ(notice.kind, MailStoreLoadNotice::Kind::setAside);
        }
        const auto copies = keptCopies(data / "messages.journal");
        EXPECT_TRUE(
            std::any_of(copies.begin(), copies.end(), [&](const fs::path& copy) { return readAll(copy) == journal; }))
            << copies.size() << " copies";

        auto list = store.shareLoadedMessages(std::move(loaded.messages));
        list[0] = starredCopy(list[0]);
        store.saveSharedMessages(list);
        const auto again = MailStore(data).loadAll();
        EXPECT_TRUE(again.notices.empty());
        EXPECT_TRUE(idsAndStars(again.messages) == idsAndStars(list)) << described(idsAndStars(again.messages));
    }
}

} // namespace
} // namespace zevezazi::journaldamage
