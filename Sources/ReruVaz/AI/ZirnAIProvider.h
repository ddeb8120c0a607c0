#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace reruvaz {

// The back ends the AI chat client can talk to.
enum class ZirnAIProvider : std::uint8_t {
    ollamaLocal,
    openAI,
    davovavCredits,
};

std::string_view toRaw(ZirnAIProvider provider);
std::optional<ZirnAIProvider> aiProviderFromRaw(std::string_view raw); // exact, case-sensitive
const std::array<ZirnAIProvider, 3>& allAIProviders();

std::string displayName(ZirnAIProvider provider); // in ZirnLanguage current
std::string defaultEndpoint(ZirnAIProvider provider); // the gateway's is resolved anew on every call
std::string defaultModel(ZirnAIProvider provider);

// The user's choice of provider, endpoint and model; stored with the mail settings. Holds no secret.
struct ZirnAIConfig {
    ZirnAIProvider provider = ZirnAIProvider::ollamaLocal;
    std::string endpointURL;
    std::string model;

    // An absent endpoint or model takes the provider's default; a given text is kept as it is,
    // an empty one included.
    static ZirnAIConfig make(ZirnAIProvider provider, std::optional<std::string> endpointURL = std::nullopt,
        std::optional<std::string> model = std::nullopt);

    friend bool operator==(const ZirnAIConfig&, const ZirnAIConfig&) = default;
};

// JSON: {"endpointURL", "model", "provider"}, all three required; a wrong type or an unknown
// provider text fails with nlohmann's type or out-of-range error.
void to_json(nlohmann::json& json, ZirnAIProvider provider);
void from_json(const nlohmann::json& json, ZirnAIProvider& provider);
void to_json(nlohmann::json& json, const ZirnAIConfig& config);
void from_json(const nlohmann::json& json, ZirnAIConfig& config);

} // namespace reruvaz
