#include "ReruVaz/AI/ZirnAIProvider.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using test::ScopedEnv;

TEST(ZirnAIProvider, RawValuesDefaultsAndOrder)
{
    struct Case {
        ZirnAIProvider provider;
        const char* raw;
        const char* model;
    };
    const Case cases[] = {
        { ZirnAIProvider::ollamaLocal, "ollamaLocal", "llama3.2" },
        { ZirnAIProvider::openAI, "openAI", "gpt-4o-mini" },
        { ZirnAIProvider::davovavCredits, "davovavCredits", "davovav-auto" },
    };
    ASSERT_EQ(allAIProviders().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allAIProviders()[i], c.provider);
        EXPECT_EQ(toRaw(c.provider), c.raw);
        EXPECT_EQ(aiProviderFromRaw(c.raw), c.provider);
        EXPECT_EQ(defaultModel(c.provider), c.model);
    }
    EXPECT_EQ(defaultEndpoint(ZirnAIProvider::ollamaLocal), "http://127.0.0.1:11434/api/chat");
    EXPECT_EQ(defaultEndpoint(ZirnAIProvider::openAI).rfind("https://", 0), 0u);
    EXPECT_TRUE(defaultEndpoint(ZirnAIProvider::openAI).ends_with("/v1/chat/completions"));
    for (const auto* raw : { "OpenAI", "openai", "", " openAI" })
        EXPECT_EQ(aiProviderFromRaw(raw), std::nullopt) << raw;
}

TEST(ZirnAIProvider, DisplayNamesFollowTheInterfaceLanguage)
{
    struct Case {
        ZirnAIProvider provider;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        { ZirnAIProvider::ollamaLocal, "Local Ollama (100% Offline)", "Yerel Ollama (%100 Çevrimdışı)" },
        { ZirnAIProvider::openAI, "OpenAI-Compatible (BYO Key)", "OpenAI Uyumlu (Kendi Anahtarın)" },
        { ZirnAIProvider::davovavCredits, "Davovav Credits (davovav.com)", "Davovav Kredisi (davovav.com)" },
    };
    struct Restore {
        ~Restore() { EXPECT_FALSE(language::setFollowSystem()); }
    } restore;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        EXPECT_FALSE(language::setCurrent(ZirnLanguage::en));
        EXPECT_EQ(displayName(c.provider), c.en);
        EXPECT_FALSE(language::setCurrent(ZirnLanguage::tr));
        EXPECT_EQ(displayName(c.provider), c.tr);
    }
}

TEST(ZirnAIConfig, MakeTakesTheProviderDefaultsOnlyForAbsentTexts)
{
    const auto ollama = ZirnAIConfig::make(ZirnAIProvider::ollamaLocal);
    EXPECT_EQ(ollama.endpointURL, "http://127.0.0.1:11434/api/chat");
    EXPECT_EQ(ollama.model, "llama3.2");

    const auto empty = ZirnAIConfig::make(ZirnAIProvider::openAI, std::string(), std::string(" m "));
    EXPECT_EQ(empty.endpointURL, "");
    EXPECT_EQ(empty.model, " m ");

    {
        ScopedEnv unset("DAVOVAV_API_URL", nullptr);
        const auto credits = ZirnAIConfig::make(ZirnAIProvider::davovavCredits);
        EXPECT_EQ(credits.endpointURL, "https://api.davovav.com/v1/ai/chat/completions");
        EXPECT_EQ(credits.model, "davovav-auto");
    }
    // The gateway's endpoint is resolved at each call, so an override set later is followed.
    ScopedEnv gateway("DAVOVAV_API_URL", "https://gateway.test/");
    EXPECT_EQ(
        ZirnAIConfig::make(ZirnAIProvider::davovavCredits).endpointURL, "https://gateway.test/v1/ai/chat/completions");
}

TEST(ZirnAIConfig, JsonNeedsAllThreeKeysAndAKnownProvider)
{
    const auto good = R"({"provider":"openAI","endpointURL":"https://x.test/v1/chat/completions","model":"m"})";
    const auto config = nlohmann::json::parse(good).get<ZirnAIConfig>();
    EXPECT_EQ(config, ZirnAIConfig::make(ZirnAIProvider::openAI, "https://x.test/v1/chat/completions", "m"));
    EXPECT_EQ(nlohmann::json(config), nlohmann::json::parse(good));

    struct Case {
        const char* name;
        const char* json;
    };
    const Case bad[] = {
        { "model-missing", R"({"provider":"openAI","endpointURL":"https://x.test"})" },
        { "provider-other-case", R"({"provider":"OpenAI","endpointURL":"e","model":"m"})" },
        { "provider-unknown", R"({"provider":"claude","endpointURL":"e","model":"m"})" },
        { "model-not-text", R"({"provider":"openAI","endpointURL":"e","model":4})" },
        { "endpoint-null", R"({"provider":"openAI","endpointURL":null,"model":"m"})" },
        { "not-an-object", R"(["openAI","e","m"])" },
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW((void)nlohmann::json::parse(c.json).get<ZirnAIConfig>(), nlohmann::json::exception);
    }
}

} // namespace
} // namespace reruvaz
