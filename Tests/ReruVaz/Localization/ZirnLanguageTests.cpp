#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Localization/SystemLanguages.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/TempDir.h"

using namespace reruvaz;
using reruvaz::test::ScopedEnv;
using reruvaz::test::TempDir;

namespace {

// Every test gets its own defaults file and a known environment; the system language is French
// unless a test says otherwise.
class LanguageEnvironment : public ::testing::Test {
protected:
    TempDir m_config;
    ScopedEnv m_configHome { "XDG_CONFIG_HOME", m_config.path().c_str() };
    ScopedEnv m_language { "LANGUAGE", nullptr };
    ScopedEnv m_all { "LC_ALL", nullptr };
    ScopedEnv m_messages { "LC_MESSAGES", nullptr };
    ScopedEnv m_lang { "LANG", "fr_FR.UTF-8" };

    static void store(const char* value)
    {
        ASSERT_FALSE(ZirnDefaults::standard().setString(language::defaultsKey, value));
    }
    static std::optional<std::string> stored() { return ZirnDefaults::standard().string(language::defaultsKey); }
};

} // namespace

TEST(ZirnLanguage, CodesAndNames)
{
    ASSERT_EQ(language::allCases().size(), 37u);
    for (const auto language : language::allCases()) {
        SCOPED_TRACE(std::string(toRaw(language)));
        EXPECT_EQ(language::fromRaw(toRaw(language)), language);
    }
    struct Row {
        ZirnLanguage language;
        const char* code;
        const char* displayName;
        const char* shortCode;
        bool rtl;
        std::optional<ZirnLanguage> parent;
    };
    const Row rows[] = {
        { ZirnLanguage::en, "en", "English", "EN", false, std::nullopt },
        { ZirnLanguage::de, "de", "Deutsch (German)", "DE", false, std::nullopt },
        { ZirnLanguage::tr, "tr", "Türkçe (Turkish)", "TR", false, std::nullopt },
        { ZirnLanguage::nb, "nb", "Norsk Bokmål (Norwegian Bokmål)", "NB", false, std::nullopt },
        { ZirnLanguage::ko, "ko", "한국어 (Korean)", "KO", false, std::nullopt },
        { ZirnLanguage::ar, "ar", "العربية (Arabic)", "AR", true, std::nullopt },
        { ZirnLanguage::fa, "fa", "فارسی (Persian)", "FA", true, std::nullopt },
        { ZirnLanguage::he, "he", "עברית (Hebrew)", "HE", true, std::nullopt },
        { ZirnLanguage::ptBR, "pt-BR", "Português (Brasil) (Portuguese (Brazil))", "PT", false, std::nullopt },
        { ZirnLanguage::ptPT, "pt-PT", "Português (Portugal) (Portuguese (Portugal))", "PT-PT", false,
            ZirnLanguage::ptBR },
        { ZirnLanguage::zhHans, "zh-Hans", "简体中文 (Chinese (Simplified))", "ZH", false, std::nullopt },
        { ZirnLanguage::zhHant, "zh-Hant", "繁體中文 (Chinese (Traditional))", "ZH-TW", false, ZirnLanguage::zhHans },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(toRaw(row.language), row.code);
        EXPECT_EQ(displayName(row.language), row.displayName);
        EXPECT_EQ(shortCode(row.language), row.shortCode);
        EXPECT_EQ(isRTL(row.language), row.rtl);
        EXPECT_EQ(fallbackParent(row.language), row.parent);
    }
}

TEST(ZirnLanguage, FromRawIsExact)
{
    EXPECT_EQ(language::fromRaw("pt-BR"), ZirnLanguage::ptBR);
    for (const char* code : { "pt-br", "PT-BR", "pt_BR", "DE", " de", "", "system" }) {
        SCOPED_TRACE(code);
        EXPECT_EQ(language::fromRaw(code), std::nullopt);
    }
}

TEST(ZirnLanguage, SortedCasesFollowEnglishNames)
{
    const std::vector<std::string> expected = { "Arabic", "Azerbaijani", "Bulgarian", "Catalan", "Chinese (Simplified)",
        "Chinese (Traditional)", "Croatian", "Czech", "Danish", "Dutch", "English", "Finnish", "French", "German",
        "Greek", "Hebrew", "Hindi", "Hungarian", "Indonesian", "Italian", "Japanese", "Korean", "Malay",
        "Norwegian Bokmål", "Persian", "Polish", "Portuguese (Brazil)", "Portuguese (Portugal)", "Romanian", "Russian",
        "Slovak", "Spanish", "Swedish", "Thai", "Turkish", "Ukrainian", "Vietnamese" };
    std::vector<std::string> names;
    for (const auto language : language::sortedCases())
        names.emplace_back(englishName(language));
    EXPECT_EQ(names, expected);
}

TEST(ZirnLanguage, MatchesTags)
{
    struct Row {
        const char* tag;
        std::optional<ZirnLanguage> expected;
    };
    const Row rows[] = {
        { "de", ZirnLanguage::de },
        { "PT-br", ZirnLanguage::ptBR },
        { "ZH-HANS", ZirnLanguage::zhHans },
        { "zh_TW", ZirnLanguage::zhHant },
        { "zh-Hant-HK", ZirnLanguage::zhHant },
        { "zh-HK", ZirnLanguage::zhHant },
        { "zh-MO", ZirnLanguage::zhHant },
        { "zh-Hans-CN", ZirnLanguage::zhHans },
        { "zh", ZirnLanguage::zhHans },
        { "zh-SG", ZirnLanguage::zhHans },
        { "pt", ZirnLanguage::ptBR },
        { "pt-PT", ZirnLanguage::ptPT },
        { "pt_pt", ZirnLanguage::ptPT },
        { "pt-AO", ZirnLanguage::ptBR },
        { "nn-NO", ZirnLanguage::nb },
        { "no", ZirnLanguage::nb },
        { "nb_NO", ZirnLanguage::nb },
        { "iw-IL", ZirnLanguage::he },
        { "in", ZirnLanguage::id },
        { "en-GB", ZirnLanguage::en },
        { "de-AT", ZirnLanguage::de },
        { "fr_CA", ZirnLanguage::fr },
        { "  tr-TR\n", ZirnLanguage::tr },
        { "-de", ZirnLanguage::de },
        { "zhx", std::nullopt },
        { "xx", std::nullopt },
        { "xx-YY", std::nullopt },
        { "---", std::nullopt },
        { "", std::nullopt },
        { " \t\n", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tag);
        EXPECT_EQ(language::match(row.tag), row.expected);
    }
}

TEST_F(LanguageEnvironment, SystemLanguageFollowsTheEnvironment)
{
    struct Row {
        const char* name;
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        ZirnLanguage expected;
    };
    const Row rows[] = {
        { "LANGUAGE list first", "xx:de_DE:fr", nullptr, nullptr, "tr_TR.UTF-8", ZirnLanguage::de },
        { "unmatched LANGUAGE falls to locale", "xx:yy", nullptr, nullptr, "tr_TR.UTF-8", ZirnLanguage::tr },
        { "LANGUAGE also under C locale", "ja", "C", nullptr, nullptr, ZirnLanguage::ja },
        { "LC_ALL beats the rest", nullptr, "pt_PT.UTF-8@euro", "de_DE", "tr_TR", ZirnLanguage::ptPT },
        { "LC_MESSAGES beats LANG", nullptr, nullptr, "sv_SE.UTF-8", "tr_TR", ZirnLanguage::sv },
        { "LANG alone", nullptr, nullptr, nullptr, "zh_TW.UTF-8", ZirnLanguage::zhHant },
        { "modifier dropped", nullptr, nullptr, nullptr, "ca_ES@valencia", ZirnLanguage::ca },
        { "C.UTF-8 names no language", nullptr, nullptr, nullptr, "C.UTF-8", ZirnLanguage::en },
        { "POSIX in LC_ALL hides LANG", nullptr, "POSIX", nullptr, "de_DE", ZirnLanguage::en },
        { "empty LC_ALL is unset", nullptr, "", nullptr, "de_DE", ZirnLanguage::de },
        { "nothing set", nullptr, nullptr, nullptr, nullptr, ZirnLanguage::en },
        { "unknown language", nullptr, nullptr, nullptr, "xx_XX", ZirnLanguage::en },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedEnv language("LANGUAGE", row.language);
        ScopedEnv all("LC_ALL", row.all);
        ScopedEnv messages("LC_MESSAGES", row.messages);
        ScopedEnv lang("LANG", row.lang);
        EXPECT_EQ(language::systemResolved(), row.expected);
        EXPECT_EQ(language::current(), row.expected); // nothing stored: following the system
    }
}

TEST_F(LanguageEnvironment, StoredPreference)
{
    struct Row {
        const char* name;
        std::optional<const char*> stored;
        const char* code;
        bool following;
        ZirnLanguage current;
    };
    const Row rows[] = {
        { "missing", std::nullopt, "system", true, ZirnLanguage::fr },
        { "blank", " \n", "system", true, ZirnLanguage::fr },
        { "code with blanks", "  de\n", "de", false, ZirnLanguage::de },
        { "system in capitals", "SYSTEM", "SYSTEM", true, ZirnLanguage::fr },
        { "loose tag", "pt_br", "pt_br", false, ZirnLanguage::ptBR },
        { "unknown code", "xx", "xx", false, ZirnLanguage::fr },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored)
            store(*row.stored);
        else
            ASSERT_FALSE(ZirnDefaults::standard().remove(language::defaultsKey));
        EXPECT_EQ(language::storedPreferenceCode(), row.code);
        EXPECT_EQ(language::isFollowingSystem(), row.following);
        EXPECT_EQ(language::current(), row.current);
    }
}

TEST_F(LanguageEnvironment, SystemIsReadAgainAtEveryCall)
{
    EXPECT_FALSE(language::setFollowSystem());
    EXPECT_EQ(language::current(), ZirnLanguage::fr);
    {
        ScopedEnv lang("LANG", "uk_UA.UTF-8");
        EXPECT_EQ(language::current(), ZirnLanguage::uk);
        EXPECT_EQ(ZirnLanguageSelection::current(), ZirnLanguageSelection::system());
        EXPECT_EQ(ZirnLanguageSelection::current().resolvedLanguage(), ZirnLanguage::uk);
    }
    EXPECT_EQ(language::current(), ZirnLanguage::fr);
    EXPECT_EQ(stored(), "system");
}

TEST_F(LanguageEnvironment, DecodesStoredLanguages)
{
    struct Row {
        const char* name;
        nlohmann::json json;
        ZirnLanguage expected;
    };
    const Row rows[] = {
        { "system", "system", ZirnLanguage::fr },
        { "System with blanks", " System\n", ZirnLanguage::fr },
        { "empty", "", ZirnLanguage::fr },
        { "number", 5, ZirnLanguage::fr },
        { "null", nullptr, ZirnLanguage::fr },
        { "array", nlohmann::json::array({ "de" }), ZirnLanguage::fr },
        { "exact code", "zh-Hant", ZirnLanguage::zhHant },
        { "loose tag", "pt_br", ZirnLanguage::ptBR },
        { "code with region", "de-CH", ZirnLanguage::de },
        { "unknown", "xx", ZirnLanguage::fr },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.json.get<ZirnLanguage>(), row.expected);
    }
    EXPECT_EQ(nlohmann::json(ZirnLanguage::zhHant), "zh-Hant");
}

// A settings record stores a selection, so following the system survives a save and a load.
TEST_F(LanguageEnvironment, SelectionKeepsFollowingTheSystem)
{
    struct Row {
        const char* name;
        nlohmann::json json;
        ZirnLanguageSelection expected;
        nlohmann::json encoded;
    };
    const Row rows[] = {
        { "system", "system", ZirnLanguageSelection::system(), "system" },
        { "system any case", " SYSTEM ", ZirnLanguageSelection::system(), "system" },
        { "code", "de", ZirnLanguageSelection::explicitLanguage(ZirnLanguage::de), "de" },
        { "loose tag", "zh_TW", ZirnLanguageSelection::explicitLanguage(ZirnLanguage::zhHant), "zh-Hant" },
        { "empty", "", ZirnLanguageSelection::system(), "system" },
        { "unknown code", "xx", ZirnLanguageSelection::system(), "system" },
        { "number", 5, ZirnLanguageSelection::system(), "system" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto selection = row.json.get<ZirnLanguageSelection>();
        EXPECT_EQ(selection, row.expected);
        EXPECT_EQ(nlohmann::json(selection), row.encoded);
    }
    EXPECT_EQ(ZirnLanguageSelection::system().resolvedLanguage(), ZirnLanguage::fr);
    EXPECT_EQ(ZirnLanguageSelection::explicitLanguage(ZirnLanguage::ja).resolvedLanguage(), ZirnLanguage::ja);

    store("de");
    EXPECT_EQ(ZirnLanguageSelection::current(), ZirnLanguageSelection::explicitLanguage(ZirnLanguage::de));
    store("xx");
    EXPECT_EQ(ZirnLanguageSelection::current(), ZirnLanguageSelection::explicitLanguage(ZirnLanguage::fr));
}

TEST_F(LanguageEnvironment, FollowSystemGuardKeepsTheStoredSystem)
{
    std::vector<ZirnLanguage> posted;
    const auto connection = zirnLanguageDidChange().connect([&](ZirnLanguage language) { posted.push_back(language); });

    EXPECT_FALSE(language::setCurrent(ZirnLanguage::de));
    EXPECT_EQ(stored(), "de");

    EXPECT_FALSE(language::applyFollowSystem([&] {
        EXPECT_EQ(stored(), "system");
        // The owner's setter hands the resolved language on; it must not become the preference.
        EXPECT_FALSE(language::setCurrent(ZirnLanguage::de));
        EXPECT_EQ(stored(), "system");
        store("it");
        EXPECT_FALSE(language::setFollowSystem()); // stores even while the guard is raised
        EXPECT_EQ(stored(), "system");
    }));
    EXPECT_EQ((std::vector { ZirnLanguage::de, ZirnLanguage::fr, ZirnLanguage::de, ZirnLanguage::fr }), posted);
    EXPECT_TRUE(language::isFollowingSystem());

    EXPECT_FALSE(language::setCurrent(ZirnLanguage::de));
    EXPECT_EQ(stored(), "de");
}

// The choice still applies to this run, but the caller learns that it was not kept.
TEST_F(LanguageEnvironment, AFailedStoreOfTheChoiceIsReported)
{
    const auto file = ZirnDefaults::standardFilePath();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "blocker"); // a folder where the file belongs
    std::vector<ZirnLanguage> posted;
    const auto connection = zirnLanguageDidChange().connect([&](ZirnLanguage language) { posted.push_back(language); });
    EXPECT_TRUE(language::setCurrent(ZirnLanguage::tr));
    EXPECT_TRUE(language::setFollowSystem());
    EXPECT_EQ(posted.size(), 2u);
    std::filesystem::remove_all(file);
    EXPECT_FALSE(language::setCurrent(ZirnLanguage::tr));
    EXPECT_EQ(stored(), "tr");
}

TEST_F(LanguageEnvironment, GuardIsLoweredWhenTheBodyThrows)
{
    EXPECT_THROW((void)language::applyFollowSystem(
                     [] { return language::applyFollowSystem([] { throw std::runtime_error("owner failed"); }); }),
        std::runtime_error);
    EXPECT_FALSE(language::setCurrent(ZirnLanguage::sk));
    EXPECT_EQ(stored(), "sk");
}

TEST_F(LanguageEnvironment, PreferredLanguageListKeepsOrder)
{
    ScopedEnv language("LANGUAGE", "de_DE.UTF-8::en@quot:C");
    ScopedEnv lang("LANG", "tr_TR.UTF-8");
    EXPECT_EQ(systemPreferredLanguages(), (std::vector<std::string> { "de_DE", "en", "tr_TR" }));
}
