#include "ReruVaz/Catalog/ZirnAIModelCatalogDocument.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "ReruVaz/Json/JsonFields.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

using jsonfields::putOptional;

struct ZirnAIModelCatalogDocument::ModelIndex {
    std::once_flag built;
    // Lower-cased id, apiModelId and alias to the first model, in list order, that carries it.
    std::unordered_map<std::string, std::size_t> firstModel;
};

ZirnAIModelCatalogDocument::ZirnAIModelCatalogDocument()
    : m_index(std::make_shared<ModelIndex>())
{
}

ZirnAIModelCatalogDocument::ZirnAIModelCatalogDocument(std::int64_t schemaVersion, std::string catalogVersion,
    std::string updatedAt, std::int64_t ttlSeconds, std::string source, std::vector<ZirnAIProviderSpec> providers,
    std::vector<ZirnAIModelSpec> models)
    : m_schemaVersion(schemaVersion)
    , m_catalogVersion(std::move(catalogVersion))
    , m_updatedAt(std::move(updatedAt))
    , m_ttlSeconds(ttlSeconds)
    , m_source(std::move(source))
    , m_providers(std::move(providers))
    , m_models(std::move(models))
    , m_index(std::make_shared<ModelIndex>())
{
}

bool operator==(const ZirnAIModelCatalogDocument& a, const ZirnAIModelCatalogDocument& b)
{
    return a.m_schemaVersion == b.m_schemaVersion && a.m_catalogVersion == b.m_catalogVersion
        && a.m_updatedAt == b.m_updatedAt && a.m_ttlSeconds == b.m_ttlSeconds && a.m_source == b.m_source
        && a.m_providers == b.m_providers && a.m_models == b.m_models;
}

const ZirnAIProviderSpec* ZirnAIModelCatalogDocument::provider(std::string_view id) const
{
    for (const auto& provider : m_providers) {
        if (text::equalsIgnoringCase(provider.id, id))
            return &provider;
    }
    return nullptr;
}

const ZirnAIModelCatalogDocument::ModelIndex& ZirnAIModelCatalogDocument::modelIndex() const
{
    std::call_once(m_index->built, [this] {
        auto& map = m_index->firstModel;
        for (std::size_t position = 0; position < m_models.size(); ++position) {
            const auto& model = m_models[position];
            // emplace keeps the first model that named a key, which is the one a scan in list
            // order would have stopped at.
            map.emplace(text::lowercased(model.id), position);
            map.emplace(text::lowercased(model.apiModelId), position);
            for (const auto& alias : model.aliases)
                map.emplace(text::lowercased(alias), position);
        }
    });
    return *m_index;
}

const ZirnAIModelSpec* ZirnAIModelCatalogDocument::model(std::string_view idOrAlias) const
{
    const auto key = text::lowercased(text::trimWhitespaceAndNewlines(idOrAlias));
    if (key.empty())
        return nullptr;
    const auto& index = modelIndex();
    const auto found = index.firstModel.find(key);
    return found == index.firstModel.end() ? nullptr : &m_models[found->second];
}

std::vector<ZirnAIModelSpec> ZirnAIModelCatalogDocument::models(std::optional<std::string_view> providerId,
    std::optional<std::string_view> deployment, std::optional<std::string_view> recommendedFor,
    bool requiringToolCalling, bool requiringVision) const
{
    const auto active = [](const std::optional<std::string_view>& filter) { return filter && !filter->empty(); };
    std::vector<ZirnAIModelSpec> result;
    for (const auto& model : m_models) {
        if (active(providerId) && !text::equalsIgnoringCase(model.providerId, *providerId))
            continue;
        if (active(deployment) && !text::equalsIgnoringCase(model.deployment, *deployment))
            continue;
        if (active(recommendedFor)
            && std::find(model.recommendedFor.begin(), model.recommendedFor.end(), *recommendedFor)
                == model.recommendedFor.end())
            continue;
        if (requiringToolCalling && !model.capabilities.toolCalling)
            continue;
        if (requiringVision && !model.capabilities.vision)
            continue;
        result.push_back(model);
    }
    return result;
}

Result<ZirnAIModelCatalogDocument, JsonFieldError> ZirnAIModelCatalogDocument::decode(std::string_view bytes)
{
    auto json = readJson(bytes);
    if (!json)
        return fail(JsonFieldError { JsonFieldError::Problem::notJson, {}, json.error().message() });
    return fromJson(*json);
}

Result<ZirnAIModelCatalogDocument, JsonFieldError> ZirnAIModelCatalogDocument::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    auto schemaVersion = fields.integer("schemaVersion");
    auto catalogVersion = fields.text("catalogVersion");
    auto updatedAt = fields.text("updatedAt");
    auto ttlSeconds = fields.integer("ttlSeconds");
    auto source = fields.text("source");
    auto providers = fields.recordList<ZirnAIProviderSpec>("providers");
    auto models = fields.recordList<ZirnAIModelSpec>("models");
    if (fields.failed())
        return fail(fields.error());
    return ZirnAIModelCatalogDocument(schemaVersion, std::move(catalogVersion), std::move(updatedAt), ttlSeconds,
        std::move(source), std::move(providers), std::move(models));
}

nlohmann::json ZirnAIModelCatalogDocument::toJson() const
{
    return {
        { "schemaVersion", m_schemaVersion },
        { "catalogVersion", m_catalogVersion },
        { "updatedAt", m_updatedAt },
        { "ttlSeconds", m_ttlSeconds },
        { "source", m_source },
        { "providers", jsonfields::recordListJson(m_providers) },
        { "models", jsonfields::recordListJson(m_models) },
    };
}

std::string_view toRaw(ZirnAICatalogOrigin origin)
{
    switch (origin) {
    case ZirnAICatalogOrigin::remote:
        return "remote";
    case ZirnAICatalogOrigin::localCache:
        return "localCache";
    case ZirnAICatalogOrigin::bundled:
        return "bundled";
    }
    return "bundled";
}

std::optional<ZirnAICatalogOrigin> catalogOriginFromRaw(std::string_view raw)
{
    for (const auto origin :
        { ZirnAICatalogOrigin::remote, ZirnAICatalogOrigin::localCache, ZirnAICatalogOrigin::bundled }) {
        if (toRaw(origin) == raw)
            return origin;
    }
    return std::nullopt;
}

Result<ZirnAIModelSyncMeta, JsonFieldError> ZirnAIModelSyncMeta::fromJson(
    const nlohmann::json& value, std::string_view path)
{
    JsonFields fields(value, path);
    ZirnAIModelSyncMeta result {
        .etag = fields.optionalText("etag"),
        .lastSyncedAt = fields.optionalText("lastSyncedAt"),
        .lastCheckedAt = fields.optionalText("lastCheckedAt"),
        .sourceUrl = fields.text("sourceUrl"),
        .catalogVersion = fields.optionalText("catalogVersion"),
    };
    const auto originText = fields.text("origin");
    if (fields.failed())
        return fail(fields.error());
    const auto origin = catalogOriginFromRaw(originText);
    if (!origin) {
        return fail(JsonFieldError { JsonFieldError::Problem::unknownValue,
            path.empty() ? std::string("origin") : std::string(path) + ".origin",
            "expected remote, localCache or bundled" });
    }
    result.origin = *origin;
    return result;
}

nlohmann::json ZirnAIModelSyncMeta::toJson() const
{
    nlohmann::json object { { "sourceUrl", sourceUrl }, { "origin", toRaw(origin) } };
    putOptional(object, "etag", etag);
    putOptional(object, "lastSyncedAt", lastSyncedAt);
    putOptional(object, "lastCheckedAt", lastCheckedAt);
    putOptional(object, "catalogVersion", catalogVersion);
    return object;
}

} // namespace reruvaz
