#include "ReruVaz/Catalog/ZirnUnifiedCatalogBuilder.h"

#include <algorithm>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

struct ManagedModel {
    std::string_view modelId;
    std::string_view titleEn;
    std::string_view titleTr;
    bool isAutoRouter;
    std::int64_t fallbackContextWindow;
    bool fallbackVision;
    bool fallbackReasoning;
    std::string_view summaryEn;
    std::string_view summaryTr;
    std::array<std::string_view, 6> tags;
    std::int64_t sortPriority;
};

constexpr std::array<ManagedModel, 3> kManagedModels { {
    { "davovav-auto", "Davovav Auto (Smart Cost Router)", "Davovav Auto (Akıllı Maliyet Yönlendirici)", true, 200'000,
        true, true, "Automatically routes each prompt to the best price/quality model on your shared Davovav Credits.",
        "Her istemi görev zorluğuna göre en verimli fiyat/kalite modeline otomatik yönlendirir.",
        { "davovav", "auto", "router", "smart", "credits", "recommended" }, 0 },
    { "davovav-agent-pro", "Davovav Agent Pro", "Davovav Agent Pro", false, 200'000, true, true,
        "High-capability managed model for complex reasoning, coding, and multi-step agent tasks.",
        "Karmaşık akıl yürütme, kodlama ve çok adımlı ajan görevleri için üst seviye yönetilen model.",
        { "davovav", "agent", "pro", "coding", "vision", "tools" }, 1 },
    { "davovav-doc-fast", "Davovav Doc Fast", "Davovav Doc Fast", false, 128'000, true, false,
        "Ultra-fast, low-cost managed model tuned for summaries, translations, email drafts, and documents.",
        "Özetleme, çeviri, e-posta taslakları ve belge iş akışları için çok hızlı ve ekonomik yönetilen model.",
        { "davovav", "fast", "doc", "summary", "cheap", "" }, 2 },
} };

std::string lower(std::string_view text) { return text::lowercased(text); }

bool containsLowered(const std::string& haystack, const std::string& needle)
{
    return lower(haystack).find(needle) != std::string::npos;
}

ZirnUnifiedModelRowItem managedRow(
    const ManagedModel& managed, const ZirnAIModelCatalogDocument& document, ZirnLanguage language)
{
    ZirnUnifiedModelRowItem row;
    row.id = "davovav/" + std::string(managed.modelId);
    row.apiModelId = std::string(managed.modelId);
    row.displayName = zirnText(managed.titleEn, managed.titleTr, language);
    row.summaryText = zirnText(managed.summaryEn, managed.summaryTr, language);
    row.providerId = "davovav";
    row.vendor = "Davovav";
    row.isDavovavManaged = true;
    row.isManagedAutoRouter = managed.isAutoRouter;
    row.ramFit = ZirnAIRamFit::cloud;
    for (const auto tag : managed.tags) {
        if (!tag.empty())
            row.tags.emplace_back(tag);
    }
    row.sortPriority = managed.sortPriority;
    if (const auto* known = document.model(managed.modelId)) {
        row.contextWindow = known->contextWindow;
        row.supportsVision = known->capabilities.vision;
        row.supportsReasoning = known->capabilities.reasoning;
        row.supportsTools = known->capabilities.toolCalling;
        if (!managed.isAutoRouter)
            row.pricing = known->pricing;
    } else {
        row.contextWindow = managed.fallbackContextWindow;
        row.supportsVision = managed.fallbackVision;
        row.supportsReasoning = managed.fallbackReasoning;
        row.supportsTools = true;
    }
    return row;
}

} // namespace

std::string_view toRaw(ZirnAIModelFilterCategory category)
{
    switch (category) {
    case ZirnAIModelFilterCategory::all:
        return "all";
    case ZirnAIModelFilterCategory::davovav:
        return "davovav";
    case ZirnAIModelFilterCategory::cloud:
        return "cloud";
    case ZirnAIModelFilterCategory::local:
        return "local";
    case ZirnAIModelFilterCategory::installed:
        return "installed";
    case ZirnAIModelFilterCategory::reasoning:
        return "reasoning";
    case ZirnAIModelFilterCategory::vision:
        return "vision";
    }
    return "all";
}

const std::array<ZirnAIModelFilterCategory, 7>& allModelFilterCategories()
{
    static constexpr std::array<ZirnAIModelFilterCategory, 7> all { ZirnAIModelFilterCategory::all,
        ZirnAIModelFilterCategory::davovav, ZirnAIModelFilterCategory::cloud, ZirnAIModelFilterCategory::local,
        ZirnAIModelFilterCategory::installed, ZirnAIModelFilterCategory::reasoning, ZirnAIModelFilterCategory::vision };
    return all;
}

std::optional<ZirnAIModelFilterCategory> modelFilterCategoryFromRaw(std::string_view raw)
{
    for (const auto category : allModelFilterCategories()) {
        if (toRaw(category) == raw)
            return category;
    }
    return std::nullopt;
}

std::string title(ZirnAIModelFilterCategory category, ZirnLanguage language)
{
    switch (category) {
    case ZirnAIModelFilterCategory::all:
        return zirnText("All", "Tümü", language);
    case ZirnAIModelFilterCategory::davovav:
        return "Davovav";
    case ZirnAIModelFilterCategory::cloud:
        return zirnText("Cloud", "Bulut", language);
    case ZirnAIModelFilterCategory::local:
        return zirnText("Local", "Yerel", language);
    case ZirnAIModelFilterCategory::installed:
        return zirnText("Installed", "Yüklü", language);
    case ZirnAIModelFilterCategory::reasoning:
        return zirnText("Reasoning", "Akıl Yürütme", language);
    case ZirnAIModelFilterCategory::vision:
        return zirnText("Vision", "Görsel", language);
    }
    return {};
}

namespace {

bool passesCategory(const ZirnUnifiedModelRowItem& row, ZirnAIModelFilterCategory category)
{
    bool passes = true;
    switch (category) {
    case ZirnAIModelFilterCategory::all:
        break;
    case ZirnAIModelFilterCategory::davovav:
        passes = row.isDavovavManaged;
        break;
    case ZirnAIModelFilterCategory::cloud:
        passes = !row.isLocal;
        break;
    case ZirnAIModelFilterCategory::local:
        passes = row.isLocal;
        break;
    case ZirnAIModelFilterCategory::installed:
        passes = row.isInstalledLocally;
        break;
    case ZirnAIModelFilterCategory::reasoning:
        passes = row.supportsReasoning;
        break;
    case ZirnAIModelFilterCategory::vision:
        passes = row.supportsVision;
        break;
    }
    return passes;
}

} // namespace

std::string searchNeedle(std::string_view query) { return lower(text::trimWhitespaceAndNewlines(query)); }

std::string searchText(const ZirnUnifiedModelRowItem& row)
{
    std::string joined;
    for (const auto* field : { &row.displayName, &row.apiModelId, &row.vendor, &row.providerId, &row.summaryText })
        joined += lower(*field) + '\0';
    for (const auto& tag : row.tags)
        joined += lower(tag) + '\0';
    return joined;
}

bool matches(const ZirnUnifiedModelRowItem& row, ZirnAIModelFilterCategory category, std::string_view needle,
    std::string_view rowSearchText)
{
    if (!passesCategory(row, category))
        return false;
    if (needle.empty())
        return true;
    if (needle.find('\0') != std::string_view::npos)
        return false; // no field holds a NUL once joined apart
    return rowSearchText.find(needle) != std::string_view::npos;
}

bool matches(const ZirnUnifiedModelRowItem& row, ZirnAIModelFilterCategory category, std::string_view query)
{
    if (!passesCategory(row, category))
        return false;
    const std::string needle = searchNeedle(query);
    if (needle.empty())
        return true;
    for (const auto* field : { &row.displayName, &row.apiModelId, &row.vendor, &row.providerId, &row.summaryText }) {
        if (containsLowered(*field, needle))
            return true;
    }
    return std::any_of(
        row.tags.begin(), row.tags.end(), [&](const std::string& tag) { return containsLowered(tag, needle); });
}

namespace ZirnUnifiedCatalogBuilder {

double hostMemoryGB()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<double>(pages) * static_cast<double>(pageSize) / 1073741824.0;
}

std::vector<ZirnUnifiedModelRowItem> buildRows(const ZirnAIModelCatalogDocument& document,
    const std::vector<ZirnAIDiscoveredLocalModel>& discoveredLocal, ZirnLanguage language)
{
    return buildRows(document, discoveredLocal, language, hostMemoryGB());
}

std::vector<ZirnUnifiedModelRowItem> buildRows(const ZirnAIModelCatalogDocument& document,
    const std::vector<ZirnAIDiscoveredLocalModel>& discoveredLocal, ZirnLanguage language, double hostRamGB)
{
    std::vector<ZirnUnifiedModelRowItem> rows;
    rows.reserve(kManagedModels.size() + discoveredLocal.size() + document.models().size());
    std::unordered_set<std::string> seen;

    for (const auto& managed : kManagedModels) {
        rows.push_back(managedRow(managed, document, language));
        seen.insert(lower(managed.modelId));
        seen.insert(lower("davovav/" + std::string(managed.modelId)));
    }

    std::unordered_map<std::string, const ZirnAIDiscoveredLocalModel*> byCatalogId;
    std::unordered_map<std::string, const ZirnAIDiscoveredLocalModel*> byKey;
    for (const auto& local : discoveredLocal) {
        if (local.catalogMatch)
            byCatalogId[lower(local.catalogMatch->id)] = &local;
        const std::string model = lower(local.apiModelId);
        byKey[lower(local.providerId) + ":" + model] = &local;
        byKey[model] = &local;
    }

    for (std::size_t position = 0; position < discoveredLocal.size(); ++position) {
        const auto& local = discoveredLocal[position];
        if (local.catalogMatch)
            continue;
        if (!seen.insert(lower(local.providerId) + ":" + lower(local.apiModelId)).second)
            continue;
        ZirnUnifiedModelRowItem row;
        row.id = local.id;
        row.apiModelId = local.apiModelId;
        row.displayName = local.displayName;
        row.providerId = local.providerId;
        row.vendor = local.providerId == "ollama" ? "Ollama" : "LM Studio";
        row.isLocal = true;
        row.isInstalledLocally = true;
        row.localSizeBytes = local.sizeBytes;
        row.ramFit = ZirnAIRamFit::comfortable;
        row.supportsTools = true;
        row.summaryText = zirnText("Installed locally on this computer (" + local.providerId + "). 100% offline.",
            "Bu bilgisayarda yerel olarak kurulu (" + local.providerId + "). %100 çevrimdışı.", language);
        row.tags = { "local", "installed", local.providerId };
        row.sortPriority = 10 + static_cast<std::int64_t>(position);
        if (local.providerId == "ollama")
            row.ollamaTag = local.apiModelId;
        rows.push_back(std::move(row));
    }

    for (const auto& entry : document.models()) {
        const bool isDavovav = text::equalsIgnoringCase(entry.providerId, "davovav");
        const std::string model = lower(entry.apiModelId);
        if (isDavovav && seen.contains(model))
            continue;
        const std::string key = lower(entry.providerId) + ":" + model;
        if (!seen.insert(key).second)
            continue;
        const ZirnAIDiscoveredLocalModel* installed = nullptr;
        if (const auto found = byCatalogId.find(lower(entry.id)); found != byCatalogId.end())
            installed = found->second;
        else if (const auto byModelKey = byKey.find(key); byModelKey != byKey.end())
            installed = byModelKey->second;
        else if (entry.localSpecs && entry.localSpecs->ollamaTag) {
            if (const auto byTag = byKey.find(lower(*entry.localSpecs->ollamaTag)); byTag != byKey.end())
                installed = byTag->second;
        }
        const bool isLocal = lower(entry.deployment) == "local";
        const std::int64_t base = installed ? 20 : (isLocal ? 200 : 100);

        ZirnUnifiedModelRowItem row;
        row.id = entry.id;
        row.apiModelId = entry.apiModelId;
        row.displayName = entry.displayName;
        row.providerId = entry.providerId;
        row.vendor = entry.vendor;
        row.contextWindow = entry.contextWindow;
        row.isDavovavManaged = isDavovav;
        row.isLocal = isLocal;
        row.isInstalledLocally = installed != nullptr;
        row.pricing = entry.pricing;
        if (entry.localSpecs) {
            row.minRamGb = entry.localSpecs->minRamGb;
            row.recommendedRamGb = entry.localSpecs->recommendedRamGb;
            row.ollamaTag = entry.localSpecs->ollamaTag;
        }
        if (installed)
            row.localSizeBytes = installed->sizeBytes;
        row.ramFit = entry.ramFit(hostRamGB);
        row.supportsVision = entry.capabilities.vision;
        row.supportsReasoning = entry.capabilities.reasoning;
        row.supportsTools = entry.capabilities.toolCalling;
        row.summaryText = entry.summary.resolved(language);
        row.tags.reserve(entry.tags.size() + 1);
        row.tags.push_back(entry.family);
        row.tags.insert(row.tags.end(), entry.tags.begin(), entry.tags.end());
        // A catalog sort order is the publisher's small integer; saturate rather than overflow.
        row.sortPriority = entry.sortOrder > INT64_MAX - base ? INT64_MAX : base + entry.sortOrder;
        rows.push_back(std::move(row));
    }

    const std::string collationLocale = locale(language);
    std::stable_sort(rows.begin(), rows.end(), [&](const ZirnUnifiedModelRowItem& a, const ZirnUnifiedModelRowItem& b) {
        if (a.sortPriority != b.sortPriority)
            return a.sortPriority < b.sortPriority;
        return text::localizedCaseInsensitiveCompare(a.displayName, b.displayName, collationLocale) < 0;
    });
    return rows;
}

} // namespace ZirnUnifiedCatalogBuilder

} // namespace reruvaz
