#include "ZeveZaziCore/PluginHost/MailPluginManager.h"

#include <algorithm>
#include <shared_mutex>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/XdgPaths.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Logging/ZirnLogEntry.h"
#include "ZeveZaziCore/Models/MailDecoding.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace {

// A manifest is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

std::filesystem::path resolvedBase(const std::optional<std::filesystem::path>& given)
{
    return given ? *given : reruvaz::xdg::dataHome() / "Davovav" / "ZeveZazi";
}

} // namespace

MailPluginManager::MailPluginManager(Options options)
    : m_baseDirectory(resolvedBase(options.baseDirectory))
    , m_pluginsDirectory(m_baseDirectory / "plugins")
    , m_useKeychain(options.useKeychain)
    , m_logger(options.logger)
    , m_clock(options.clock)
    , m_workers(options.workers ? options.workers : &reruvaz::WorkerPool::shared())
    , m_pingEventWait(options.pingEventWait)
    , m_sandbox(options.sandbox ? options.sandbox : [] { return std::optional<MailPluginSandbox>(); })
    , m_beaconPortOverride(options.beaconPortOverride)
    , m_maxQueuedBeaconEvents(options.maxQueuedBeaconEvents)
    , m_stateFile(m_baseDirectory, options.logger, *options.clock)
    , m_watcher(*options.clock, options.watcherDebounce)
    , m_trackerServer({ options.clock, options.beaconReadDeadline, 64 })
    , m_lifetime(std::make_shared<Lifetime>())
{
    m_lifetime->manager = this;
    m_state = m_stateFile.load();
    m_externalPlugins = scanExternalPlugins(m_pluginsDirectory);
    setTrackedCountLocked();
    std::set<std::string> tokens;
    for (const auto& [token, record] : m_state.trackedEmails)
        tokens.insert(token);
    m_trackerServer.setTrackedTokens(std::move(tokens));
}

MailPluginManager::~MailPluginManager()
{
    m_watcher.stop();
    m_trackerServer.stop();
    std::unique_lock lock(m_lifetime->mutex);
    m_lifetime->manager = nullptr;
}

std::string MailPluginManager::describeFailure(const std::exception& error)
{
    if (const auto* plugin = dynamic_cast<const MailPluginSDKError*>(&error))
        return plugin->errorDescription();
    return error.what();
}

void MailPluginManager::log(int level, std::string_view category, const std::string& message) const
{
    if (!m_logger)
        return;
    const auto zirnLevel = level >= 2 ? reruvaz::ZirnLogLevel::error
        : level == 1                  ? reruvaz::ZirnLogLevel::warn
                                      : reruvaz::ZirnLogLevel::info;
    m_logger->log(zirnLevel, category, message);
}

MailPluginManager::ExternalMap MailPluginManager::scanExternalPlugins(const std::filesystem::path& folder)
{
    // Sorted by folder name, so when two folders declare the same id the later name wins on
    // every machine, whatever order the file system lists them in.
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->path().filename().string().starts_with('.') && it->is_directory(typeError) && !typeError)
            folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    ExternalMap found;
    for (const auto& pluginFolder : folders) {
        auto text = reruvaz::readFile(pluginFolder / "plugin.json", kMaxManifestBytes);
        if (!text)
            continue;
        try {
            auto manifest = ExternalMailPluginManifest::fromJSONText(*text);
            manifest.validate();
            if (BuiltInMailPluginCatalog::isBuiltInID(manifest.id))
                continue;
            auto id = manifest.id;
            found.insert_or_assign(std::move(id), ExternalPlugin { std::move(manifest), pluginFolder });
        } catch (const MailDecodingError&) {
        } catch (const MailPluginSDKError&) {
        }
    }
    return found;
}

void MailPluginManager::setTrackedCountLocked()
{
    std::lock_guard count(m_countMutex);
    m_trackedCount = static_cast<std::int64_t>(m_state.trackedEmails.size());
}

std::int64_t MailPluginManager::trackedCount() const
{
    std::lock_guard count(m_countMutex);
    return m_trackedCount;
}

void MailPluginManager::saveStateOrThrow()
{
    MailPluginPersistedState copy;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        copy = m_state;
        generation = ++m_stateGeneration;
    }
    m_stateFile.save(copy, generation);
}

void MailPluginManager::saveState()
{
    try {
        saveStateOrThrow();
    } catch (const std::exception& error) {
        log(2, "plugins", std::string("Failed to persist plugins-state.json: ") + error.what());
    }
}

// ---- services ----

void MailPluginManager::configureCallbacks(OpenEventHandler onOpenEvent, ReloadHandler onPluginsReloaded)
{
    {
        std::lock_guard lock(m_mutex);
        m_onOpenEvent = std::move(onOpenEvent);
        m_onPluginsReloaded = std::move(onPluginsReloaded);
    }
    installServerCallbacks();
}

void MailPluginManager::installServerCallbacks()
{
    std::weak_ptr<Lifetime> weak = m_lifetime;
    reruvaz::WorkerPool* workers = m_workers;
    const std::size_t limit = m_maxQueuedBeaconEvents;
    m_trackerServer.setCallbacks(
        [weak, workers, limit](const std::string& token, const MailOpenEvent& event) {
            // Runs on a connection's thread: only hands the event on, never waits.
            const auto queued = weak.lock();
            if (!queued)
                return;
            if (queued->queuedBeaconEvents.fetch_add(1) >= limit) {
                queued->queuedBeaconEvents.fetch_sub(1);
                queued->droppedBeaconEvents.fetch_add(1);
                return;
            }
            workers->post([weak, token, event] {
                const auto lifetime = weak.lock();
                if (!lifetime)
                    return;
                lifetime->queuedBeaconEvents.fetch_sub(1);
                std::shared_lock alive(lifetime->mutex);
                if (!lifetime->manager)
                    return;
                if (const auto dropped = lifetime->droppedBeaconEvents.exchange(0);
                    dropped > 0 && lifetime->manager->m_logger) {
                    lifetime->manager->m_logger->warn("The beacon dropped "
                            + reruvaz::number::formatInteger(static_cast<std::int64_t>(dropped))
                            + " hits that arrived while every worker was busy",
                        "plugins");
                }
                lifetime->manager->handleIncomingBeaconEvent(token, event);
            });
        },
        [weak]() -> std::int64_t {
            const auto lifetime = weak.lock();
            if (!lifetime)
                return 0;
            std::shared_lock alive(lifetime->mutex);
            return lifetime->manager ? lifetime->manager->trackedCount() : 0;
        });
}

void MailPluginManager::startDirectoryWatcher()
{
    std::weak_ptr<Lifetime> weak = m_lifetime;
    reruvaz::WorkerPool* workers = m_workers;
    m_watcher.start(m_pluginsDirectory, [weak, workers] {
        // Runs on the watcher's thread: only hands the reload to a worker, never waits.
        workers->post([weak] {
            const auto lifetime = weak.lock();
            if (!lifetime)
                return;
            std::shared_lock alive(lifetime->mutex);
            if (lifetime->manager)
                lifetime->manager->reloadExternalPlugins();
        });
    });
}

void MailPluginManager::startServices()
{
    // Held across the start, so a stop for termination either comes first and wins or waits
    // for the services to be up and then stops them.
    std::lock_guard services(m_servicesMutex);
    if (m_servicesStopped)
        return;
    startDirectoryWatcher();
    syncTrackerServerWithConfig();
}

void MailPluginManager::shutdown()
{
    m_watcher.stop();
    m_trackerServer.stop();
    saveState();
}

void MailPluginManager::stopBackgroundServicesSync()
{
    // Touches only the two services; neither waits for the manager's lock or a running hook.
    std::lock_guard services(m_servicesMutex);
    m_servicesStopped = true;
    m_watcher.stop();
    m_trackerServer.stop();
}

MailTrackerServerStatus MailPluginManager::trackerServerStatus() const { return m_trackerServer.currentStatus(); }

std::size_t MailPluginManager::reloadExternalPlugins()
{
    auto scanned = scanExternalPlugins(m_pluginsDirectory);
    const auto count = scanned.size();
    ReloadHandler callback;
    {
        std::lock_guard lock(m_mutex);
        m_externalPlugins = std::move(scanned);
        callback = m_onPluginsReloaded;
    }
    log(0, "plugins",
        "Hot-reloaded " + reruvaz::number::formatInteger(static_cast<std::int64_t>(count))
            + " external mail plugin(s)");
    if (callback)
        callback();
    return count;
}

// ---- tracked e-mails ----

std::vector<MailTrackedEmailRecord> MailPluginManager::trackedEmails() const
{
    std::vector<MailTrackedEmailRecord> records;
    {
        std::lock_guard lock(m_mutex);
        records.reserve(m_state.trackedEmails.size());
        for (const auto& [token, record] : m_state.trackedEmails)
            records.push_back(record);
    }
    std::stable_sort(records.begin(), records.end(),
        [](const MailTrackedEmailRecord& a, const MailTrackedEmailRecord& b) { return a.sentAt > b.sentAt; });
    return records;
}

std::optional<MailTrackedEmailRecord> MailPluginManager::trackedRecord(std::string_view token) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_state.trackedEmails.find(std::string(token));
    if (found == m_state.trackedEmails.end())
        return std::nullopt;
    return found->second;
}

std::optional<MailTrackedEmailRecord> MailPluginManager::trackedRecordForMessageID(std::string_view messageID) const
{
    if (messageID.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    for (const auto& [token, record] : m_state.trackedEmails) {
        if (record.messageID == messageID)
            return record;
    }
    return std::nullopt;
}

void MailPluginManager::recordTrackedEmail(const MailTrackedEmailRecord& record)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.trackedEmails.insert_or_assign(record.token, record);
        setTrackedCountLocked();
    }
    m_trackerServer.addTrackedToken(record.token);
    saveState();
}

void MailPluginManager::deleteTrackedEmail(std::string_view token)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.trackedEmails.erase(std::string(token));
        setTrackedCountLocked();
    }
    m_trackerServer.removeTrackedToken(std::string(token));
    saveState();
}

} // namespace zevezazi
