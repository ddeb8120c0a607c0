#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/PluginHost/MailPluginDirectoryWatcher.h"
#include "ZeveZaziCore/PluginHost/MailPluginState.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"
#include "ZeveZaziCore/Plugins/MailPluginCard.h"
#include "ZeveZaziCore/Plugins/MailPluginConfigField.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"
#include "ZeveZaziCore/Plugins/MailPluginInstallResult.h"
#include "ZeveZaziCore/Plugins/MailPluginSnapshot.h"
#include "ZeveZaziCore/Plugins/MailPluginTrustReview.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"
#include "ZeveZaziCore/Plugins/MailTrackerServerStatus.h"
#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

namespace reruvaz {
class ZirnAppLogger;
class WorkerPool;
}

namespace zevezazi {

struct BuiltInMailPluginEntry;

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
        std::optional<std::filesystem::path> baseDirectory {};
        // False keeps secret settings in memory only, for this manager's life.
        bool useKeychain = true;
        reruvaz::ZirnAppLogger* logger = nullptr;
        const reruvaz::Clock* clock = &reruvaz::Clock::system();
        // Where the watcher's reloads run; none: the kit's shared pool.
        reruvaz::WorkerPool* workers = nullptr;
        std::chrono::milliseconds watcherDebounce = MailPluginDirectoryWatcher::kDebounce;
        // The beacon server's limits (its clock is the one above).
        std::chrono::milliseconds beaconReadDeadline { 10'000 };
        // Binds the beacon on this port whatever the tracker's setting says (tests pass 0 for a
        // free port); none follows the setting.
        std::optional<std::uint16_t> beaconPortOverride {};
        // How long the test ping waits for its own open to arrive.
        std::chrono::milliseconds pingEventWait { 2'000 };
        // Beacon hits waiting for a worker. While every worker is busy (a long sync, a large
        // import) hits beyond these are dropped and counted in the log, so a flood from outside
        // cannot grow memory without bound.
        std::size_t maxQueuedBeaconEvents = 10'000;
        // What confines external plugin runs; none where it cannot start, and then plugins run
        // with all of the user's rights and their snapshots say so.
        std::function<std::optional<MailPluginSandbox>()> sandbox = MailPluginSandbox::system;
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
    // The watcher, then the beacon as the tracker's settings ask; nothing once the services were
    // stopped for good (a start still running when the stop comes finishes first).
    void startServices();
    void startDirectoryWatcher();
    // Stops the watcher, then saves the state (a failed save is logged).
    void shutdown();
    // Stops the watcher and the beacon for good, without saving or logging; their threads have
    // ended when this returns. Never waits for the manager's lock or a running hook.
    void stopBackgroundServicesSync();
    MailTrackerServerStatus trackerServerStatus() const;
    // Starts the beacon on `port` (none: the tracker's port setting); returns the port.
    // Throws MailPluginSDKError::serverError.
    std::uint16_t startTrackerServer(std::optional<std::uint16_t> port, bool bindLocalhostOnly);
    void stopTrackerServer();
    // Makes the beacon follow the tracker's settings: on while the tracker and its collector are
    // on, on the configured port, on 127.0.0.1 unless "allowNetworkListening" is on.
    void syncTrackerServerWithConfig();
    // Hands the beacon the tracker's "trustedRelayAddress" setting: the one peer whose forwarding
    // headers name the client (none when blank or not an IP address, which is logged).
    void applyTrustedRelayAddress();
    // The tracker's "allowNetworkListening" setting: the user's explicit choice to let the
    // beacon listen beyond this machine ("true", "1", "yes" or "on", in any case).
    bool allowsNetworkListening() const;
    // The tracker's port setting; blank, not a number, out of range or 0 read as 11442.
    std::uint16_t configuredTrackerPort() const;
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
    // ViveDozevEngine::canReportOpens of the open tracker's settings.
    bool canReportOpens() const;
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
    std::pair<ExternalMailPluginManifest, std::filesystem::path> createStarterPlugin(MailPluginStarterTemplate starter,
        const std::optional<std::string>& name, const std::optional<std::string>& id);
    // The manifest and current trust digest of an external plugin, for the person to check
    // before approving it; notFound for other ids, the runner's errors for an unreadable script.
    MailPluginTrustReview trustReview(std::string_view id) const;
    // Pins the plugin's current trust digest, or drops the pin; the enable flag is not touched.
    // With `reviewedSHA256`, a script whose digest is no longer the reviewed one is refused
    // (scriptModifiedSinceTrust) and the pin is left as it was.
    void trustPluginExecution(
        std::string_view id, bool trusted, const std::optional<std::string>& reviewedSHA256 = std::nullopt);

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

    // ---- hooks ----
    // Every outgoing draft passes here before it is queued: the guard, the signature card, open
    // tracking, then each enabled external beforeSend plugin by ascending id. Never throws; a
    // failing plugin is logged and contributes nothing.
    MailPluginBeforeSendResult runBeforeSend(
        const MailDraft& draft, const MailAddress& sender, reruvaz::ZirnLanguage language);
    // Files the tracked record of a sent message (when it has a token), fires "mail_sent" and
    // runs the afterSend plugins.
    void runAfterSend(const MailMessage& message, const std::optional<std::string>& trackingToken,
        const std::optional<std::string>& trackingPixelURL, reruvaz::ZirnLanguage language);
    // Fires "vip_mail_received" for VIP senders and merges what the onReceive plugins ask for.
    MailPluginReceiveResult runOnReceive(const MailMessage& message, bool isVIP, reruvaz::ZirnLanguage language);
    // The tracking card of a tracked message first, then the external plugins' cards.
    std::vector<MailPluginCard> runOnMessageOpen(const MailMessage& message, reruvaz::ZirnLanguage language);
    // A card button: the tracker answers its own keys; any other id runs that plugin's onAction
    // hook, but only while it is enabled and declares the hook.
    MailPluginActionResult runAction(const std::string& pluginID, const std::string& actionKey,
        const MailMessage& message, reruvaz::ZirnLanguage language);
    // The hub's test button; the result is also kept for the plugin's snapshot.
    MailPluginTestResult testPlugin(const std::string& id, reruvaz::ZirnLanguage language);

    // Records one open of a tracked message through the beacon; throws MailPluginSDKError.
    MailOpenEvent simulateOpenPing(const std::string& token);
    // Fetches the events the relay (or, without a public base, the local beacon) collected for
    // the tracked tokens and merges them by id: the number added. Saves once when any was new.
    // Throws what pollRemoteBeaconEvents throws; the records are then unchanged.
    int pollRemoteTrackerEvents();

    // ---- reading settings (also used by the hook dispatch) ----
    std::vector<MailPluginConfigField> fieldsForPlugin(std::string_view id) const;
    // Every non-secret field's default, then the stored values on top.
    std::map<std::string, std::string> effectiveConfigValues(std::string_view id) const;
    // The stored or default value, trimmed; `fallback` when that is empty.
    std::string configValue(std::string_view pluginID, std::string_view key, std::string_view fallback) const;
    std::optional<std::string> loadSecret(std::string_view pluginID, std::string_view fieldID) const;
    // Every secret field of the plugin that holds a non-empty value.
    std::map<std::string, std::string> loadAllSecrets(std::string_view id) const;
    std::set<std::string> setSecretFieldIDs(
        std::string_view id, const std::vector<MailPluginConfigField>& fields) const;

    // One open or click from the beacon: appended to its record (an id already there is
    // ignored), saved, reported to the open-event callback and sent to the webhook. In a burst,
    // one save at a time runs and the next one takes in every event that arrived meanwhile.
    void handleIncomingBeaconEvent(const std::string& token, const MailOpenEvent& event);

    // The events kept over all tracked e-mails (each keeps at most
    // MailTrackedEmailRecord::maxKeptEvents); past this the busiest e-mail lets go of its oldest.
    static constexpr std::size_t maxKeptEventsInAll = 5'000;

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

    // An external plugin ready to run one hook: copied under the lock, settings and secrets
    // read outside it. None when it is not installed, not enabled or lacks the hook.
    struct PreparedPlugin {
        ExternalPlugin plugin;
        std::optional<std::string> trustedSHA256;
        std::map<std::string, std::string> config;
        std::map<std::string, std::string> secrets;
        std::optional<MailPluginSandbox> sandbox;
        std::optional<std::uint16_t> beaconPort;

        // Refers to this record: keep it alive while the run lasts.
        MailPluginInvocation invocation() const
        {
            MailPluginInvocation invocation { plugin.manifest, plugin.folder, trustedSHA256, config, secrets };
            invocation.sandbox = sandbox;
            invocation.beaconPort = beaconPort;
            return invocation;
        }
    };
    std::optional<PreparedPlugin> preparePlugin(
        const std::string& id, std::optional<MailPluginHook> requiredHook, bool requireEnabled = true) const;
    std::vector<std::string> externalIDs() const;
    std::optional<MailTrackedEmailRecord> trackedRecordOf(const MailMessage& message) const;
    MailPluginActionResult runTrackerAction(
        const std::string& actionKey, const MailMessage& message, reruvaz::ZirnLanguage language);
    // Takes a copy of the state under the lock and writes it outside; throws on failure.
    void saveStateOrThrow();
    // The same, logging a failure instead ("Failed to persist plugins-state.json: ...").
    void saveState();
    void saveSecret(const std::string& value, const std::string& pluginID, const std::string& fieldID);
    void deleteSecret(const std::string& pluginID, const std::string& fieldID);
    void log(int level, std::string_view category, const std::string& message) const;
    void installServerCallbacks();
    // The text a person reads for a failed plugin run, ping or start.
    static std::string describeFailure(const std::exception& error);

    // Callers hold m_mutex.
    bool isEnabledLocked(std::string_view id) const;
    void trimTrackedEventsLocked();
    std::vector<MailPluginConfigField> fieldsLocked(std::string_view id) const;
    std::map<std::string, std::string> effectiveConfigLocked(std::string_view id) const;
    std::string configValueLocked(std::string_view pluginID, std::string_view key, std::string_view fallback) const;
    void setTrackedCountLocked();

    // Enabled flag, plain values, last test and set secret fields of a row whose id and fields are set.
    void fillSettings(MailPluginSnapshot& row) const;
    MailPluginSnapshot builtInSnapshot(const BuiltInMailPluginEntry& entry, reruvaz::ZirnLanguage language) const;
    MailPluginSnapshot externalSnapshot(const ExternalPlugin& plugin, reruvaz::ZirnLanguage language) const;

    const std::filesystem::path m_baseDirectory;
    const std::filesystem::path m_pluginsDirectory;
    const bool m_useKeychain;
    reruvaz::ZirnAppLogger* const m_logger;
    const reruvaz::Clock* const m_clock;
    reruvaz::WorkerPool* const m_workers;
    const std::chrono::milliseconds m_pingEventWait;
    const std::function<std::optional<MailPluginSandbox>()> m_sandbox;
    const std::optional<std::uint16_t> m_beaconPortOverride;
    const std::size_t m_maxQueuedBeaconEvents;
    MailPluginStateFile m_stateFile;
    MailPluginDirectoryWatcher m_watcher;
    MailOpenTrackerServer m_trackerServer;
    std::condition_variable m_beaconEventArrived; // with m_mutex
    std::mutex m_servicesMutex; // serialises startServices() and stopBackgroundServicesSync()
    bool m_servicesStopped = false;

    mutable std::mutex m_mutex; // guards everything below
    MailPluginPersistedState m_state;
    std::uint64_t m_stateGeneration = 0; // raised with every change of m_state
    std::map<std::string, std::string> m_memorySecrets; // "pluginID::fieldID" -> value
    ExternalMap m_externalPlugins;
    std::map<std::string, MailPluginTestResult> m_lastTestResults;
    OpenEventHandler m_onOpenEvent;
    ReloadHandler m_onPluginsReloaded;
    // Beacon events: a save is running; another must follow it.
    bool m_beaconSaveRunning = false;
    bool m_beaconSavePending = false;

    mutable std::mutex m_countMutex;
    std::int64_t m_trackedCount = 0;

    // Work posted from the watcher holds this weakly and runs under a shared lock; the
    // destructor takes it exclusively and clears it, so no job outlives the manager.
    struct Lifetime {
        std::shared_mutex mutex;
        MailPluginManager* manager = nullptr;
        std::atomic<std::size_t> queuedBeaconEvents { 0 };
        std::atomic<std::uint64_t> droppedBeaconEvents { 0 };
    };
    std::shared_ptr<Lifetime> m_lifetime;
};

} // namespace zevezazi
