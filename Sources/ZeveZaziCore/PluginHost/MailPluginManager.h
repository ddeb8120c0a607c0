#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/PluginHost/MailPluginDirectoryWatcher.h"
#include "ZeveZaziCore/PluginHost/MailPluginState.h"
#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"
#include "ZeveZaziCore/Plugins/MailPluginConfigField.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"
#include "ZeveZaziCore/Plugins/MailPluginInstallResult.h"
#include "ZeveZaziCore/Plugins/MailPluginSnapshot.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"
#include "ZeveZaziCore/Plugins/MailTrackerServerStatus.h"

namespace reruvaz {
class ZirnAppLogger;
class WorkerPool;
}

namespace zevezazi {

struct BuiltInMailPluginSpec;

// Hosts every plugin of the application: the saved plugin state, settings with their secrets in
// the keyring, the external plugins found in the plugins folder, the last self-test results and
// the folder watcher. A monitor: one mutex guards the state, and it is never held across file,
// keyring or network work or a callback. Every operation may be called from any thread.
class MailPluginManager {
public:
    using OpenEventHandler = std::function<void(const MailTrackedEmailRecord&, const MailOpenEvent&)>;
    using ReloadHandler = std::function<void()>;

    struct Options {
        // The data folder; none: $XDG_DATA_HOME/Davovav/ZeveZazi.
        std::optional<std::filesystem::path> baseDirectory;
        // False keeps secret settings in memory only, for this manager's life.
        bool useKeychain = true;
        reruvaz::ZirnAppLogger* logger = nullptr;
        const reruvaz::Clock* clock = &reruvaz::Clock::system();
        // Where the watcher's reloads run; none: the kit's shared pool.
        reruvaz::WorkerPool* workers = nullptr;
        std::chrono::milliseconds watcherDebounce = MailPluginDirectoryWatcher::kDebounce;
    };

    // Loads the state file and scans the plugins folder; starts nothing.
    explicit MailPluginManager(Options options);
    // Stops the watcher; a reload already posted finds the manager gone and does nothing.
    ~MailPluginManager();
    MailPluginManager(const MailPluginManager&) = delete;
    MailPluginManager& operator=(const MailPluginManager&) = delete;

    const std::filesystem::path& baseDirectory() const { return m_baseDirectory; }
    const std::filesystem::path& pluginsDirectory() const { return m_pluginsDirectory; }
    const std::filesystem::path& stateFilePath() const { return m_stateFile.path(); }

    // ---- services ----
    void configureCallbacks(OpenEventHandler onOpenEvent, ReloadHandler onPluginsReloaded);
    void startServices();
    void startDirectoryWatcher();
    // Stops the watcher, then saves the state (a failed save is logged).
    void shutdown();
    // Stops the watcher without saving or logging; never waits for the manager's lock.
    void stopBackgroundServicesSync();
    MailTrackerServerStatus trackerServerStatus() const;
    // Rescans the plugins folder, logs, calls the reload callback; the number of external plugins.
    std::size_t reloadExternalPlugins();

    // ---- enablement, settings and secrets ----
    bool isEnabled(std::string_view id) const;
    // Throws when the state cannot be saved; the flag holds in memory either way.
    void setPluginEnabled(const std::string& id, bool enabled);
    // Merges the plain values (secret field ids are never stored there), saves, then stores or
    // deletes the secrets. Throws the first failure (a refused save, a refused secret) after
    // doing all it can, so nothing is shown as saved that was not.
    void updatePluginConfig(const std::string& id, const std::map<std::string, std::string>& values,
        const std::map<std::string, std::string>& secrets);
    int activePluginCount() const;
    int activeOutgoingPluginCount() const;
    bool isOpenTrackerEnabled() const;
    bool defaultTrackNewEmails() const;
    bool shouldNotifyOnOpen() const;
    std::string openTrackerPublicBaseURL() const;
    std::string openTrackerSecret() const;

    // ---- the hub ----
    std::vector<MailPluginSnapshot> snapshots(reruvaz::ZirnLanguage language) const;

    // ---- packages and execution trust ----
    // The package manager's errors pass through; the state changes only after it succeeded.
    // An install never enables a plugin, and drops the pin of one that needs approval.
    MailPluginInstallResult installPlugin(const std::filesystem::path& source);
    MailPluginInstallResult installPlugin(
        std::string_view remoteURL, const std::optional<std::string>& expectedSHA256, std::stop_token stop = {});
    // notFound for ids that are not external plugins (built-in plugins included).
    std::filesystem::path exportPlugin(std::string_view id, const std::filesystem::path& destination);
    // Removes the folder first; its secrets, settings and pin go only once the folder is gone.
    void uninstallPlugin(std::string_view id);
    std::pair<ExternalMailPluginManifest, std::filesystem::path> createStarterPlugin(
        MailPluginStarterTemplate starter, const std::optional<std::string>& name, const std::optional<std::string>& id);
    // Pins the plugin's current trust digest, or drops the pin; the enable flag is not touched.
    void trustPluginExecution(std::string_view id, bool trusted);

    // ---- tracked e-mails ----
    // Newest first by sending time.
    std::vector<MailTrackedEmailRecord> trackedEmails() const;
    std::optional<MailTrackedEmailRecord> trackedRecord(std::string_view token) const;
    // The record with that Message-ID, or none (always none for an empty text); of several,
    // the one with the smallest token.
    std::optional<MailTrackedEmailRecord> trackedRecordForMessageID(std::string_view messageID) const;
    // Both save; a failed save is logged and reported by the next successful one's absence.
    void recordTrackedEmail(const MailTrackedEmailRecord& record);
    void deleteTrackedEmail(std::string_view token);
    // The number of tracked records, readable without the manager's lock.
    std::int64_t trackedCount() const;

    // Posts one event to the webhook bridge when it is enabled, the flag is on and a URL is set;
    // failures are logged, never reported. Blocking: runs the request on the calling thread.
    void triggerWebhookIfConfigured(const std::string& eventName, const std::string& flagKey,
        const std::string& summary, const std::map<std::string, std::string>& data);

    // ---- reading settings (also used by the hook dispatch) ----
    std::vector<MailPluginConfigField> fieldsForPlugin(std::string_view id) const;
    // Every non-secret field's default, then the stored values on top.
    std::map<std::string, std::string> effectiveConfigValues(std::string_view id) const;
    // The stored or default value, trimmed; `fallback` when that is empty.
    std::string configValue(std::string_view pluginID, std::string_view key, std::string_view fallback) const;
    std::optional<std::string> loadSecret(std::string_view pluginID, std::string_view fieldID) const;
    // Every secret field of the plugin that holds a non-empty value.
    std::map<std::string, std::string> loadAllSecrets(std::string_view id) const;
    std::set<std::string> setSecretFieldIDs(std::string_view id, const std::vector<MailPluginConfigField>& fields) const;

    // The keyring service of a plugin's secrets.
    static std::string secretService(std::string_view pluginID);

private:
    struct ExternalPlugin {
        ExternalMailPluginManifest manifest;
        std::filesystem::path folder;
    };
    using ExternalMap = std::map<std::string, ExternalPlugin>;

    static ExternalMap scanExternalPlugins(const std::filesystem::path& folder);
    std::optional<ExternalPlugin> externalPlugin(std::string_view id) const;
    // Replaces the plugin list with a fresh scan; returns the reload callback to call unlocked.
    ReloadHandler rescanExternalPlugins();
    void applyPostInstall(const MailPluginInstallResult& result);
    // Takes a copy of the state under the lock and writes it outside; throws on failure.
    void saveStateOrThrow();
    // The same, logging a failure instead ("Failed to persist plugins-state.json: ...").
    void saveState();
    void saveSecret(const std::string& value, const std::string& pluginID, const std::string& fieldID);
    void deleteSecret(const std::string& pluginID, const std::string& fieldID);
    void log(int level, std::string_view category, const std::string& message) const;

    // Callers hold m_mutex.
    bool isEnabledLocked(std::string_view id) const;
    std::vector<MailPluginConfigField> fieldsLocked(std::string_view id) const;
    std::map<std::string, std::string> effectiveConfigLocked(std::string_view id) const;
    std::string configValueLocked(std::string_view pluginID, std::string_view key, std::string_view fallback) const;
    void setTrackedCountLocked();

    // Enabled flag, plain values, last test and set secret fields of a row whose id and fields are set.
    void fillSettings(MailPluginSnapshot& row) const;
    MailPluginSnapshot builtInSnapshot(const BuiltInMailPluginSpec& spec, reruvaz::ZirnLanguage language) const;
    MailPluginSnapshot externalSnapshot(const ExternalPlugin& plugin, reruvaz::ZirnLanguage language) const;

    const std::filesystem::path m_baseDirectory;
    const std::filesystem::path m_pluginsDirectory;
    const bool m_useKeychain;
    reruvaz::ZirnAppLogger* const m_logger;
    const reruvaz::Clock* const m_clock;
    reruvaz::WorkerPool* const m_workers;
    MailPluginStateFile m_stateFile;
    MailPluginDirectoryWatcher m_watcher;

    mutable std::mutex m_mutex; // guards everything below
    MailPluginPersistedState m_state;
    std::uint64_t m_stateGeneration = 0; // raised with every change of m_state
    std::map<std::string, std::string> m_memorySecrets; // "pluginID::fieldID" -> value
    ExternalMap m_externalPlugins;
    std::map<std::string, MailPluginTestResult> m_lastTestResults;
    OpenEventHandler m_onOpenEvent;
    ReloadHandler m_onPluginsReloaded;

    mutable std::mutex m_countMutex;
    std::int64_t m_trackedCount = 0;

    // Work posted from the watcher holds this weakly and runs under a shared lock; the
    // destructor takes it exclusively and clears it, so no job outlives the manager.
    struct Lifetime {
        std::shared_mutex mutex;
        MailPluginManager* manager = nullptr;
    };
    std::shared_ptr<Lifetime> m_lifetime;
};

} // namespace zevezazi
