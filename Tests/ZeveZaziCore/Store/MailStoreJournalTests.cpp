// Saving the shared messages appends what changed to the journal; loading applies it over the
// messages file; the journal is folded into the messages file a step at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Encoding/ContentDigest.h"
#include "ReruVaz/Encoding/ZirnChecksum.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/RealisticMessages.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"
#include "ZeveZaziCore/Store/MailStoreJournalFile.h"

namespace zevezazi {
namespace {

namespace fs = std::filesystem;
using reruvaz::test::namesIn;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;
using List = std::vector<SharedMailMessage>;

List makeList(std::size_t count, std::size_t first = 0, const test::RealisticTextSizes& sizes = {})
{
    List list;
    for (std::size_t index = first; index < first + count; ++index)
        list.push_back(std::make_shared<const MailMessage>(test::makeRealisticMessage(index, sizes)));
    return list;
}

SharedMailMessage starred(const SharedMailMessage& message)
{
    auto copy = *message;
    copy.isStarred = !copy.isStarred;
    return std::make_shared<const MailMessage>(std::move(copy));
}

std::string wholeFileText(std::span<const SharedMailMessage> list)
{
    auto array = nlohmann::json::array();
    for (const auto& message : list)
        array.push_back(message->toJSON());
    return reruvaz::writeJson(array, reruvaz::JsonStyle::pretty);
}

// A record's text as an element of the messages file.
std::string elementText(const SharedMailMessage& message)
{
    const std::string array = wholeFileText(std::span(&message, 1));
    return array.substr(4, array.size() - 6); // without "[\n  " and "\n]"
}

bool sameMessages(const std::vector<MailMessage>& loaded, const List& expected)
{
    if (loaded.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (!(loaded[i] == *expected[i]))
            return false;
    }
    return true;
}

// The file's identity as a loading takes it, its digest with it.
MailStoreJournal::FileIdentity identityOf(const fs::path& path)
{
    const reruvaz::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto identity = MailStoreJournal::identify(fd.get()).value();
    reruvaz::ContentDigest digest;
    digest.update(readAll(path));
    identity.digest = digest.value();
    return identity;
}

// Never rewrites the messages file on its own, unless a test asks for it.
constexpr MailStore::JournalPace neverCompact { std::uint64_t { 1 } << 40, 1, 1, 1 };

class MailStoreJournalTest : public ::testing::Test {
protected:
    fs::path folder() const { return m_temp.path() / "data"; }
    fs::path messagesFile() const { return folder() / "messages.json"; }
    fs::path journalFile() const { return folder() / "messages.journal"; }
    // The journal's entries, without the room made ahead after them.
    std::string journalEntries() const
    {
        return readAll(journalFile()).substr(0, MailStoreJournal::wholeEnd(journalFile()));
    }
    std::unique_ptr<MailStore> makeStore(const MailStore::JournalPace& pace = neverCompact)
    {
        auto store = std::make_unique<MailStore>(folder(), &m_logger, m_clock);
        store->setJournalPace(pace);
        return store;
    }
    // A store that has loaded the folder and knows the loaded messages as stored.
    std::unique_ptr<MailStore> loadedStore(List& list, const MailStore::JournalPace& pace = neverCompact)
    {
        auto store = makeStore(pace);
        auto snapshot = store->loadAll();
        EXPECT_EQ(snapshot.notices.size(), 0u);
        list = store->shareLoadedMessages(std::move(snapshot.messages));
        return store;
    }
    MailPersistenceSnapshot reload() { return makeStore()->loadAll(); }
    // Forty messages saved whole, then three of them starred into the journal: the list saved.
    List savedWithAJournal()
    {
        List list = makeList(40, 0, { 64, 64, 64 });
        makeStore()->saveSharedMessages(list);
        auto store = loadedStore(list);
        for (const std::size_t place : { 3, 17, 38 })
            list[place] = starred(list[place]);
        store->saveSharedMessages(list);
        return list;
    }
    // The messages as a window's load gets them: every other file first, then the messages in
    // the batches handed on, with the size of each.
    struct BatchedLoad {
        std::vector<MailMessage> arrived;
        std::vector<std::size_t> batches;
        MailMessagesLoad rest;
    };
    BatchedLoad loadInBatches(MailStore& store)
    {
        MailPersistenceSnapshot first = store.loadAllButMessages();
        BatchedLoad load;
        load.rest = store.loadMessages(std::move(first.syncMarks), [&](std::vector<MailMessage>&& batch) {
            load.batches.push_back(batch.size());
            std::move(batch.begin(), batch.end(), std::back_inserter(load.arrived));
        });
        return load;
    }
    // What the journal gives the messages file when it is applied after the file is read whole: a
    // copy of the file is named by its digest.
    std::vector<MailMessage> appliedAfterTheFile()
    {
        const fs::path alone = m_temp.path() / "file alone" / "messages.json";
        fs::create_directories(alone.parent_path());
        fs::copy_file(messagesFile(), alone, fs::copy_options::overwrite_existing);
        std::vector<MailMessage> applied = MailStore(alone.parent_path(), &m_logger, m_clock).loadAll().messages;
        const MailDecodingContext context { &m_clock };
        EXPECT_EQ(MailStoreJournal::apply(journalFile(), applied, context, identityOf(alone)).outcome,
            MailStoreJournal::ReadResult::Outcome::read);
        return applied;
    }
    // A fresh folder holding `list`, loaded, knowing it as stored.
    std::unique_ptr<MailStore> freshStore(List& list)
    {
        fs::remove_all(folder());
        makeStore()->saveSharedMessages(list);
        return loadedStore(list);
    }
    // A fresh folder of `count` messages, loaded, with room made ahead in its journal.
    std::unique_ptr<MailStore> storeWithRoom(List& list, std::size_t count = 12)
    {
        fs::remove_all(folder());
        list = makeList(count);
        makeStore()->saveSharedMessages(list);
        auto store = loadedStore(list);
        store->prepareJournal();
        return store;
    }

    TempDir m_temp;
    reruvaz::ManualClock m_clock { reruvaz::TimePoint(std::chrono::seconds(1'781'254'800)) };
    reruvaz::ZirnAppLogger m_logger { "Journal Test", m_temp.path() / "logs",
        reruvaz::ZirnAppLogger::defaultMaxFileBytes, 1, {}, m_clock };
};

// Each change of the list is appended, the messages file stays as it was written, and loading
// gives the list as saved, in its order.
TEST_F(MailStoreJournalTest, ChangesAreAppendedAndLoadInTheirOrder)
{
    struct Edit {
        const char* name;
        std::function<void(List&)> apply;
    };
    const Edit edits[] = {
        { "star one", [](List& list) { list[7] = starred(list[7]); } },
        { "new mail at the top",
            [](List& list) {
                const auto arrived = makeList(2, 100);
                list.insert(list.begin(), arrived.begin(), arrived.end());
            } },
        { "new mail in the middle", [](List& list) { list.insert(list.begin() + 9, makeList(1, 200)[0]); } },
        { "new mail at the end", [](List& list) { list.push_back(makeList(1, 300)[0]); } },
        { "removed", [](List& list) { list.erase(list.begin() + 3, list.begin() + 5); } },
        { "moved", [](List& list) { std::rotate(list.begin() + 2, list.begin() + 3, list.begin() + 12); } },
        { "edited and moved",
            [](List& list) {
                auto edited = starred(list[1]);
                list.erase(list.begin() + 1);
                list.insert(list.begin() + 10, edited);
            } },
        { "the last removed", [](List& list) { list.pop_back(); } },
        { "an equal copy", [](List& list) { list[4] = std::make_shared<const MailMessage>(*list[4]); } },
    };
    auto list = makeList(20);
    makeStore()->saveSharedMessages(list);
    const std::string written = readAll(messagesFile());
    auto store = loadedStore(list);
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply(list);
        store->saveSharedMessages(list);
        const auto loaded = reload();
        EXPECT_TRUE(sameMessages(loaded.messages, list));
        EXPECT_EQ(loaded.notices.size(), 0u);
        EXPECT_TRUE(readAll(messagesFile()) == written);
    }
    EXPECT_TRUE(fs::exists(journalFile()));
    // Only what changed was appended: twenty records would be far more.
    EXPECT_LT(journalEntries().size(), 12 * written.size() / 20);
}

// A journal of whole entries over the messages file is read first, so that the file's records go
// on in batches as they are read, each with the journal's changes, where before every record
// waited for the whole file and the journal (the list stayed empty through a long load). The
// batches give what was saved, in its order, wherever the changes fall among them. A journal the
// records cannot go through (a new order of every record, damage, no file named) still holds
// every record back and gives the same.
TEST_F(MailStoreJournalTest, AJournalOverTheFileLetsItsRecordsGoInBatchesAsTheyAreRead)
{
    constexpr std::size_t count = 4'500; // batches of 1,000 and 3,000 and the rest
    struct Case {
        const char* name;
        std::function<void(List&, MailStore&)> saves;
        bool inBatches;
    };
    const auto save = [](List& list, MailStore& store) { store.saveSharedMessages(list); };
    const auto starAt = [](List& list, std::initializer_list<std::size_t> places) {
        for (const std::size_t place : places)
            list[place] = starred(list[place]);
    };
    const auto removeAt = [](List& list, std::vector<std::size_t> places) {
        std::sort(places.rbegin(), places.rend());
        for (const std::size_t place : places)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(place));
    };
    const auto insertAt = [](List& list, std::size_t place, std::size_t first, std::size_t added = 1) {
        const List arrived = makeList(added, first);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), arrived.begin(), arrived.end());
    };
    const Case cases[] = {
        { "edits in every batch",
            [&](List& list, MailStore& store) {
                starAt(list, { 0, 999, 1'000, 2'500, 4'499 });
                save(list, store);
                starAt(list, { 999, 3'999 }); // back as they were, and another
                save(list, store);
            },
            true },
        { "removals in every batch, the first and the last",
            [&](List& list, MailStore& store) {
                removeAt(list, { 0, 998, 999, 1'000, 3'000, count - 1 });
                save(list, store);
                removeAt(list, { 5, 2'000 });
                save(list, store);
            },
            true },
        { "new mail at the top, in the middle and at the end",
            [&](List& list, MailStore& store) {
                insertAt(list, 0, 10'000, 3);
                save(list, store);
                insertAt(list, 1'001, 10'010);
                insertAt(list, list.size(), 10'020, 2);
                save(list, store);
                insertAt(list, 0, 10'030);
                save(list, store);
            },
            true },
        { "new mail edited, removed, and a removed record put back elsewhere",
            [&](List& list, MailStore& store) {
                insertAt(list, 2, 10'000, 2);
                const SharedMailMessage taken = list[1'500];
                removeAt(list, { 1'500, 10 });
                save(list, store);
                starAt(list, { 2 });
                removeAt(list, { 3 });
                list.insert(list.begin() + 1, starred(taken));
                save(list, store);
                list.insert(list.begin() + 3'500, makeList(1, 10'040)[0]);
                removeAt(list, { 0 });
                save(list, store);
            },
            true },
        { "a large edit and removal written as several entries",
            [&](List& list, MailStore& store) {
                for (std::size_t place = 0; place < list.size(); place += 3)
                    list[place] = starred(list[place]);
                removeAt(list, { 1, 2, 3, 1'004, 4'000 });
                save(list, store);
            },
            true },
        { "every record in a new order",
            [&](List& list, MailStore& store) {
                std::reverse(list.begin(), list.end());
                starAt(list, { 7 });
                save(list, store);
            },
            false },
        { "a damaged entry",
            [&](List& list, MailStore& store) {
                starAt(list, { 7 });
                save(list, store);
                starAt(list, { 2'000 });
                save(list, store);
                // A byte of the first entry's text: it is passed over as damage, the second applied.
                std::string journal = readAll(journalFile());
                journal[journal.find("\x1EZJ1") + 40] ^= 1;
                std::ofstream(journalFile(), std::ios::binary | std::ios::trunc) << journal;
            },
            false },
    };
    const List stored = makeList(count, 0, { 64, 64, 64 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List list = stored;
        {
            auto store = freshStore(list);
            c.saves(list, *store);
        }
        ASSERT_TRUE(fs::exists(journalFile()));
        ASSERT_GT(MailStoreJournal::wholeEnd(journalFile()), 0u);
        const std::vector<MailMessage> applied = appliedAfterTheFile();

        auto store = makeStore();
        auto [arrived, batches, rest] = loadInBatches(*store);
        EXPECT_EQ(batches.size() > 1, c.inBatches) << batches.size() << " batches";
        // The first once the records that make it are read (a few taken out wait for the next).
        EXPECT_LE(batches.front(), c.inBatches ? 2'000u : applied.size());
        EXPECT_TRUE(arrived == applied);
        EXPECT_EQ(rest.notices.size(), c.inBatches || c.name != std::string_view("a damaged entry") ? 0u : 1u);
        if (c.inBatches) {
            EXPECT_TRUE(sameMessages(arrived, list));
        }
    }
}

// The records the journal gives leave their bodies and raw-source previews in the journal, as the
// file's records leave theirs in the file: held in memory, a journal of gigabytes after a bulk edit
// doubled the memory of the whole mailbox. They are read back as they were saved after the store
// appended to that journal, and after a fold replaced it.
TEST_F(MailStoreJournalTest, TheJournalsRecordsLeaveTheirTextsInTheJournal)
{
    List list = makeList(3'000, 0, { 64, 64, 64 });
    makeStore()->saveSharedMessages(list);
    {
        auto store = loadedStore(list);
        for (const std::size_t place : { 5, 1'500, 2'999 })
            list[place] = starred(list[place]);
        const List arrived = makeList(2, 10'000);
        list.insert(list.begin() + 1'000, arrived.begin(), arrived.end());
        store->saveSharedMessages(list);
    }
    auto store = makeStore();
    auto load = loadInBatches(*store);
    ASSERT_GT(load.batches.size(), 1u);
    ASSERT_TRUE(sameMessages(load.arrived, list));
    List loaded;
    for (auto& message : load.arrived)
        loaded.push_back(std::make_shared<const MailMessage>(std::move(message)));
    store->adoptLoadedMessages(loaded);
    for (const std::size_t place : { 5, 1'000, 1'001, 1'502, 3'001 }) {
        SCOPED_TRACE(place);
        EXPECT_TRUE(loaded[place]->plainTextBody.isInFile());
        EXPECT_TRUE(loaded[place]->htmlBody.isInFile());
        EXPECT_TRUE(loaded[place]->rawSourcePreview.isInFile());
    }
    const auto textsAsSaved = [&] {
        for (const std::size_t place : { 5, 1'000, 3'001 }) {
            EXPECT_EQ(loaded[place]->plainTextBody.value(), list[place]->plainTextBody.value());
            EXPECT_EQ(loaded[place]->htmlBody.value(), list[place]->htmlBody.value());
            EXPECT_EQ(loaded[place]->rawSourcePreview.value(), list[place]->rawSourcePreview.value());
        }
    };
    loaded[7] = starred(loaded[7]);
    store->saveSharedMessages(loaded);
    store->prepareJournal();
    textsAsSaved();
    store->compactMessages();
    ASSERT_EQ(MailStoreJournal::wholeEnd(journalFile()), 0u);
    textsAsSaved();
    EXPECT_TRUE(sameMessages(reload().messages, loaded));
}

// Makes the record of `id` last put in the journal at `path` fail to decode, the entry's frame
// still whole (its checksum made again): damage the frame cannot show, found only when the record
// is decoded.
void spoilLastRecordOf(const fs::path& path, const reruvaz::Uuid& id)
{
    std::string journal = readAll(path);
    const std::size_t idAt = journal.rfind("\"id\" : \"" + id.string() + "\"");
    ASSERT_NE(idAt, std::string::npos);
    // The record's account, written before its id, made no UUID.
    const std::string account = "\"accountID\" : \"";
    const std::size_t accountAt = journal.rfind(account, idAt);
    ASSERT_NE(accountAt, std::string::npos);
    journal[accountAt + account.size()] = 'x';
    const std::size_t frame = journal.rfind("\x1EZJ1", accountAt);
    ASSERT_NE(frame, std::string::npos);
    const std::size_t header = 4 + 16 + 1;
    std::size_t length = 0;
    std::from_chars(journal.data() + frame + 4, journal.data() + frame + 12, length, 16);
    std::array<char, 8> crc {};
    crc.fill('0');
    const std::uint32_t sum = reruvaz::ZirnChecksum::crc32(std::string_view(journal).substr(frame + header, length));
    const auto end = std::to_chars(crc.data(), crc.data() + crc.size(), sum, 16).ptr;
    std::rotate(crc.data(), end, crc.data() + crc.size()); // the digits last, zeros before
    journal.replace(frame + 12, 8, crc.data(), crc.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << journal;
}

// A record whose entry is whole but that fails to decode once the list reaches it, in the first
// batches or at the end, is left out as applying the journal after the file leaves it out: the id
// keeps what it had before (the file's record, an earlier change) or is not there, and the
// journal is reported damaged and kept aside, as any damage in it; the records still go in
// batches.
TEST_F(MailStoreJournalTest, ARecordFoundUndecodableWhenItsBatchComesIsDamageAsBefore)
{
    constexpr std::size_t count = 4'500;
    struct Case {
        const char* name;
        std::function<SharedMailMessage(List&, MailStore&)> saves; // gives the record to spoil
    };
    const auto save = [](List& list, MailStore& store) { store.saveSharedMessages(list); };
    const auto starAt = [&](std::size_t place) {
        return [=](List& list, MailStore& store) {
            list[place] = starred(list[place]);
            save(list, store);
            return list[place];
        };
    };
    const auto insertAt = [&](std::size_t place) {
        return [=](List& list, MailStore& store) {
            const SharedMailMessage arrived = makeList(1, 10'000)[0];
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(place, list.size())), arrived);
            save(list, store);
            return arrived;
        };
    };
    const Case cases[] = {
        { "a changed record in the first batch", starAt(10) },
        { "a changed record in the last batch", starAt(4'400) },
        { "new mail at the top", insertAt(0) },
        { "new mail at the end", insertAt(count) },
        { "a record changed twice, the second change spoiled",
            [&](List& list, MailStore& store) {
                starAt(2'500)(list, store);
                return starAt(2'500)(list, store);
            } },
        { "a record removed and put back elsewhere, the putting back spoiled",
            [&](List& list, MailStore& store) {
                const SharedMailMessage taken = list[20];
                list.erase(list.begin() + 20);
                save(list, store);
                list.insert(list.begin() + 3'000, taken);
                save(list, store);
                return taken;
            } },
    };
    const List stored = makeList(count, 0, { 64, 64, 64 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List list = stored;
        {
            auto store = freshStore(list);
            // Another change beside it, which goes through whole.
            list[3] = starred(list[3]);
            save(list, *store);
            spoilLastRecordOf(journalFile(), c.saves(list, *store)->id);
        }
        const std::string journal = readAll(journalFile());
        const std::vector<MailMessage> applied = appliedAfterTheFile();

        auto store = makeStore();
        const BatchedLoad load = loadInBatches(*store);
        EXPECT_GT(load.batches.size(), 1u);
        EXPECT_TRUE(load.arrived == applied);
        ASSERT_EQ(load.rest.notices.size(), 1u);
        EXPECT_EQ(load.rest.notices[0].fileName, "messages.journal");
        EXPECT_EQ(load.rest.notices[0].kind, MailStoreLoadNotice::Kind::damaged);
        EXPECT_EQ(load.rest.notices[0].keptRecords, applied.size());
        ASSERT_TRUE(load.rest.notices[0].keptCopy.has_value());
        EXPECT_TRUE(readAll(*load.rest.notices[0].keptCopy) == journal);
    }
}

// Whatever a run of saves leaves in the journal, the batches read ahead of its end give the list
// as last saved: stars, removals, new mail and moves at random places, on either side of where
// the file's records are first handed on, with a fixed seed for each run.
TEST_F(MailStoreJournalTest, BatchesReadThroughAJournalOfRandomSavesGiveTheListAsSaved)
{
    constexpr std::size_t count = 3'000;
    const List stored = makeList(count, 0, { 32, 32, 32 });
    std::size_t streamed = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto place
            = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size)(random); };
        fs::remove_all(folder());
        List list = stored;
        makeStore()->saveSharedMessages(list);
        std::size_t nextNew = 100'000;
        {
            auto store = loadedStore(list);
            const std::size_t saves = 2 + seed % 4;
            for (std::size_t save = 0; save < saves; ++save) {
                for (std::size_t change = 0, changes = 1 + place(40); change < changes && !list.empty(); ++change) {
                    const std::size_t at = place(list.size() - 1);
                    switch (random() % 4) {
                    case 0:
                        list[at] = starred(list[at]);
                        break;
                    case 1:
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
                        break;
                    case 2: {
                        const List arrived = makeList(1 + random() % 3, nextNew);
                        list.insert(list.begin() + static_cast<std::ptrdiff_t>(place(list.size())), arrived.begin(),
                            arrived.end());
                        nextNew += 3;
                        break;
                    }
                    default: {
                        const SharedMailMessage moved = random() % 2 ? starred(list[at]) : list[at];
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
                        list.insert(list.begin() + static_cast<std::ptrdiff_t>(place(list.size())), moved);
                    }
                    }
                }
                store->saveSharedMessages(list);
            }
        }
        ASSERT_GT(MailStoreJournal::wholeEnd(journalFile()), 0u);

        auto store = makeStore();
        const BatchedLoad load = loadInBatches(*store);
        EXPECT_TRUE(load.rest.notices.empty());
        EXPECT_TRUE(sameMessages(load.arrived, list))
            << load.arrived.size() << " records given, " << list.size() << " saved";
        streamed += load.batches.size() > 1 ? 1 : 0;
    }
    // Most runs hand records on before the end (a save may also write the file whole).
    EXPECT_GE(streamed, 6u);
}

// A messages file changed in place under its journal, its size and time kept, is told apart only
// by its digest once read whole, after some of its records went on with the journal's changes:
// every record still goes on, the list as loaded stands, and a copy of the journal as found is
// kept aside and reported; the journal itself goes once the next save, which lands instead of
// being refused at every start, has written the list whole.
TEST_F(MailStoreJournalTest, AFileChangedInPlaceUnderItsJournalStillGivesEveryRecord)
{
    List list = makeList(4'500, 0, { 32, 32, 32 });
    makeStore()->saveSharedMessages(list);
    {
        auto store = loadedStore(list);
        list[10] = starred(list[10]);
        list[4'000] = starred(list[4'000]);
        store->saveSharedMessages(list);
    }
    const auto written = fs::last_write_time(messagesFile());
    {
        std::fstream file(messagesFile(), std::ios::in | std::ios::out | std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t key = text.rfind("\"subject\"");
        ASSERT_NE(key, std::string::npos);
        const std::size_t at = text.find('"', key + 10) + 1; // the subject's first letter
        file.seekp(static_cast<std::streamoff>(at));
        file.put(text[at] == 'x' ? 'y' : 'x');
    }
    fs::last_write_time(messagesFile(), written);
    const std::string fileBefore = readAll(messagesFile());
    const std::string journalBefore = readAll(journalFile());

    auto store = makeStore();
    auto [arrived, batches, rest] = loadInBatches(*store);
    EXPECT_GT(batches.size(), 1u);
    ASSERT_EQ(arrived.size(), list.size());
    for (std::size_t index = 0; index < list.size(); ++index)
        EXPECT_EQ(arrived[index].id, list[index]->id) << index;
    EXPECT_EQ(arrived[10].isStarred, list[10]->isStarred);
    EXPECT_EQ(arrived[4'000].isStarred, list[4'000]->isStarred);
    ASSERT_EQ(rest.notices.size(), 1u);
    EXPECT_EQ(rest.notices[0].fileName, "messages.journal");
    EXPECT_EQ(rest.notices[0].kind, MailStoreLoadNotice::Kind::setAside);
    EXPECT_EQ(rest.notices[0].keptRecords, list.size());
    ASSERT_TRUE(rest.notices[0].keptCopy.has_value());
    EXPECT_TRUE(readAll(*rest.notices[0].keptCopy) == journalBefore);
    EXPECT_TRUE(readAll(journalFile()) == journalBefore) << "the journal stays until the list is saved whole";
    EXPECT_TRUE(readAll(messagesFile()) == fileBefore) << "nothing is written before a save";

    List shared = store->shareLoadedMessages(std::move(arrived));
    shared[20] = starred(shared[20]);
    ASSERT_NO_THROW(store->saveSharedMessages(shared));
    EXPECT_FALSE(fs::exists(journalFile()));
    const auto again = reload();
    EXPECT_TRUE(again.notices.empty());
    EXPECT_TRUE(sameMessages(again.messages, shared));
}

// A list that cannot be told apart by ids, or most of it changed, is written whole, and the
// journal goes with the old file.
TEST_F(MailStoreJournalTest, ListsTheJournalCannotHoldAreWrittenWhole)
{
    struct Case {
        const char* name;
        std::function<void(List&)> apply;
    };
    const Case cases[] = {
        { "an id twice", [](List& list) { list.push_back(list[3]); } },
        { "nearly all new", [](List& list) { list = makeList(80, 500); } },
        { "65 of 80 starred",
            [](List& list) {
                for (std::size_t i = 1; i <= 65; ++i)
                    list[i] = starred(list[i]);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        auto list = makeList(80);
        makeStore()->saveSharedMessages(list);
        auto store = loadedStore(list);
        list[0] = starred(list[0]);
        store->saveSharedMessages(list);
        ASSERT_TRUE(fs::exists(journalFile()));
        c.apply(list);
        store->saveSharedMessages(list);
        EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(list));
        EXPECT_FALSE(fs::exists(journalFile()));
        EXPECT_TRUE(sameMessages(reload().messages, list));
    }
}

// A change of fewer records than half the list, however many (an import), goes to the journal as
// several entries and the messages file is left as it was; loading gives the list in its order,
// also when the whole list was sorted anew.
TEST_F(MailStoreJournalTest, ALargeChangeIsAppendedAsSeveralEntries)
{
    struct Case {
        const char* name;
        std::size_t held;
        std::function<void(List&)> apply;
    };
    const auto imported = [](List& list, List::iterator at, std::size_t count) {
        const auto more = makeList(count, 500);
        list.insert(at, more.begin(), more.end());
    };
    const Case cases[] = {
        { "an import of a third at the end", 40, [&](List& list) { imported(list, list.end(), 20); } },
        { "an import at the top", 40, [&](List& list) { imported(list, list.begin(), 30); } },
        { "an import with the list sorted anew", 40,
            [&](List& list) {
                imported(list, list.begin() + 7, 20);
                std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
            } },
        { "64 of 80 starred", 80,
            [](List& list) {
                for (std::size_t i = 0; i < 64; ++i)
                    list[i] = starred(list[i]);
            } },
        { "nearly half of a large list added", 140, [&](List& list) { imported(list, list.begin() + 70, 120); } },
    };
    MailStore::JournalPace pace = neverCompact;
    pace.entryRecords = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        auto list = makeList(c.held);
        makeStore()->saveSharedMessages(list);
        const std::string written = readAll(messagesFile());
        auto store = loadedStore(list, pace);
        c.apply(list);
        store->saveSharedMessages(list);
        EXPECT_TRUE(readAll(messagesFile()) == written);
        const std::string entries = journalEntries();
        std::size_t count = 0;
        for (auto at = entries.find("\x1EZJ1"); at != std::string::npos; at = entries.find("\x1EZJ1", at + 1))
            ++count;
        EXPECT_GT(count, 1u);
        // The changed records, fewer than those of the file left alone.
        EXPECT_LT(entries.size(), written.size());
        store.reset();
        const auto loaded = reload();
        EXPECT_TRUE(sameMessages(loaded.messages, list));
        EXPECT_EQ(loaded.notices.size(), 0u);
    }
}

// How the journal was left: cut off in an append, damaged in the middle, emptied by a rewrite
// of the messages file, or in the middle of one.
TEST_F(MailStoreJournalTest, EveryShapeOfTheJournalLoadsWhatWasSaved)
{
    struct Shape {
        const char* name;
        // Given the store and the lists saved one after the other, leaves the folder in the shape
        // and gives the list that must load.
        std::function<List(MailStore&, const std::vector<List>&)> make;
    };
    constexpr MailStore::JournalPace compactAtOnce { 0, std::uint64_t { 1 } << 40, 1, 1 };
    const auto cut = [this](std::uintmax_t bytes) { fs::resize_file(journalFile(), journalEntries().size() - bytes); };
    // Three saves, the first of which begins a rewrite that the other two come during.
    const auto saveWhileFolding = [&](MailStore& store, List more) {
        store.setJournalPace(compactAtOnce);
        for (std::size_t i : { 0, 4, 8 }) {
            more[i] = starred(more[i]);
            store.saveSharedMessages(more);
        }
        return more;
    };
    const Shape shapes[] = {
        { "appended", [](MailStore&, const std::vector<List>& saved) { return saved[3]; } },
        { "last entry cut short",
            [&](MailStore&, const std::vector<List>& saved) {
                cut(100);
                return saved[2];
            } },
        { "last entry cut in its frame",
            [&](MailStore&, const std::vector<List>& saved) {
                const std::string journal = journalEntries();
                cut(journal.size() - journal.rfind("\x1EZJ1") - 7);
                return saved[2];
            } },
        { "the start of a header after the last entry",
            [this](MailStore&, const std::vector<List>& saved) {
                std::fstream file(journalFile(), std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(static_cast<std::streamoff>(MailStoreJournal::wholeEnd(journalFile())));
                file << "\x1EZJ1ff";
                return saved[3];
            } },
        { "folded into the messages file",
            [&](MailStore& store, const std::vector<List>& saved) {
                store.setJournalPace(compactAtOnce);
                auto more = saved[3];
                more[0] = starred(more[0]);
                store.saveSharedMessages(more); // one record of the new file
                store.compactMessages();
                EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(more));
                EXPECT_FALSE(fs::exists(journalFile()));
                return more;
            } },
        { "folded between saves, a step at a time",
            [&](MailStore& store, const std::vector<List>& saved) {
                MailStore::JournalPace pace = compactAtOnce;
                pace.maxStepBytes = 1; // a record a step
                store.setJournalPace(pace);
                auto more = saved[3];
                more[0] = starred(more[0]);
                store.saveSharedMessages(more); // begins the rewrite
                for (int step = 0; step < 100 && store.continueCompaction(); ++step) { }
                EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(more));
                EXPECT_FALSE(fs::exists(journalFile()));
                return more;
            } },
        { "folded between saves, each step cut short by a stop",
            [&](MailStore& store, const std::vector<List>& saved) {
                MailStore::JournalPace pace = compactAtOnce;
                pace.maxStepBytes = 1; // a record a step, when not stopped before it
                store.setJournalPace(pace);
                auto more = saved[3];
                more[0] = starred(more[0]);
                store.saveSharedMessages(more); // begins the rewrite
                std::stop_source stopped;
                stopped.request_stop();
                for (int step = 0; step < 100; ++step) {
                    EXPECT_TRUE(store.continueCompaction(stopped.get_token())); // writes nothing
                    if (!store.continueCompaction())
                        break;
                }
                EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(more));
                EXPECT_FALSE(fs::exists(journalFile()));
                return more;
            } },
        { "folding cut off before the new file was in place",
            [&](MailStore& store, const std::vector<List>& saved) {
                store.setJournalPace(compactAtOnce);
                auto more = saved[3];
                more[0] = starred(more[0]);
                store.saveSharedMessages(more); // one record of the new file, then the store goes
                return more;
            } },
        { "entries saved while folding",
            [&](MailStore& store, const std::vector<List>& saved) {
                const auto more = saveWhileFolding(store, saved[3]);
                EXPECT_FALSE(store.continueCompaction()); // ends the rewrite the first save began
                EXPECT_FALSE(readAll(messagesFile()) == wholeFileText(more)); // folded before the last two
                EXPECT_TRUE(fs::exists(journalFile()));
                return more;
            } },
        { "entries saved while folding, then folded at quit",
            [&](MailStore& store, const std::vector<List>& saved) {
                const auto more = saveWhileFolding(store, saved[3]);
                // Other programs read the messages file alone: it holds the last two saves too.
                store.compactMessages();
                EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(more));
                EXPECT_FALSE(fs::exists(journalFile()));
                return more;
            } },
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        fs::remove_all(folder());
        auto list = makeList(12);
        makeStore()->saveSharedMessages(list);
        auto store = loadedStore(list);
        std::vector<List> saved { list };
        for (std::size_t i : { 2, 5, 9 }) {
            list[i] = starred(list[i]);
            list.insert(list.begin(), makeList(1, 100 + i)[0]);
            store->saveSharedMessages(list);
            saved.push_back(list);
        }
        const List expected = shape.make(*store, saved);
        store.reset();
        const auto loaded = reload();
        EXPECT_TRUE(sameMessages(loaded.messages, expected));
        EXPECT_EQ(loaded.notices.size(), 0u);
        // No temporary file of an interrupted rewrite is left.
        for (const auto& name : namesIn(folder()))
            EXPECT_TRUE(name == "messages.json" || name == "messages.journal") << name;
    }
}

// A sync's save appends its change and leaves the rewrite it makes due to the time between saves,
// which folds it; a user's save writes the rewrite's step itself; and a sync's save whose journal
// outgrew the messages file folds it at once, so that a journal never given a moment between
// saves stays bounded.
TEST_F(MailStoreJournalTest, ASyncsSaveLeavesTheRewriteToTheTimeBetweenSaves)
{
    struct Case {
        const char* name;
        std::size_t stored; // messages in the file before the save
        std::size_t arrived; // new mail the save adds
        MailStore::RewriteStep step;
        bool foldedBySave;
    };
    using Step = MailStore::RewriteStep;
    const Case cases[] = {
        { "a sync's save", 12, 1, Step::betweenSaves, false },
        { "a user's save", 12, 1, Step::withTheSave, true },
        { "a sync's save over a journal larger than the file", 2, 20, Step::betweenSaves, true },
    };
    // Due at the first entry; a step is the whole file.
    constexpr MailStore::JournalPace compactAtOnce { 0, std::uint64_t { 1 } << 40, std::uint64_t { 1 } << 40, 1 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        List list = makeList(c.stored);
        makeStore()->saveSharedMessages(list);
        const std::string written = readAll(messagesFile());
        auto store = loadedStore(list, compactAtOnce);
        const List arrived = makeList(c.arrived, 100);
        list.insert(list.begin(), arrived.begin(), arrived.end());
        store->saveSharedMessages(list, c.step);
        EXPECT_EQ(readAll(messagesFile()) == wholeFileText(list), c.foldedBySave);
        if (!c.foldedBySave) {
            EXPECT_TRUE(readAll(messagesFile()) == written);
            EXPECT_TRUE(sameMessages(reload().messages, list)); // stored all the same
            EXPECT_FALSE(store->continueCompaction());
            EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(list));
        }
        EXPECT_EQ(MailStoreJournal::wholeEnd(journalFile()), 0u);
    }
}

// A sync's save whose change would grow the journal as large as the messages file writes the file
// whole at once, where appending would have the save fold the journal a step at a time; one whose
// journal stays smaller appends, and between the sync's saves the rewrite it made due waits.
TEST_F(MailStoreJournalTest, ASyncsSaveThatWouldOutgrowTheFileWritesItWhole)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> arrivals; // new mail of each save, over a file of twelve
        bool writtenWhole; // by the last save
    };
    const Case cases[] = {
        { "a little new mail", { 1 }, false },
        { "more new mail than the file holds", { 20 }, true },
        { "new mail that outgrows the file with the journal's", { 8, 8 }, true },
    };
    // Due at the first entry; a step is one record, so a fold within the save leaves the file unfinished.
    constexpr MailStore::JournalPace smallSteps { 0, std::uint64_t { 1 } << 40, 1, 1, 1 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        List list = makeList(12);
        makeStore()->saveSharedMessages(list);
        const std::string written = readAll(messagesFile());
        auto store = loadedStore(list, smallSteps);
        std::size_t next = 100;
        for (const std::size_t arrived : c.arrivals) {
            const List landed = makeList(arrived, next);
            next += arrived;
            list.insert(list.begin(), landed.begin(), landed.end());
            store->saveSharedMessages(list, MailStore::RewriteStep::betweenSaves);
        }
        EXPECT_TRUE(sameMessages(reload().messages, list));
        if (c.writtenWhole) {
            EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(list));
            EXPECT_EQ(MailStoreJournal::wholeEnd(journalFile()), 0u);
        } else {
            EXPECT_TRUE(readAll(messagesFile()) == written);
            EXPECT_FALSE(store->continueCompaction({}, MailStore::RewriteStep::betweenSaves));
            EXPECT_TRUE(readAll(messagesFile()) == written);
            while (store->continueCompaction()) { }
            EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(list));
        }
        for (const auto& name : namesIn(folder()))
            EXPECT_TRUE(name == "messages.json" || name == "messages.journal") << name;
    }
}

// A record appended to the journal stands there with the very text the messages file gives it,
// and the next rewrite or whole write of the file copies that text instead of encoding the record
// a second time; a journal that another program changed since the store wrote it is not copied
// from.
TEST_F(MailStoreJournalTest, TheJournalsTextOfARecordIsTheFilesAndIsCopied)
{
    struct Case {
        const char* name;
        bool changedByAnother; // its modification time tells
        std::function<void(MailStore&, List&)> write;
    };
    const auto rewrite = [](MailStore& store, List&) { store.compactMessages(); };
    const auto wholeWrite = [](MailStore& store, List& list) {
        const List more = makeList(20, 200);
        list.insert(list.end(), more.begin(), more.end());
        store.saveSharedMessages(list, MailStore::RewriteStep::betweenSaves);
    };
    const Case cases[] = {
        { "a rewrite", false, rewrite },
        { "a whole write", false, wholeWrite },
        { "a rewrite after another program", true, rewrite },
        { "a whole write after another program", true, wholeWrite },
    };
    // Due at the first entry, left to the time between saves.
    constexpr MailStore::JournalPace dueAtOnce { 0, std::uint64_t { 1 } << 40, std::uint64_t { 1 } << 40, 1 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        List list = makeList(12);
        makeStore()->saveSharedMessages(list);
        auto store = loadedStore(list, dueAtOnce);
        const List arrived = makeList(2, 100);
        list.insert(list.begin() + 3, arrived.begin(), arrived.end());
        store->saveSharedMessages(list, MailStore::RewriteStep::betweenSaves);
        store->prepareJournal();
        const std::string journal = readAll(journalFile());
        std::size_t last = std::string::npos;
        for (const auto& message : arrived) {
            last = journal.find(elementText(message));
            ASSERT_NE(last, std::string::npos);
        }
        // A blank of the last one's text made a tab in the journal, where an encoding writes a
        // space: the new file shows whether the text was copied. Unless another program did it,
        // the journal keeps the time the store wrote it.
        std::string marked = elementText(arrived.back());
        const std::size_t blank = marked.find("\n    ") + 1;
        marked[blank] = '\t';
        const auto writtenAt = fs::last_write_time(journalFile());
        {
            std::fstream file(journalFile(), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(last + blank));
            file.put('\t');
        }
        if (!c.changedByAnother)
            fs::last_write_time(journalFile(), writtenAt);
        c.write(*store, list);
        const std::string written = readAll(messagesFile());
        EXPECT_EQ(written.find(marked) != std::string::npos, !c.changedByAnother);
        if (c.changedByAnother) {
            EXPECT_TRUE(written == wholeFileText(list));
        }
        EXPECT_TRUE(sameMessages(reload().messages, list));
    }
}

// Mail removed here and there over several saves, alone, together with an edit, with new mail
// and with an equal copy of a record in the same save, then a star: the journal, replayed at
// load, gives the list the saves left, the messages file rewritten from it holds the same list,
// and no removed message comes back either way.
TEST_F(MailStoreJournalTest, RemovalsReplayedAtLoadGiveWhatTheRewrittenFileHolds)
{
    auto list = makeList(30);
    makeStore()->saveSharedMessages(list);
    const std::string written = readAll(messagesFile());
    auto store = loadedStore(list);
    std::vector<reruvaz::Uuid> removed;
    const auto removeAt = [&](std::vector<std::size_t> places) {
        std::sort(places.rbegin(), places.rend());
        for (const std::size_t place : places) {
            removed.push_back(list[place]->id);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(place));
        }
    };
    removeAt({ 0, 7, 8, 19 });
    store->saveSharedMessages(list);
    list[3] = starred(list[3]);
    removeAt({ list.size() - 1, 12 });
    store->saveSharedMessages(list);
    list.insert(list.begin() + 5, makeList(1, 200)[0]);
    removeAt({ 10 });
    store->saveSharedMessages(list);
    // An equal copy of a record beside the removal: the same change, another object.
    list[4] = std::make_shared<const MailMessage>(*list[4]);
    removeAt({ 14 });
    store->saveSharedMessages(list);
    list[6] = starred(list[6]);
    store->saveSharedMessages(list);
    // Each went to the journal: none had the messages file written whole.
    EXPECT_TRUE(readAll(messagesFile()) == written);
    EXPECT_NE(journalEntries().find("\"remove\""), std::string::npos);
    const auto hasNoneRemoved = [&](const std::vector<MailMessage>& loaded) {
        return std::none_of(loaded.begin(), loaded.end(), [&](const MailMessage& message) {
            return std::find(removed.begin(), removed.end(), message.id) != removed.end();
        });
    };

    const auto replayed = reload();
    EXPECT_TRUE(sameMessages(replayed.messages, list));
    EXPECT_TRUE(hasNoneRemoved(replayed.messages));
    EXPECT_EQ(replayed.notices.size(), 0u);
    store->compactMessages();
    EXPECT_FALSE(fs::exists(journalFile()));
    EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(list));
    const auto rewritten = reload();
    EXPECT_TRUE(sameMessages(rewritten.messages, list));
    EXPECT_TRUE(hasNoneRemoved(rewritten.messages));
}

// A removal saved with the places of the records taken out: the journal holds it, the load gives
// the list saved, and the store's own list and ids follow it, so that the saves after it (mail
// that comes back, an edit beside the closed gap) still go to the journal. Places that do not fit
// the list are not trusted: the change is found by comparing the lists.
TEST_F(MailStoreJournalTest, ARemovalSavedWithItsPlacesIsAppendedAndFollowed)
{
    struct RemovalCase {
        const char* name;
        std::vector<std::size_t> places; // in the list before the removal
        std::vector<std::size_t> told; // given to the store
    };
    const RemovalCase cases[] = {
        { "first-and-last", { 0, 29 }, { 0, 29 } },
        { "side-by-side", { 7, 8, 9, 20 }, { 7, 8, 9, 20 } },
        { "one-in-the-middle", { 14 }, { 14 } },
        { "told-a-place-off", { 14 }, { 15 } },
        { "told-out-of-order", { 3, 9 }, { 9, 3 } },
        { "told-too-few", { 3, 9 }, { 3 } },
        { "told-past-the-end", { 29 }, { 30 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        auto list = makeList(30);
        makeStore()->saveSharedMessages(list);
        const std::string written = readAll(messagesFile());
        auto store = loadedStore(list);
        List removed;
        for (auto place = c.places.rbegin(); place != c.places.rend(); ++place) {
            removed.push_back(list[*place]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*place));
        }
        store->saveSharedMessagesWithout(list, c.told);
        EXPECT_TRUE(sameMessages(reload().messages, list));
        // The removed come back at the front, and the record after the first gap (or the last) is
        // starred.
        list.insert(list.begin(), removed.begin(), removed.end());
        const std::size_t beside = std::min(removed.size() + c.places.front(), list.size() - 1);
        list[beside] = starred(list[beside]);
        store->saveSharedMessages(list);
        EXPECT_TRUE(readAll(messagesFile()) == written) << "written whole";
        EXPECT_TRUE(sameMessages(reload().messages, list));
    }
}

// Room made ahead in the journal reads as nothing, however the store left it: never written
// into, written into by saves, or holding the start of an entry whose save a kill cut off. The
// next save goes right after the whole entries, into the room, and the file keeps its size.
TEST_F(MailStoreJournalTest, RoomMadeAheadLoadsAsNothing)
{
    // What a killed save left after the whole entries.
    enum class Cut {
        none,
        halfAnEntry,
        entriesOfASave, // the whole entries of a save of several, all but its last
    };
    struct Shape {
        const char* name;
        std::size_t saves; // starred one after the other, after the room was made
        Cut cut;
    };
    constexpr Shape shapes[] = {
        { "room alone", 0, Cut::none },
        { "entries in the room", 3, Cut::none },
        { "an entry cut off in the room", 2, Cut::halfAnEntry },
        { "an entry cut off in the room of a new journal", 0, Cut::halfAnEntry },
        { "a save of several entries cut off before its last", 2, Cut::entriesOfASave },
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        List list;
        auto store = storeWithRoom(list);
        ASSERT_TRUE(fs::exists(journalFile()));
        const auto room = fs::file_size(journalFile());
        EXPECT_GE(room, MailStoreJournalFile::roomStepBytes);
        for (std::size_t i = 0; i < shape.saves; ++i) {
            list[i] = starred(list[i]);
            store->saveSharedMessages(list);
        }
        EXPECT_EQ(fs::file_size(journalFile()), room);
        store.reset();
        if (shape.cut != Cut::none) {
            MailStoreChange change;
            for (std::size_t i : { 8, 9, 10 })
                change.puts.push_back({ i, starred(list[i]), true });
            change.removed.push_back(list[2]->id);
            std::vector<std::string> entries;
            ASSERT_FALSE(MailStoreJournal::encodeEntries(change, 1, [&](std::string_view entry) {
                entries.emplace_back(entry);
                return std::error_code {};
            }));
            ASSERT_EQ(entries.size(), 3u);
            std::string left = entries[0] + entries[1];
            if (shape.cut == Cut::halfAnEntry)
                left = entries[2].substr(0, entries[2].size() / 2);
            std::fstream file(journalFile(), std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(MailStoreJournal::wholeEnd(journalFile())));
            file.write(left.data(), static_cast<std::streamsize>(left.size()));
        }
        auto loaded = reload();
        EXPECT_TRUE(sameMessages(loaded.messages, list));
        EXPECT_EQ(loaded.notices.size(), 0u);

        // Saving goes on after the whole entries; what the cut-off entry left goes.
        store = loadedStore(list);
        list[11] = starred(list[11]);
        store->saveSharedMessages(list);
        store.reset();
        loaded = reload();
        EXPECT_TRUE(sameMessages(loaded.messages, list));
        EXPECT_EQ(loaded.notices.size(), 0u);
    }
}

// The journal is held open between saves: when another program removes, cuts or replaces it
// meanwhile, the next save still lands where loading finds it (in the file under the name, or in
// the messages file written whole), never only in the file let go.
TEST_F(MailStoreJournalTest, AJournalChangedUnderTheStoreLosesNoSave)
{
    struct Change {
        const char* name;
        std::function<void(const fs::path&)> apply;
    };
    const Change changes[] = {
        { "removed", [](const fs::path& journal) { fs::remove(journal); } },
        { "cut to nothing", [](const fs::path& journal) { fs::resize_file(journal, 0); } },
        { "replaced by a copy",
            [](const fs::path& journal) {
                fs::copy_file(journal, journal.string() + ".copy");
                fs::rename(journal.string() + ".copy", journal);
            } },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        List list;
        auto store = storeWithRoom(list);
        list[1] = starred(list[1]);
        store->saveSharedMessages(list);
        change.apply(journalFile());
        list[2] = starred(list[2]);
        EXPECT_NO_THROW(store->saveSharedMessages(list));
        store.reset();
        const auto loaded = reload();
        EXPECT_TRUE(sameMessages(loaded.messages, list));
        EXPECT_EQ(loaded.notices.size(), 0u);
    }
}

// A damaged entry before whole ones: every whole entry is applied, the journal as found is kept
// aside and reported, and the first save writes the messages file whole and lets it go.
TEST_F(MailStoreJournalTest, ADamagedEntryInTheMiddleKeepsEveryWholeEntry)
{
    auto list = makeList(12);
    makeStore()->saveSharedMessages(list);
    auto store = loadedStore(list);
    const auto first = list;
    list[2] = starred(list[2]);
    store->saveSharedMessages(list); // entry 1
    list.erase(list.begin() + 6);
    store->saveSharedMessages(list); // entry 2, to be damaged
    list[9] = starred(list[9]);
    list.push_back(makeList(1, 40)[0]);
    store->saveSharedMessages(list); // entry 3
    store.reset();

    std::string journal = readAll(journalFile());
    const auto second = journal.find("\x1EZJ1", journal.find("\x1EZJ1") + 1);
    ASSERT_NE(second, std::string::npos);
    journal[second + 25] ^= 0x20;
    m_temp.write("data/messages.journal", journal);

    // Entries 1 and 3 apply; entry 2's removal is lost with it, and the new message goes to the
    // index it was saved at.
    auto expected = first;
    expected[2] = list[2];
    expected[10] = list[9];
    expected.insert(expected.begin() + 11, list.back());
    auto loading = makeStore();
    auto loaded = loading->loadAll();
    EXPECT_TRUE(sameMessages(loaded.messages, expected));
    ASSERT_EQ(loaded.notices.size(), 1u);
    const auto& notice = loaded.notices[0];
    EXPECT_EQ(notice.fileName, "messages.journal");
    EXPECT_EQ(notice.kind, MailStoreLoadNotice::Kind::damaged);
    EXPECT_EQ(notice.keptRecords, expected.size());
    ASSERT_TRUE(notice.keptCopy.has_value());
    EXPECT_TRUE(readAll(*notice.keptCopy) == journal);

    auto shared = loading->shareLoadedMessages(std::move(loaded.messages));
    shared[0] = starred(shared[0]);
    loading->saveSharedMessages(shared);
    EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(shared));
    EXPECT_FALSE(fs::exists(journalFile()));
    EXPECT_EQ(reload().notices.size(), 0u);
}

// Damage made of frame headers that each claim the rest of the file as their text (any one could
// be checked only over its whole length) is given up on in bounded time: the whole entries before
// it apply, and the journal is reported damaged and kept aside as found, so nothing after it is
// lost either. Checked one by one, such a file took minutes per megabyte.
TEST_F(MailStoreJournalTest, DamageOfHeadersClaimingTheRestOfTheFileIsGivenUpOn)
{
    auto list = makeList(8);
    makeStore()->saveSharedMessages(list);
    auto store = loadedStore(list);
    list[3] = starred(list[3]);
    store->saveSharedMessages(list);
    store.reset();
    std::string journal = journalEntries();
    constexpr std::size_t fakes = 40'000; // 820 KiB of headers
    constexpr std::size_t header = 21;
    for (std::size_t i = 0; i < fakes; ++i) {
        char line[header + 1];
        std::snprintf(line, sizeof line, "\x1EZJ1%08zxdeadbeef\n", (fakes - i - 1) * header);
        journal.append(line, header);
    }
    m_temp.write("data/messages.journal", journal);

    auto loading = makeStore();
    auto loaded = loading->loadAll();
    EXPECT_TRUE(sameMessages(loaded.messages, list));
    ASSERT_EQ(loaded.notices.size(), 1u);
    EXPECT_EQ(loaded.notices[0].fileName, "messages.journal");
    EXPECT_EQ(loaded.notices[0].kind, MailStoreLoadNotice::Kind::damaged);
    ASSERT_TRUE(loaded.notices[0].keptCopy.has_value());
    EXPECT_TRUE(readAll(*loaded.notices[0].keptCopy) == journal);
}

// The fold at quit goes on only as long as it may: one out of time leaves the journal (and no
// temporary file) for the next start, which loads what was saved; one in time folds it all.
TEST_F(MailStoreJournalTest, AFoldOutOfTimeLeavesTheJournalForTheNextStart)
{
    auto list = makeList(10);
    makeStore()->saveSharedMessages(list);
    auto store = loadedStore(list);
    list[4] = starred(list[4]);
    store->saveSharedMessages(list);
    EXPECT_FALSE(store->foldMessagesUntil(std::chrono::steady_clock::now()));
    EXPECT_TRUE(fs::exists(journalFile()));
    for (const auto& name : namesIn(folder()))
        EXPECT_TRUE(name == "messages.json" || name == "messages.journal") << name;
    EXPECT_TRUE(sameMessages(reload().messages, list));

    EXPECT_TRUE(store->foldMessagesUntil(std::chrono::steady_clock::now() + std::chrono::minutes(10)));
    EXPECT_FALSE(fs::exists(journalFile()));
    EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(list));
}

// A fold of the journal that a load left under way between saves (a record a step here), then a
// quit that cannot end it in its time: the rewrite is given up, its temporary file removed, and the
// journal stays whole for the next start, which loads what was saved and folds it.
TEST_F(MailStoreJournalTest, AQuitDuringAFoldBetweenSavesLeavesTheJournalWhole)
{
    List list = savedWithAJournal();
    const std::string written = readAll(messagesFile());
    const std::string journal = journalEntries();
    constexpr MailStore::JournalPace recordSteps { 0, 16, 1, 1, 1 };
    auto store = loadedStore(list, recordSteps);
    ASSERT_TRUE(store->continueCompaction());
    const auto names = namesIn(folder());
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with(".messages.json.tmp-");
    })) << "the new file is under way";

    EXPECT_FALSE(store->foldMessagesUntil(std::chrono::steady_clock::now()));
    store.reset();
    for (const auto& name : namesIn(folder()))
        EXPECT_TRUE(name == "messages.json" || name == "messages.journal") << name;
    EXPECT_TRUE(readAll(messagesFile()) == written);
    EXPECT_TRUE(journalEntries() == journal);
    EXPECT_TRUE(sameMessages(reload().messages, list));

    store = loadedStore(list, recordSteps);
    while (store->continueCompaction()) { }
    EXPECT_EQ(MailStoreJournal::wholeEnd(journalFile()), 0u);
    EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(list));
}

// A quit that finds a fold at its last step, with edits saved while it ran: it puts the new file
// in place, and what was saved meanwhile is either copied into the journal after it (a few edits,
// as a save's rewrite leaves them) or left where it stands behind the checkpoint that names the new
// file (past the pace's quitTailBytes, such as an import: copying it would hold the quit). Either
// way no temporary file is left, the next start loads the last list saved, saves go on over it,
// and the next quit's fold empties the journal.
TEST_F(MailStoreJournalTest, AQuitAsAFoldEndsKeepsWhatWasSavedDuringIt)
{
    struct Case {
        const char* name;
        std::uint64_t quitTailBytes;
    };
    const Case cases[] = {
        { "the edits copied after the checkpoint", std::uint64_t { 1 } << 30 },
        { "the edits left behind the checkpoint", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        List list = savedWithAJournal();
        // A record a step, the saves leaving the rewrite to the time between them.
        MailStore::JournalPace pace { 0, 16, 1, 1, 1 };
        pace.quitTailBytes = c.quitTailBytes;
        auto store = loadedStore(list, pace);
        ASSERT_TRUE(store->continueCompaction());
        for (const std::size_t place : { 5, 30 }) {
            list[place] = starred(list[place]);
            store->saveSharedMessages(list, MailStore::RewriteStep::betweenSaves);
        }
        EXPECT_TRUE(store->foldMessagesUntil(std::chrono::steady_clock::now() + std::chrono::minutes(10)));
        for (const auto& name : namesIn(folder()))
            EXPECT_TRUE(name == "messages.json" || name == "messages.journal") << name;
        EXPECT_TRUE(sameMessages(reload().messages, list));

        list[9] = starred(list[9]);
        store->saveSharedMessages(list);
        EXPECT_TRUE(sameMessages(reload().messages, list));
        store.reset();
        store = loadedStore(list, pace);
        EXPECT_TRUE(store->foldMessagesUntil(std::chrono::steady_clock::now() + std::chrono::minutes(10)));
        EXPECT_EQ(MailStoreJournal::wholeEnd(journalFile()), 0u);
        EXPECT_TRUE(readAll(messagesFile()) == wholeFileText(list));
    }
}

// A whole write cut off after the new messages file took the old one's place and before the
// journal went: the journal's checkpoint names the new file, so the older entries are not applied
// over it again (here the star it holds would undo the unstar the new file holds).
TEST_F(MailStoreJournalTest, AWholeWriteCutOffAfterItsRenameAppliesNothingTwice)
{
    auto list = makeList(10);
    makeStore()->saveSharedMessages(list);
    auto store = loadedStore(list);
    list[4] = starred(list[4]);
    store->saveSharedMessages(list);
    const std::string journal = journalEntries();
    // The version the journal was written over, kept as it is (the same file under another name).
    fs::create_hard_link(messagesFile(), folder() / "before.json");
    list[4] = starred(list[4]);
    std::vector<MailMessage> values;
    for (const auto& message : list)
        values.push_back(*message);
    store->saveMessages(values);
    EXPECT_FALSE(fs::exists(journalFile()));

    const int fd = ::open(messagesFile().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto identity = MailStoreJournal::identify(fd);
    ::close(fd);
    ASSERT_TRUE(identity.has_value());
    m_temp.write("data/messages.journal", journal + MailStoreJournal::encodeCheckpoint(journal.size(), *identity));
    auto loaded = reload();
    EXPECT_TRUE(sameMessages(loaded.messages, list));
    EXPECT_EQ(loaded.notices.size(), 0u);

    // A checkpoint naming another version of the file (the rename never happened: the file the
    // journal was written over is still in place) is passed over.
    fs::rename(folder() / "before.json", messagesFile());
    m_temp.write("data/messages.journal",
        journal + MailStoreJournal::encodeCheckpoint(journal.size(), { identity->device, identity->inode + 1, 1 }));
    EXPECT_TRUE(reload().messages[4].isStarred != list[4]->isStarred);
}

} // namespace
} // namespace zevezazi
