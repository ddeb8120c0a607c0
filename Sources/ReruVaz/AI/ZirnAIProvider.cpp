#include "ReruVaz/AI/ZirnAIProvider.h"

#include <nlohmann/json.hpp>

#include "ReruVaz/Credits/ZirnCreditsGateway.h"
#include "ReruVaz/Http/ZirnCloudConstants.h"
#include "ReruVaz/Localization/ZirnText.h"

namespace reruvaz {

std::string_view toRaw(ZirnAIProvider provider)
{
    switch (provider) {
    case ZirnAIProvider::ollamaLocal:
        return "ollamaLocal";
    case ZirnAIProvider::openAI:
        return "openAI";
    case ZirnAIProvider::davovavCredits:
        return "davovavCredits";
    }
    return {};
}

std::optional<ZirnAIProvider> aiProviderFromRaw(std::string_view raw)
{
    for (const auto provider : allAIProviders()) {
        if (toRaw(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

const std::array<ZirnAIProvider, 3>& allAIProviders()
{
    static constexpr std::array<ZirnAIProvider, 3> all = {
        ZirnAIProvider::ollamaLocal,
        ZirnAIProvider::openAI,
        ZirnAIProvider::davovavCredits,
    };
    return all;
}

std::string displayName(ZirnAIProvider provider)
{
    const auto language = language::current();
    switch (provider) {
    case ZirnAIProvider::ollamaLocal:
        return zirnText("Local Ollama (100% Offline)", "Yerel Ollama (%100 Çevrimdışı)", language);
    case ZirnAIProvider::openAI:
        return zirnText("OpenAI-Compatible (BYO Key)", "OpenAI Uyumlu (Kendi Anahtarın)", language);
    case ZirnAIProvider::davovavCredits: {
        const std::string host(cloud::portalHost);
        return zirnText("Davovav Credits (" + host + ")", "Davovav Kredisi (" + host + ")", language);
    }
    }
    return {};
}

std::string defaultEndpoint(ZirnAIProvider provider)
{
    switch (provider) {
    case ZirnAIProvider::ollamaLocal:
        return std::string(cloud::ollamaChatURL);
    case ZirnAIProvider::openAI:
        return std::string(cloud::openAIChatCompletionsURL);
    case ZirnAIProvider::davovavCredits:
        return creditsgateway::resolvedURL(std::nullopt) + std::string(cloud::gatewayChatPath);
    }
    return {};
}

std::string defaultModel(ZirnAIProvider provider)
{
    switch (provider) {
    case ZirnAIProvider::ollamaLocal:
        return "llama3.2";
    case ZirnAIProvider::openAI:
        return "gpt-4o-mini";
    case ZirnAIProvider::davovavCredits:
        return "davovav-auto";
    }
    return {};
}

ZirnAIConfig ZirnAIConfig::make(
    ZirnAIProvider provider, std::optional<std::string> endpointURL, std::optional<std::string> model)
{
    ZirnAIConfig config;
    config.provider = provider;
    config.endpointURL = endpointURL ? std::move(*endpointURL) : defaultEndpoint(provider);
    config.model = model ? std::move(*model) : defaultModel(provider);
    return config;
}

void to_json(nlohmann::json& json, ZirnAIProvider provider) { json = std::string(toRaw(provider)); }

void from_json(const nlohmann::json& json, ZirnAIProvider& provider)
{
    const auto& raw = json.get_ref<const std::string&>();
    const auto parsed = aiProviderFromRaw(raw);
    if (!parsed)
        throw nlohmann::json::out_of_range::create(406, "unknown AI provider \"" + raw + "\"", &json);
    provider = *parsed;
}

void to_json(nlohmann::json& json, const ZirnAIConfig& config)
{
    json = nlohmann::json::object();
    json["provider"] = config.provider;
    json["endpointURL"] = config.endpointURL;
    json["model"] = config.model;
}

void from_json(const nlohmann::json& json, ZirnAIConfig& config)
{
    ZirnAIConfig decoded;
    json.at("provider").get_to(decoded.provider);
    decoded.endpointURL = json.at("endpointURL").get_ref<const std::string&>();
    decoded.model = json.at("model").get_ref<const std::string&>();
    config = std::move(decoded);
}

} // namespace reruvaz
