#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/Text.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using test::readAll;
using test::ScopedEnv;
using test::TempDir;

struct MirroredRecord {
    ZirnLogLevel level;
    std::string category;
    std::string message;
};

class RecordingMirror final : public LogMirror {
public:
    void send(ZirnLogLevel level, std::string_view category, std::string_view message) noexcept override
    {
        const std::lock_guard lock(m_mutex);
        records.push_back({ level, std::string(category), std::string(message) });
    }
    std::vector<MirroredRecord> records;

private:
    std::mutex m_mutex;
};

TimePoint fixedTime()
{
    return std::chrono::sys_days { std::chrono::year { 2026 } / 1 / 31 } + 9h + 15min + 2s + 123ms;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::set<std::string> filesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class ZirnAppLoggerTest : public ::testing::Test {
protected:
    std::unique_ptr<ZirnAppLogger> makeLogger(std::uint64_t maxFileBytes = 4096, int maxRotatedFiles = 5)
    {
        return std::make_unique<ZirnAppLogger>(
            "Test App", folder, maxFileBytes, maxRotatedFiles,
            [] {
                return ZirnAppVersion { "2.3.4", "567" };
            },
            clock, mirror);
    }

    TempDir temp;
    std::filesystem::path folder = temp.path() / "nested" / "logs";
    ManualClock clock { fixedTime() };
    std::shared_ptr<RecordingMirror> mirror = std::make_shared<RecordingMirror>();
};

TEST_F(ZirnAppLoggerTest, WritesOneSortedJsonLinePerRecordInPrivateFiles)
{
    const auto logger = makeLogger();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the constructor must not touch the disk";
    logger->info("fetched a/b", "imap");
    clock.advance(1s);
    logger->error("boom", "smtp");

    EXPECT_EQ(logger->currentLogFileURL(), folder / "test-app.log");
    const auto lines = linesOf(readAll(logger->currentLogFileURL()));
    ASSERT_EQ(lines.size(), 2u);
    // The id is random: check its form, then compare the rest of the line byte for byte.
    const auto idStart = lines[0].find(R"("id":")") + 6;
    const std::string id = lines[0].substr(idStart, 36);
    const auto parsed = Uuid::parse(id);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), id) << "upper-case canonical form";
    EXPECT_EQ(lines[0],
        R"({"build":"567","category":"imap","id":")" + id
            + R"(","level":"info","message":"fetched a\/b","timestamp":"2026-01-31T09:15:02.123Z",)"
              R"("version":"2.3.4"})");
    EXPECT_NE(lines[1].find(R"("timestamp":"2026-01-31T09:15:03.123Z")"), std::string::npos);
    EXPECT_EQ(lines[1].find(id), std::string::npos) << "every record gets a new id";

    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(logger->currentLogFileURL()), 0600u);
}

TEST_F(ZirnAppLoggerTest, DefaultFolderIsUnderTheDataHome)
{
    TempDir data;
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path().c_str());
    ZirnAppLogger logger(
        "Test App", std::nullopt, 0, 0,
        [] {
            return ZirnAppVersion { "1", "2" };
        },
        clock, mirror);
    EXPECT_EQ(logger.currentLogFileURL(), data.path() / "Davovav" / "Test App" / "logs" / "test-app.log");
    logger.info("hello", "lifecycle");
    EXPECT_EQ(logger.recentEntries(10, ZirnLogLevel::debug).size(), 1u);
}

// A category can be built from outside text too (an account or a server name).
TEST_F(ZirnAppLoggerTest, MirrorAndFileGetTheRedactedMessageAndCategory)
{
    const auto logger = makeLogger();
    logger->warn("login password=hunter2", "token=abcdefgh");
    ASSERT_EQ(mirror->records.size(), 1u);
    EXPECT_EQ(mirror->records[0].level, ZirnLogLevel::warn);
    EXPECT_EQ(mirror->records[0].category, "token=[REDACTED]");
    EXPECT_EQ(mirror->records[0].message, "login password=[REDACTED]");

    const auto entries = logger->recentEntries(1, ZirnLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, "token=[REDACTED]");
    EXPECT_EQ(entries[0].message, "login password=[REDACTED]");
    EXPECT_EQ(readAll(logger->currentLogFileURL()).find("hunter2"), std::string::npos);
    EXPECT_EQ(readAll(logger->currentLogFileURL()).find("abcdefgh"), std::string::npos);

    // A provider's error quoting a key whose prefix is known nowhere here.
    const std::string key = "zq9-Xk2LmP8vRt5YwB7nQ3sD";
    logger->error(R"(HTTP 400: {"error":"Incorrect API key provided: )" + key + R"("})", "ai");
    ASSERT_EQ(mirror->records.size(), 2u);
    EXPECT_EQ(mirror->records[1].message, R"(HTTP 400: {"error":"Incorrect API key provided: [REDACTED]"})");
    EXPECT_EQ(readAll(logger->currentLogFileURL()).find(key), std::string::npos);
}

// A Latin-1 server line logged as it came must not lose the record.
TEST_F(ZirnAppLoggerTest, TextThatIsNotUtf8IsRepairedNotLost)
{
    const auto logger = makeLogger();
    ::testing::internal::CaptureStderr();
    logger->info("caf\xe9 password=x", "imap\xff");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const auto entries = logger->recentEntries(1, ZirnLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "caf\uFFFD password=[REDACTED]");
    EXPECT_EQ(entries[0].category, "imap\uFFFD");
}

// The line of one record must stay byte for byte what the JSON value of its entry gave when
// written by the kit's writer, for any text and any time (the stamp's second is reused between
// records, so rows go forward, stay in one second and go back).
TEST_F(ZirnAppLoggerTest, EveryLineIsTheJsonValueOfItsEntry)
{
    struct Case {
        const char* name;
        TimePoint time;
        ZirnLogLevel level;
        std::string category;
        std::string message;
    };
    using std::chrono::sys_days;
    const TimePoint beforeEpoch = sys_days { std::chrono::year { 1969 } / 12 / 31 } + 23h + 59min + 59s + 999ms;
    std::string controls;
    for (int c = 1; c < 0x20; ++c)
        controls.push_back(static_cast<char>(c));
    const std::string longMessage = std::string(100'000, 'x') + " \\\"/\xE2\x80\xA8 password=hunter2";
    const Case cases[] = {
        { "ordinary", fixedTime(), ZirnLogLevel::info, "imap", "synced INBOX: 42 new, token=abcdef123456" },
        { "same-second", fixedTime() + 876ms, ZirnLogLevel::debug, "imap", "a/b \"quoted\" back\\slash" },
        { "next-second-zero-fraction", fixedTime() + 877ms, ZirnLogLevel::warn, controls, controls },
        { "nanoseconds-dropped", fixedTime() + 877ms + 999'999ns, ZirnLogLevel::error, "", "" },
        { "back-in-time", fixedTime() - 24h, ZirnLogLevel::info, "\xE2\x80\xA8", "line\xE2\x80\xA9sep" },
        { "before-1970", beforeEpoch, ZirnLogLevel::info, "imap\xff", "caf\xe9 \xC0\xAF secret: x" },
        { "epoch", TimePoint {}, ZirnLogLevel::info, "şifre=gizli", "Ünïcödé \xF0\x9F\x93\xA7" },
        { "very-long", fixedTime(), ZirnLogLevel::info, "imap", longMessage },
        { "earliest-time", TimePoint::min(), ZirnLogLevel::info, "clock", "at the start of time" },
        { "earliest-time-later-in-its-second", TimePoint::min() + 500ms, ZirnLogLevel::info, "clock", "" },
    };
    const auto logger = makeLogger(4u * 1024 * 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logger->clear();
        clock.set(c.time);
        logger->log(c.level, c.category, c.message);
        const auto lines = linesOf(readAll(logger->currentLogFileURL()));
        ASSERT_EQ(lines.size(), 1u);
        const auto idStart = lines[0].find(R"("id":")");
        ASSERT_NE(idStart, std::string::npos);
        const ZirnLogEntry entry { lines[0].substr(idStart + 6, 36), formatIso8601Fractional(c.time), c.level,
            ZirnAppLogger::redactSecrets(text::repairedUtf8(c.category)),
            ZirnAppLogger::redactSecrets(text::repairedUtf8(c.message)), "2.3.4", "567" };
        EXPECT_EQ(lines[0], writeJson(entry.toJSON(), JsonStyle::compact));
    }
}

// A record is built in buffers its thread reuses; a mirror that logs while it is handed a record
// must not overwrite the record it was handed.
class LoggingMirror final : public LogMirror {
public:
    void send(ZirnLogLevel level, std::string_view category, std::string_view message) noexcept override
    {
        if (logger && !std::exchange(nested, true))
            logger->info("nested password=inner secret", "mirror");
        records.push_back({ level, std::string(category), std::string(message) });
    }
    ZirnAppLogger* logger = nullptr;
    bool nested = false;
    std::vector<MirroredRecord> records;
};

TEST_F(ZirnAppLoggerTest, RecordLoggedFromTheMirrorLeavesTheOuterRecordWhole)
{
    const auto loggingMirror = std::make_shared<LoggingMirror>();
    ZirnAppLogger logger(
        "Test App", folder, 4096, 5,
        [] {
            return ZirnAppVersion { "2.3.4", "567" };
        },
        clock, loggingMirror);
    loggingMirror->logger = &logger;
    logger.warn("outer token=abcdefgh and more", "outer-category");

    ASSERT_EQ(loggingMirror->records.size(), 2u);
    EXPECT_EQ(loggingMirror->records[0].message, "nested password=[REDACTED]");
    EXPECT_EQ(loggingMirror->records[1].message, "outer token=[REDACTED]");
    EXPECT_EQ(loggingMirror->records[1].category, "outer-category");
    const auto entries = logger.recentEntries(5, ZirnLogLevel::debug);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "outer token=[REDACTED]");
    EXPECT_EQ(entries[0].category, "outer-category");
    EXPECT_EQ(entries[0].level, ZirnLogLevel::warn);
    EXPECT_EQ(entries[1].message, "nested password=[REDACTED]");
    EXPECT_EQ(entries[1].category, "mirror");
}

// Each rotation case: which rotated files exist before (number → content) and which exist
// after; "current" stands for the old current file's content.
struct RotationCase {
    const char* name;
    int maxRotatedFiles;
    std::map<int, std::string> before;
    std::map<int, std::string> after;
};

// The folder is made private at the first record only, so a folder that goes away while the
// program runs (a clean-up, a person) must be made again, private, by the next record.
TEST_F(ZirnAppLoggerTest, FolderRemovedWhileRunningIsMadeAgainPrivately)
{
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const auto logger = makeLogger();
    logger->info("first", "storage");
    EXPECT_EQ(modeOf(folder), 0700u) << "an existing folder is tightened";

    std::filesystem::remove_all(temp.path() / "nested");
    logger->info("second", "storage");

    EXPECT_EQ(modeOf(temp.path() / "nested"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(logger->currentLogFileURL()), 0600u);
    const auto lines = linesOf(readAll(logger->currentLogFileURL()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("message":"second")"), std::string::npos);
}

TEST_F(ZirnAppLoggerTest, RotatesWhenTheFileReachesTheLimit)
{
    const std::vector<RotationCase> cases = {
        { "all-five-shift", 5, { { 1, "r1" }, { 2, "r2" }, { 3, "r3" }, { 4, "r4" }, { 5, "r5" } },
            { { 1, "current" }, { 2, "r1" }, { 3, "r2" }, { 4, "r3" }, { 5, "r4" } } },
        { "gap-passed-over", 5, { { 1, "r1" }, { 3, "r3" } }, { { 1, "current" }, { 2, "r1" }, { 4, "r3" } } },
        { "first-rotation", 5, {}, { { 1, "current" } } },
        { "one-kept", 1, { { 1, "r1" } }, { { 1, "current" } } },
        { "zero-counts-as-one", 0, { { 1, "r1" } }, { { 1, "current" } } },
    };
    // The limit asked for is below the 4096-byte floor; a file of exactly 4096 bytes is due.
    const std::string full(4096, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        const auto logger = makeLogger(100, c.maxRotatedFiles);
        temp.write("nested/logs/test-app.log", full);
        for (const auto& [number, content] : c.before)
            temp.write("nested/logs/test-app.log." + std::to_string(number), content);

        logger->info("fresh", "storage");

        std::set<std::string> expectedNames = { "test-app.log" };
        for (const auto& [number, content] : c.after) {
            const auto path = logger->rotatedLogFileURL(number);
            expectedNames.insert(path.filename().string());
            EXPECT_EQ(readAll(path), content == "current" ? full : content) << path;
        }
        EXPECT_EQ(filesIn(folder), expectedNames);
        const auto entries = logger->recentEntries(10, ZirnLogLevel::debug);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "fresh");
    }
}

TEST_F(ZirnAppLoggerTest, AppendsBelowTheLimit)
{
    const auto logger = makeLogger(100);
    const std::string almostFull = std::string(4094, 'x') + "\n";
    temp.write("nested/logs/test-app.log", almostFull);
    logger->info("appended", "storage");
    EXPECT_EQ(filesIn(folder), std::set<std::string> { "test-app.log" });
    const auto contents = readAll(logger->currentLogFileURL());
    EXPECT_EQ(contents.substr(0, almostFull.size()), almostFull);
    EXPECT_EQ(logger->recentEntries(10, ZirnLogLevel::debug).size(), 1u);
}

// Hand-written lines: the broken ones must be skipped without hiding their neighbours.
constexpr std::string_view kMixedLog
    = R"({"build":"7","category":"imap","id":"A","level":"debug","message":"d1","timestamp":"t1","version":"1.0"})"
      "\n"
      "not json at all\n"
      R"({"build":"7","category":"smtp","id":"B","level":"warn","message":"w1","timestamp":"t2","version":"1.0"})"
      "\n"
      R"({"build":"7","category":"imap","id":"C","level":"fatal","message":"x","timestamp":"t3","version":"1.0"})"
      "\n"
      R"({"category":"imap","id":"D","level":"error","message":"no build","timestamp":"t4","version":"1.0"})"
      "\n"
      R"({"build":7,"category":"imap","id":"E","level":"error","message":"number","timestamp":"t4","version":"1.0"})"
      "\n"
      R"({"build":"7","category":"imap","id":"U","level":"error","message":"bad )"
      "\xff"
      R"(","timestamp":"t4","version":"1.0"})"
      "\n\n"
      R"({"build":"7","category":"storage","id":"F","level":"error","message":"e1","timestamp":"t5","version":"1.0"})"
      "\n"
      R"({"build":"7","category":"imap","id":"G","level":"info","message":"i1","timestamp":"t6","version":"1.0"})"
      "\n";

TEST_F(ZirnAppLoggerTest, RecentEntriesAreNewestFirstAndSkipBrokenLines)
{
    struct Case {
        const char* name;
        std::size_t limit;
        ZirnLogLevel minimum;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        { "everything", 100, ZirnLogLevel::debug, { "G", "F", "B", "A" } },
        { "limit-stops-early", 2, ZirnLogLevel::debug, { "G", "F" } },
        { "warn-and-above", 100, ZirnLogLevel::warn, { "F", "B" } },
        { "error-only", 100, ZirnLogLevel::error, { "F" } },
        { "zero-limit", 0, ZirnLogLevel::debug, {} },
    };
    const auto logger = makeLogger();
    temp.write("nested/logs/test-app.log", kMixedLog);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> ids;
        for (const auto& entry : logger->recentEntries(c.limit, c.minimum))
            ids.push_back(entry.id);
        EXPECT_EQ(ids, c.ids);
    }
    const auto entries = logger->recentEntries(1, ZirnLogLevel::warn);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (ZirnLogEntry { "F", "t5", ZirnLogLevel::error, "storage", "e1", "1.0", "7" }));
}

TEST_F(ZirnAppLoggerTest, ExportListsTheSameEntriesOldestFirst)
{
    const auto logger = makeLogger();
    temp.write("nested/logs/test-app.log", kMixedLog);
    EXPECT_EQ(logger->exportPlainText(100, ZirnLogLevel::warn),
        "[t2] [WARN] [v1.0#7] [smtp] w1\n[t5] [ERROR] [v1.0#7] [storage] e1");
    EXPECT_EQ(logger->exportPlainText(100, ZirnLogLevel::debug),
        "[t1] [DEBUG] [v1.0#7] [imap] d1\n[t2] [WARN] [v1.0#7] [smtp] w1\n"
        "[t5] [ERROR] [v1.0#7] [storage] e1\n[t6] [INFO] [v1.0#7] [imap] i1");
}

TEST_F(ZirnAppLoggerTest, MissingOrEmptyFileGivesNothing)
{
    const auto logger = makeLogger();
    EXPECT_TRUE(logger->recentEntries(10, ZirnLogLevel::debug).empty());
    EXPECT_EQ(logger->exportPlainText(10, ZirnLogLevel::debug), "");
    temp.write("nested/logs/test-app.log", "");
    EXPECT_TRUE(logger->recentEntries(10, ZirnLogLevel::debug).empty());
    EXPECT_EQ(logger->exportPlainText(10, ZirnLogLevel::debug), "");
}

// A file far larger than the logger ever writes (put there by hand or by another program) is
// read from its tail only; the lines at its end still come back.
TEST_F(ZirnAppLoggerTest, HugeForeignFileIsReadFromItsTail)
{
    const auto logger = makeLogger();
    const std::string oldest
        = R"({"build":"7","category":"c","id":"OLD","level":"info","message":"m","timestamp":"t","version":"1"})"
          "\n";
    const std::string filler(3 * 1024 * 1024, 'z');
    const std::string newest
        = R"({"build":"7","category":"c","id":"NEW","level":"info","message":"m","timestamp":"t","version":"1"})"
          "\n";
    temp.write("nested/logs/test-app.log", oldest + filler + "\n" + newest);
    const auto entries = logger->recentEntries(10, ZirnLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "NEW");
}

// The newest lines are read from the end of the file first; lines further back are read only
// while too few pass the filter or the limit asks for more.
TEST_F(ZirnAppLoggerTest, EntriesBehindTheFirstLinesReadAreStillFound)
{
    const auto line = [](const std::string& id, const char* level) {
        return R"({"build":"7","category":"c","id":")" + id + R"(","level":")" + level + R"(","message":")"
            + std::string(200, 'm') + R"(","timestamp":"t","version":"1"})" + "\n";
    };
    // About 3 MiB: two warnings at the start, then info lines only.
    std::string log = line("W0", "warn") + line("W1", "warn");
    constexpr int infoLines = 11000;
    for (int i = 0; i < infoLines; ++i)
        log += line("I" + std::to_string(i), "info");
    struct Case {
        const char* name;
        std::size_t limit;
        ZirnLogLevel minimum;
        std::size_t count;
        std::vector<std::string> firstIds;
    };
    const Case cases[] = {
        { "newest-lines", 2, ZirnLogLevel::debug, 2, { "I10999", "I10998" } },
        { "filter-reaches-the-first-lines", 10, ZirnLogLevel::warn, 2, { "W1", "W0" } },
        { "limit-past-the-first-lines", 5000, ZirnLogLevel::info, 5000, { "I10999" } },
        { "whole-file", 20000, ZirnLogLevel::debug, infoLines + 2, { "I10999" } },
    };
    const auto logger = makeLogger(4u * 1024 * 1024);
    temp.write("nested/logs/test-app.log", log);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = logger->recentEntries(c.limit, c.minimum);
        ASSERT_EQ(entries.size(), c.count);
        for (std::size_t i = 0; i < c.firstIds.size(); ++i)
            EXPECT_EQ(entries[i].id, c.firstIds[i]);
    }
}

TEST_F(ZirnAppLoggerTest, ClearRemovesTheCurrentAndRotatedFilesOnly)
{
    const auto logger = makeLogger(4096, 3);
    logger->info("one", "storage");
    for (const char* name : { "test-app.log.1", "test-app.log.2", "test-app.log.3", "test-app.log.4", "notes.txt" })
        temp.write(std::string("nested/logs/") + name, "x");
    logger->clear();
    EXPECT_EQ(filesIn(folder), (std::set<std::string> { "notes.txt", "test-app.log.4" }));
    EXPECT_TRUE(logger->recentEntries(10, ZirnLogLevel::debug).empty());
}

TEST_F(ZirnAppLoggerTest, UncreatableFolderReportsOnStandardErrorAfterMirroring)
{
    const auto blocker = temp.write("blocker", "a regular file");
    ZirnAppLogger logger(
        "Test App", blocker / "logs", 4096, 5,
        [] {
            return ZirnAppVersion { "1", "2" };
        },
        clock, mirror);
    ::testing::internal::CaptureStderr();
    logger.error("disk full", "storage");
    const std::string output = ::testing::internal::GetCapturedStderr();

    const std::string prefix = "[ZirnAppLogger:Test App] write failed: ";
    ASSERT_GT(output.size(), prefix.size() + 1) << output;
    EXPECT_EQ(output.substr(0, prefix.size()), prefix);
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "exactly one line: " << output;
    ASSERT_EQ(mirror->records.size(), 1u);
    EXPECT_EQ(mirror->records[0].message, "disk full");
}

// A link planted in place of the log file must not redirect records into another file.
TEST_F(ZirnAppLoggerTest, DoesNotWriteThroughALinkInPlaceOfTheFile)
{
    const auto logger = makeLogger();
    const auto victim = temp.write("victim", "untouched");
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(victim, logger->currentLogFileURL());
    ::testing::internal::CaptureStderr();
    logger->info("redirected?", "security");
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(readAll(victim), "untouched");
    EXPECT_EQ(output.rfind("[ZirnAppLogger:Test App] write failed: ", 0), 0u) << output;
}

TEST_F(ZirnAppLoggerTest, ConcurrentWritersProduceWholeLines)
{
    const auto logger = makeLogger(64 * 1024 * 1024);
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger->info("writer " + std::to_string(t) + " record " + std::to_string(i), "ipc");
        });
    }
    for (auto& writer : writers)
        writer.join();
    const auto entries = logger->recentEntries(threads * perThread + 1, ZirnLogLevel::debug);
    EXPECT_EQ(entries.size(), std::size_t { threads * perThread });
    std::set<std::string> ids;
    for (const auto& entry : entries)
        ids.insert(entry.id);
    EXPECT_EQ(ids.size(), entries.size());
}

TEST_F(ZirnAppLoggerTest, RevealWithoutAnyFileManagerCreatesTheFolderAndReturns)
{
    TempDir emptyPath;
    const ScopedEnv path("PATH", emptyPath.path().c_str());
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const auto logger = makeLogger();
    logger->revealInFileManager();
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(ZirnAppLoggerRegistry, SameNameGivesTheSameLoggerAndKeepsTheFirstProvider)
{
    ZirnAppLogger* first[2] = { nullptr, nullptr };
    std::thread racers[2];
    for (int i = 0; i < 2; ++i) {
        racers[i] = std::thread([&first, i] {
            first[i] = &ZirnAppLogger::shared("Registry App", [] { return ZirnAppVersion { "9.9.9", "999" }; });
        });
    }
    for (auto& racer : racers)
        racer.join();
    EXPECT_EQ(first[0], first[1]);

    auto& again = ZirnAppLogger::shared("Registry App", [] { return ZirnAppVersion { "0.0.1", "1" }; });
    EXPECT_EQ(&again, first[0]);
    EXPECT_NE(&ZirnAppLogger::shared("Other Registry App"), first[0]);
    EXPECT_EQ(again.maxFileBytes(), 2'097'152u);
    EXPECT_EQ(again.maxRotatedFiles(), 5);

    again.info("stamped", "lifecycle");
    const auto entries = again.recentEntries(1, ZirnLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, "9.9.9");
    EXPECT_EQ(entries[0].build, "999");
}

TEST(SystemJournal, FieldsCarryTheMessageAndTheMappedPriority)
{
    struct Case {
        ZirnLogLevel level;
        const char* priority;
    };
    const Case cases[] = { { ZirnLogLevel::debug, "PRIORITY=7" }, { ZirnLogLevel::info, "PRIORITY=6" },
        { ZirnLogLevel::warn, "PRIORITY=3" }, { ZirnLogLevel::error, "PRIORITY=3" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        EXPECT_EQ(SystemJournal::journalFields("zevezazi", c.level, "imap", "hello"),
            (std::vector<std::string> { "MESSAGE=[imap] hello", c.priority, "SYSLOG_IDENTIFIER=zevezazi",
                "ZIRN_SUBSYSTEM=com.davovav.zevezazi", "ZIRN_CATEGORY=runtime" }));
    }
}

TEST(SystemJournal, UsesTheJournalOnlyWhenItsSocketExists)
{
    TempDir temp;
    const auto socketPath = temp.path() / "journal.socket";
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    EXPECT_TRUE(SystemJournal("app", socketPath).usesJournal());
    EXPECT_FALSE(SystemJournal("app", temp.path() / "missing").usesJournal());
    EXPECT_FALSE(SystemJournal("app", temp.write("plain", "not a socket")).usesJournal());
    ::close(fd);
}

// Where no journal runs (this container, minimal systems) records take the syslog path and the
// file is still written.
TEST(SystemJournal, LoggingWorksWithTheDefaultMirrorWithoutAJournal)
{
    TempDir temp;
    ManualClock clock(fixedTime());
    ZirnAppLogger logger(
        "Mirror App", temp.path(), 4096, 1,
        [] {
            return ZirnAppVersion { "1", "2" };
        },
        clock);
    logger.info("through the system log mirror", "lifecycle");
    const auto entries = logger.recentEntries(5, ZirnLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "through the system log mirror");
}

} // namespace
} // namespace reruvaz
