#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Catalog/ZirnAIDiscoveredLocalModel.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogDocument.h"
#include "ReruVaz/Catalog/ZirnAIModelSpec.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

// One row of the AI settings card's model list: a managed gateway model, a catalog model or a
// model installed on a local server.
struct ZirnUnifiedModelRowItem {
    std::string id;
    std::string apiModelId;
    std::string displayName;
    std::string providerId; // "davovav", "ollama", "lmstudio" or a catalog provider id
    std::string vendor;
    bool isDavovavManaged = false;
    bool isManagedAutoRouter = false;
    bool isLocal = false;
    bool isInstalledLocally = false;
    std::int64_t contextWindow = 0; // 0 for installed models outside the catalog
    std::optional<ZirnAIModelPricing> pricing {};
    std::optional<double> minRamGb {};
    std::optional<double> recommendedRamGb {};
    std::optional<std::int64_t> localSizeBytes {};
    ZirnAIRamFit ramFit = ZirnAIRamFit::cloud;
    bool supportsVision = false;
    bool supportsReasoning = false;
    bool supportsTools = false;
    std::string summaryText; // in the list's language
    std::vector<std::string> tags;
    std::int64_t sortPriority = 0;
    std::optional<std::string> ollamaTag {};

    friend bool operator==(const ZirnUnifiedModelRowItem&, const ZirnUnifiedModelRowItem&) = default;
};

// The filter chips of the model list, in the order they are shown.
enum class ZirnAIModelFilterCategory {
    all,
    davovav,
    cloud,
    local,
    installed,
    reasoning,
    vision,
};

std::string_view toRaw(ZirnAIModelFilterCategory category);
std::optional<ZirnAIModelFilterCategory> modelFilterCategoryFromRaw(std::string_view raw); // exact
const std::array<ZirnAIModelFilterCategory, 7>& allModelFilterCategories();
// "Davovav" in every language; the others in English or Turkish.
std::string title(ZirnAIModelFilterCategory category, ZirnLanguage language);

// The category test, then the query trimmed and lower-cased as a plain substring of the lower-cased
// display name, API model id, vendor, provider id, summary or any tag; an empty query matches.
// `id` is not searched.
bool matches(const ZirnUnifiedModelRowItem& row, ZirnAIModelFilterCategory category, std::string_view query);
// The same in two steps for a list filtered at every keystroke: the fields `matches` searches,
// lower-cased once per row and joined with NUL so that no match spans two of them, and the
// query lower-cased once.
std::string searchText(const ZirnUnifiedModelRowItem& row);
std::string searchNeedle(std::string_view query);
bool matches(const ZirnUnifiedModelRowItem& row, ZirnAIModelFilterCategory category, std::string_view needle,
    std::string_view rowSearchText);

namespace ZirnUnifiedCatalogBuilder {

// The three managed gateway models, then the installed models outside the catalog, then the catalog
// models rated against the machine's memory; a provider and model name seen before (ignoring case)
// is not listed again. Sorted stably by priority, ties by display name ignoring case.
std::vector<ZirnUnifiedModelRowItem> buildRows(const ZirnAIModelCatalogDocument& document,
    const std::vector<ZirnAIDiscoveredLocalModel>& discoveredLocal, ZirnLanguage language);
// The same with the machine's memory given in GiB.
std::vector<ZirnUnifiedModelRowItem> buildRows(const ZirnAIModelCatalogDocument& document,
    const std::vector<ZirnAIDiscoveredLocalModel>& discoveredLocal, ZirnLanguage language, double hostRamGB);
// Physical memory in GiB (bytes / 2^30); 0 when the system does not say.
double hostMemoryGB();

} // namespace ZirnUnifiedCatalogBuilder

} // namespace reruvaz
