#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PackFolders.h"
#include "ReruVaz/Localization/ZirnLocalizationStore.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "Support/LzfseTestEncoder.h"
#include "Support/TempDir.h"

using namespace reruvaz;
using reruvaz::test::PackFolders;
using reruvaz::test::TempDir;

namespace {

class TextChooser : public ::testing::Test {
protected:
    void SetUp() override
    {
        PackFolders::write(
            m_folders.registered(), "de.json", R"json({"Hello":"Hallo","key.hello":"Hallo (Schlüssel)"})json");
        PackFolders::write(m_folders.registered(), "pt-BR.json", R"({"Hello":"Olá"})");
        PackFolders::write(m_folders.registered(), "pt-PT.json", R"({"Bye":"Adeus"})");
        PackFolders::write(m_folders.registered(), "zh-Hans.json", R"({"Hello":"你好"})");
        PackFolders::write(m_folders.registered(), "zh-Hant.json", R"({"Bye":"再見"})");
    }

    std::string choose(
        std::optional<std::string_view> key, std::string_view en, std::string_view tr, ZirnLanguage language)
    {
        return m_store.resolve(key, en, tr, language);
    }

    void loadOverrides(std::string_view json)
    {
        const auto file = m_files.write("overrides.json", json);
        ASSERT_TRUE(m_store.loadJSONPack(file).ok());
    }

    PackFolders m_folders;
    TempDir m_files;
    ZirnLocalizationStore m_store { { m_folders.registered() } };
};

} // namespace

TEST_F(TextChooser, ChoosesInOrder)
{
    loadOverrides(R"({"Override me":"Overridden","key.empty":"","Keyed":"By English text"})");
    struct Row {
        const char* name;
        std::optional<std::string_view> key;
        const char* en;
        const char* tr;
        ZirnLanguage language;
        const char* expected;
    };
    const Row rows[] = {
        { "English", std::nullopt, "Hello", "Merhaba", ZirnLanguage::en, "Hello" },
        { "Turkish", std::nullopt, "Hello", "Merhaba", ZirnLanguage::tr, "Merhaba" },
        { "Turkish missing", std::nullopt, "Hello", "", ZirnLanguage::tr, "Hello" },
        { "pack", std::nullopt, "Hello", "Merhaba", ZirnLanguage::de, "Hallo" },
        { "pack by key", "key.hello", "Hello", "Merhaba", ZirnLanguage::de, "Hallo (Schlüssel)" },
        { "no pack", std::nullopt, "Hello", "Merhaba", ZirnLanguage::fr, "Hello" },
        { "text missing from pack", std::nullopt, "Bye", "Hoşça kal", ZirnLanguage::de, "Bye" },
        { "pt-PT borrows pt-BR", std::nullopt, "Hello", "", ZirnLanguage::ptPT, "Olá" },
        { "pt-PT own text first", std::nullopt, "Bye", "", ZirnLanguage::ptPT, "Adeus" },
        { "zh-Hant borrows zh-Hans", std::nullopt, "Hello", "", ZirnLanguage::zhHant, "你好" },
        { "pt-BR never borrows pt-PT", std::nullopt, "Bye", "", ZirnLanguage::ptBR, "Bye" },
        { "zh-Hans never borrows zh-Hant", std::nullopt, "Bye", "", ZirnLanguage::zhHans, "Bye" },
        { "override in English", std::nullopt, "Override me", "Beni geç", ZirnLanguage::en, "Overridden" },
        { "override in Turkish", std::nullopt, "Override me", "Beni geç", ZirnLanguage::tr, "Overridden" },
        { "override in a pack language", std::nullopt, "Override me", "", ZirnLanguage::de, "Overridden" },
        { "empty keyed override skipped", "key.empty", "Keyed", "", ZirnLanguage::en, "By English text" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(choose(row.key, row.en, row.tr, row.language), row.expected);
    }
    EXPECT_EQ(m_store.string("key.hello", "Hello", "Merhaba", ZirnLanguage::de), "Hallo (Schlüssel)");

    m_store.clearCustomPack();
    EXPECT_EQ(choose(std::nullopt, "Override me", "Beni geç", ZirnLanguage::tr), "Beni geç");
}

TEST_F(TextChooser, LoadsOverrideFiles)
{
    using reruvaz::test::LzfseBlockKind;
    struct Row {
        const char* name;
        const char* file;
        std::string bytes;
        std::optional<ZirnPackLoadError::Kind> error;
        const char* hello; // what English "Hello" shows afterwards
    };
    const Row rows[] = {
        { "flat map", "a.json", R"({"Hello":"Hi there"})", std::nullopt, "Hi there" },
        { "pack record strings", "b.json", R"({"code":"x","strings":{"Hello":"Howdy"},"templates":{"H{0}":"x"}})",
            std::nullopt, "Howdy" },
        { "compressed", "c.JSON.LZFSE", reruvaz::test::lzfseEncode(R"({"Hello":"Packed"})", LzfseBlockKind::lzvn),
            std::nullopt, "Packed" },
        { "blanks trimmed", "d.json", R"({"Hello":"  Hey\n"})", std::nullopt, "Hey" },
        { "blank value ignored", "e.json", R"({"Hello":" \n "})", std::nullopt, "Hello" },
        { "neither form", "f.json", R"({"strings":{"Hello":1}})", ZirnPackLoadError::Kind::undecodable, "Kept" },
        { "not JSON", "g.json", "Hello=Hi", ZirnPackLoadError::Kind::undecodable, "Kept" },
        { "corrupt compressed", "h.json.lzfse", "bvx2 broken", ZirnPackLoadError::Kind::decompressionFailed, "Kept" },
        { "missing", "", "", ZirnPackLoadError::Kind::unreadable, "Kept" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        loadOverrides(R"({"Hello":"Kept","Other":"Gone after a load"})");
        const auto file = *row.file ? m_files.write(row.file, row.bytes) : m_files.path() / "missing.json";
        const auto result = m_store.loadJSONPack(file);
        ASSERT_EQ(result.ok(), !row.error);
        if (row.error) {
            EXPECT_EQ(result.error().kind, *row.error);
        }
        EXPECT_EQ(choose(std::nullopt, "Hello", "", ZirnLanguage::en), row.hello);
        // A successful load replaces the whole map; a failed one keeps it whole.
        EXPECT_EQ(choose(std::nullopt, "Other", "", ZirnLanguage::en), row.error ? "Gone after a load" : "Other");
    }
}

TEST(ZirnText, UsesTheSharedStore)
{
    PackFolders folders;
    PackFolders::write(folders.custom(), "de.json", R"({"Hello":"Hallo","Delete {0} messages":"x"})");
    PackFolders::write(
        folders.shared(), "de.json", R"({"templates":{"Delete {0} messages":"{0} Nachrichten löschen"}})");
    ZirnLocalizationStore::shared().reloadCatalogs();
    EXPECT_EQ(zirnText("Hello", "Merhaba", ZirnLanguage::de), "Hallo");
    EXPECT_EQ(zirnText("Delete 4 messages", "4 iletiyi sil", ZirnLanguage::de), "4 Nachrichten löschen");
    EXPECT_EQ(zirnText("Hello", "Merhaba", ZirnLanguage::tr), "Merhaba");
    EXPECT_EQ(zirnText("Hello", "Merhaba", "missing.key", ZirnLanguage::de), "Hallo");
    ZirnLocalizationStore::shared().reloadCatalogs();
}
