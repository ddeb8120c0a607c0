#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Catalog/ZirnAICatalogUpdateFailure.h"
#include "ReruVaz/Catalog/ZirnAIDiscoveredLocalModel.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogDocument.h"
#include "ReruVaz/Concurrency/Clock.h"

namespace reruvaz {

class ZirnAppLogger;

// The process-wide owner of the AI model catalog. It answers at once with the catalog in use (in
// memory, else the cache folder, else the default compiled into the kit), brings it up to date
// with a conditional download no more often than the catalog's freshness allows, and lists the
// models installed on local model servers. Nothing here fails towards the caller: whatever goes
// wrong leaves the last good catalog in place, and a bad download never replaces a good cache.
//
// A monitor: one mutex guards the in-memory catalog and is never held across file or network
// work. The blocking calls belong on worker threads.
class ZirnAIModelRegistry {
public:
    static constexpr std::string_view defaultCatalogURL = "https://davovav.com/api/v1/ai/models.json";
    static constexpr std::string_view catalogURLDefaultsKey = "com.davovav.aiModelsURL";
    static constexpr std::string_view catalogURLEnvironmentVariable = "DAVOVAV_AI_MODELS_URL";
    static constexpr std::string_view userAgent = "ReruVaz-AICatalog/1.0";
    // A catalog is a few hundred kilobytes; anything far beyond is refused unread.
    static constexpr std::size_t maxCatalogBytes = 16u * 1024u * 1024u;
    static constexpr std::chrono::seconds minimumFreshness { 300 };

    struct Options {
        // The folder of "models.json" and "sync-meta.json"; $XDG_DATA_HOME/Davovav/AI without one.
        std::optional<std::filesystem::path> cacheDirectory {};
        std::optional<std::string> remoteURLOverride {};
        const Clock* clock = &Clock::system();
        // No byte for this long ends a catalog download.
        std::chrono::milliseconds requestTimeout { 8'000 };
        // A bound on the whole download, so a server dripping bytes cannot hold a sync for ever.
        std::chrono::milliseconds requestTotalLimit { 120'000 };
        // Each local server gets this long to answer in full.
        std::chrono::milliseconds discoveryTimeout { 1'400 };
        // Receives overrides in effect or passed over, and cache files moved aside. May be null.
        ZirnAppLogger* logger = nullptr;
    };

    struct Current {
        ZirnAIModelCatalogDocument document;
        ZirnAIModelSyncMeta meta;
    };

    struct SyncOutcome {
        ZirnAIModelCatalogDocument document;
        ZirnAIModelSyncMeta meta;
        bool updated = false; // a downloaded catalog was adopted by this call
        bool asked = false; // the server was asked (the catalog was not fresh, or force)
        std::optional<ZirnAICatalogUpdateFailure> failure {}; // asked, and no catalog and no 304 came back
    };

    explicit ZirnAIModelRegistry(Options options);
    ZirnAIModelRegistry(const ZirnAIModelRegistry&) = delete;
    ZirnAIModelRegistry& operator=(const ZirnAIModelRegistry&) = delete;

    // The process-wide registry: default folder, no override, the application's logger.
    static ZirnAIModelRegistry& shared();

    const std::filesystem::path& cacheDirectory() const { return m_cacheDirectory; }
    std::filesystem::path modelsFileURL() const { return m_cacheDirectory / "models.json"; }
    std::filesystem::path metaFileURL() const { return m_cacheDirectory / "sync-meta.json"; }

    // The catalog in use. The first call reads the cache: a "models.json" that is missing or holds
    // no models gives the default catalog (origin bundled); a good one comes with its
    // "sync-meta.json", or origin localCache when that is missing or bad. A cache file that cannot
    // be decoded is moved aside ("<name>.corrupt-<time>") with a warning, so no later write can
    // destroy it. Later calls answer from memory.
    Current loadCurrent();

    // Asks the server unless `force` is false and the last useful answer is younger than
    // max(ttlSeconds, 300) s. The stored entity tag is sent back (not with `force`, and only to the
    // address it came from); a 304 refreshes only lastCheckedAt and sourceUrl. A 2xx body that is
    // a catalog with at least one model is adopted and stored byte for byte; anything else changes
    // nothing.
    SyncOutcome syncIfNeeded(bool force, std::stop_token stop = {});

    // Asks the Ollama server (GET <base>/api/tags), then the LM Studio server (GET <base>/models)
    // which models they have, and matches each to a catalog row by "<provider>/<name>", then by
    // the bare name. A server that is down, slow or answers anything unexpected adds nothing;
    // malformed entries are skipped one by one.
    std::vector<ZirnAIDiscoveredLocalModel> discoverLocalModels(
        std::string_view ollamaBaseURL, std::string_view lmStudioBaseURL, std::stop_token stop = {});

    // The first of `override`, $DAVOVAV_AI_MODELS_URL and the user default
    // "com.davovav.aiModelsURL" that is not blank, trimmed; else defaultCatalogURL. A candidate
    // that is a URL but neither https nor http to a loopback host is passed over with a warning to
    // `logger`, and an override in effect is logged at warn level. Read afresh at every use.
    static std::string resolvedCatalogURL(std::optional<std::string_view> override, ZirnAppLogger* logger = nullptr);

    // The default catalog compiled into the kit; should it ever fail to decode, an empty catalog
    // (version "fallback", six hours' freshness) stamped with `clock`'s time. Never fails.
    static ZirnAIModelCatalogDocument loadBundledFallback(const Clock& clock = Clock::system());

private:
    Current loadFromDisk();
    std::optional<std::string> readCacheFile(const std::filesystem::path& file, std::size_t maxBytes) const;
    void moveAside(const std::filesystem::path& file, std::string_view why) const;
    bool isFresh(const Current& current) const;
    void persistAtomic(std::string_view bytes, const std::filesystem::path& file) const;
    void persistMeta(const ZirnAIModelSyncMeta& meta) const;
    std::optional<std::string> fetchModelList(const std::string& url, std::stop_token stop) const;

    std::filesystem::path m_cacheDirectory;
    std::optional<std::string> m_remoteURLOverride;
    const Clock& m_clock;
    std::chrono::milliseconds m_requestTimeout;
    std::chrono::milliseconds m_requestTotalLimit;
    std::chrono::milliseconds m_discoveryTimeout;
    ZirnAppLogger* m_logger = nullptr;

    std::mutex m_mutex;
    std::optional<ZirnAIModelCatalogDocument> m_document;
    std::optional<ZirnAIModelSyncMeta> m_meta;
};

} // namespace reruvaz
