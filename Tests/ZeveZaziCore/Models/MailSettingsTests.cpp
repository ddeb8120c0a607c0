#include "ZeveZaziCore/Models/MailSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;
using nlohmann::json;
using reruvaz::ZirnLanguage;
using reruvaz::ZirnLanguageSelection;

namespace {

constexpr std::string_view kSettingsGolden = R"({
  "aiConfig" : {
    "endpointURL" : "https:\/\/api.example.org\/v1\/chat\/completions",
    "model" : "gpt-4o-mini",
    "provider" : "openAI"
  },
  "blockExternalImagesByDefault" : false,
  "blockTrackingPixels" : false,
  "dismissedSampleInbox" : true,
  "hideDockIcon" : true,
  "language" : "system",
  "listDensity" : "compact",
  "readerDarkMode" : true,
  "singleKeyShortcutsEnabled" : false,
  "sortOrder" : "unreadFirst",
  "splitInboxEnabled" : false,
  "startInMenuBarOnly" : true,
  "syncIntervalMinutes" : 15,
  "undoSendSeconds" : 0
})";

MailSettings customSettings()
{
    MailSettings settings;
    settings.splitInboxEnabled = false;
    settings.blockTrackingPixels = false;
    settings.blockExternalImagesByDefault = false;
    settings.undoSendSeconds = 0;
    settings.syncIntervalMinutes = 15;
    settings.singleKeyShortcutsEnabled = false;
    settings.aiConfig
        = { reruvaz::ZirnAIProvider::openAI, "https://api.example.org/v1/chat/completions", "gpt-4o-mini" };
    settings.startInMenuBarOnly = true;
    settings.hideDockIcon = true;
    settings.language = ZirnLanguageSelection::system();
    settings.dismissedSampleInbox = true;
    settings.sortOrder = MailSortOrder::unreadFirst;
    settings.listDensity = MailListDensity::compact;
    settings.readerDarkMode = true;
    return settings;
}

// Sets the kit's interface-language preference for one test and puts "follow the system" back.
class LanguagePreference {
public:
    explicit LanguagePreference(ZirnLanguage language) { EXPECT_FALSE(reruvaz::language::setCurrent(language)); }
    ~LanguagePreference() { EXPECT_FALSE(reruvaz::language::setFollowSystem()); }
};

} // namespace

TEST(MailSettings, WritesTheGoldenFormAndReadsItBack)
{
    const auto settings = customSettings();
    EXPECT_EQ(reruvaz::writeJson(settings.toJSON(), reruvaz::JsonStyle::pretty), kSettingsGolden);
    EXPECT_EQ(MailSettings::fromJSON(json::parse(kSettingsGolden)), settings);
}

TEST(MailSettings, EmptyObjectReadsAsTheFreshInstallation)
{
    const auto settings = MailSettings::fromJSON(json::object());
    EXPECT_EQ(settings, MailSettings {});
    EXPECT_TRUE(settings.splitInboxEnabled);
    EXPECT_TRUE(settings.blockTrackingPixels);
    EXPECT_TRUE(settings.blockExternalImagesByDefault);
    EXPECT_EQ(settings.undoSendSeconds, 8);
    EXPECT_EQ(settings.syncIntervalMinutes, 5);
    EXPECT_TRUE(settings.singleKeyShortcutsEnabled);
    // The local gateway's own port, not the provider's default endpoint.
    EXPECT_EQ(settings.aiConfig,
        (reruvaz::ZirnAIConfig {
            reruvaz::ZirnAIProvider::ollamaLocal, "http://127.0.0.1:11439/v1/chat/completions", "qwen2.5:7b" }));
    EXPECT_FALSE(settings.startInMenuBarOnly);
    EXPECT_FALSE(settings.hideDockIcon);
    EXPECT_EQ(settings.language, ZirnLanguageSelection::current());
    EXPECT_FALSE(settings.dismissedSampleInbox);
    EXPECT_EQ(settings.sortOrder, MailSortOrder::newestFirst);
    EXPECT_EQ(settings.listDensity, MailListDensity::comfortable);
    EXPECT_FALSE(settings.readerDarkMode);

    // Null reads exactly like absent.
    auto nulls = customSettings().toJSON();
    for (auto& [key, value] : nulls.items())
        value = nullptr;
    EXPECT_EQ(MailSettings::fromJSON(nulls), settings);
}

TEST(MailSettings, ClampsTheIntervalsWhenReadAndBuilt)
{
    struct Row {
        const char* name;
        const char* key;
        json stored;
        std::int64_t expected;
    };
    const Row rows[] = {
        { "undo-negative", "undoSendSeconds", -5, 0 },
        { "undo-zero", "undoSendSeconds", 0, 0 },
        { "undo-upper-bound", "undoSendSeconds", 30, 30 },
        { "undo-above", "undoSendSeconds", 45, 30 },
        { "undo-null", "undoSendSeconds", nullptr, 8 },
        { "sync-zero", "syncIntervalMinutes", 0, 1 },
        { "sync-negative", "syncIntervalMinutes", -3, 1 },
        { "sync-upper-bound", "syncIntervalMinutes", 60, 60 },
        { "sync-above", "syncIntervalMinutes", 120, 60 },
        { "sync-null", "syncIntervalMinutes", nullptr, 5 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto settings = MailSettings::fromJSON(json { { row.key, row.stored } });
        EXPECT_EQ(settings.toJSON().at(row.key), row.expected);
    }

    MailSettings built;
    built.undoSendSeconds = 31;
    built.syncIntervalMinutes = 0;
    const auto clamped = built.clamped();
    EXPECT_EQ(clamped.undoSendSeconds, 30);
    EXPECT_EQ(clamped.syncIntervalMinutes, 1);

    // A direct assignment is written as it stands and clamped when read back.
    const auto written = built.toJSON();
    EXPECT_EQ(written.at("undoSendSeconds"), 31);
    EXPECT_EQ(written.at("syncIntervalMinutes"), 0);
    EXPECT_EQ(MailSettings::fromJSON(written), clamped);
}

TEST(MailSettings, RefusesMistypedOrUnknownValues)
{
    struct Row {
        const char* name;
        const char* key;
        json value;
    };
    const Row rows[] = {
        { "undo-as-text", "undoSendSeconds", "8" },
        { "sync-with-fraction", "syncIntervalMinutes", 2.5 },
        { "flag-as-number", "readerDarkMode", 1 },
        { "sort-misspelt", "sortOrder", "newestfirst" },
        { "sort-other-case", "sortOrder", "UnreadFirst" },
        { "density-unknown", "listDensity", "cozy" },
        { "ai-without-model", "aiConfig",
            json { { "provider", "ollamaLocal" }, { "endpointURL", "http://127.0.0.1:11439/v1/chat/completions" } } },
        { "ai-unknown-provider", "aiConfig",
            json { { "provider", "claude" }, { "endpointURL", "https://x.example" }, { "model", "m" } } },
        { "ai-as-text", "aiConfig", "ollamaLocal" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(MailSettings::fromJSON(json { { row.key, row.value } }), MailDecodingError);
    }
    EXPECT_THROW(MailSettings::fromJSON(json::array()), MailDecodingError);
    EXPECT_EQ(MailSettings::fromJSON(json { { "sortOrder", "unreadFirst" } }).sortOrder, MailSortOrder::unreadFirst);
}

// Settings that follow the system must keep following it after a save and a load; a resolved
// language would pin the interface to whatever the system language was on the day of saving.
TEST(MailSettings, LanguageKeepsFollowingTheSystem)
{
    struct Row {
        const char* name;
        json stored;
        ZirnLanguageSelection expected;
        const char* written;
    };
    const Row rows[] = {
        { "system", "system", ZirnLanguageSelection::system(), "system" },
        { "system-any-case", " System ", ZirnLanguageSelection::system(), "system" },
        { "code", "tr", ZirnLanguageSelection::explicitLanguage(ZirnLanguage::tr), "tr" },
        { "regional-code", "pt-BR", ZirnLanguageSelection::explicitLanguage(ZirnLanguage::ptBR), "pt-BR" },
        { "tag-matched", "de_AT", ZirnLanguageSelection::explicitLanguage(ZirnLanguage::de), "de" },
        { "unknown-follows-system", "klingon", ZirnLanguageSelection::system(), "system" },
        { "blank-follows-system", "  ", ZirnLanguageSelection::system(), "system" },
        { "number-follows-system", 7, ZirnLanguageSelection::system(), "system" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto settings = MailSettings::fromJSON(json { { "language", row.stored } });
        EXPECT_EQ(settings.language, row.expected);
        EXPECT_EQ(settings.toJSON().at("language"), row.written);
    }
}

TEST(MailSettings, AbsentLanguageTakesTheKitPreferenceOfTheMoment)
{
    {
        const LanguagePreference preference(ZirnLanguage::tr);
        const auto settings = MailSettings::fromJSON(json::object());
        EXPECT_EQ(settings.language, ZirnLanguageSelection::explicitLanguage(ZirnLanguage::tr));
        EXPECT_EQ(settings.language.resolvedLanguage(), ZirnLanguage::tr);
        EXPECT_EQ(MailSettings {}.language, settings.language);
    }
    EXPECT_TRUE(MailSettings::fromJSON(json::object()).language.isSystem());
}

TEST(MailListOptions, TitlesSymbolsAndRawValuesInPickerOrder)
{
    struct Row {
        std::string_view raw;
        std::string_view english;
        std::string_view turkish;
        std::string_view symbol;
    };
    // Each case is checked against its row by raw value, title in both languages and symbol.
    const auto check = [](auto all, std::initializer_list<Row> rows, auto fromRaw) {
        ASSERT_EQ(all.size(), rows.size());
        auto row = rows.begin();
        for (const auto value : all) {
            SCOPED_TRACE(row->raw);
            EXPECT_EQ(toRaw(value), row->raw);
            EXPECT_EQ(fromRaw(row->raw), value);
            EXPECT_EQ(title(value, ZirnLanguage::en), row->english);
            EXPECT_EQ(title(value, ZirnLanguage::tr), row->turkish);
            EXPECT_EQ(symbolName(value), row->symbol);
            ++row;
        }
    };
    check(allMailSortOrders(),
        {
            { "newestFirst", "Newest First", "En Yeni", "arrow.down.circle" },
            { "oldestFirst", "Oldest First", "En Eski", "arrow.up.circle" },
            { "unreadFirst", "Unread First", "Önce Okunmamış", "envelope.badge" },
            { "attachmentsFirst", "Attachments First", "Önce Ekli", "paperclip" },
        },
        mailSortOrderFromRaw);
    check(allMailListDensities(),
        {
            { "comfortable", "Comfortable", "Rahat", "rectangle.grid.1x2" },
            { "compact", "Compact", "Kompakt", "list.dash" },
        },
        mailListDensityFromRaw);
    EXPECT_FALSE(mailSortOrderFromRaw("Newest First"));
    EXPECT_FALSE(mailListDensityFromRaw("Compact"));
}
