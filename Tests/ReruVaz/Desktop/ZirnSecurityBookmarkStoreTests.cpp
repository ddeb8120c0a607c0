#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ReruVaz/Desktop/ZirnSecurityBookmarkStore.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::TempDir;
using Status = ZirnSecurityBookmarkStore::BookmarkStatus;

constexpr const char* storageKey = "com.davovav.chosenFiles";

class ZirnSecurityBookmarkStoreTest : public ::testing::Test {
protected:
    fs::path file(const std::string& relative) const { return m_dir.write("files/" + relative, relative); }
    std::string at(const std::string& relative) const { return (m_dir.path() / "files" / relative).native(); }

    std::vector<std::string> storedKeys() const
    {
        std::vector<std::string> keys;
        const auto stored = m_defaults.value(storageKey);
        if (stored && stored->is_object()) {
            for (const auto& [key, value] : stored->items())
                keys.push_back(key);
        }
        return keys;
    }

    TempDir m_dir;
    fs::path m_defaultsFile = m_dir.path() / "config" / "defaults.json";
    ZirnDefaults m_defaults { m_defaultsFile };
    ZirnSecurityBookmarkStore m_store { storageKey, m_defaults };
};

TEST_F(ZirnSecurityBookmarkStoreTest, PathsAreStandardisedLexically)
{
    file("a/c/inside");
    fs::create_directory_symlink(m_dir.path() / "files" / "a", m_dir.path() / "files" / "link");
    struct Row {
        const char* name;
        std::string given;
        std::string key;
    };
    const Row rows[] = {
        { "dot-dot", at("a/b/../c"), at("a/c") },
        { "dot", at("a/./c"), at("a/c") },
        { "trailing-slash", at("a/c/"), at("a/c") },
        { "doubled-slash", at("a//c"), at("a/c") },
        { "link-kept", at("link/c"), at("link/c") },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir config;
        ZirnDefaults defaults(config.path() / "defaults.json");
        ZirnSecurityBookmarkStore store(storageKey, defaults);
        store.saveBookmark(row.given);
        const auto stored = defaults.value(storageKey);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored,
            (json { { row.key,
                { { "path", row.key }, { "device", stored->at(row.key)["device"] },
                    { "inode", stored->at(row.key)["inode"] } } } }));
        EXPECT_EQ(store.resolveAllBookmarks(), std::vector<fs::path> { row.key });
    }
}

TEST_F(ZirnSecurityBookmarkStoreTest, RemovalUsesTheKeyExactly)
{
    file("a/c");
    m_store.saveBookmark(at("a/b/../c"));
    m_store.saveBookmark(at("a/c")); // the same file again: still one entry
    ASSERT_EQ(storedKeys(), std::vector<std::string> { at("a/c") });

    EXPECT_FALSE(m_store.removeBookmark(at("a/b/../c")));
    EXPECT_EQ(storedKeys(), std::vector<std::string> { at("a/c") });
    EXPECT_FALSE(m_store.removeBookmark(at("a/c")));
    EXPECT_EQ(m_defaults.value(storageKey), json::object());
}

TEST_F(ZirnSecurityBookmarkStoreTest, SaveFailsWithoutStoringAnything)
{
    file("plain");
    struct Row {
        const char* name;
        fs::path path;
        std::errc error;
    };
    const Row rows[] = {
        { "missing", at("missing"), std::errc::no_such_file_or_directory },
        { "below-a-file", at("plain/inside"), std::errc::not_a_directory },
        { "empty", fs::path(), std::errc::no_such_file_or_directory },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            m_store.saveBookmark(row.path);
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(row.error)) << error.what();
        }
    }
    EXPECT_FALSE(fs::exists(m_defaultsFile));
}

TEST_F(ZirnSecurityBookmarkStoreTest, SaveThatCannotBeWrittenThrows)
{
    const auto kept = file("kept");
    m_dir.write("blocked", "a file where the defaults folder should be");
    ZirnDefaults defaults(m_dir.path() / "blocked" / "defaults.json");
    ZirnSecurityBookmarkStore store(storageKey, defaults);
    EXPECT_THROW(store.saveBookmark(kept), std::system_error);
    EXPECT_TRUE(store.resolveAllBookmarks().empty());
}

TEST_F(ZirnSecurityBookmarkStoreTest, ResolvingAnEmptyStoreWritesNothing)
{
    EXPECT_TRUE(m_store.resolveAllBookmarks().empty());
    EXPECT_TRUE(m_store.resolveAllBookmarksWithStatus().empty());
    EXPECT_FALSE(fs::exists(m_defaultsFile));
}

TEST_F(ZirnSecurityBookmarkStoreTest, ResolvedPathsAreSortedByTheirBytes)
{
    // Element-wise path ordering would put "a/x" before "a-b"; byte order puts "-" before "/".
    for (const char* name : { "b", "a/x", "B", "a-b" })
        m_store.saveBookmark(file(name));
    EXPECT_EQ(m_store.resolveAllBookmarks(), (std::vector<fs::path> { at("B"), at("a-b"), at("a/x"), at("b") }));
}

TEST_F(ZirnSecurityBookmarkStoreTest, BookmarksOfChangedFilesAreLeftOutButKept)
{
    for (const char* name : { "kept", "deleted", "replaced", "moved" })
        m_store.saveBookmark(file(name));
    fs::remove(at("deleted"));
    // An editor's safe save: a new file renamed over the old one, so the inode differs even
    // where the file system would reuse a freed inode number at once.
    fs::rename(file("replaced.new"), at("replaced"));
    fs::rename(at("moved"), at("moved-elsewhere"));

    EXPECT_EQ(m_store.resolveAllBookmarksWithStatus(),
        (std::vector<ZirnSecurityBookmarkStore::ResolvedBookmark> {
            { at("deleted"), at("deleted"), Status::missing },
            { at("kept"), at("kept"), Status::valid },
            { at("moved"), at("moved"), Status::missing },
            { at("replaced"), at("replaced"), Status::stale },
        }));
    EXPECT_EQ(m_store.resolveAllBookmarks(), std::vector<fs::path> { at("kept") });
    EXPECT_EQ(storedKeys(), (std::vector<std::string> { at("deleted"), at("kept"), at("moved"), at("replaced") }));

    m_store.saveBookmark(at("replaced")); // saving again holds the newer file
    EXPECT_EQ(m_store.resolveAllBookmarks(), (std::vector<fs::path> { at("kept"), at("replaced") }));
}

TEST_F(ZirnSecurityBookmarkStoreTest, AnEntryOfAnotherShapeReadsAsEmptyAndIsReplaced)
{
    const auto kept = file("kept");
    const json good { { "path", kept.native() }, { "device", 1 }, { "inode", 2 } };
    struct Row {
        const char* name;
        json stored;
    };
    const Row rows[] = {
        { "text", "bookmarks" },
        { "list", json::array({ good }) },
        { "value-is-text", { { "/x", "data" } } },
        { "inode-missing", { { "/x", { { "path", "/x" }, { "device", 1 } } } } },
        { "negative-inode", { { "/x", { { "path", "/x" }, { "device", 1 }, { "inode", -2 } } } } },
        { "fractional-device", { { "/x", { { "path", "/x" }, { "device", 1.5 }, { "inode", 2 } } } } },
        { "path-not-text", { { "/x", { { "path", 5 }, { "device", 1 }, { "inode", 2 } } } } },
        { "one-bad-among-good", { { kept.native(), good }, { "/x", "data" } } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(m_defaults.setValue(storageKey, row.stored));
        EXPECT_TRUE(m_store.resolveAllBookmarksWithStatus().empty());
        m_store.saveBookmark(kept);
        EXPECT_EQ(storedKeys(), std::vector<std::string> { kept.native() });

        ASSERT_FALSE(m_defaults.setValue(storageKey, row.stored));
        EXPECT_FALSE(m_store.removeBookmark("/elsewhere"));
        EXPECT_EQ(m_defaults.value(storageKey), json::object());
    }
}

TEST_F(ZirnSecurityBookmarkStoreTest, ConcurrentSavesAreAllKept)
{
    constexpr int threadCount = 4;
    constexpr int filesPerThread = 8;
    std::vector<std::vector<fs::path>> files(threadCount);
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < filesPerThread; ++i)
            files[t].push_back(file(std::to_string(t) + "-" + std::to_string(i)));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (const auto& path : files[t])
                m_store.saveBookmark(path);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(m_store.resolveAllBookmarks().size(), static_cast<std::size_t>(threadCount * filesPerThread));
}

} // namespace
} // namespace reruvaz
