#include <gtest/gtest.h>

#include "ReruVaz/Catalog/CatalogFixtures.h"

#include "ReruVaz/Catalog/ZirnUnifiedCatalogBuilder.h"

namespace reruvaz {
namespace {

ZirnAIModelSpec makeModel(std::string id, std::string provider, std::string apiModel, std::string displayName,
    std::string deployment = "cloud", std::int64_t sortOrder = 0)
{
    ZirnAIModelSpec model;
    model.id = std::move(id);
    model.providerId = std::move(provider);
    model.apiModelId = std::move(apiModel);
    model.displayName = std::move(displayName);
    model.family = "fam";
    model.vendor = "Vendor";
    model.deployment = std::move(deployment);
    model.sortOrder = sortOrder;
    model.contextWindow = 64000;
    model.tags = { "tag-a" };
    model.summary = { "tr özet", "en summary" };
    return model;
}

ZirnAIModelCatalogDocument document(std::vector<ZirnAIModelSpec> models)
{
    return ZirnAIModelCatalogDocument(1, "v1", "2026-01-01T00:00:00Z", 3600, "test", {}, std::move(models));
}

ZirnAIDiscoveredLocalModel local(std::string provider, std::string name, std::optional<std::int64_t> size = {})
{
    return { provider + "/" + name, provider, name, name + " (local)", size, std::nullopt };
}

std::vector<std::string> ids(const std::vector<ZirnUnifiedModelRowItem>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.id);
    return out;
}

TEST(ZirnUnifiedCatalogBuilder, EmptyCatalogGivesTheThreeManagedRowsWithFallbacks)
{
    const auto rows = ZirnUnifiedCatalogBuilder::buildRows(document({}), {}, ZirnLanguage::en, 16);
    ASSERT_EQ(ids(rows),
        (std::vector<std::string> { "davovav/davovav-auto", "davovav/davovav-agent-pro", "davovav/davovav-doc-fast" }));
    EXPECT_EQ(rows[0].contextWindow, 200000);
    EXPECT_EQ(rows[1].contextWindow, 200000);
    EXPECT_EQ(rows[2].contextWindow, 128000);
    EXPECT_TRUE(rows[0].isManagedAutoRouter);
    EXPECT_FALSE(rows[2].supportsReasoning);
    EXPECT_TRUE(rows[1].supportsReasoning);
    for (const auto& row : rows) {
        EXPECT_TRUE(row.supportsTools);
        EXPECT_FALSE(row.pricing.has_value());
        EXPECT_EQ(row.ramFit, ZirnAIRamFit::cloud);
    }
    const auto turkish = ZirnUnifiedCatalogBuilder::buildRows(document({}), {}, ZirnLanguage::tr, 16);
    EXPECT_EQ(turkish[0].displayName, "Davovav Auto (Akıllı Maliyet Yönlendirici)");
    EXPECT_EQ(turkish[1].displayName, "Davovav Agent Pro");
}

TEST(ZirnUnifiedCatalogBuilder, CatalogValuesReplaceManagedFallbacksButNeverPriceTheRouter)
{
    auto docFast = makeModel("davovav-doc-fast", "davovav", "davovav-doc-fast", "Doc");
    docFast.contextWindow = 32000;
    docFast.capabilities.reasoning = true;
    docFast.pricing = test::pricing(1.0, 2.0);
    auto autoModel = makeModel("davovav-auto", "Davovav", "davovav-auto", "Auto");
    autoModel.pricing = test::pricing(3.0, 4.0);
    const auto rows = ZirnUnifiedCatalogBuilder::buildRows(document({ docFast, autoModel }), {}, ZirnLanguage::en, 16);
    ASSERT_EQ(rows.size(), 3u); // both catalog entries are stood for by managed rows
    EXPECT_EQ(rows[2].contextWindow, 32000);
    EXPECT_TRUE(rows[2].supportsReasoning);
    EXPECT_FALSE(rows[2].supportsTools);
    ASSERT_TRUE(rows[2].pricing);
    EXPECT_EQ(rows[2].displayName, "Davovav Doc Fast");
    EXPECT_FALSE(rows[0].pricing.has_value());
}

TEST(ZirnUnifiedCatalogBuilder, OrdersDeduplicatesAndMatchesInstalledCopies)
{
    auto cloudB = makeModel("b", "p1", "model-b", "beta", "cloud", 5);
    auto cloudA = makeModel("a", "p1", "model-a", "Alpha", "cloud", 5);
    auto twin = makeModel("a2", "P1", "MODEL-A", "Alpha twin", "cloud", 0);
    auto localNotInstalled = makeModel("l", "ollama", "llama-x", "Llama X", "Local", 1);
    auto byTag = makeModel("q", "ollama", "qwen-catalog", "Qwen", "local", 2);
    byTag.localSpecs = ZirnAILocalModelSpecs {};
    byTag.localSpecs->ollamaTag = "qwen:7b";
    byTag.localSpecs->minRamGb = 4;
    auto gatewayOther = makeModel("dx", "davovav", "davovav-extra", "Extra", "cloud", 1);
    const auto rows = ZirnUnifiedCatalogBuilder::buildRows(
        document({ cloudB, cloudA, twin, localNotInstalled, byTag, gatewayOther }),
        { local("lmstudio", "one"), local("ollama", "qwen:7b", 4'000'000'000), local("ollama", "mistral") },
        ZirnLanguage::en, 16);
    EXPECT_EQ(ids(rows),
        (std::vector<std::string> { "davovav/davovav-auto", "davovav/davovav-agent-pro", "davovav/davovav-doc-fast",
            "lmstudio/one", "ollama/qwen:7b", "ollama/mistral", "q", "dx", "a", "b", "l" }));
    const auto& mistral = rows[5];
    EXPECT_EQ(mistral.sortPriority, 12);
    EXPECT_EQ(mistral.vendor, "Ollama");
    EXPECT_EQ(mistral.ollamaTag, "mistral");
    EXPECT_EQ(mistral.tags, (std::vector<std::string> { "local", "installed", "ollama" }));
    EXPECT_EQ(rows[3].vendor, "LM Studio");
    EXPECT_EQ(rows[3].summaryText, "Installed locally on this computer (lmstudio). 100% offline.");
    // The catalog model whose Ollama tag names an installed model is marked installed through it.
    const auto& qwen = rows[6];
    EXPECT_TRUE(qwen.isInstalledLocally);
    EXPECT_EQ(qwen.sortPriority, 22);
    EXPECT_EQ(qwen.localSizeBytes, 4'000'000'000);
    EXPECT_EQ(qwen.ramFit, ZirnAIRamFit::comfortable);
    EXPECT_TRUE(rows[7].isDavovavManaged);
    EXPECT_EQ(rows[10].sortPriority, 201);
    EXPECT_TRUE(rows[10].isLocal);
    EXPECT_EQ(rows[8].tags, (std::vector<std::string> { "fam", "tag-a" }));
}

TEST(ZirnUnifiedCatalogBuilder, InstalledModelWithoutMatchHidesTheSameCatalogModel)
{
    const auto rows
        = ZirnUnifiedCatalogBuilder::buildRows(document({ makeModel("o", "ollama", "phi3", "Phi 3", "local") }),
            { local("ollama", "PHI3") }, ZirnLanguage::en, 16);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].id, "ollama/PHI3");
}

TEST(ZirnAIModelFilterCategory, RawValuesAndTitles)
{
    EXPECT_EQ(modelFilterCategoryFromRaw("vision"), ZirnAIModelFilterCategory::vision);
    EXPECT_EQ(modelFilterCategoryFromRaw("Vision"), std::nullopt);
    EXPECT_EQ(title(ZirnAIModelFilterCategory::davovav, ZirnLanguage::tr), "Davovav");
    EXPECT_EQ(title(ZirnAIModelFilterCategory::installed, ZirnLanguage::tr), "Yüklü");
}

TEST(ZirnUnifiedModelRowItem, MatchesTable)
{
    ZirnUnifiedModelRowItem row;
    row.id = "secret-id";
    row.apiModelId = "api-name";
    row.displayName = "OpenAI GPT-4o";
    row.vendor = "OpenAI";
    row.providerId = "openai";
    row.summaryText = "Fast";
    row.tags = { "Multimodal" };
    row.supportsVision = true;
    struct Case {
        const char* name;
        ZirnAIModelFilterCategory category;
        const char* query;
        bool expected;
    };
    const Case cases[] = {
        { "name-any-case-between-blanks", ZirnAIModelFilterCategory::all, "  gpt \n", true },
        { "tag-only", ZirnAIModelFilterCategory::all, "multimodal", true },
        { "id-only-does-not-match", ZirnAIModelFilterCategory::all, "secret", false },
        { "never-across-two-fields", ZirnAIModelFilterCategory::all, "4oapi", false },
        { "empty-query", ZirnAIModelFilterCategory::vision, "", true },
        { "category-fails-first", ZirnAIModelFilterCategory::davovav, "", false },
        { "local-filter", ZirnAIModelFilterCategory::local, "", false },
        { "cloud-filter", ZirnAIModelFilterCategory::cloud, "api-", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matches(row, c.category, c.query), c.expected);
        EXPECT_EQ(matches(row, c.category, searchNeedle(c.query), searchText(row)), c.expected);
    }
}

} // namespace
} // namespace reruvaz
