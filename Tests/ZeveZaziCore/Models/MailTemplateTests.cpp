#include "ZeveZaziCore/Models/MailTemplate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ReruVaz/Json/JsonWriter.h"

using namespace zevezazi;
using nlohmann::json;
using reruvaz::ZirnLanguage;

namespace {

constexpr std::string_view kTemplateGolden = R"({
  "bodyMarkdown" : "Hi {{firstName}},\n\n**Thanks** — see https:\/\/example.com\/x",
  "category" : "Ödeme",
  "id" : "D7E8F901-2345-4678-9ABC-DEF012345678",
  "name" : "Thanks",
  "shortcutKey" : "t",
  "subject" : "Re: {{name}}"
})";

MailTemplate sampleTemplate()
{
    return MailTemplate { reruvaz::Uuid::parse("D7E8F901-2345-4678-9ABC-DEF012345678").value(), "Thanks",
        "Re: {{name}}", "Hi {{firstName}},\n\n**Thanks** \u2014 see https://example.com/x", "t", "Ödeme" };
}

MailTemplate withTexts(std::string subject, std::string body)
{
    MailTemplate result = sampleTemplate();
    result.subject = std::move(subject);
    result.bodyMarkdown = std::move(body);
    return result;
}

} // namespace

TEST(MailTemplate, WritesTheGoldenFormAndReadsItBack)
{
    const MailTemplate original = sampleTemplate();
    EXPECT_EQ(reruvaz::writeJson(original.toJSON(), reruvaz::JsonStyle::pretty), kTemplateGolden);
    EXPECT_EQ(MailTemplate::fromJSON(json::parse(kTemplateGolden)), original);
}

TEST(MailTemplate, RefusesMissingNullOrMistypedFields)
{
    for (const char* key : { "id", "name", "subject", "bodyMarkdown", "shortcutKey", "category" }) {
        SCOPED_TRACE(key);
        auto absent = json::parse(kTemplateGolden);
        absent.erase(key);
        EXPECT_THROW(MailTemplate::fromJSON(absent), MailDecodingError);
        auto null = json::parse(kTemplateGolden);
        null[key] = nullptr;
        EXPECT_THROW(MailTemplate::fromJSON(null), MailDecodingError);
        auto mistyped = json::parse(kTemplateGolden);
        mistyped[key] = 1;
        EXPECT_THROW(MailTemplate::fromJSON(mistyped), MailDecodingError);
    }
    auto badId = json::parse(kTemplateGolden);
    badId["id"] = "D7E8F901-2345-4678-9ABC-DEF01234567G";
    EXPECT_THROW(MailTemplate::fromJSON(badId), MailDecodingError);
}

struct RenderCase {
    const char* name;
    std::string_view subject;
    std::string_view body;
    std::string_view recipient;
    std::string_view sender;
    std::string_view wantSubject;
    std::string_view wantBody;
};

constexpr RenderCase kRenderCases[] = {
    { "two-words-with-blanks", "For {{name}}", "{{firstName}}, from {{sender}}", "  Ada Lovelace \n", " Bob ",
        "For Ada Lovelace", "Ada, from  Bob " },
    { "every-placeholder-twice", "", "{{name}}{{firstName}}{{sender}}|{{sender}}{{firstName}}{{name}}", "Ada King",
        "Bob", "", "Ada KingAdaBob|BobAdaAda King" },
    { "empty-name", "Hi {{name}}", "Dear {{firstName}}", "", "Bob", "Hi there", "Dear there" },
    { "blank-name", "Hi {{name}}", "Dear {{firstName}}", " \t\n ", "Bob", "Hi there", "Dear there" },
    { "inner-runs-of-blanks", "{{name}}", "{{firstName}}", "Ada   King", "", "Ada   King", "Ada" },
    // Only U+0020 separates words: a no-break space or a tab joins them.
    { "no-break-space", "", "{{firstName}}", "Ada\u00A0King", "", "", "Ada\u00A0King" },
    { "tab-inside", "", "{{firstName}}", "Ada\tKing", "", "", "Ada\tKing" },
    { "no-placeholders", "Quarterly report", "Plain body", "Ada", "Bob", "Quarterly report", "Plain body" },
    { "capitalised-and-unknown-stay", "{{Name}} {{NAME}}", "{{company}} {{ name }}", "Ada", "Bob", "{{Name}} {{NAME}}",
        "{{company}} {{ name }}" },
    // Each pass reads the previous pass's output: a name holding a later placeholder gets it filled.
    { "name-holding-sender", "{{name}}", "", "{{sender}}", "Bob", "Bob", "" },
    // Inserted text is not searched again within its own pass, so this cannot loop.
    { "name-holding-name", "{{name}}", "", "{{name}}", "Bob", "{{name}}", "" },
    { "sender-empty", "", "-- {{sender}}", "Ada", "", "", "-- " },
};

TEST(MailTemplate, RendersPlaceholders)
{
    for (const auto& c : kRenderCases) {
        SCOPED_TRACE(c.name);
        const MailTemplate source = withTexts(std::string(c.subject), std::string(c.body));
        const auto result = source.rendered(c.recipient, c.sender);
        EXPECT_EQ(result.subject, c.wantSubject);
        EXPECT_EQ(result.body, c.wantBody);
        EXPECT_EQ(source, withTexts(std::string(c.subject), std::string(c.body)));
    }
}

TEST(MailTemplate, TurkishStarterFallsBackToThereForABlankName)
{
    const auto starters = MailTemplate::starterDefaults(ZirnLanguage::tr);
    ASSERT_FALSE(starters.empty());
    const auto result = starters.front().rendered("   ", "Deniz");
    EXPECT_EQ(result.body.rfind("Merhaba there,\n\n", 0), 0u) << result.body;
    EXPECT_EQ(result.subject, "Onaylandı: Planlanan toplantımız");
}

TEST(MailTemplate, StarterTemplatesInEnglishAndTurkish)
{
    struct Starter {
        std::string_view id;
        std::string_view key;
        std::string_view name[2];
        std::string_view subject[2];
        std::string_view category[2];
        std::size_t bodyBytes[2];
    };
    // Body lengths are UTF-8 bytes; they catch a lost line feed, a plain hyphen for the em dash
    // or a decomposed Turkish letter without restating the bodies.
    const Starter expected[] = {
        { "C30C7011-0000-4000-8000-000000000001", "1", { "Meeting Confirmation", "Toplantı Onayı" },
            { "Confirmed: Our upcoming meeting", "Onaylandı: Planlanan toplantımız" }, { "Scheduling", "Planlama" },
            { 236, 276 } },
        { "C30C7011-0000-4000-8000-000000000002", "2", { "Invoice Request", "Fatura Talebi" },
            { "Invoice & Billing Details Request", "Fatura ve Ödeme Bilgisi Talebi" }, { "Finance", "Finans" },
            { 214, 247 } },
        { "C30C7011-0000-4000-8000-000000000003", "3", { "Polite Follow-Up", "Nazik Takip" },
            { "Quick follow-up", "Kısa bir hatırlatma" }, { "Follow-Up", "Takip" }, { 205, 196 } },
        { "C30C7011-0000-4000-8000-000000000004", "4", { "Project Update", "Proje Güncellemesi" },
            { "Weekly Project Update", "Haftalık Proje Güncellemesi" }, { "Status", "Durum" }, { 220, 293 } },
    };
    const std::vector<MailTemplate> lists[]
        = { MailTemplate::starterDefaults(ZirnLanguage::en), MailTemplate::starterDefaults(ZirnLanguage::tr) };
    for (std::size_t language = 0; language < 2; ++language) {
        ASSERT_EQ(lists[language].size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const Starter& want = expected[i];
            const MailTemplate& got = lists[language][i];
            SCOPED_TRACE(want.name[language]);
            EXPECT_EQ(got.id.string(), want.id);
            EXPECT_EQ(got.shortcutKey, want.key);
            EXPECT_EQ(got.name, want.name[language]);
            EXPECT_EQ(got.subject, want.subject[language]);
            EXPECT_EQ(got.category, want.category[language]);
            EXPECT_EQ(got.bodyMarkdown.size(), want.bodyBytes[language]);
            // The greeting carries the placeholder that rendering fills in.
            EXPECT_NE(got.bodyMarkdown.find(" {{name}},\n\n"), std::string::npos);
        }
    }
    EXPECT_NE(lists[0][2].bodyMarkdown.find("my side\u2014happy to jump"), std::string::npos);
}

// A switch of the interface language puts the starter templates nobody edited into that language,
// and nothing else: a starter whose subject or body the person changed, and a template of their
// own named like a starter, keep their texts.
TEST(MailTemplate, UntouchedStarterTemplatesFollowTheLanguage)
{
    const auto english = MailTemplate::starterDefaults(ZirnLanguage::en);
    const auto turkish = MailTemplate::starterDefaults(ZirnLanguage::tr);
    std::vector<MailTemplate> start = english;
    start[1].subject = "Invoice for March";
    start[2].bodyMarkdown += "\nThanks!";
    MailTemplate own = english[3];
    own.id = reruvaz::Uuid::random();
    start.push_back(own);

    std::vector<MailTemplate> templates = start;
    EXPECT_TRUE(MailTemplate::translateUntouchedStarters(templates, ZirnLanguage::en, ZirnLanguage::tr));
    const std::vector<MailTemplate> expected { turkish[0], start[1], start[2], turkish[3], own };
    EXPECT_EQ(templates, expected);
    // And back: the Turkish starters take their English texts again.
    EXPECT_TRUE(MailTemplate::translateUntouchedStarters(templates, ZirnLanguage::tr, ZirnLanguage::en));
    EXPECT_EQ(templates, start);
    EXPECT_FALSE(MailTemplate::translateUntouchedStarters(templates, ZirnLanguage::tr, ZirnLanguage::en));
}
