// The messages file is written and read a chunk at a time: files larger than a chunk, in every
// form a JSON writer may have given them, failures part way through, and kills at any moment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Files/AtomicFileWriter.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/FileSizeLimit.h"
#include "Support/RealisticMessages.h"
#include "Support/SelfChildProcess.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreCoding.h"
#include "ZeveZaziCore/Store/MailStoreError.h"

namespace zevezazi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using reruvaz::test::namesIn;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;

// What the store sends to its log, to check what it says about a file.
class LogLines final : public reruvaz::LogMirror {
public:
    void send(reruvaz::ZirnLogLevel, std::string_view, std::string_view message) noexcept override
    {
        const std::lock_guard lock(m_lock);
        m_text += std::string(message) + "\n";
    }
    std::string text() const
    {
        const std::lock_guard lock(m_lock);
        return m_text;
    }

private:
    mutable std::mutex m_lock;
    std::string m_text;
};

// Messages of about 45 KB each (bodies full of escapes, Turkish letters, CRLF), `count` of them.
std::vector<MailMessage> messages(std::size_t count, std::size_t first = 0)
{
    std::vector<MailMessage> list;
    for (std::size_t index = first; index < first + count; ++index)
        list.push_back(test::makeRealisticMessage(index));
    return list;
}

class MailStoreStreamingTest : public ::testing::Test {
protected:
    fs::path folder() const { return m_temp.path() / "data"; }
    fs::path messagesFile() const { return folder() / "messages.json"; }
    std::unique_ptr<MailStore> makeStore() { return std::make_unique<MailStore>(folder(), &m_logger, m_clock); }

    TempDir m_temp;
    reruvaz::ManualClock m_clock { reruvaz::TimePoint(std::chrono::seconds(1'781'254'800)) };
    std::shared_ptr<LogLines> m_log = std::make_shared<LogLines>();
    reruvaz::ZirnAppLogger m_logger { "Store Test", m_temp.path() / "logs", reruvaz::ZirnAppLogger::defaultMaxFileBytes,
        1, {}, m_clock, m_log };
};

// A disk that fills up after the first megabytes of the file went out: the save reports the
// failure, the old file stays byte for byte and no temporary copy is left.
TEST_F(MailStoreStreamingTest, ASaveFailingPartWayKeepsTheOldFile)
{
    const auto saved = messages(10);
    makeStore()->saveMessages(saved);
    const auto before = readAll(messagesFile());
    const auto larger = messages(80); // about 3.6 MB, several chunks

    auto store = makeStore();
    store->loadAll();
    std::optional<std::error_code> failure;
    {
        const reruvaz::test::ScopedFileSizeLimit limit(1536 * 1024);
        ASSERT_TRUE(limit.active());
        try {
            store->saveMessages(larger);
        } catch (const fs::filesystem_error& error) {
            failure = error.code();
        }
    }
    ASSERT_TRUE(failure.has_value()) << "the save reported success";
    EXPECT_EQ(*failure, std::errc::file_too_large);
    EXPECT_EQ(readAll(messagesFile()), before);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string> { "messages.json" });
    EXPECT_EQ(makeStore()->loadAll().messages, saved);

    // The next save, with room again, goes through.
    store->saveMessages(larger);
    EXPECT_EQ(makeStore()->loadAll().messages, larger);
}

// A text that is not UTF-8 stops the save while it is being streamed: nothing is replaced.
TEST_F(MailStoreStreamingTest, AnEncodingErrorPartWayKeepsTheOldFile)
{
    const auto saved = messages(3);
    makeStore()->saveMessages(saved);
    const auto before = readAll(messagesFile());
    auto bad = messages(60);
    bad[50].subject = "Fatura \xFF";
    EXPECT_THROW(makeStore()->saveMessages(bad), std::invalid_argument);
    EXPECT_EQ(readAll(messagesFile()), before);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string> { "messages.json" });
}

// Records encoded on several threads and joined slice by slice give the text the kit writer
// gives for the whole array, whatever the split: slice bounds, more slices than are held at a
// time, texts full of escapes, Turkish letters and characters beyond the first plane. Each split
// is written twice, the second time into room kept from the writes before (a larger array's
// slices first): nothing of an earlier text or its places may show through.
TEST_F(MailStoreStreamingTest, RecordsEncodedOnSeveralThreadsGiveTheWholeArraysText)
{
    storecoding::SliceBuffers kept;
    auto list = messages(40);
    list[7].subject = "\x01 \"quoted\" back\\slash a/b \xF0\x9D\x84\x9E \xC4\xB0stanbul";
    list[7].plainTextBody = std::string();
    list[8].references = { "<a/b@example.com>", "" };
    struct Split {
        const char* name;
        std::size_t count;
        std::size_t threads;
        std::size_t slice;
    };
    const Split splits[] = {
        { "empty", 0, 4, 3 },
        { "one record", 1, 4, 3 },
        { "exactly one slice", 3, 4, 3 },
        { "one past a slice", 4, 4, 3 },
        { "more slices than are held", 40, 3, 2 },
        { "one record a slice", 17, 8, 1 },
        { "one thread beside the writing one", 10, 1, 3 },
    };
    fs::create_directories(folder());
    for (const auto& split : splits)
        for (storecoding::SliceBuffers* buffers : { static_cast<storecoding::SliceBuffers*>(nullptr), &kept }) {
            SCOPED_TRACE(std::string(split.name) + (buffers ? ", in kept room" : ""));
            auto array = nlohmann::json::array();
            for (std::size_t i = 0; i < split.count; ++i)
                array.push_back(list[i].toJSON());
            auto file = reruvaz::AtomicFileWriter::create(messagesFile());
            ASSERT_TRUE(file);
            std::vector<std::pair<std::uint64_t, std::size_t>> places;
            const auto error = storecoding::writeJsonArray(
                *file, split.count,
                [&](reruvaz::JsonPrettyWriter& writer, std::size_t index) { list[index].writeJSON(writer); },
                split.threads, split.slice,
                [&](std::size_t index, std::uint64_t offset, std::size_t length) {
                    EXPECT_EQ(index, places.size());
                    places.emplace_back(offset, length);
                },
                buffers);
            ASSERT_FALSE(error) << error.message();
            ASSERT_FALSE(file->commit());
            const auto text = readAll(messagesFile());
            EXPECT_EQ(text, reruvaz::writeJson(array, reruvaz::JsonStyle::pretty));
            // Each element's place holds exactly its text, from its "{" to its "}".
            ASSERT_EQ(places.size(), split.count);
            for (std::size_t i = 0; i < places.size(); ++i) {
                const auto element = std::string_view(text).substr(places[i].first, places[i].second);
                ASSERT_TRUE(element.starts_with('{') && element.ends_with('}')) << i;
                EXPECT_EQ(nlohmann::json::parse(element), array[i]) << i;
            }
        }
}

// The room of a write's slices is kept for the next one, bounded, and a buffer with no room of its
// own (one moved from) is never kept in place of one that has it.
TEST_F(MailStoreStreamingTest, SliceRoomIsKeptForTheNextWrite)
{
    storecoding::SliceBuffers kept;
    const auto list = messages(40);
    fs::create_directories(folder());
    auto file = reruvaz::AtomicFileWriter::create(messagesFile());
    ASSERT_TRUE(file);
    ASSERT_FALSE(storecoding::writeJsonArray(
        *file, list.size(),
        [&](reruvaz::JsonPrettyWriter& writer, std::size_t index) { list[index].writeJSON(writer); }, 3, 4, {}, &kept));
    const std::size_t afterWrite = kept.keptBytes();
    EXPECT_GE(afterWrite, storecoding::SliceBuffers::initialBufferBytes);
    EXPECT_LE(afterWrite, storecoding::SliceBuffers::maxKeptBytes);

    storecoding::SliceText movedFrom = kept.take();
    const std::size_t room = movedFrom.text.capacity();
    EXPECT_GE(room, storecoding::SliceBuffers::initialBufferBytes);
    EXPECT_EQ(kept.keptBytes(), afterWrite - room);
    storecoding::SliceText holder = std::move(movedFrom);
    kept.give(std::move(movedFrom));
    EXPECT_EQ(kept.keptBytes(), afterWrite - room);
    kept.give(std::move(holder));
    EXPECT_EQ(kept.keptBytes(), afterWrite);

    // Never more than the bound, however much is given back.
    for (std::size_t i = 0; i < 2 * storecoding::SliceBuffers::maxKeptBytes / room; ++i) {
        storecoding::SliceText extra;
        extra.text.reserve(room);
        kept.give(std::move(extra));
    }
    EXPECT_LE(kept.keptBytes(), storecoding::SliceBuffers::maxKeptBytes);
}

// When records of two slices cannot be encoded, the failure reported is the first in the file,
// however the threads happened to finish.
TEST_F(MailStoreStreamingTest, TheFirstFailingSliceInTheFileIsReported)
{
    fs::create_directories(folder());
    for (int round = 0; round < 20; ++round) {
        auto file = reruvaz::AtomicFileWriter::create(messagesFile());
        ASSERT_TRUE(file);
        try {
            (void)storecoding::writeJsonArray(
                *file, 60,
                [](reruvaz::JsonPrettyWriter& writer, std::size_t index) {
                    if (index == 9 || index == 11)
                        throw std::invalid_argument("record " + std::to_string(index));
                    writer.integer(static_cast<std::int64_t>(index));
                },
                4, 2);
            ADD_FAILURE() << "no failure reported";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "record 9");
        }
    }
    EXPECT_EQ(namesIn(folder()), std::vector<std::string> {});
}

// Files other writers (or older versions) gave: any JSON form loads the same records, over
// several chunks and with one element larger than a chunk.
TEST_F(MailStoreStreamingTest, FilesInEveryJsonFormLoadAcrossChunks)
{
    auto list = messages(110); // about 5 MB
    list[40].plainTextBody = std::string(9u << 20, 'x') + "\n\"end\"/"; // one record of 9 MB
    list[40].snippet = MailMessage::makeSnippet(list[40].plainTextBody.value(), MailMessage::snippetLength);
    auto array = nlohmann::json::array();
    for (const auto& message : list)
        array.push_back(message.toJSON());
    // Keys in reverse order, non-ASCII as \u escapes, "/" unescaped: nlohmann's own writer.
    nlohmann::ordered_json reversed = nlohmann::ordered_json::array();
    for (const auto& record : array) {
        nlohmann::ordered_json element = nlohmann::ordered_json::object();
        for (auto member = record.crbegin(); member != record.crend(); ++member)
            element[member.key()] = *member;
        reversed.push_back(std::move(element));
    }

    struct Form {
        const char* name;
        std::string text;
    };
    const Form forms[] = {
        { "the store's own pretty form", reruvaz::writeJson(array, reruvaz::JsonStyle::pretty) },
        { "compact", reruvaz::writeJson(array, reruvaz::JsonStyle::compact) },
        { "byte order mark and CRLF breaks", "\xEF\xBB\xBF\r\n" + array.dump(2) + "\r\n" },
        { "reversed keys and unicode escapes", reversed.dump(-1, ' ', true) },
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        fs::create_directories(folder());
        m_temp.write("data/messages.json", form.text);
        auto store = makeStore();
        const auto loaded = store->loadAll();
        ASSERT_EQ(loaded.messages.size(), list.size());
        EXPECT_TRUE(loaded.messages == list);
        EXPECT_EQ(m_log->text(), "");
        // The bodies stay in a file in the store's escaping and are copied back from it; one
        // escaped otherwise is held in memory and written in the store's form.
        const bool storesForm = &form == &forms[0] || &form == &forms[1];
        EXPECT_EQ(loaded.messages[3].htmlBody.isInFile(), storesForm);
        EXPECT_EQ(loaded.messages[3].plainTextBody.isInFile(), storesForm);
        store->saveMessages(loaded.messages);
        EXPECT_TRUE(readAll(messagesFile()) == forms[0].text);
    }
}

// A text left in the loaded file is read from the version that was loaded, whatever saves have
// replaced the file since, and saved again byte for byte.
TEST_F(MailStoreStreamingTest, TextsLeftInTheLoadedFileOutliveItsReplacement)
{
    const auto list = messages(30);
    makeStore()->saveMessages(list);
    const std::string original = readAll(messagesFile());
    auto store = makeStore();
    const auto loaded = store->loadAll().messages;
    ASSERT_EQ(loaded.size(), list.size());
    ASSERT_TRUE(loaded[7].htmlBody.isInFile());
    ASSERT_TRUE(loaded[7].rawSourcePreview.isInFile());
    ASSERT_TRUE(loaded[7].plainTextBody.isInFile());

    auto edited = loaded;
    for (auto& message : edited)
        message.isStarred = true;
    store->saveMessages(edited);
    fs::remove(messagesFile()); // even gone from the folder, the loaded version stays readable
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(loaded[i].htmlBody.value(), list[i].htmlBody.value());
        EXPECT_EQ(loaded[i].rawSourcePreview.value(), list[i].rawSourcePreview.value());
        EXPECT_EQ(loaded[i].plainTextBody.value(), list[i].plainTextBody.value());
    }
    store->saveMessages(loaded);
    EXPECT_TRUE(readAll(messagesFile()) == original);
}

// The loaded version changed in place (another program wrote into it): its texts are a clear
// error, never other bytes, and a save that needs them fails and leaves the file as it is.
TEST_F(MailStoreStreamingTest, ATextWhoseFileChangedInPlaceIsAnErrorAndNeverSaved)
{
    makeStore()->saveMessages(messages(5));
    // An old modification time, so the write below is seen whatever the clock's granularity.
    const timespec old[2] = { { 1'600'000'000, 0 }, { 1'600'000'000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, messagesFile().c_str(), old, 0), 0);
    auto store = makeStore();
    const auto loaded = store->loadAll().messages;
    ASSERT_EQ(loaded.size(), 5u);
    ASSERT_TRUE(loaded[2].htmlBody.isInFile());
    {
        std::fstream file(messagesFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('#');
    }
    const std::string changed = readAll(messagesFile());

    for (const MailStoredText* text : { &loaded[2].htmlBody, &loaded[2].plainTextBody }) {
        try {
            (void)text->value();
            ADD_FAILURE() << "read a text of a file changed in place";
        } catch (const MailStoredTextError& error) {
            EXPECT_NE(std::string(error.what()).find("changed on disk"), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(store->saveMessages(loaded), MailStoredTextError);
    EXPECT_TRUE(readAll(messagesFile()) == changed);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string> { "messages.json" });
}

std::vector<SharedMailMessage> shared(const std::vector<MailMessage>& list)
{
    std::vector<SharedMailMessage> result;
    for (const auto& message : list)
        result.push_back(std::make_shared<const MailMessage>(message));
    return result;
}

std::string prettyText(std::span<const SharedMailMessage> list)
{
    auto array = nlohmann::json::array();
    for (const auto& message : list)
        array.push_back(message->toJSON());
    return reruvaz::writeJson(array, reruvaz::JsonStyle::pretty);
}

// A save copies the messages the save before wrote as the same objects from the file it wrote;
// what was edited (a new object), added, moved or removed since is written as it now stands, and
// the file is byte for byte what encoding every message gives.
TEST_F(MailStoreStreamingTest, ASaveAfterEditsWritesEveryMessageAsItNowStands)
{
    auto store = makeStore();
    auto list = shared(messages(70));
    store->saveSharedMessages(list);
    ASSERT_TRUE(readAll(messagesFile()) == prettyText(list));

    auto edited = *list[5];
    edited.subject = "Edited \"subject\" a/b";
    edited.isRead = !edited.isRead;
    list[5] = std::make_shared<const MailMessage>(std::move(edited));
    list.erase(list.begin() + 10);
    list.insert(list.begin(), std::make_shared<const MailMessage>(test::makeRealisticMessage(500)));
    std::swap(list[20], list[60]);
    list.push_back(list[3]); // the same object twice
    store->saveSharedMessages(list);
    EXPECT_TRUE(readAll(messagesFile()) == prettyText(list));

    list.resize(2); // fewer than the store encodes on several threads
    store->saveSharedMessages(list);
    EXPECT_TRUE(readAll(messagesFile()) == prettyText(list));
}

// A rewrite of the file from the journal leaves the texts it wrote to the next save that writes
// the file whole, which copies each from where the rewrite put it (the first record, records
// beyond its first chunk, ones it copied itself from the file before); a rewrite after a rewrite
// does the same. The file is byte for byte what encoding every message gives.
TEST_F(MailStoreStreamingTest, ASaveAfterARewriteFromTheJournalWritesEveryMessageAsItStands)
{
    auto store = makeStore();
    auto list = shared(messages(100));
    store->saveSharedMessages(list);
    std::size_t next = 100;
    const auto add = [&](std::size_t count) {
        for (const auto& message : shared(messages(count, next)))
            list.push_back(message);
        next += count;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        add(40); // into the journal
        store->saveSharedMessages(list);
        ASSERT_TRUE(fs::exists(folder() / MailStore::messagesJournalFileName));
        store->compactMessages();
        ASSERT_FALSE(fs::exists(folder() / MailStore::messagesJournalFileName));
        ASSERT_TRUE(readAll(messagesFile()) == prettyText(list));
    }
    std::swap(list.front(), list[150]);
    add(200); // more than half the list: written whole
    store->saveSharedMessages(list);
    ASSERT_FALSE(fs::exists(folder() / MailStore::messagesJournalFileName));
    EXPECT_TRUE(readAll(messagesFile()) == prettyText(list));
}

// The file the last save wrote was changed in place since (another program wrote into it): the
// next rewrite of the file encodes every message again rather than copy bytes it did not write.
TEST_F(MailStoreStreamingTest, ASaveCopiesNothingFromAFileChangedInPlace)
{
    auto store = makeStore();
    auto list = shared(messages(40));
    store->saveSharedMessages(list);
    const std::string written = readAll(messagesFile());
    const std::size_t inside = written.find("Kind regards", written.size() / 2);
    ASSERT_NE(inside, std::string::npos);
    {
        std::fstream file(messagesFile(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(inside));
        file.write("KIND", 4);
        file.seekp(0, std::ios::end);
        file.write("\n", 1);
    }
    auto edited = *list[3];
    edited.isStarred = !edited.isStarred;
    list[3] = std::make_shared<const MailMessage>(std::move(edited));
    store->saveSharedMessages(list);
    store->compactMessages();
    EXPECT_TRUE(readAll(messagesFile()) == prettyText(list));
}

// A fault far into the file is named by its byte in the whole file, the records around it load,
// and the file as found is kept aside.
TEST_F(MailStoreStreamingTest, AFaultBeyondTheFirstChunkNamesItsByteAndKeepsTheRecordsAroundIt)
{
    const auto text = reruvaz::writeJson(
        [] {
            auto array = nlohmann::json::array();
            for (const auto& message : messages(150))
                array.push_back(message.toJSON());
            return array;
        }(),
        reruvaz::JsonStyle::pretty);
    ASSERT_GT(text.size(), 6'000'000u);
    // Both faults inside a body, where a byte is plain ASCII.
    const std::size_t control = text.find("Kind regards", 5'000'000);
    const std::size_t cut = text.find("Kind regards", 6'000'000);
    ASSERT_NE(cut, std::string::npos);
    const auto recordsBefore = [&](std::size_t byte) {
        std::size_t ends = 0;
        for (auto at = text.find("\n  }"); at < byte; at = text.find("\n  }", at + 1))
            ++ends;
        return ends;
    };

    struct Fault {
        const char* name;
        std::string text;
        std::size_t byte;
        std::size_t kept;
    };
    std::string withControl = text;
    withControl[control] = '\x01';
    const Fault faults[] = {
        { "raw control character in a body", withControl, control, 149 },
        { "cut short", text.substr(0, cut), cut, recordsBefore(cut) },
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        fs::remove_all(folder());
        m_temp.write("data/messages.json", fault.text);
        const auto loaded = makeStore()->loadAll();
        EXPECT_EQ(loaded.messages.size(), fault.kept);
        ASSERT_EQ(loaded.notices.size(), 1u);
        EXPECT_EQ(loaded.notices[0].kind, MailStoreLoadNotice::Kind::damaged);
        EXPECT_EQ(loaded.notices[0].keptRecords, fault.kept);
        ASSERT_TRUE(loaded.notices[0].keptCopy.has_value());
        EXPECT_EQ(readAll(*loaded.notices[0].keptCopy), fault.text);
        const auto expected = "at byte " + reruvaz::number::formatInteger(static_cast<std::int64_t>(fault.byte));
        EXPECT_NE(m_log->text().find(expected), std::string::npos) << m_log->text();
    }
}

// ---- kills at any moment ----

constexpr const char* childFolderVariable = "ZEVEZAZI_STORE_KILL_CHILD";

// The change the kill test's child makes at save number `save` (from 1): the star of one message
// turned over.
void turnStar(std::vector<SharedMailMessage>& list, std::size_t save)
{
    auto& message = list[save % list.size()];
    auto copy = *message;
    copy.isStarred = !copy.isStarred;
    message = std::make_shared<const MailMessage>(std::move(copy));
}

// A message new to the list, its id made from its UID so that the kill test and its child make
// the same one.
SharedMailMessage importedMessage(std::uint32_t uid)
{
    auto message = test::makeRealisticMessage(uid - 1);
    const std::string digits = std::to_string(uid);
    message.id
        = reruvaz::Uuid::parse("00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits).value();
    return std::make_shared<const MailMessage>(std::move(message));
}

// The change the kill test's child makes at save number `save` (from 1): mostly the star of one
// message turned over; every fourth also two messages far apart removed (mail gone from the
// server); every fifth an import of a third of the list put in front, the oldest let go so that
// the list holds 60 again, written as several entries; every fifteenth one that also sorts the
// whole list anew.
void changeAt(std::vector<SharedMailMessage>& list, std::size_t save)
{
    turnStar(list, save);
    if (save % 4 == 1) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(2 * list.size() / 3));
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(save % (list.size() / 3)));
    }
    if (save % 5 != 3)
        return;
    std::uint32_t highest = 0;
    for (const auto& message : list)
        highest = std::max(highest, message->uid);
    const std::size_t third = list.size() / 3;
    list.resize(std::min(list.size(), 60 - third));
    for (std::size_t i = 1; i <= third; ++i)
        list.insert(list.begin(), importedMessage(highest + static_cast<std::uint32_t>(i)));
    if (save % 15 == 13)
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
}

// The pace of the kill test's saves: rewrites into the messages file begin every few saves and
// take a few saves each; an import is appended as several entries; a quit's fold that ends a
// rewrite copies what was saved meanwhile after it when that is a record or two, and leaves more
// behind the rewrite's checkpoint.
constexpr MailStore::JournalPace killPace { 0, 4, 1, 4, std::uint64_t { 1 } << 40, 4, 4096 };

// The child of the kill test: loads the data folder and saves one change after another until it
// is killed, saying after each save that it returned. Most go to the journal; every tenth save
// writes the messages file whole. The sync marks are saved after some, as a sync saves them, so
// that the journal's noted end follows the rewrites the kill cuts.
TEST(MailStoreKillChild, Run)
{
    const char* data = std::getenv(childFolderVariable);
    if (!data)
        GTEST_SKIP() << "runs only as the child of the kill test";
    MailStore store { fs::path(data) };
    store.setJournalPace(killPace);
    auto snapshot = store.loadAll();
    auto list = store.shareLoadedMessages(std::move(snapshot.messages));
    store.prepareJournal();
    std::cout << "saving" << std::endl;
    for (std::size_t save = 1;; ++save) {
        changeAt(list, save);
        if (save % 10 == 0) {
            std::vector<MailMessage> values;
            for (const auto& message : list)
                values.push_back(*message);
            store.saveMessages(values);
        } else
            store.saveSharedMessages(list);
        std::cout << "saved " << save << std::endl;
        if (save % 3 != 0)
            store.saveSyncMarks({});
        // Room made ahead after some saves, as the writer makes it between saves; the others
        // find the journal just replaced by a rewrite and grow it themselves.
        if (save % 2 == 1)
            store.prepareJournal();
        // And a fold as quitting makes it, now and then cut short by its time.
        if (save % 7 == 4)
            (void)store.foldMessagesUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(save % 3));
        // And one gone on with between saves, as the writer folds a journal after the loading.
        if (save % 5 == 2)
            (void)store.continueCompaction();
    }
}

// The test program started again as the child, its output in a file.

// A kill at any moment (appending to the journal, between the entries of an import, making room
// in it ahead, writing a step of the new messages file with a save or between saves, between its
// rename and the journal's emptying, writing the file whole) loses no save that returned: the next loading gives the
// list of the last save that returned, or of the one under way, never a mix or less, and reports nothing (a journal
// the store emptied or cut itself is not one lost); the temporary files go at that loading.
TEST(MailStoreKill, AKillAtAnyMomentLosesNoSaveThatReturned)
{
    TempDir temp;
    const auto data = temp.path() / "data";
    MailStore(data).saveMessages(messages(60));
    auto stored = shared(MailStore(data).loadAll().messages);

    // The time of a run of saves sets the range of the kill moments; no figure is checked against it.
    std::chrono::microseconds runTime {};
    {
        TempDir trial;
        MailStore(trial.path()).saveSharedMessages(stored);
        MailStore store(trial.path());
        store.setJournalPace(killPace);
        auto list = store.shareLoadedMessages(store.loadAll().messages);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t save = 1; save <= 60; ++save) {
            changeAt(list, save);
            store.saveSharedMessages(list);
        }
        runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<std::int64_t> moment(0, 2 * runTime.count() + 1000);

    std::size_t savesSeen = 0;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto output = temp.path() / ("child-" + std::to_string(round) + ".out");
        std::size_t returned = 0;
        ASSERT_TRUE(reruvaz::test::killWhileSaving("MailStoreKillChild.Run",
            { std::string(childFolderVariable) + "=" + data.string() }, output,
            std::chrono::microseconds(moment(random)), returned));
        savesSeen += returned;
        auto lastReturned = stored;
        for (std::size_t save = 1; save <= returned; ++save)
            changeAt(lastReturned, save);
        auto underWay = lastReturned;
        changeAt(underWay, returned + 1);

        auto loaded = MailStore(data).loadAll();
        EXPECT_EQ(loaded.notices.size(), 0u);
        const auto equals = [&](const std::vector<SharedMailMessage>& list) {
            return std::equal(loaded.messages.begin(), loaded.messages.end(), list.begin(), list.end(),
                [](const MailMessage& a, const SharedMailMessage& b) { return a == *b; });
        };
        ASSERT_TRUE(equals(lastReturned) || equals(underWay)) << "after " << returned << " saves returned";
        stored = shared(loaded.messages);
        for (const auto& name : namesIn(data))
            EXPECT_TRUE(name == "messages.json" || name == "messages.journal" || name == "imap_sync_state.json"
                || name == "messages_journal_end.json")
                << name;
    }
    std::cout << "saves that returned before the kills: " << savesSeen << "\n";
}

// A window shows before a large mailbox is read: every other file first, then the messages in
// batches, a small one first. Together they give what loadAll gives, the sync marks derived from
// all the messages, not from the first batch. A journal that holds only the room made ahead for
// the next saves, as every start after the first finds it, holds back nothing, and neither does
// one of saved changes: it is read first, and the batches come with its changes in them.
TEST_F(MailStoreStreamingTest, LoadingTheMessagesAfterTheRestGivesWhatLoadAllGives)
{
    std::vector<MailMessage> stored;
    for (std::size_t index = 0; index < 4'500; ++index) {
        MailMessage message = test::makeRealisticMessage(index, { 64, 64, 64 });
        if (index % 3 == 0)
            message.remoteFolderName = "Archive";
        stored.push_back(std::move(message));
    }
    struct Case {
        const char* name;
        std::function<void(MailStore&)> afterSaving;
        std::vector<std::size_t> batches;
    };
    const auto loadedAndShared = [](MailStore& store) { return store.shareLoadedMessages(store.loadAll().messages); };
    const Case cases[] = {
        { "no journal", [](MailStore&) {}, { 1'000, 3'000, 500 } },
        { "room made ahead alone",
            [&](MailStore& store) {
                loadedAndShared(store);
                store.prepareJournal();
            },
            { 1'000, 3'000, 500 } },
        { "a saved change",
            [&](MailStore& store) {
                auto list = loadedAndShared(store);
                MailMessage starred = *list[7];
                starred.isStarred = !starred.isStarred;
                list[7] = std::make_shared<const MailMessage>(std::move(starred));
                store.saveSharedMessages(list);
            },
            { 1'000, 3'000, 500 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        {
            auto store = makeStore();
            store->saveMessages(stored);
            store->saveSettings(MailSettings {});
            c.afterSaving(*store);
        }
        const MailPersistenceSnapshot whole = makeStore()->loadAll();
        ASSERT_EQ(whole.messages.size(), stored.size());

        auto store = makeStore();
        MailPersistenceSnapshot first = store->loadAllButMessages();
        EXPECT_TRUE(first.messages.empty());
        EXPECT_EQ(first.settings, whole.settings);
        std::vector<std::size_t> batches;
        std::vector<MailMessage> arrived;
        const MailMessagesLoad rest
            = store->loadMessages(std::move(first.syncMarks), [&](std::vector<MailMessage>&& batch) {
                  batches.push_back(batch.size());
                  std::move(batch.begin(), batch.end(), std::back_inserter(arrived));
              });
        EXPECT_EQ(batches, c.batches);
        EXPECT_EQ(arrived, whole.messages);
        EXPECT_TRUE(rest.notices.empty());
        ASSERT_EQ(rest.syncMarks.size(), 2u);
        EXPECT_EQ(rest.syncMarks, whole.syncMarks);
        EXPECT_EQ(rest.syncMarks[0].folder, "Archive");
        EXPECT_EQ(rest.syncMarks[0].lowestUID, 1u);
        EXPECT_EQ(rest.syncMarks[0].highestUID, 4'498u);
        EXPECT_EQ(rest.syncMarks[1].folder, "INBOX");
        EXPECT_EQ(rest.syncMarks[1].lowestUID, 2u);
        EXPECT_EQ(rest.syncMarks[1].highestUID, 4'500u);
    }
}

// A damage in the messages file is reported by the step that reads it, and loadAll still gives
// its notice in the store's order, before those of the files after it.
TEST_F(MailStoreStreamingTest, ADamagedMessagesFileIsReportedByTheMessagesStep)
{
    {
        auto store = makeStore();
        store->saveMessages(messages(3));
    }
    m_temp.write("data/messages.json", readAll(messagesFile()).substr(0, 2'000));
    m_temp.write("data/rules.json", "[");
    auto store = makeStore();
    MailPersistenceSnapshot first = store->loadAllButMessages();
    ASSERT_EQ(first.notices.size(), 1u);
    EXPECT_EQ(first.notices[0].fileName, "rules.json");
    const MailMessagesLoad rest = store->loadMessages(std::move(first.syncMarks), [](std::vector<MailMessage>&&) {});
    ASSERT_EQ(rest.notices.size(), 1u);
    EXPECT_EQ(rest.notices[0].fileName, "messages.json");
}

// A reading stopped part way (a quit) hands over nothing more, and the messages file and its
// journal stay as they are until a loading reads them whole: no save, fold or room made ahead
// writes them, the marks are neither settled against the part read nor stored, and the next
// loading gives every message, the journal's change with them. Stopped once the first batch is
// in, and, with a journal whose entries hold every record back, before anything is handed over.
TEST_F(MailStoreStreamingTest, AStoppedReadingWritesNothingOfTheMessages)
{
    std::vector<MailMessage> stored;
    for (std::size_t index = 0; index < 4'500; ++index)
        stored.push_back(test::makeRealisticMessage(index, { 64, 64, 64 }));
    struct Case {
        const char* name;
        bool savesAChange; // a star in the journal, else the room made ahead alone
        std::size_t handedOver;
    };
    const Case cases[] = {
        { "stopped after the first batch", false, 1'000 },
        { "stopped before the journal is applied", true, 0 },
    };
    const fs::path journal = folder() / MailStore::messagesJournalFileName;
    const fs::path marks = folder() / MailStore::syncStateFileName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        {
            auto store = makeStore();
            store->saveMessages(stored);
            auto list = store->shareLoadedMessages(store->loadAll().messages);
            fs::remove(marks); // derived from the messages at each loading, until stored
            if (c.savesAChange) {
                MailMessage starred = *list[7];
                starred.isStarred = true;
                list[7] = std::make_shared<const MailMessage>(std::move(starred));
                store->saveSharedMessages(list);
            } else {
                store->prepareJournal();
            }
        }
        ASSERT_GT(fs::file_size(messagesFile()), std::uintmax_t { 4 } << 20) << "more than a chunk to read";
        const std::string fileBefore = readAll(messagesFile());
        const std::string journalBefore = readAll(journal);
        ASSERT_FALSE(journalBefore.empty());

        auto store = makeStore();
        MailPersistenceSnapshot first = store->loadAllButMessages();
        std::stop_source quit;
        if (c.savesAChange)
            quit.request_stop();
        std::vector<MailMessage> arrived;
        const MailMessagesLoad rest = store->loadMessages(
            first.syncMarks,
            [&](std::vector<MailMessage>&& batch) {
                std::move(batch.begin(), batch.end(), std::back_inserter(arrived));
                quit.request_stop();
            },
            quit.get_token());
        EXPECT_TRUE(rest.stopped);
        EXPECT_EQ(arrived.size(), c.handedOver);
        EXPECT_EQ(rest.syncMarks, first.syncMarks);
        EXPECT_TRUE(rest.notices.empty());
        EXPECT_FALSE(fs::exists(marks));

        std::vector<SharedMailMessage> part;
        for (const MailMessage& message : arrived)
            part.push_back(std::make_shared<const MailMessage>(message));
        store->adoptLoadedMessages(part);
        store->prepareJournal();
        EXPECT_THROW(store->saveSharedMessages(part), MailStoreError);
        EXPECT_THROW(store->saveMessages(arrived), MailStoreError);
        EXPECT_FALSE(store->continueCompaction());
        store->compactMessages();
        store->foldMessagesUntil(std::chrono::steady_clock::now() + 1min);
        EXPECT_EQ(readAll(messagesFile()), fileBefore);
        EXPECT_EQ(readAll(journal), journalBefore);
        EXPECT_FALSE(fs::exists(marks));

        // Read whole, by this store or the next start's, every message is there.
        const MailPersistenceSnapshot whole = store->loadAll();
        ASSERT_EQ(whole.messages.size(), stored.size());
        EXPECT_EQ(whole.messages[7].isStarred, c.savesAChange || stored[7].isStarred);
        EXPECT_NO_THROW(store->saveMessages(whole.messages));
    }
}

} // namespace
} // namespace zevezazi
