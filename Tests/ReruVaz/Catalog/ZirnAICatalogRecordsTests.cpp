#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CatalogFixtures.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogDocument.h"
#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"

namespace reruvaz {
namespace {

using test::catalogJson;
using test::modelRow;
using test::providerRow;
using Problem = JsonFieldError::Problem;

struct BadRowCase {
    const char* name;
    const char* key; // a path inside the model row; "/" separates nested keys
    nlohmann::json value; // discarded means: remove the key
    Problem problem;
    const char* reportedPath;
};

nlohmann::json discarded() { return nlohmann::json(nlohmann::json::value_t::discarded); }

TEST(ZirnAICatalogRecords, ABadModelRowFailsTheDocumentNamingTheKey)
{
    const BadRowCase cases[] = {
        { "missing-aliases", "aliases", discarded(), Problem::missing, "models[1].aliases" },
        { "null-required-text", "displayName", nullptr, Problem::null, "models[1].displayName" },
        { "context-window-as-text", "contextWindow", "128000", Problem::wrongType, "models[1].contextWindow" },
        { "fractional-integer", "maxOutputTokens", 12.5, Problem::notIntegral, "models[1].maxOutputTokens" },
        { "integer-beyond-64-bits", "sortOrder", 18446744073709551615u, Problem::notIntegral, "models[1].sortOrder" },
        { "capability-missing", "capabilities/audioOutput", discarded(), Problem::missing,
            "models[1].capabilities.audioOutput" },
        { "optional-of-wrong-type", "license", 3, Problem::wrongType, "models[1].license" },
        { "optional-record-of-wrong-type", "pricing", "free", Problem::wrongType, "models[1].pricing" },
        { "nested-required-missing", "pricing", nlohmann::json::object(), Problem::missing,
            "models[1].pricing.currency" },
        { "list-item-not-text", "tags", { "a", 1 }, Problem::wrongType, "models[1].tags[1]" },
        { "bilingual-text-without-tr", "summary", { { "en", "x" } }, Problem::missing, "models[1].summary.tr" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = modelRow("m2");
        auto* target = &row;
        std::string key = c.key;
        if (const auto slash = key.find('/'); slash != std::string::npos) {
            target = &row[key.substr(0, slash)];
            key = key.substr(slash + 1);
        }
        if (c.value.is_discarded())
            target->erase(key);
        else
            (*target)[key] = c.value;
        const auto document = ZirnAIModelCatalogDocument::fromJson(catalogJson("v", { modelRow("m1"), row }));
        ASSERT_FALSE(document.ok());
        EXPECT_EQ(document.error().problem, c.problem);
        EXPECT_EQ(document.error().keyPath, c.reportedPath);
    }
}

TEST(ZirnAICatalogRecords, DocumentKeysAreAllRequired)
{
    for (const auto* key :
        { "schemaVersion", "catalogVersion", "updatedAt", "ttlSeconds", "source", "providers", "models" }) {
        SCOPED_TRACE(key);
        auto json = catalogJson("v", { modelRow("m1") });
        json.erase(key);
        const auto document = ZirnAIModelCatalogDocument::fromJson(json);
        ASSERT_FALSE(document.ok());
        EXPECT_EQ(document.error().keyPath, key);
    }
    auto provider = providerRow("p2");
    provider["sortOrder"] = "1";
    auto json = catalogJson("v", {});
    json["providers"].push_back(provider);
    const auto document = ZirnAIModelCatalogDocument::fromJson(json);
    ASSERT_FALSE(document.ok());
    EXPECT_EQ(document.error().keyPath, "providers[1].sortOrder");
    EXPECT_EQ(document.error().message(), "providers[1].sortOrder: expected an integer");
}

TEST(ZirnAICatalogRecords, TextThatIsNotStrictJsonIsRefused)
{
    for (const std::string_view text : { "", "{", "[]", "{\"a\":1,}", "{\"schemaVersion\":NaN}" }) {
        SCOPED_TRACE(std::string(text));
        EXPECT_FALSE(ZirnAIModelCatalogDocument::decode(text).ok());
    }
}

TEST(ZirnAICatalogRecords, WritingDropsUnknownKeysAndAbsentOptionalsAndReadsBackEqual)
{
    auto row = modelRow("m1", { "alias" });
    row["pricing"] = nullptr;
    row["localSpecs"] = nlohmann::json::object();
    row["performance"] = { { "speedTier", "fast" }, { "qualityScore", 3.0 } };
    row["extra"] = "dropped";
    auto provider = providerRow("p1");
    provider["extra"] = 1;
    auto json = catalogJson("v", { row });
    json["providers"] = { provider };

    const auto document = ZirnAIModelCatalogDocument::fromJson(json);
    ASSERT_TRUE(document.ok()) << document.error().message();
    const auto& model = document->models().at(0);
    EXPECT_FALSE(model.pricing.has_value());
    ASSERT_TRUE(model.localSpecs.has_value());
    EXPECT_EQ(*model.localSpecs, ZirnAILocalModelSpecs {});
    EXPECT_EQ(model.performance->qualityScore, 3);

    const auto written = document->toJson();
    EXPECT_FALSE(written["models"][0].contains("extra"));
    EXPECT_FALSE(written["models"][0].contains("pricing"));
    EXPECT_EQ(written["models"][0]["localSpecs"], nlohmann::json::object());
    EXPECT_FALSE(written["providers"][0].contains("extra"));
    const auto reread = ZirnAIModelCatalogDocument::fromJson(written);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(*reread, *document);

    auto other = provider;
    other["accentColor"] = "#000000";
    EXPECT_NE(*ZirnAIProviderSpec::fromJson(provider), *ZirnAIProviderSpec::fromJson(other));
}

TEST(ZirnAICatalogRecords, BilingualTextsFallBackToTheOtherMember)
{
    struct Case {
        const char* name;
        ZirnAILocalizedText text;
        ZirnLanguage language;
        const char* expected;
    };
    const Case cases[] = {
        { "turkish", { "Merhaba", "Hello" }, ZirnLanguage::tr, "Merhaba" },
        { "english", { "Merhaba", "Hello" }, ZirnLanguage::en, "Hello" },
        { "pack-language-takes-english", { "Merhaba", "Hello" }, ZirnLanguage::de, "Hello" },
        { "empty-turkish", { "", "Hello" }, ZirnLanguage::tr, "Hello" },
        { "empty-english-for-a-pack-language", { "Merhaba", "" }, ZirnLanguage::fr, "Merhaba" },
        { "blank-is-not-empty", { " ", "Hello" }, ZirnLanguage::tr, " " },
        { "both-empty", { "", "" }, ZirnLanguage::en, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text.resolved(c.language), c.expected);
    }
    const auto list
        = ZirnAILocalizedList::fromJson(nlohmann::json { { "tr", nlohmann::json::array() }, { "en", { "one" } } });
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->resolved(ZirnLanguage::tr), std::vector<std::string> { "one" });
}

TEST(ZirnAICatalogRecords, LocalDeploymentAndRamFit)
{
    struct Case {
        const char* name;
        const char* deployment;
        nlohmann::json localSpecs; // discarded: none
        double host;
        bool isLocal;
        ZirnAIRamFit fit;
    };
    const nlohmann::json none = discarded();
    const nlohmann::json noFigures = nlohmann::json::object();
    const nlohmann::json minSix = { { "minRamGb", 6 } };
    const nlohmann::json recommendedBelowMin = { { "minRamGb", 6 }, { "recommendedRamGb", 4 } };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "defaults-16", "local", noFigures, 16, true, ZirnAIRamFit::comfortable },
        { "defaults-12-equals-recommended", "local", noFigures, 12, true, ZirnAIRamFit::comfortable },
        { "defaults-8", "local", noFigures, 8, true, ZirnAIRamFit::tight },
        { "defaults-7.9", "local", noFigures, 7.9, true, ZirnAIRamFit::exceeds },
        { "host-not-a-number", "local", noFigures, nan, true, ZirnAIRamFit::exceeds },
        { "min-6-recommended-9", "local", minSix, 9, true, ZirnAIRamFit::comfortable },
        { "min-6-tight", "local", minSix, 6, true, ZirnAIRamFit::tight },
        { "min-6-exceeds", "local", minSix, 5.5, true, ZirnAIRamFit::exceeds },
        { "recommended-below-minimum", "local", recommendedBelowMin, 5, true, ZirnAIRamFit::comfortable },
        { "capital-letters", "LOCAL", noFigures, 16, true, ZirnAIRamFit::comfortable },
        { "first-letter-capital", "Local", noFigures, 16, true, ZirnAIRamFit::comfortable },
        { "local-without-specs", "local", none, 64, true, ZirnAIRamFit::cloud },
        { "cloud-with-specs", "cloud", noFigures, 64, false, ZirnAIRamFit::cloud },
        { "leading-blank", " local", noFigures, 64, false, ZirnAIRamFit::cloud },
        { "empty", "", noFigures, 64, false, ZirnAIRamFit::cloud },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = modelRow("m");
        row["deployment"] = c.deployment;
        if (!c.localSpecs.is_discarded())
            row["localSpecs"] = c.localSpecs;
        const auto model = ZirnAIModelSpec::fromJson(row);
        ASSERT_TRUE(model.ok());
        EXPECT_EQ(model->isLocal(), c.isLocal);
        EXPECT_EQ(model->ramFit(c.host), c.fit);
    }
    EXPECT_EQ(ramFitFromRaw("tight"), ZirnAIRamFit::tight);
    EXPECT_EQ(ramFitFromRaw("Tight"), std::nullopt);
}

TEST(ZirnAICatalogRecords, FreePricingLooksAtInputAndOutputOnly)
{
    struct Case {
        const char* name;
        nlohmann::json pricing;
        bool isFree;
    };
    const Case cases[] = {
        { "input-zero-output-absent", { { "currency", "USD" }, { "freeTierAvailable", false }, { "inputPer1M", 0 } },
            true },
        { "no-prices", { { "currency", "USD" }, { "freeTierAvailable", false } }, true },
        { "output-priced",
            { { "currency", "USD" }, { "freeTierAvailable", false }, { "inputPer1M", 0 }, { "outputPer1M", 0.6 } },
            false },
        { "free-tier-with-prices",
            { { "currency", "USD" }, { "freeTierAvailable", true }, { "inputPer1M", 1 }, { "outputPer1M", 2 } },
            false },
        { "cache-price-ignored", { { "currency", "USD" }, { "freeTierAvailable", false }, { "cachedInputPer1M", 5 } },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pricing = ZirnAIModelPricing::fromJson(c.pricing);
        ASSERT_TRUE(pricing.ok());
        EXPECT_EQ(pricing->isFree(), c.isFree);
    }
}

TEST(ZirnAICatalogRecords, Lookups)
{
    auto first = modelRow("first", { "x", "" });
    auto second = modelRow("x");
    auto mixed = modelRow("Mixed-Case", {}, "P2");
    mixed["capabilities"] = test::capabilities(false, true);
    mixed["deployment"] = "Local";
    mixed["recommendedFor"] = { "Mail" };
    auto json = catalogJson("v", { first, second, mixed });
    json["providers"].push_back(providerRow("P2"));
    const auto document = ZirnAIModelCatalogDocument::fromJson(json);
    ASSERT_TRUE(document.ok());

    struct Case {
        const char* name;
        std::string key;
        const char* expectedId; // null: none
    };
    const Case cases[] = {
        { "earlier-alias-beats-later-id", "x", "first" },
        { "blanks-case-and-line-break", "  MIXED-case\n", "Mixed-Case" },
        { "api-model-id", "api-mixed-case", "Mixed-Case" },
        { "blank-key-finds-nothing-even-with-an-empty-alias", "   ", nullptr },
        { "unknown", "nope", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* found = document->model(c.key);
        if (!c.expectedId) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, c.expectedId);
    }

    ASSERT_NE(document->provider("P1"), nullptr);
    EXPECT_EQ(document->provider(" p1"), nullptr);

    const auto ids = [](const std::vector<ZirnAIModelSpec>& models) {
        std::vector<std::string> result;
        for (const auto& model : models)
            result.push_back(model.id);
        return result;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(document->models(std::nullopt, std::nullopt, std::nullopt, false, false)),
        (Ids { "first", "x", "Mixed-Case" }));
    EXPECT_EQ(ids(document->models("p2", "", std::nullopt, false, false)), (Ids { "Mixed-Case" }));
    EXPECT_EQ(ids(document->models(std::nullopt, "local", std::nullopt, false, false)), (Ids { "Mixed-Case" }));
    EXPECT_EQ(ids(document->models(std::nullopt, std::nullopt, "mail", false, false)), (Ids { "first", "x" }));
    EXPECT_EQ(ids(document->models(std::nullopt, std::nullopt, std::nullopt, true, false)), (Ids { "first", "x" }));
    EXPECT_EQ(ids(document->models(std::nullopt, std::nullopt, std::nullopt, false, true)), (Ids { "Mixed-Case" }));
}

TEST(ZirnAICatalogRecords, SyncRecordOriginAndOptionalKeys)
{
    const auto meta
        = ZirnAIModelSyncMeta::fromJson(nlohmann::json { { "sourceUrl", "https://x" }, { "origin", "remote" } });
    ASSERT_TRUE(meta.ok());
    EXPECT_FALSE(meta->etag.has_value());
    EXPECT_EQ(meta->toJson(), (nlohmann::json { { "sourceUrl", "https://x" }, { "origin", "remote" } }));
    EXPECT_FALSE(ZirnAIModelSyncMeta::fromJson(nlohmann::json { { "sourceUrl", "https://x" } }).ok());
    const auto unknown
        = ZirnAIModelSyncMeta::fromJson(nlohmann::json { { "sourceUrl", "https://x" }, { "origin", "Remote" } });
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().problem, Problem::unknownValue);
}

TEST(ZirnAICatalogRecords, TheBuiltInDefaultCatalogReadsUnderTheStrictRules)
{
    const auto document = ZirnAIModelRegistry::loadBundledFallback();
    EXPECT_NE(document.catalogVersion(), "fallback");
    EXPECT_FALSE(document.models().empty());
    for (const auto& model : document.models()) {
        SCOPED_TRACE(model.id);
        EXPECT_NE(document.provider(model.providerId), nullptr);
        EXPECT_EQ(document.model(model.id), &model);
    }
}

} // namespace
} // namespace reruvaz
