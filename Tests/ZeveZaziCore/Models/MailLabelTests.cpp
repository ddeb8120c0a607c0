#include "ZeveZaziCore/Models/MailLabel.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;
using nlohmann::json;
using reruvaz::ZirnLanguage;

namespace {

constexpr std::string_view kLabelGolden = R"({
  "hexColor" : "#F783AC",
  "id" : "6A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3",
  "name" : "Ödemeler\/2026",
  "symbolName" : "creditcard.fill"
})";

} // namespace

TEST(MailLabel, WritesTheGoldenFormAndReadsItBack)
{
    const MailLabel label(reruvaz::Uuid::parse("6A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3").value(), "Ödemeler/2026",
        "#F783AC", "creditcard.fill");
    EXPECT_EQ(reruvaz::writeJson(label.toJSON(), reruvaz::JsonStyle::pretty), kLabelGolden);
    const MailLabel decoded = MailLabel::fromJSON(json::parse(kLabelGolden));
    EXPECT_EQ(decoded, label);
    EXPECT_EQ(std::hash<MailLabel> {}(decoded), std::hash<MailLabel> {}(label));
}

TEST(MailLabel, InitialiserTrimsTheNameButStoredNamesStayAsWritten)
{
    const MailLabel typed(reruvaz::Uuid::random(), "  Clients \n", "#38D9A9", "person.fill");
    EXPECT_EQ(typed.name, "Clients");

    auto stored = json::parse(kLabelGolden);
    stored["name"] = "  Clients \n";
    EXPECT_EQ(MailLabel::fromJSON(stored).name, "  Clients \n");
}

TEST(MailLabel, RefusesMissingNullOrMistypedFields)
{
    for (const char* key : { "id", "name", "hexColor", "symbolName" }) {
        SCOPED_TRACE(key);
        auto absent = json::parse(kLabelGolden);
        absent.erase(key);
        EXPECT_THROW(MailLabel::fromJSON(absent), MailDecodingError);
        auto null = json::parse(kLabelGolden);
        null[key] = nullptr;
        EXPECT_THROW(MailLabel::fromJSON(null), MailDecodingError);
        auto mistyped = json::parse(kLabelGolden);
        mistyped[key] = json::array();
        EXPECT_THROW(MailLabel::fromJSON(mistyped), MailDecodingError);
    }
    auto badId = json::parse(kLabelGolden);
    badId["id"] = "urgent";
    EXPECT_THROW(MailLabel::fromJSON(badId), MailDecodingError);
}

TEST(MailLabel, StoredColoursAreNotChecked)
{
    // An invalid colour is the views' business (they fall back to a default); refusing it here
    // would make the whole stored label list unreadable.
    auto object = json::parse(kLabelGolden);
    object["hexColor"] = "teal";
    EXPECT_EQ(MailLabel::fromJSON(object).hexColor, "teal");
}

TEST(MailLabel, StarterLabelsKeepTheirIdentityColourAndSymbolInEveryLanguage)
{
    struct Starter {
        const reruvaz::Uuid& id;
        std::string_view idText;
        std::string_view en;
        std::string_view tr;
        std::string_view hex;
        std::string_view symbol;
    };
    const Starter expected[] = {
        { MailLabel::urgentStarterID(), "B20C7011-0000-4000-8000-000000000001", "Urgent", "Acil", "#FF6B6B",
            "flame.fill" },
        { MailLabel::clientStarterID(), "B20C7011-0000-4000-8000-000000000002", "Client", "Müşteri", "#9775FA",
            "briefcase.fill" },
        { MailLabel::financeStarterID(), "B20C7011-0000-4000-8000-000000000003", "Finance", "Finans", "#38D9A9",
            "banknote.fill" },
        { MailLabel::projectStarterID(), "B20C7011-0000-4000-8000-000000000004", "Project", "Proje", "#5CC4FF",
            "cube.fill" },
    };
    const auto english = MailLabel::starterDefaults(ZirnLanguage::en);
    const auto turkish = MailLabel::starterDefaults(ZirnLanguage::tr);
    ASSERT_EQ(english.size(), std::size(expected));
    ASSERT_EQ(turkish.size(), std::size(expected));
    for (std::size_t i = 0; i < english.size(); ++i) {
        const Starter& want = expected[i];
        SCOPED_TRACE(want.en);
        EXPECT_EQ(want.id.string(), want.idText);
        for (const MailLabel* label : { &english[i], &turkish[i] }) {
            EXPECT_EQ(label->id, want.id);
            EXPECT_EQ(label->hexColor, want.hex);
            EXPECT_EQ(label->symbolName, want.symbol);
            // Starter colours come from the palette, so a new label can match a starter's colour.
            EXPECT_NE(
                std::find(MailLabel::paletteHexSwatches.begin(), MailLabel::paletteHexSwatches.end(), label->hexColor),
                MailLabel::paletteHexSwatches.end());
        }
        EXPECT_EQ(english[i].name, want.en);
        EXPECT_EQ(turkish[i].name, want.tr);
    }
}

// A switch of the interface language renames the starter labels nobody renamed, and nothing else:
// a starter the person renamed, and a label of their own that happens to carry a starter's name,
// keep their names.
TEST(MailLabel, UntouchedStarterLabelsFollowTheLanguage)
{
    const auto names = [](const std::vector<MailLabel>& labels) {
        std::vector<std::string> result;
        for (const MailLabel& label : labels)
            result.push_back(label.name);
        return result;
    };
    std::vector<MailLabel> start = MailLabel::starterDefaults(ZirnLanguage::en);
    start[1].name = "Clients 2026";
    start[2].name = "Finans"; // renamed by hand to the other language's word: nothing to tell apart
    start.emplace_back(reruvaz::Uuid::random(), "Urgent", "#FF6B6B", "flame.fill");
    struct Case {
        const char* name;
        ZirnLanguage from;
        ZirnLanguage to;
        std::vector<std::string> expected;
        bool changed;
    };
    const Case cases[] = {
        { "English to Turkish", ZirnLanguage::en, ZirnLanguage::tr,
            { "Acil", "Clients 2026", "Finans", "Proje", "Urgent" }, true },
        { "the same language", ZirnLanguage::en, ZirnLanguage::en,
            { "Urgent", "Clients 2026", "Finance", "Project", "Urgent" }, true },
        { "Turkish to English", ZirnLanguage::tr, ZirnLanguage::en,
            { "Urgent", "Clients 2026", "Finance", "Project", "Urgent" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MailLabel> labels = start;
        EXPECT_EQ(MailLabel::renameUntouchedStarters(labels, c.from, c.to), c.changed);
        EXPECT_EQ(names(labels), c.expected);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i].id, start[i].id);
            EXPECT_EQ(labels[i].hexColor, start[i].hexColor);
        }
    }
    std::vector<MailLabel> turkish = MailLabel::starterDefaults(ZirnLanguage::tr);
    EXPECT_FALSE(MailLabel::renameUntouchedStarters(turkish, ZirnLanguage::en, ZirnLanguage::tr));
    EXPECT_EQ(turkish, MailLabel::starterDefaults(ZirnLanguage::tr));
}
