#include "ReruVaz/Catalog/ZirnAIModelCatalogStore.h"

#include <stdexcept>
#include <thread>

#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"
#include "ReruVaz/Concurrency/MainActor.h"

namespace reruvaz {

struct ZirnAIModelCatalogStore::State {
    ZirnAIModelCatalogStore* owner = nullptr;
    std::shared_ptr<ZirnAIModelRegistry> registry;
    Options options;
    ZirnAIModelCatalogDocument document;
    ZirnAIModelSyncMeta meta;
    std::vector<ZirnAIDiscoveredLocalModel> discovered;
    bool isSyncing = false;
    std::optional<ZirnAICatalogUpdateFailure> updateFailure;
    std::jthread worker;

    template <class T> void assign(Field field, T& slot, T value)
    {
        owner->objectWillChange.emit();
        slot = std::move(value);
        owner->published.emit(field);
    }
};

namespace {

// Runs `job` on the main thread with the store's state, unless the store is gone by then.
template <class Job> void onMain(const std::weak_ptr<ZirnAIModelCatalogStore::State>& weak, Job job)
{
    MainActor::post([weak, job = std::move(job)]() mutable {
        if (auto state = weak.lock())
            job(*state);
    });
}

} // namespace

ZirnAIModelCatalogStore::ZirnAIModelCatalogStore(std::shared_ptr<ZirnAIModelRegistry> registry)
    : ZirnAIModelCatalogStore(std::move(registry), Options {})
{
}

ZirnAIModelCatalogStore::ZirnAIModelCatalogStore(std::shared_ptr<ZirnAIModelRegistry> registry, Options options)
    : m_state(std::make_shared<State>())
{
    if (!registry)
        throw std::invalid_argument("ZirnAIModelCatalogStore needs a registry");
    m_state->owner = this;
    m_state->registry = std::move(registry);
    m_state->options = std::move(options);
    m_state->document = ZirnAIModelRegistry::loadBundledFallback();
    m_state->meta = ZirnAIModelSyncMeta { .sourceUrl = std::string(ZirnAIModelRegistry::defaultCatalogURL),
        .origin = ZirnAICatalogOrigin::bundled };
}

ZirnAIModelCatalogStore::~ZirnAIModelCatalogStore()
{
    // The worker's posted results find no state; its requests end promptly when asked to stop.
    m_state->owner = nullptr;
    if (m_state->worker.joinable()) {
        m_state->worker.request_stop();
        m_state->worker.join();
    }
}

ZirnAIModelCatalogStore& ZirnAIModelCatalogStore::shared()
{
    // The registry lives for the whole process; the store shares it without owning it.
    static ZirnAIModelCatalogStore store(
        std::shared_ptr<ZirnAIModelRegistry>(&ZirnAIModelRegistry::shared(), [](auto*) {}));
    return store;
}

const ZirnAIModelCatalogDocument& ZirnAIModelCatalogStore::document() const { return m_state->document; }
const ZirnAIModelSyncMeta& ZirnAIModelCatalogStore::meta() const { return m_state->meta; }
const std::vector<ZirnAIDiscoveredLocalModel>& ZirnAIModelCatalogStore::discoveredLocalModels() const
{
    return m_state->discovered;
}
bool ZirnAIModelCatalogStore::isSyncing() const { return m_state->isSyncing; }
const std::optional<ZirnAICatalogUpdateFailure>& ZirnAIModelCatalogStore::updateFailure() const
{
    return m_state->updateFailure;
}

void ZirnAIModelCatalogStore::refresh(bool force, bool discoverLocal)
{
    auto& state = *m_state;
    if (state.isSyncing)
        return;
    state.assign(Field::isSyncing, state.isSyncing, true);
    // The previous worker has posted its last result, so it is ending or ended.
    if (state.worker.joinable())
        state.worker.join();
    std::weak_ptr<State> weak = m_state;
    state.worker = std::jthread(
        [weak, registry = state.registry, options = state.options, force, discoverLocal](std::stop_token stop) {
            const auto publishCatalog = [&weak](ZirnAIModelCatalogDocument document, ZirnAIModelSyncMeta meta) {
                onMain(weak, [document = std::move(document), meta = std::move(meta)](State& state) mutable {
                    if (!state.owner)
                        return;
                    state.assign(Field::document, state.document, std::move(document));
                    state.assign(Field::meta, state.meta, std::move(meta));
                });
            };
            auto current = registry->loadCurrent();
            publishCatalog(std::move(current.document), std::move(current.meta));
            auto outcome = registry->syncIfNeeded(force, stop);
            publishCatalog(std::move(outcome.document), std::move(outcome.meta));
            onMain(weak, [force, asked = outcome.asked, failure = std::move(outcome.failure)](State& state) mutable {
                if (!state.owner)
                    return;
                if (force || (asked && !failure && state.updateFailure))
                    state.assign(Field::updateFailure, state.updateFailure, std::move(failure));
            });
            if (discoverLocal) {
                auto models = registry->discoverLocalModels(options.ollamaBaseURL, options.lmStudioBaseURL, stop);
                onMain(weak, [models = std::move(models)](State& state) mutable {
                    if (state.owner)
                        state.assign(Field::discoveredLocalModels, state.discovered, std::move(models));
                });
            }
            onMain(weak, [](State& state) {
                if (state.owner)
                    state.assign(Field::isSyncing, state.isSyncing, false);
            });
        });
}

} // namespace reruvaz
