#include <gtest/gtest.h>

#include "ReruVaz/Catalog/CatalogFixtures.h"

#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/UI/ZirnAIModelSelection.h"

namespace reruvaz {
namespace {

using namespace ZirnAIModelSelection;

ZirnAIProviderSpec provider(std::string id, std::string format, std::string base, std::string path)
{
    ZirnAIProviderSpec makeModel;
    makeModel.id = std::move(id);
    makeModel.apiFormat = std::move(format);
    makeModel.defaultBaseUrl = std::move(base);
    makeModel.chatPath = std::move(path);
    return makeModel;
}

ZirnUnifiedModelRowItem row(std::string id, std::string provider, std::string api)
{
    ZirnUnifiedModelRowItem item;
    item.id = std::move(id);
    item.providerId = std::move(provider);
    item.apiModelId = std::move(api);
    return item;
}

TEST(ZirnAIModelSelection, SelectionMarkIgnoresCaseBlanksAndProvider)
{
    auto item = row("cat/Model-ID", "p1", "Api-Name");
    item.ollamaTag = "Tag:7B";
    struct Case {
        const char* name;
        const char* model;
        bool expected;
    };
    const Case cases[] = {
        { "api-model-id", "  api-name\n", true },
        { "row-id", "CAT/MODEL-ID", true },
        { "ollama-tag", "tag:7b", true },
        { "other", "api", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isRowSelected(item, { ZirnAIProvider::davovavCredits, "", c.model }), c.expected);
    }
}

TEST(ZirnAIModelSelection, ClickWritesTheWholeConfiguration)
{
    const ZirnAIModelCatalogDocument doc(1, "v", "", 0, "",
        { provider("lmstudio", "openai-compatible", "http://127.0.0.1:9999/v1/", "/chat/x"),
            provider("groq", "openai-compatible", "https://api.groq.test/openai/v1/", "/chat/completions"),
            provider("anthropic", "anthropic", "https://api.anthropic.test", "/v1/messages") },
        {});
    const std::string gateway = ZirnAIModelSelection::hostOf(std::string(cloud::defaultGatewayURL)).empty()
        ? std::string()
        : std::string(cloud::defaultGatewayURL) + std::string(cloud::gatewayChatPath);
    auto managed = row("davovav/davovav-auto", "davovav", "davovav-auto");
    managed.isDavovavManaged = true;
    auto ollama = row("ollama/x", "Ollama", "llama3:8b");
    ollama.isLocal = true;
    auto lm = row("lmstudio/y", "lmstudio", "qwen");
    lm.isLocal = true;
    auto unknownLocal = row("other/z", "jan", "zz");
    unknownLocal.isLocal = true;
    const auto cloudGroq = row("groq-llama", "groq", "llama-70b");
    const auto cloudAnthropic = row("claude", "anthropic", "claude-x");
    const ZirnAIConfig onOpenAI { ZirnAIProvider::openAI, "https://api.openai.com/v1/chat/completions", "gpt-4o" };
    const ZirnAIConfig onCredits { ZirnAIProvider::davovavCredits, gateway, "davovav-auto" };
    struct Case {
        const char* name;
        ZirnUnifiedModelRowItem item;
        ZirnAIConfig current;
        ZirnAIConfig expected;
    };
    const Case cases[] = {
        { "managed", managed, onOpenAI, { ZirnAIProvider::davovavCredits, gateway, "davovav-auto" } },
        { "ollama-without-tag", ollama, onOpenAI,
            { ZirnAIProvider::ollamaLocal, "http://127.0.0.1:11434/api/chat", "llama3:8b" } },
        { "local-catalog-provider", lm, onOpenAI,
            { ZirnAIProvider::openAI, "http://127.0.0.1:9999/v1/chat/x", "qwen" } },
        { "local-unknown-provider", unknownLocal, onOpenAI,
            { ZirnAIProvider::openAI, "http://127.0.0.1:1234/v1/chat/completions", "zz" } },
        { "cloud-while-credits", cloudGroq, onCredits, { ZirnAIProvider::davovavCredits, gateway, "groq-llama" } },
        { "cloud-openai-compatible", cloudGroq, onOpenAI,
            { ZirnAIProvider::openAI, "https://api.groq.test/openai/v1/chat/completions", "llama-70b" } },
        { "cloud-other-format", cloudAnthropic, onOpenAI,
            { ZirnAIProvider::openAI, "https://api.openai.com/v1/chat/completions", "claude-x" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyModelSelection(c.item, c.current, doc), c.expected);
    }
}

TEST(ZirnAIModelSelection, PriceAndMemoryChips)
{
    auto item = row("m", "p", "m");
    struct Case {
        const char* name;
        std::optional<double> in;
        std::optional<double> out;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        { "both-zero", 0.0, 0.0, "Free", "Ücretsiz" },
        { "absent-and-zero", std::nullopt, 0.0, "Free", "Ücretsiz" },
        { "one-decimal-and-whole", 2.5, 10.0, "$2.5/$10 / 1M", "$2.5/$10 / 1M" },
        { "two-decimals-and-hundreds", 1.25, 150.0, "$1.25/$150 / 1M", "$1.25/$150 / 1M" },
        { "sub-cent", 0.075, std::nullopt, "$0.075/$0 / 1M", "$0.075/$0 / 1M" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        item.pricing = test::pricing(c.in, c.out);
        EXPECT_EQ(priceText(item, ZirnLanguage::en), c.en);
        EXPECT_EQ(priceText(item, ZirnLanguage::tr), c.tr);
    }
    item.pricing.reset();
    EXPECT_EQ(priceText(item, ZirnLanguage::tr), "Kredi / API");
    item.isManagedAutoRouter = true;
    EXPECT_EQ(priceText(item, ZirnLanguage::en), "Auto · Credits");
    item.isLocal = true;
    EXPECT_EQ(priceText(item, ZirnLanguage::en), "Free · Local");

    item.minRamGb = 7.6;
    EXPECT_EQ(memoryChipText(item), "8+ GB RAM");
    item.minRamGb = 0;
    item.localSizeBytes = 2LL * 1024 * 1024 * 1024;
    EXPECT_EQ(memoryChipText(item), "2.0 GB");
    item.localSizeBytes = 0;
    EXPECT_EQ(memoryChipText(item), std::nullopt);
}

TEST(ZirnAIModelSelection, KeyHostWarning)
{
    struct Case {
        const char* name;
        ZirnAIProvider provider;
        const char* endpoint;
        bool warns;
    };
    const Case cases[] = {
        { "same-host", ZirnAIProvider::openAI, "https://API.openai.com/v1/chat/completions", false },
        { "other-host", ZirnAIProvider::openAI, "https://api.groq.test/v1/chat", true },
        { "plain-http-elsewhere", ZirnAIProvider::openAI, "http://api.openai.com/v1/chat/completions", true },
        { "not-a-url", ZirnAIProvider::openAI, "javascript:alert(1)", true },
        { "other-provider", ZirnAIProvider::ollamaLocal, "http://example.test", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            keyHostWarning({ c.provider, c.endpoint, "m" }, "api.openai.com", ZirnLanguage::en).has_value(), c.warns);
    }
    const auto turkish
        = keyHostWarning({ ZirnAIProvider::openAI, "https://x.test/v1", "m" }, "api.openai.com", ZirnLanguage::tr);
    ASSERT_TRUE(turkish);
    EXPECT_NE(turkish->find("onaylayana kadar"), std::string::npos);
}

} // namespace
} // namespace reruvaz
