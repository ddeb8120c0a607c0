// Damaged, oversized and missing data files: what loads, what the user is told, and that the sync
// marks never stand ahead of the mail that is stored.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Store/MailStore.h"

// A namespace of its own: the test files of a program are compiled together in batches.
namespace zevezazi::storedamage {
using reruvaz::test::keptCopies;

namespace {

namespace fs = std::filesystem;
using reruvaz::test::readAll;
using reruvaz::test::TempDir;

const reruvaz::Uuid accountID = reruvaz::Uuid::parse("0B7A4C1E-2D3F-4A5B-8C6D-7E8F9A0B1C2D").value();

std::vector<MailMessage> inboxMessages(int count)
{
    std::vector<MailMessage> list;
    for (int n = 1; n <= count; ++n) {
        MailMessage message;
        message.id = reruvaz::Uuid::random();
        message.accountID = accountID;
        message.uid = static_cast<std::uint32_t>(100 + n);
        message.remoteFolderName = "INBOX";
        message.mailbox = MailMailboxKind::inbox;
        message.from = MailAddress("Sender", "sender@example.net");
        message.subject = "Subject " + std::to_string(n);
        message.plainTextBody = "Body " + std::to_string(n) + "\nwith a second line";
        message.date = reruvaz::TimePoint(std::chrono::seconds(1'773'480'000 - n * 60));
        list.push_back(std::move(message));
    }
    return list;
}

std::vector<std::uint32_t> uidsOf(const std::vector<MailMessage>& messages)
{
    std::vector<std::uint32_t> uids;
    for (const MailMessage& message : messages)
        uids.push_back(message.uid);
    return uids;
}

class MailStoreDamageTest : public ::testing::Test {
protected:
    fs::path folder() const { return m_temp.path() / "data"; }
    fs::path file(std::string_view name) const { return folder() / name; }
    std::unique_ptr<MailStore> makeStore() { return std::make_unique<MailStore>(folder(), &m_logger, m_clock); }

    // The six messages as the store writes them, with the inbox marked as synced up to the last.
    std::string storeSix()
    {
        fs::remove_all(folder());
        auto store = makeStore();
        store->saveMessages(inboxMessages(6));
        store->saveSyncMarks({ { accountID, "INBOX", 7, 106, 101, false } });
        return readAll(file("messages.json"));
    }

    TempDir m_temp;
    reruvaz::ManualClock m_clock { reruvaz::TimePoint(std::chrono::seconds(1'781'254'800)) };
    reruvaz::ZirnAppLogger m_logger { "Store Test", m_temp.path() / "logs", reruvaz::ZirnAppLogger::defaultMaxFileBytes,
        1, {}, m_clock, nullptr };
};

// Where record `n` (from 1) of the pretty text starts: its "{".
std::size_t recordStart(const std::string& text, int n)
{
    std::size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = text.find("\n  {", at + 1);
    return at + 3;
}

std::string replaced(std::string text, std::string_view what, std::string_view with)
{
    const auto at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return text.replace(at, what.size(), with);
}

TEST_F(MailStoreDamageTest, ADamagedMessagesFileKeepsEveryWholeRecordAndAsksTheSyncToFetchTheRest)
{
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> damage;
        std::vector<std::uint32_t> kept;
    };
    const std::vector<std::uint32_t> all { 101, 102, 103, 104, 105, 106 };
    const Case cases[] = {
        { "cut short inside the fourth record",
            [](const std::string& t) { return t.substr(0, recordStart(t, 4) + 40); }, { 101, 102, 103 } },
        { "final ] missing", [](const std::string& t) { return t.substr(0, t.rfind(']')); }, all },
        { "one byte more at the end", [](const std::string& t) { return t + "x"; }, all },
        { "a comma after the last record", [](const std::string& t) { return t.substr(0, t.rfind("\n]")) + ",\n]"; },
            all },
        { "invalid UTF-8 in one subject", [](const std::string& t) { return replaced(t, "Subject 2", "Subject \xFF"); },
            { 101, 103, 104, 105, 106 } },
        { "a lone \\ud800 in one subject",
            [](const std::string& t) { return replaced(t, "Subject 2", "Subject \\ud800"); },
            { 101, 103, 104, 105, 106 } },
        { "a comma missing between records", [](const std::string& t) { return replaced(t, "},\n  {", "}\n  {"); },
            all },
        { "a stray ] between records", [](const std::string& t) { return replaced(t, "},\n  {", "}]\n  {"); }, all },
        { "a stray [ before the first record", [](const std::string& t) { return replaced(t, "[\n  {", "[\n  [{"); },
            { 102, 103, 104, 105, 106 } },
        { "zeros over the end of the third and the start of the fourth record",
            [](const std::string& t) {
                std::string damaged = t;
                const auto from = recordStart(t, 4) - 30;
                std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(from),
                    damaged.begin() + static_cast<std::ptrdiff_t>(from + 60), '\0');
                return damaged;
            },
            { 101, 102, 105, 106 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = c.damage(storeSix());
        m_temp.write("data/messages.json", damaged);

        auto store = makeStore();
        const auto loaded = store->loadAll();
        EXPECT_EQ(uidsOf(loaded.messages), c.kept);
        for (const MailMessage& message : loaded.messages)
            EXPECT_EQ(
                message.plainTextBody.value(), "Body " + std::to_string(message.uid - 100) + "\nwith a second line");
        ASSERT_EQ(loaded.notices.size(), 1u);
        const MailStoreLoadNotice& notice = loaded.notices[0];
        EXPECT_EQ(notice.kind, MailStoreLoadNotice::Kind::damaged);
        EXPECT_EQ(notice.fileName, "messages.json");
        EXPECT_EQ(notice.keptRecords, c.kept.size());
        ASSERT_TRUE(notice.keptCopy.has_value());
        EXPECT_EQ(keptCopies(file("messages.json")), std::vector<fs::path> { *notice.keptCopy });
        EXPECT_EQ(readAll(*notice.keptCopy), damaged);
        // The mark stays where the sync got to, and asks for what is missing below it.
        ASSERT_EQ(loaded.syncMarks.size(), 1u);
        EXPECT_TRUE(loaded.syncMarks[0].refetchMissing);
        EXPECT_EQ(loaded.syncMarks[0].highestUID, 106u);
        EXPECT_EQ(loaded.syncMarks[0].lowestUID, 101u);

        // Written back as loaded, the file is whole again; the marks asked for the refetch at once.
        store->saveMessages(loaded.messages);
        const auto again = makeStore()->loadAll();
        EXPECT_EQ(again.messages, loaded.messages);
        EXPECT_TRUE(again.notices.empty());
        ASSERT_EQ(again.syncMarks.size(), 1u);
        EXPECT_TRUE(again.syncMarks[0].refetchMissing);
    }
}

// Starts on a file that is still damaged (no save has repaired it yet) keep the one copy the user
// was told of, not one more each; damage of another content gets its own copy.
TEST_F(MailStoreDamageTest, EachDamagedContentIsKeptOnceHoweverOftenItLoads)
{
    const std::string whole = storeSix();
    const std::string damaged = whole.substr(0, recordStart(whole, 4) + 40);
    m_temp.write("data/messages.json", damaged);
    const auto first = makeStore()->loadAll();
    ASSERT_EQ(first.notices.size(), 1u);
    ASSERT_TRUE(first.notices[0].keptCopy.has_value());
    for (int start = 0; start < 3; ++start) {
        m_clock.advance(std::chrono::hours(1));
        const auto again = makeStore()->loadAll();
        ASSERT_EQ(again.notices.size(), 1u);
        EXPECT_EQ(again.notices[0].keptCopy, first.notices[0].keptCopy);
        EXPECT_EQ(again.messages.size(), 3u);
    }
    EXPECT_EQ(keptCopies(file("messages.json")), std::vector<fs::path> { *first.notices[0].keptCopy });

    // Other damage of the same length, in a new file (written in place it would change the first
    // copy, the same file under another name): a copy of its own beside the first.
    fs::remove(file("messages.json"));
    m_temp.write("data/messages.json", replaced(damaged, "Subject 2", "Subject \xFF"));
    m_clock.advance(std::chrono::hours(1));
    const auto other = makeStore()->loadAll();
    ASSERT_EQ(other.notices.size(), 1u);
    ASSERT_TRUE(other.notices[0].keptCopy.has_value());
    EXPECT_NE(other.notices[0].keptCopy, first.notices[0].keptCopy);
    EXPECT_EQ(keptCopies(file("messages.json")).size(), 2u);
    EXPECT_EQ(readAll(*first.notices[0].keptCopy), damaged);
}

// Of a messages file nothing can be used from, or one that is gone while marks say mail was
// fetched: the mail must come back from the server.
TEST_F(MailStoreDamageTest, AMessagesFileWithNothingToKeepOrGoneFetchesTheMailAgain)
{
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::optional<MailStoreLoadNotice::Kind> notice;
    };
    const Case cases[] = {
        { "not JSON", [&] { m_temp.write("data/messages.json", "\x01\x02 nothing here"); },
            MailStoreLoadNotice::Kind::setAside },
        { "an object", [&] { m_temp.write("data/messages.json", "{\n  \"a\" : 1\n}\n"); },
            MailStoreLoadNotice::Kind::setAside },
        { "gone", [&] { fs::remove(file("messages.json")); }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeSix();
        c.damage();
        const auto loaded = makeStore()->loadAll();
        EXPECT_TRUE(loaded.messages.empty());
        if (c.notice) {
            ASSERT_EQ(loaded.notices.size(), 1u);
            EXPECT_EQ(loaded.notices[0].kind, *c.notice);
            ASSERT_TRUE(loaded.notices[0].keptCopy.has_value());
            EXPECT_TRUE(fs::exists(*loaded.notices[0].keptCopy));
            EXPECT_FALSE(fs::exists(file("messages.json")));
        } else {
            EXPECT_TRUE(loaded.notices.empty());
        }
        ASSERT_EQ(loaded.syncMarks.size(), 1u);
        EXPECT_TRUE(loaded.syncMarks[0].refetchMissing);
        EXPECT_TRUE(makeStore()->loadAll().syncMarks[0].refetchMissing);
    }

    // A whole file with marks from before the lowest UID was noted learns it, and asks for nothing.
    fs::remove_all(folder());
    makeStore()->saveMessages(inboxMessages(3));
    makeStore()->saveSyncMarks({ { accountID, "INBOX", 7, 103, 0, false } });
    const auto marks = makeStore()->loadAll().syncMarks;
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].lowestUID, 101u);
    EXPECT_FALSE(marks[0].refetchMissing);
}

// A damaged accounts file keeps its whole accounts and is kept aside; the user hears of it.
TEST_F(MailStoreDamageTest, ADamagedAccountsFileIsReported)
{
    MailAccount first;
    first.id = accountID;
    first.emailAddress = "ada@example.org";
    MailAccount second;
    second.id = reruvaz::Uuid::random();
    second.emailAddress = "bob@example.org";
    makeStore()->saveAccounts({ first, second });
    m_temp.write("data/accounts.json", replaced(readAll(file("accounts.json")), "bob@example.org", "bob@\xC0xample"));

    const auto loaded = makeStore()->loadAll();
    ASSERT_EQ(loaded.accounts.size(), 1u);
    EXPECT_EQ(loaded.accounts[0].emailAddress, "ada@example.org");
    ASSERT_EQ(loaded.notices.size(), 1u);
    EXPECT_EQ(loaded.notices[0].fileName, "accounts.json");
    EXPECT_EQ(loaded.notices[0].keptRecords, 1u);
    EXPECT_TRUE(loaded.notices[0].keptCopy.has_value());
}

// A file over the read bound is set aside like a damaged one and its default used; the saves of
// it go on working (a file left in place would refuse them for good).
TEST_F(MailStoreDamageTest, AnOversizedFileIsSetAsideAndItsSavesGoOn)
{
    for (const std::string_view name : { MailStore::settingsFileName, MailStore::draftsFileName }) {
        SCOPED_TRACE(name);
        fs::remove_all(folder());
        const auto path = m_temp.write("data/" + std::string(name), "[]");
        fs::resize_file(path, MailStore::maxOtherFileBytes + 1); // sparse: no real data written

        auto store = makeStore();
        const auto loaded = store->loadAll();
        EXPECT_EQ(loaded.settings, MailSettings {});
        EXPECT_TRUE(loaded.drafts.empty());
        ASSERT_EQ(loaded.notices.size(), 1u);
        EXPECT_EQ(loaded.notices[0].kind, MailStoreLoadNotice::Kind::setAside);
        EXPECT_EQ(loaded.notices[0].fileName, name);
        ASSERT_TRUE(loaded.notices[0].keptCopy.has_value());
        EXPECT_EQ(fs::file_size(*loaded.notices[0].keptCopy), MailStore::maxOtherFileBytes + 1);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_NO_THROW(store->saveAll(loaded));
        EXPECT_TRUE(makeStore()->loadAll().notices.empty());
    }
}

// The messages file has no size bound: one past the old 4 GiB bound loads (here a hole of zeros
// left by a crash lies between its records, read past as damage; no data is written for it).
TEST_F(MailStoreDamageTest, AMessagesFilePastFourGiBLoads)
{
    const std::string text = storeSix();
    const auto second = recordStart(text, 4) - 3; // the line break before the fourth record
    {
        std::ofstream out(file("messages.json"), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(second));
        out.seekp(static_cast<std::streamoff>((std::uint64_t { 4 } << 30) + 4096));
        out.write(text.data() + second, static_cast<std::streamsize>(text.size() - second));
    }
    ASSERT_GT(fs::file_size(file("messages.json")), std::uint64_t { 4 } << 30);
    const auto loaded = makeStore()->loadAll();
    EXPECT_EQ(uidsOf(loaded.messages), (std::vector<std::uint32_t> { 101, 102, 103, 104, 105, 106 }));
    ASSERT_EQ(loaded.notices.size(), 1u);
    EXPECT_EQ(loaded.notices[0].keptRecords, 6u);
    // The bodies left in the file are found where they lie, past the hole.
    EXPECT_EQ(loaded.messages.back().plainTextBody.value(), "Body 6\nwith a second line");
}

// A body far larger than the pieces the file is read in stays in the file: loading it costs no
// memory for it (a gigabyte body once cost two; 64 MiB stand in for it here), also when the
// stored snippet is blank and could only be made by reading the body.
TEST_F(MailStoreDamageTest, AHugeBodyStaysInTheFileAtLoading)
{
    struct Case {
        const char* name;
        const char* snippet;
    };
    const Case cases[] = {
        { "snippet stored with the message", "Line of a long body" },
        { "blank snippet", "" },
    };
    constexpr std::size_t bodyBytes = std::size_t { 64 } << 20;
    const std::string line = R"(Line of a long body, \"quoted\" \/ and escaped\n)"; // as the writer writes it
    const std::size_t lineBytes = 44; // what it stands for
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        auto messages = inboxMessages(2);
        messages[0].plainTextBody = "HUGE-BODY-GOES-HERE";
        messages[0].snippet = c.snippet;
        makeStore()->saveMessages(messages);
        const std::string text = readAll(file("messages.json"));
        const auto at = text.find("HUGE-BODY-GOES-HERE");
        ASSERT_NE(at, std::string::npos);
        std::size_t decoded = 0;
        {
            std::ofstream out(file("messages.json"), std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(at));
            std::string piece;
            while (piece.size() < (std::size_t { 1 } << 20))
                piece += line;
            for (std::size_t written = 0; written < bodyBytes; written += piece.size()) {
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                decoded += piece.size() / line.size() * lineBytes;
            }
            const std::size_t rest = at + std::string_view("HUGE-BODY-GOES-HERE").size();
            out.write(text.data() + rest, static_cast<std::streamsize>(text.size() - rest));
        }
        const bool measured = !reruvaz::test::builtWithSanitizers && reruvaz::test::resetPeakResident();
        const double baselineMiB = measured ? reruvaz::test::residentMiB() : 0;
        if (measured) {
            ASSERT_GT(baselineMiB, 0);
        }
        const auto loaded = makeStore()->loadAll();
        const double peakMiB = measured ? reruvaz::test::peakResidentMiB() : 0;
        ASSERT_EQ(loaded.messages.size(), 2u);
        EXPECT_TRUE(loaded.notices.empty());
        EXPECT_TRUE(loaded.messages[0].plainTextBody.isInFile());
        EXPECT_EQ(loaded.messages[0].plainTextBody.size(), decoded);
        EXPECT_EQ(loaded.messages[0].snippet, c.snippet);
        EXPECT_EQ(loaded.messages[1].plainTextBody.value(), "Body 2\nwith a second line");
        // Memory budgets say nothing under the sanitizers, nor where /proc/self/clear_refs
        // cannot be written.
        if (measured) {
            EXPECT_LT(peakMiB - baselineMiB, 24.0) << "the peak grew by " << peakMiB - baselineMiB << " MiB";
        }
    }
}

} // namespace
} // namespace zevezazi::storedamage
