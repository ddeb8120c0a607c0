#pragma once

// Small catalog texts for the catalog tests, built as JSON values so a test can break one key.

#include <nlohmann/json.hpp>
#include <optional>

#include "ReruVaz/Catalog/ZirnAIModelSpec.h"
#include <string>
#include <string_view>
#include <vector>

namespace reruvaz::test {

// Prices in dollars per million tokens; the rest left empty.
inline ZirnAIModelPricing pricing(std::optional<double> input, std::optional<double> output)
{
    ZirnAIModelPricing prices;
    prices.currency = "USD";
    prices.inputPer1M = input;
    prices.outputPer1M = output;
    return prices;
}

inline nlohmann::json localizedText(std::string_view en) { return { { "tr", "tr:" + std::string(en) }, { "en", en } }; }

inline nlohmann::json localizedList() { return { { "tr", { "hızlı" } }, { "en", { "fast" } } }; }

inline nlohmann::json providerRow(std::string_view id)
{
    return { { "id", id }, { "name", "Provider " + std::string(id) }, { "shortName", id }, { "deployment", "cloud" },
        { "apiFormat", "openai-compatible" }, { "defaultBaseUrl", "https://api.example.test/" },
        { "chatPath", "/v1/chat" }, { "modelsPath", "/v1/models" }, { "authType", "bearer" },
        { "authHeader", "Authorization" }, { "requiresApiKey", true }, { "apiKeyPrefix", "sk-" },
        { "website", "https://example.test" }, { "apiKeyUrl", "https://example.test/keys" },
        { "docsUrl", "https://example.test/docs" }, { "status", "active" }, { "accentColor", "#112233" },
        { "sortOrder", 1 }, { "description", localizedText("A provider") } };
}

inline nlohmann::json capabilities(bool toolCalling = true, bool vision = false)
{
    nlohmann::json object;
    for (const auto* key : { "toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs",
             "jsonMode", "streaming", "systemPrompt", "promptCaching", "webSearch", "computerUse", "codeExecution",
             "pdfInput", "audioInput", "audioOutput" })
        object[key] = false;
    object["toolCalling"] = toolCalling;
    object["vision"] = vision;
    return object;
}

inline nlohmann::json modelRow(
    std::string_view id, std::vector<std::string> aliases = {}, std::string_view provider = "p1")
{
    return { { "id", id }, { "providerId", provider }, { "apiModelId", "api-" + std::string(id) },
        { "aliases", aliases }, { "displayName", "Model " + std::string(id) }, { "family", "fam" },
        { "vendor", "Vendor" }, { "tier", "fast" }, { "deployment", "cloud" }, { "status", "active" },
        { "contextWindow", 128000 }, { "maxOutputTokens", 16384 }, { "defaultMaxOutputTokens", 1024 },
        { "defaultTemperature", 0.7 }, { "supportsTemperature", true }, { "usesMaxCompletionTokens", false },
        { "modalities", { { "input", { "text" } }, { "output", { "text" } } } }, { "capabilities", capabilities() },
        { "reasoningEffortLevels", nlohmann::json::array() }, { "recommendedFor", { "mail" } }, { "tags", { "fast" } },
        { "sortOrder", 1 }, { "summary", localizedText("A model") }, { "strengths", localizedList() },
        { "limitations", localizedList() } };
}

inline nlohmann::json catalogJson(
    std::string_view version, std::vector<nlohmann::json> models, std::int64_t ttlSeconds = 21600)
{
    return { { "schemaVersion", 1 }, { "catalogVersion", version }, { "updatedAt", "2026-01-01T00:00:00Z" },
        { "ttlSeconds", ttlSeconds }, { "source", "test" }, { "providers", { providerRow("p1") } },
        { "models", std::move(models) } };
}

// A catalog text as a server would publish it: compact, with a key the kit does not know.
inline std::string catalogText(std::string_view version, std::int64_t ttlSeconds = 21600)
{
    auto json = catalogJson(version, { modelRow("m1", { "first" }), modelRow("m2") }, ttlSeconds);
    json["publisherNote"] = "kept byte for byte";
    return json.dump();
}

} // namespace reruvaz::test
