#include "ReruVaz/Catalog/ZirnAIProviderSpec.h"

#include "ReruVaz/Json/JsonFields.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

bool isLocalDeployment(std::string_view deployment) { return text::lowercased(deployment) == "local"; }

bool ZirnAIProviderSpec::isLocal() const { return isLocalDeployment(deployment); }

Result<ZirnAIProviderSpec, JsonFieldError> ZirnAIProviderSpec::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAIProviderSpec result {
        .id = fields.text("id"),
        .name = fields.text("name"),
        .shortName = fields.text("shortName"),
        .deployment = fields.text("deployment"),
        .apiFormat = fields.text("apiFormat"),
        .defaultBaseUrl = fields.text("defaultBaseUrl"),
        .chatPath = fields.text("chatPath"),
        .modelsPath = fields.text("modelsPath"),
        .authType = fields.text("authType"),
        .authHeader = fields.text("authHeader"),
        .requiresApiKey = fields.boolean("requiresApiKey"),
        .apiKeyPrefix = fields.text("apiKeyPrefix"),
        .website = fields.text("website"),
        .apiKeyUrl = fields.text("apiKeyUrl"),
        .docsUrl = fields.text("docsUrl"),
        .status = fields.text("status"),
        .accentColor = fields.text("accentColor"),
        .sortOrder = fields.integer("sortOrder"),
        .description = fields.record<ZirnAILocalizedText>("description"),
    };
    if (fields.failed())
        return fail(fields.error());
    return result;
}

nlohmann::json ZirnAIProviderSpec::toJson() const
{
    return {
        { "id", id },
        { "name", name },
        { "shortName", shortName },
        { "deployment", deployment },
        { "apiFormat", apiFormat },
        { "defaultBaseUrl", defaultBaseUrl },
        { "chatPath", chatPath },
        { "modelsPath", modelsPath },
        { "authType", authType },
        { "authHeader", authHeader },
        { "requiresApiKey", requiresApiKey },
        { "apiKeyPrefix", apiKeyPrefix },
        { "website", website },
        { "apiKeyUrl", apiKeyUrl },
        { "docsUrl", docsUrl },
        { "status", status },
        { "accentColor", accentColor },
        { "sortOrder", sortOrder },
        { "description", description.toJson() },
    };
}

} // namespace reruvaz
