#include "ZeveZaziCore/Models/MailRule.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;
using nlohmann::json;
using reruvaz::ZirnLanguage;

namespace {

constexpr std::string_view kRuleGolden = R"({
  "action" : "markRead",
  "id" : "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
  "isEnabled" : true,
  "matchField" : "domain",
  "matchQuery" : "news\/letters.example",
  "name" : "Bülten"
})";

MailRule sampleRule()
{
    return MailRule { reruvaz::Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9").value(), "Bülten", true,
        MailRuleMatchField::domain, "news/letters.example", MailRuleAction::markRead };
}

} // namespace

TEST(MailRule, WritesTheGoldenFormAndReadsItBack)
{
    const MailRule rule = sampleRule();
    EXPECT_EQ(reruvaz::writeJson(rule.toJSON(), reruvaz::JsonStyle::pretty), kRuleGolden);
    EXPECT_EQ(MailRule::fromJSON(json::parse(kRuleGolden)), rule);
}

TEST(MailRule, ReadsLowerCaseIdsAndIgnoresUnknownKeys)
{
    auto object = json::parse(kRuleGolden);
    object["id"] = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
    object["priority"] = 3;
    EXPECT_EQ(MailRule::fromJSON(object), sampleRule());
}

struct RuleFailure {
    const char* name;
    const char* key;
    json value;
};

TEST(MailRule, RefusesMissingNullOrMistypedFields)
{
    // Every key is required, "isEnabled" included: a rule is never silently switched on or off.
    for (const char* key : { "id", "name", "isEnabled", "matchField", "matchQuery", "action" }) {
        SCOPED_TRACE(key);
        auto absent = json::parse(kRuleGolden);
        absent.erase(key);
        EXPECT_THROW(MailRule::fromJSON(absent), MailDecodingError);
        auto null = json::parse(kRuleGolden);
        null[key] = nullptr;
        EXPECT_THROW(MailRule::fromJSON(null), MailDecodingError);
    }

    const RuleFailure failures[] = {
        { "enabled-as-text", "isEnabled", "true" },
        { "enabled-as-number", "isEnabled", 1 },
        { "name-as-number", "name", 5 },
        { "query-as-array", "matchQuery", json::array({ "a" }) },
        { "id-not-a-uuid", "id", "0F1E2D3C-4B5A-4978-8695" },
        { "id-as-number", "id", 42 },
        { "action-capitalised", "action", "MarkRead" },
        { "action-unknown", "action", "delete" },
        { "field-capitalised", "matchField", "Sender" },
        { "field-padded", "matchField", " sender" },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        auto object = json::parse(kRuleGolden);
        object[failure.key] = failure.value;
        EXPECT_THROW(MailRule::fromJSON(object), MailDecodingError);
    }
    EXPECT_THROW(MailRule::fromJSON(json::array()), MailDecodingError);
}

TEST(MailRuleEnumerations, RawValuesRoundTripInPickerOrder)
{
    std::vector<std::string_view> fields;
    for (const auto field : allMailRuleMatchFields()) {
        fields.push_back(toRaw(field));
        EXPECT_EQ(mailRuleMatchFieldFromRaw(toRaw(field)), field);
    }
    EXPECT_EQ(fields, (std::vector<std::string_view> { "sender", "subject", "domain", "category" }));

    std::vector<std::string_view> actions;
    for (const auto action : allMailRuleActions()) {
        actions.push_back(toRaw(action));
        EXPECT_EQ(mailRuleActionFromRaw(toRaw(action)), action);
    }
    EXPECT_EQ(actions, (std::vector<std::string_view> { "archive", "star", "markRead", "trash" }));

    EXPECT_EQ(mailRuleActionFromRaw("markread"), std::nullopt);
    EXPECT_EQ(mailRuleMatchFieldFromRaw(""), std::nullopt);
}

TEST(MailRuleEnumerations, TitlesInEnglishAndTurkish)
{
    struct TitleCase {
        std::string en;
        std::string tr;
        std::string_view wantEn;
        std::string_view wantTr;
    };
    const auto field = [](MailRuleMatchField value, std::string_view en, std::string_view tr) {
        return TitleCase { title(value, ZirnLanguage::en), title(value, ZirnLanguage::tr), en, tr };
    };
    const auto action = [](MailRuleAction value, std::string_view en, std::string_view tr) {
        return TitleCase { title(value, ZirnLanguage::en), title(value, ZirnLanguage::tr), en, tr };
    };
    const TitleCase cases[] = {
        field(MailRuleMatchField::sender, "Sender", "Gönderen"),
        field(MailRuleMatchField::subject, "Subject", "Konu"),
        field(MailRuleMatchField::domain, "Domain", "Alan Adı"),
        field(MailRuleMatchField::category, "Category", "Kategori"),
        action(MailRuleAction::archive, "Archive", "Arşivle"),
        action(MailRuleAction::star, "Star", "Yıldızla"),
        action(MailRuleAction::markRead, "Mark as Read", "Okundu İşaretle"),
        action(MailRuleAction::trash, "Move to Trash", "Çöpe Taşı"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wantEn);
        EXPECT_EQ(c.en, c.wantEn);
        EXPECT_EQ(c.tr, c.wantTr);
    }
}
