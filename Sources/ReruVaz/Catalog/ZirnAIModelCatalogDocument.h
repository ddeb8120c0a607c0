#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Catalog/ZirnAIModelSpec.h"
#include "ReruVaz/Catalog/ZirnAIProviderSpec.h"
#include "ReruVaz/Json/JsonFieldError.h"

namespace reruvaz {

// The AI model catalog: the providers and models the maker publishes, in the order of the file.
// An immutable value; all seven keys are required when reading and written when writing.
class ZirnAIModelCatalogDocument {
public:
    ZirnAIModelCatalogDocument();
    ZirnAIModelCatalogDocument(std::int64_t schemaVersion, std::string catalogVersion, std::string updatedAt,
        std::int64_t ttlSeconds, std::string source, std::vector<ZirnAIProviderSpec> providers,
        std::vector<ZirnAIModelSpec> models);

    std::int64_t schemaVersion() const { return m_schemaVersion; }
    const std::string& catalogVersion() const { return m_catalogVersion; }
    const std::string& updatedAt() const { return m_updatedAt; }
    std::int64_t ttlSeconds() const { return m_ttlSeconds; }
    const std::string& source() const { return m_source; }
    const std::vector<ZirnAIProviderSpec>& providers() const { return m_providers; }
    const std::vector<ZirnAIModelSpec>& models() const { return m_models; }

    // The first provider whose id equals `id` ignoring case; `id` is not trimmed.
    const ZirnAIProviderSpec* provider(std::string_view id) const;
    // The key trimmed and lower-cased; the first model, in list order, whose id, apiModelId or one
    // of whose aliases lower-cased equals it, so an earlier alias beats a later id. A blank key
    // finds nothing.
    const ZirnAIModelSpec* model(std::string_view idOrAlias) const;
    // The models, in list order, that pass every active filter: a text filter is active when
    // present and not empty (provider and deployment ignore case, recommendedFor does not), a flag
    // when true.
    std::vector<ZirnAIModelSpec> models(std::optional<std::string_view> providerId,
        std::optional<std::string_view> deployment, std::optional<std::string_view> recommendedFor,
        bool requiringToolCalling, bool requiringVision) const;

    // Reads a whole catalog text strictly (see JsonReader.h) and then the catalog rules.
    static Result<ZirnAIModelCatalogDocument, JsonFieldError> decode(std::string_view bytes);
    static Result<ZirnAIModelCatalogDocument, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;

    friend bool operator==(const ZirnAIModelCatalogDocument& a, const ZirnAIModelCatalogDocument& b);

private:
    struct ModelIndex;
    const ModelIndex& modelIndex() const;

    std::int64_t m_schemaVersion = 1;
    std::string m_catalogVersion;
    std::string m_updatedAt;
    std::int64_t m_ttlSeconds = 0;
    std::string m_source;
    std::vector<ZirnAIProviderSpec> m_providers;
    std::vector<ZirnAIModelSpec> m_models;
    // The lower-cased names of the models, built on the first lookup and shared by copies (the
    // fields never change after construction).
    std::shared_ptr<ModelIndex> m_index;
};

// Where the catalog in use came from.
enum class ZirnAICatalogOrigin {
    remote, // a download, now or in an earlier run
    localCache, // the cache file, without a usable sync record beside it
    bundled, // the default catalog built into the kit
};

std::string_view toRaw(ZirnAICatalogOrigin origin);
std::optional<ZirnAICatalogOrigin> catalogOriginFromRaw(std::string_view raw);

// The bookkeeping kept beside the cached catalog ("sync-meta.json"). Dates are whole-second UTC
// ISO 8601 texts ("2026-01-31T09:15:02Z").
struct ZirnAIModelSyncMeta {
    std::optional<std::string> etag {};
    std::optional<std::string> lastSyncedAt {};
    // When the server last answered usefully (an adopted download or a 304); drives freshness.
    std::optional<std::string> lastCheckedAt {};
    std::string sourceUrl {};
    std::optional<std::string> catalogVersion {};
    ZirnAICatalogOrigin origin = ZirnAICatalogOrigin::bundled;

    static Result<ZirnAIModelSyncMeta, JsonFieldError> fromJson(
        const nlohmann::json& value, std::string_view path = {});
    nlohmann::json toJson() const;

    friend bool operator==(const ZirnAIModelSyncMeta&, const ZirnAIModelSyncMeta&) = default;
};

} // namespace reruvaz
