#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Catalog/ZirnAILocalizedText.h"
#include "ReruVaz/Json/JsonFieldError.h"

namespace reruvaz {

// One provider row of the AI model catalog. Every field is required; the kit interprets only
// id, deployment, apiFormat, defaultBaseUrl and chatPath and carries the rest as published.
struct ZirnAIProviderSpec {
    std::string id;
    std::string name;
    std::string shortName;
    std::string deployment; // "local" in any case: runs on the user's machine
    std::string apiFormat; // "openai-compatible" for the OpenAI chat completions dialect
    std::string defaultBaseUrl;
    std::string chatPath;
    std::string modelsPath;
    std::string authType;
    std::string authHeader;
    bool requiresApiKey = false;
    std::string apiKeyPrefix;
    std::string website;
    std::string apiKeyUrl;
    std::string docsUrl;
    std::string status;
    std::string accentColor;
    std::int64_t sortOrder = 0;
    ZirnAILocalizedText description;

    // deployment, lower-cased, is "local"; surrounding blanks do not count.
    bool isLocal() const;

    static Result<ZirnAIProviderSpec, JsonFieldError> fromJson(const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;

    friend bool operator==(const ZirnAIProviderSpec&, const ZirnAIProviderSpec&) = default;
};

// "local" under full Unicode lower-casing of `deployment`, shared by provider and model rows.
bool isLocalDeployment(std::string_view deployment);

} // namespace reruvaz
