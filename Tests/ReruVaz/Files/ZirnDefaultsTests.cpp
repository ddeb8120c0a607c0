#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Text/Iso8601.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readAll;
using test::ScopedEnv;
using test::TempDir;

class ZirnDefaultsTest : public ::testing::Test {
protected:
    TempDir m_dir;
    fs::path m_file = m_dir.path() / "Davovav" / "defaults.json";
};

TEST_F(ZirnDefaultsTest, ValuesSurviveANewInstance)
{
    {
        ZirnDefaults defaults(m_file);
        ASSERT_FALSE(defaults.setString("com.davovav.preferredLanguage", "tr"));
        ASSERT_FALSE(defaults.setBoolean("com.davovav.flag", false));
        ASSERT_FALSE(defaults.setInteger("com.davovav.count", std::numeric_limits<std::int64_t>::min()));
        ASSERT_FALSE(defaults.setNumber("com.davovav.ratio", 0.1));
        ASSERT_FALSE(defaults.setValue("com.davovav.map", json { { "a/b", json::array({ 1, "x" }) } }));
    }
    ZirnDefaults reopened(m_file);
    EXPECT_EQ(reopened.string("com.davovav.preferredLanguage"), "tr");
    EXPECT_EQ(reopened.boolean("com.davovav.flag"), false);
    EXPECT_EQ(reopened.integer("com.davovav.count"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(reopened.number("com.davovav.ratio"), 0.1);
    EXPECT_EQ(reopened.value("com.davovav.map"), (json { { "a/b", json::array({ 1, "x" }) } }));
}

TEST_F(ZirnDefaultsTest, AbsentAndWrongTypeBothGiveNone)
{
    m_dir.write("Davovav/defaults.json",
        R"({"text": "5", "flag": true, "int": 7, "big": 18446744073709551615, "real": 2.5, "null": null})");
    ZirnDefaults defaults(m_file);

    struct Row {
        const char* key;
        bool string, boolean, integer, number;
    };
    const Row rows[] = {
        { "text", true, false, false, false },
        { "flag", false, true, false, false },
        { "int", false, false, true, true },
        { "big", false, false, false, true },
        { "real", false, false, false, true },
        { "null", false, false, false, false },
        { "absent", false, false, false, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(defaults.string(row.key).has_value(), row.string);
        EXPECT_EQ(defaults.boolean(row.key).has_value(), row.boolean);
        EXPECT_EQ(defaults.integer(row.key).has_value(), row.integer);
        EXPECT_EQ(defaults.number(row.key).has_value(), row.number);
    }
    EXPECT_EQ(defaults.number("int"), 7.0);
    EXPECT_TRUE(defaults.contains("null"));
    EXPECT_FALSE(defaults.contains("absent"));
}

TEST_F(ZirnDefaultsTest, FileIsPrettySortedAndPrivate)
{
    ZirnDefaults defaults(m_file);
    ASSERT_FALSE(defaults.setString("com.davovav.b", "https://x/"));
    ASSERT_FALSE(defaults.setNumber("com.davovav.a", 3.0));
    EXPECT_EQ(readAll(m_file), "{\n  \"com.davovav.a\" : 3,\n  \"com.davovav.b\" : \"https:\\/\\/x\\/\"\n}");

    struct stat info { };
    ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(m_file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(ZirnDefaultsTest, TwoInstancesSeeEachOthersWrites)
{
    ZirnDefaults first(m_file);
    ZirnDefaults second(m_file);
    EXPECT_FALSE(second.contains("one")); // loads the absent file before anything is written

    ASSERT_FALSE(first.setInteger("one", 1));
    EXPECT_EQ(second.integer("one"), 1);
    // The second write starts from the file, so it must not drop the first instance's key.
    ASSERT_FALSE(second.setInteger("two", 2));
    EXPECT_EQ(first.integer("two"), 2);
    ASSERT_FALSE(first.setInteger("one", 11));
    ASSERT_FALSE(first.setInteger("three", 3));
    EXPECT_EQ(second.integer("one"), 11);
    EXPECT_EQ(second.integer("three"), 3);
    ASSERT_FALSE(second.remove("one"));
    EXPECT_FALSE(first.contains("one"));
    EXPECT_EQ(first.integer("two"), 2);
}

TEST_F(ZirnDefaultsTest, SeesChangesMadeByOtherProcesses)
{
    ZirnDefaults defaults(m_file);
    ASSERT_FALSE(defaults.setString("key", "ours"));
    // Another program replacing the file (new inode) ...
    m_dir.write("Davovav/defaults.json.new", R"({"key": "replaced"})");
    fs::rename(m_file.string() + ".new", m_file);
    EXPECT_EQ(defaults.string("key"), "replaced");
    // ... or rewriting it in place (same inode, other size).
    {
        std::ofstream out(m_file, std::ios::trunc);
        out << R"({"key": "edited in place"})";
    }
    EXPECT_EQ(defaults.string("key"), "edited in place");
    fs::remove(m_file);
    EXPECT_FALSE(defaults.contains("key"));
}

struct CorruptCase {
    const char* name;
    std::string_view bytes;
};

constexpr CorruptCase kCorrupt[] = {
    { "not-json", "com.davovav.flag = true" },
    { "truncated", R"({"com.davovav.flag": tr)" },
    { "array", R"([{"com.davovav.flag": true}])" },
    { "string", R"("text")" },
    { "empty", "" },
    { "invalid-utf8", "{\"k\": \"\xFF\"}" },
};

TEST_F(ZirnDefaultsTest, UndecodableFileIsKeptAsideBeforeTheFirstWrite)
{
    const ManualClock clock(*parseIso8601("2026-12-12T13:18:00Z"));
    const auto aside = m_dir.path() / "Davovav" / "defaults.json.corrupt-20261212T131800Z";
    for (const auto& c : kCorrupt) {
        SCOPED_TRACE(c.name);
        m_dir.write("Davovav/defaults.json", c.bytes);
        ZirnDefaults defaults(m_file, clock);
        EXPECT_FALSE(defaults.contains("com.davovav.flag"));
        EXPECT_FALSE(defaults.remove("com.davovav.flag")); // nothing to change: the file stays
        EXPECT_EQ(readAll(m_file), c.bytes);

        ASSERT_FALSE(defaults.setBoolean("com.davovav.other", true));
        EXPECT_EQ(readAll(aside), c.bytes);
        EXPECT_EQ(json::parse(readAll(m_file)), (json { { "com.davovav.other", true } }));
        EXPECT_EQ(defaults.boolean("com.davovav.other"), true);
        fs::remove(aside);
    }
}

TEST_F(ZirnDefaultsTest, ValuesJsonCannotHoldAreRefusedAndChangeNothing)
{
    ZirnDefaults defaults(m_file);
    ASSERT_FALSE(defaults.setNumber("n", 1.5));
    const auto before = readAll(m_file);
    EXPECT_EQ(defaults.setNumber("n", std::nan("")), std::errc::invalid_argument);
    EXPECT_EQ(defaults.setNumber("n", std::numeric_limits<double>::infinity()), std::errc::invalid_argument);
    EXPECT_EQ(defaults.setString("s", "\xC3"), std::errc::invalid_argument);
    EXPECT_EQ(readAll(m_file), before);
    EXPECT_EQ(defaults.number("n"), 1.5);
    EXPECT_FALSE(defaults.contains("s"));
}

TEST_F(ZirnDefaultsTest, WriteFailureIsReportedNotThrown)
{
    m_dir.write("blocker", "a file where a folder should be");
    ZirnDefaults defaults(m_dir.path() / "blocker" / "defaults.json");
    EXPECT_EQ(defaults.setString("k", "v"), std::errc::not_a_directory);
    EXPECT_FALSE(defaults.contains("k"));
}

TEST_F(ZirnDefaultsTest, ConcurrentWritersLoseNothing)
{
    ZirnDefaults shared(m_file);
    ZirnDefaults other(m_file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i)
                (void)shared.setInteger("k" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(other.integer("k" + std::to_string(t) + "-" + std::to_string(i)), i);
    }
}

TEST(ZirnDefaultsStandard, FollowsTheConfigFolder)
{
    TempDir first;
    TempDir second;
    ZirnDefaults* firstStore = nullptr;
    {
        ScopedEnv env("XDG_CONFIG_HOME", first.path().c_str());
        EXPECT_EQ(ZirnDefaults::standardFilePath(), first.path() / "Davovav" / "defaults.json");
        firstStore = &ZirnDefaults::standard();
        EXPECT_EQ(&ZirnDefaults::standard(), firstStore);
        ASSERT_FALSE(firstStore->setString("where", "first"));
    }
    ScopedEnv env("XDG_CONFIG_HOME", second.path().c_str());
    EXPECT_NE(&ZirnDefaults::standard(), firstStore);
    EXPECT_FALSE(ZirnDefaults::standard().contains("where"));
    EXPECT_EQ(firstStore->string("where"), "first");
}

} // namespace
} // namespace reruvaz
