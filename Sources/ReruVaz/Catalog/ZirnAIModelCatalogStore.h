#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Catalog/ZirnAICatalogUpdateFailure.h"
#include "ReruVaz/Catalog/ZirnAIDiscoveredLocalModel.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogDocument.h"
#include "ReruVaz/Concurrency/Signal.h"

namespace reruvaz {

class ZirnAIModelRegistry;

// The view-facing side of the AI model catalog, on the main thread: the catalog to show, its sync
// record, the models found on local servers and whether a refresh is running. A refresh drives the
// registry on a worker thread and publishes each result back on the main thread; it never fails,
// and two refreshes of one store never overlap.
class ZirnAIModelCatalogStore {
public:
    enum class Field {
        document,
        meta,
        discoveredLocalModels,
        isSyncing,
        updateFailure,
    };

    struct Options {
        std::string ollamaBaseURL = "http://127.0.0.1:11434";
        std::string lmStudioBaseURL = "http://127.0.0.1:1234/v1";
    };

    // On the main thread. Shows the default catalog compiled into the kit with a `bundled`
    // record whose sourceUrl is the built-in address, whatever override is configured.
    explicit ZirnAIModelCatalogStore(std::shared_ptr<ZirnAIModelRegistry> registry);
    ZirnAIModelCatalogStore(std::shared_ptr<ZirnAIModelRegistry> registry, Options options);
    ~ZirnAIModelCatalogStore();
    ZirnAIModelCatalogStore(const ZirnAIModelCatalogStore&) = delete;
    ZirnAIModelCatalogStore& operator=(const ZirnAIModelCatalogStore&) = delete;

    // The process-wide store over ZirnAIModelRegistry::shared(); created on first use, on the main thread.
    static ZirnAIModelCatalogStore& shared();

    const ZirnAIModelCatalogDocument& document() const;
    const ZirnAIModelSyncMeta& meta() const;
    const std::vector<ZirnAIDiscoveredLocalModel>& discoveredLocalModels() const;
    bool isSyncing() const;
    // Why the last update the person asked for (a forced refresh) brought no catalog; none after
    // it or a later check succeeded.
    const std::optional<ZirnAICatalogUpdateFailure>& updateFailure() const;

    // Sent on the main thread before every assignment of a published field (even of an equal
    // value), and `published` right after it, naming the field.
    Signal<> objectWillChange;
    Signal<Field> published;

    // On the main thread; returns at once. Does nothing while a refresh runs. Otherwise publishes,
    // in turn, the registry's current catalog, the outcome of syncIfNeeded(force) and, with
    // discoverLocal, the local models; isSyncing is true from the start to the end. A forced
    // refresh also publishes updateFailure; any other clears a failure once a check succeeds.
    void refresh(bool force, bool discoverLocal);

    struct State; // shared with the refresh's worker, which outlives nothing it needs

private:
    std::shared_ptr<State> m_state;
};

} // namespace reruvaz
