#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PackFolders.h"
#include "ReruVaz/Localization/ZirnLocalizationStore.h"
#include "Support/LzfseTestEncoder.h"
#include "Support/TempDir.h"

using namespace reruvaz;
using reruvaz::test::LzfseBlockKind;
using reruvaz::test::lzfseEncode;
using reruvaz::test::PackFolders;

namespace {

std::string german(ZirnLocalizationStore& store, std::string_view english)
{
    return store.resolve(std::nullopt, english, "", ZirnLanguage::de);
}

// A JSON text of exactly `size` bytes: the pack padded with blanks, which JSON allows.
std::string paddedPack(std::string_view pack, std::size_t size)
{
    std::string bytes(pack);
    bytes.resize(size, ' ');
    return bytes;
}

} // namespace

TEST(ZirnLocalizationStore, SearchesFoldersInPrecedenceOrder)
{
    PackFolders folders;
    const auto first = folders.registered() / "first";
    const auto second = folders.registered() / "second";
    ZirnLocalizationStore store({ first });
    store.registerSearchDirectory(second);
    store.registerSearchDirectory(first / "."); // the same folder: the order stays
    EXPECT_EQ(store.candidateDirectories(),
        (std::vector { second, first, folders.custom(), folders.bundle(), folders.shared() }));
    EXPECT_EQ(ZirnLocalizationStore::sharedSuiteLocalizationsDirectory(), folders.shared());
    EXPECT_EQ(ZirnLocalizationStore::customLanguagePacksDirectory(), folders.custom());

    ZirnBundle::setMain(ZirnBundle {}); // no resource folder: the bundle's folder is left out
    EXPECT_EQ(store.candidateDirectories(), (std::vector { second, first, folders.custom(), folders.shared() }));
}

TEST(ZirnLocalizationStore, HigherFoldersWinKeyByKey)
{
    PackFolders folders;
    PackFolders::write(folders.shared(), "de.json", R"({"K1":"shared","K2":"shared","K3":"shared","K4":"shared"})");
    PackFolders::write(folders.bundle(), "de.json", R"({"strings":{"K1":"bundle","K2":"bundle","K3":"bundle"}})");
    // An empty value neither translates nor hides the lower folder's text.
    PackFolders::write(folders.custom(), "de.json", R"({"K1":"custom","K2":"custom","K3":""})");
    PackFolders::write(folders.registered(), "de.json", R"({"K1":"registered"})");
    ZirnLocalizationStore store({ folders.registered() });
    EXPECT_EQ(german(store, "K1"), "registered");
    EXPECT_EQ(german(store, "K2"), "custom");
    EXPECT_EQ(german(store, "K3"), "bundle");
    EXPECT_EQ(german(store, "K4"), "shared");
    EXPECT_EQ(german(store, "K5"), "K5");
}

TEST(ZirnLocalizationStore, PrefersTheCompressedPackWhenItIsUsable)
{
    const std::string plain = R"({"Hello":"plain"})";
    struct Row {
        const char* name;
        std::optional<std::string> compressed;
        std::optional<std::string> plainFile;
        const char* expected;
    };
    const Row rows[] = {
        { "both usable", lzfseEncode(R"({"Hello":"compressed"})", LzfseBlockKind::lzfseV2), plain, "compressed" },
        { "compressed alone", lzfseEncode(R"({"strings":{"Hello":"lzvn"}})", LzfseBlockKind::lzvn), std::nullopt,
            "lzvn" },
        { "corrupt stream", std::string("bvx2\x01\x02\x03garbage", 14), plain, "plain" },
        { "truncated stream", lzfseEncode(R"({"Hello":"compressed"})", LzfseBlockKind::uncompressed).substr(0, 12),
            plain, "plain" },
        { "not JSON inside", lzfseEncode("Hello = compressed", LzfseBlockKind::lzvn), plain, "plain" },
        // An empty record is tried as a flat map, which fails on its object values.
        { "empty record", lzfseEncode(R"({"code":"de","strings":{},"templates":{}})", LzfseBlockKind::lzfseV1), plain,
            "plain" },
        { "plain alone", std::nullopt, plain, "plain" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PackFolders folders;
        if (row.compressed)
            PackFolders::write(folders.registered(), "de.json.lzfse", *row.compressed);
        if (row.plainFile)
            PackFolders::write(folders.registered(), "de.json", *row.plainFile);
        ZirnLocalizationStore store({ folders.registered() });
        EXPECT_EQ(german(store, "Hello"), row.expected);
    }
}

TEST(ZirnLocalizationStore, ReadsBothPackForms)
{
    struct Row {
        const char* name;
        std::string pack;
        const char* hello;
        const char* deleteThree;
    };
    const Row rows[] = {
        { "flat map", R"({"Hello":"Hallo","Delete {0}":"{0} löschen"})", "Hallo", "Delete 3" },
        { "record",
            R"({"code":"de","isRTL":false,"strings":{"Hello":"Hallo"},"templates":{"Delete {0}":"{0} löschen"}})",
            "Hallo", "3 löschen" },
        { "null keys count as absent", R"({"code":null,"strings":{"Hello":"Hallo"},"templates":null})", "Hallo",
            "Delete 3" },
        { "record of informational keys only", R"({"code":"de","nativeName":"Deutsch"})", "Hello", "Delete 3" },
        { "wrongly typed flag", R"({"isRTL":"no","strings":{"Hello":"Hallo"}})", "Hello", "Delete 3" },
        { "wrongly typed strings", R"({"strings":["Hello","Hallo"]})", "Hello", "Delete 3" },
        { "number as translation", R"({"strings":{"Hello":5}})", "Hello", "Delete 3" },
        { "array", R"(["Hello","Hallo"])", "Hello", "Delete 3" },
        { "ill-formed UTF-8", "{\"Hello\":\"Hall\xC3\"}", "Hello", "Delete 3" },
        { "empty file", "", "Hello", "Delete 3" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PackFolders folders;
        PackFolders::write(folders.bundle(), "de.json", row.pack);
        ZirnLocalizationStore store;
        EXPECT_EQ(german(store, "Hello"), row.hello);
        EXPECT_EQ(german(store, "Delete 3"), row.deleteThree);
    }
}

TEST(ZirnLocalizationStore, OversizedPacksAreSkipped)
{
    const auto limit = ZirnLocalizationStore::maxPackFileBytes;
    struct Row {
        const char* name;
        std::string file;
        std::string bytes;
        const char* expected;
    };
    const Row rows[] = {
        { "at the file bound", "de.json", paddedPack(R"({"Hello":"Hallo"})", limit), "Hallo" },
        { "past the file bound", "de.json", paddedPack(R"({"Hello":"Hallo"})", limit + 1), "Hello" },
        { "inflates past the bound", "de.json.lzfse",
            lzfseEncode(paddedPack(R"({"Hello":"Hallo"})", ZirnLocalizationStore::maxDecompressedPackBytes + 1),
                LzfseBlockKind::lzvn),
            "Hello" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PackFolders folders;
        PackFolders::write(folders.custom(), row.file, row.bytes);
        ZirnLocalizationStore store;
        EXPECT_EQ(german(store, "Hello"), row.expected);
    }
}

TEST(ZirnLocalizationStore, CachesUntilReloadedOrAFolderIsRegistered)
{
    PackFolders folders;
    ZirnLocalizationStore store({ folders.registered() });
    EXPECT_EQ(german(store, "Hello"), "Hello");
    PackFolders::write(folders.registered(), "de.json", R"({"Hello":"v1"})");
    EXPECT_EQ(german(store, "Hello"), "Hello"); // a missing pack is cached too
    store.reloadCatalogs();
    EXPECT_EQ(german(store, "Hello"), "v1");

    PackFolders::write(folders.registered(), "de.json", R"({"Hello":"v2"})");
    EXPECT_EQ(german(store, "Hello"), "v1");
    const auto before = store.candidateDirectories();
    store.registerSearchDirectory(folders.registered());
    EXPECT_EQ(store.candidateDirectories(), before);
    EXPECT_EQ(german(store, "Hello"), "v2");
}

TEST(ZirnLocalizationStore, PreloadsOnlyPackLanguages)
{
    PackFolders folders;
    for (const char* code : { "de", "en", "tr" })
        PackFolders::write(folders.registered(), std::string(code) + ".json", R"({"Hello":"v1"})");
    ZirnLocalizationStore store({ folders.registered() });
    for (const auto language : { ZirnLanguage::de, ZirnLanguage::en, ZirnLanguage::tr })
        store.preloadIfNeeded(language);
    for (const char* code : { "de", "en", "tr" })
        PackFolders::write(folders.registered(), std::string(code) + ".json", R"({"Hello":"v2"})");

    EXPECT_EQ(store.catalog(ZirnLanguage::de)->lookup(std::nullopt, "Hello"), "v1");
    EXPECT_EQ(store.catalog(ZirnLanguage::en)->lookup(std::nullopt, "Hello"), "v2");
    EXPECT_EQ(store.catalog(ZirnLanguage::tr)->lookup(std::nullopt, "Hello"), "v2");
}

TEST(ZirnLocalizationStore, ConcurrentLookupsAndReloads)
{
    PackFolders folders;
    PackFolders::write(folders.registered(), "de.json",
        R"({"strings":{"Hello":"Hallo"},"templates":{"Delete {0} messages":"{0} Nachrichten löschen"}})");
    ZirnLocalizationStore store({ folders.registered() });
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (t == 0 && i % 10 == 0)
                    store.registerSearchDirectory(folders.registered());
                if (t == 1 && i % 10 == 0)
                    store.reloadCatalogs();
                if (german(store, "Hello") != "Hallo" || german(store, "Delete 7 messages") != "7 Nachrichten löschen")
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
