// Local model discovery of ZirnAIModelRegistry: the Ollama and LM Studio model lists.

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"
#include "ReruVaz/Http/ZirnEndpointOverride.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Json/JsonReader.h"

namespace reruvaz {

namespace {

// A model list names a few dozen models; this bound only stops a runaway reply.
constexpr std::size_t maxModelListBytes = 4u * 1024u * 1024u;

// The size as a signed 64-bit integer, the fraction dropped; sizes beyond the type saturate
// rather than wrap or reach undefined behaviour.
std::int64_t saturatedSize(const nlohmann::json& size)
{
    if (size.is_number_unsigned()) {
        const auto value = size.get<std::uint64_t>();
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return value > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(value);
    }
    if (size.is_number_integer())
        return size.get<std::int64_t>();
    const double value = std::trunc(size.get<double>());
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The entries of `member` in the reply's top-level object, or none when the reply has another shape.
std::optional<nlohmann::json> listMember(const std::optional<std::string>& body, std::string_view member)
{
    if (!body)
        return std::nullopt;
    auto json = readJson(*body);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto found = json->find(member);
    if (found == json->end() || !found->is_array())
        return std::nullopt;
    return std::move(*found);
}

struct ServerKind {
    std::string_view providerId;
    std::string_view nameKey;
    std::string_view displaySuffix;
    bool reportsSize;
};

void appendModels(std::vector<ZirnAIDiscoveredLocalModel>& models, const nlohmann::json& entries,
    const ServerKind& kind, const ZirnAIModelCatalogDocument& catalog)
{
    for (const auto& entry : entries) {
        if (!entry.is_object())
            continue;
        const auto name = entry.find(kind.nameKey);
        if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
            continue;
        const auto& server = name->get_ref<const std::string&>();
        const auto prefixed = std::string(kind.providerId) + "/" + server;
        // The prefixed name is tried over the whole catalog before the bare one.
        const auto* row = catalog.model(prefixed);
        if (!row)
            row = catalog.model(server);
        ZirnAIDiscoveredLocalModel model {
            .id = prefixed,
            .providerId = std::string(kind.providerId),
            .apiModelId = server,
            .displayName = row ? row->displayName : server + std::string(kind.displaySuffix),
        };
        if (kind.reportsSize) {
            const auto size = entry.find("size");
            if (size != entry.end() && size->is_number())
                model.sizeBytes = saturatedSize(*size);
        }
        if (row)
            model.catalogMatch = *row;
        models.push_back(std::move(model));
    }
}

} // namespace

std::optional<std::string> ZirnAIModelRegistry::fetchModelList(const std::string& url, std::stop_token stop) const
{
    ZirnHttpRequest request;
    request.url = url;
    request.connectTimeout = m_discoveryTimeout;
    request.idleTimeout = m_discoveryTimeout;
    request.totalTimeout = m_discoveryTimeout;
    request.maxResponseBytes = maxModelListBytes;
    auto reply = ZirnHttpClient::send(request, std::move(stop));
    if (!reply || reply->statusCode < 200 || reply->statusCode > 299)
        return std::nullopt;
    return std::move(reply->body);
}

std::vector<ZirnAIDiscoveredLocalModel> ZirnAIModelRegistry::discoverLocalModels(
    std::string_view ollamaBaseURL, std::string_view lmStudioBaseURL, std::stop_token stop)
{
    const auto catalog = loadCurrent().document;
    std::vector<ZirnAIDiscoveredLocalModel> models;
    // The two servers are asked one after the other.
    if (const auto entries
        = listMember(fetchModelList(endpoint::strippingSlashes(ollamaBaseURL) + "/api/tags", stop), "models"))
        appendModels(models, *entries, { "ollama", "name", " (Ollama)", true }, catalog);
    if (const auto entries
        = listMember(fetchModelList(endpoint::strippingSlashes(lmStudioBaseURL) + "/models", stop), "data"))
        appendModels(models, *entries, { "lmstudio", "id", " (LM Studio)", false }, catalog);
    return models;
}

} // namespace reruvaz
