#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/Models/MailMessage.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"
#include "ZeveZaziCore/Plugins/MailPluginHookResults.h"
#include "ZeveZaziCore/Plugins/MailTrackedEmailRecord.h"

namespace zevezazi {

class DuruVuvezoViewModel;
class MailPluginManager;
struct MailThread;

// The view model's plugins: the plugin host and the jobs that call it, the hooks of the mail flow
// (before send, on receive, the cards under the open conversation), the plugins hub and open
// tracking. Owned by the view model, whose published plugin properties it fills and whose
// operations it runs for the screens; it lives exactly as long as the view model, so a result
// posted back to a living view model finds it too. Main thread only, like the view model.
class DuruVuvezoViewModelPlugins {
public:
    // `manager` none: one made on the store's folder with the keyring on.
    DuruVuvezoViewModelPlugins(DuruVuvezoViewModel& owner, std::shared_ptr<MailPluginManager> manager);
    DuruVuvezoViewModelPlugins(const DuruVuvezoViewModelPlugins&) = delete;
    DuruVuvezoViewModelPlugins& operator=(const DuruVuvezoViewModelPlugins&) = delete;

    MailPluginManager& pluginManager() const { return *m_pluginManager; }
    // Stops the host's watcher and beacon; a bootstrap still starting them lets the stop win.
    void stopServices();
    // Waits for the plugin jobs in flight: when the view model goes, none may still use the host
    // (and through it the clock and the logger it was handed) once its services are stopped.
    void waitForPluginJobs();

    // ---- in the mail flow (see the view model's operations of the same names) ----
    void bootstrapPlugins();
    void refreshPluginState(std::function<void()> then = {});
    bool evaluateBeforeSendAndQueue(const MailDraft& draft);
    void confirmBypassPluginWarningAndSend();
    void cancelPluginWarningAndReturnToDraft();
    // The plugins' changes to an outgoing draft: headers (only "X-" fields, and read-receipt
    // requests naming `senderEmail`; none with a line break or NUL), a replaced body, a footer.
    static void foldBeforeSendResult(
        MailDraft& draft, const MailPluginBeforeSendResult& result, std::string_view senderEmail);
    // The after-send plugins over a message sent from here, then the published state again.
    void runAfterSendPlugins(const MailMessage& sent, const MailPluginBeforeSendResult& result);
    void applyReceivePlugins(const std::vector<reruvaz::Uuid>& ids);
    void applyReceivePlugins(std::vector<SharedMailMessage> listed);
    void loadPluginCardsForSelectedThread();
    void runPluginCardAction(const std::string& pluginID, const std::string& actionKey, const MailMessage& message);
    static std::string pluginActionRunKey(
        const std::string& pluginID, const std::string& actionKey, const reruvaz::Uuid& messageID);
    // The selected conversation changed: its cards follow once per turn, whichever path changed it.
    void pluginCardsSelectionChanged();

    // ---- the plugins hub ----
    void openPluginsHub(std::int64_t tab);
    void togglePlugin(const std::string& id, bool enabled);
    void savePluginConfig(const std::string& id, const std::map<std::string, std::string>& values,
        const std::map<std::string, std::string>& secrets, std::function<void(bool saved)> then);
    void testPlugin(const std::string& id);
    void reviewPluginTrust(const std::string& id);
    void trustPluginExecution(const std::string& id, bool trusted);
    void presentInstallPluginPanel();
    void installPluginFromURL(const std::filesystem::path& source);
    void installPluginFromRemoteURL(const std::string& url, const std::optional<std::string>& expectedSHA256);
    void exportPluginPanel(const std::string& id);
    void uninstallPlugin(const std::string& id);
    void createStarterPlugin(MailPluginStarterTemplate starter, const std::string& name, const std::string& id);
    void openPluginsDirectoryInFinder();

    // ---- open tracking ----
    void handleLiveOpenEvent(const MailTrackedEmailRecord& record, const MailOpenEvent& event);
    std::optional<MailTrackedEmailRecord> trackedRecord(const MailMessage& message) const;
    std::optional<MailTrackedEmailRecord> trackedRecord(const MailThread& thread) const;
    void toggleTrackerServer();
    void simulateOpenPing(const std::string& token);
    void pollRemoteTrackerEvents();
    void deleteTrackedEmail(const std::string& token);
    void copyCloudflareWorkerTemplate();
    // The published tracked e-mails changed: the index over them is made again on first use.
    void trackedEmailsChanged() { m_trackedIndex.reset(); }

    // ---- jobs (DuruVuvezoViewModelPluginTasks.h) ----
    // `work(host)` as a plugin job; `done(viewModel, result)` on the main thread while it lives.
    template <class Work, class Done> void runPluginTask(Work work, Done done);
    // The same for a host call that may fail: its failure becomes one error toast.
    template <class Call, class Done> void runFailablePluginTask(Call call, Done done);

private:
    // Plugin jobs on the worker pool are counted, so that the view model, when it goes, waits
    // for the ones in flight before it stops the plugin services: they use the plugin host, and
    // through it the clock and the logger it was handed.
    struct PluginJobs {
        std::mutex mutex;
        int inFlight = 0;
        std::condition_variable idle;
    };
    void runPluginJob(std::function<void()> job);
    // The receive plugins' answers, in the order the messages were asked about, applied in one
    // edit; `asked` are the versions asked about, by which the messages are looked for first.
    void applyReceiveResults(const std::vector<std::pair<reruvaz::Uuid, MailPluginReceiveResult>>& results,
        const std::vector<SharedMailMessage>& asked);
    // Places in trackedEmails, the first record of each token and Message-ID.
    struct TrackedIndex;
    const TrackedIndex& trackedIndex() const;

    DuruVuvezoViewModel& m_viewModel;
    std::shared_ptr<MailPluginManager> m_pluginManager;
    // The conversation activePluginCards holds (or is loading) the cards of; none after they were
    // taken away. A check of the selection's cards is posted once per turn.
    std::optional<std::string> m_pluginCardsThreadID;
    bool m_pluginCardsCheckPosted = false;
    // Reads of the manager's state, numbered as asked for, and the newest one published: reads run
    // on the pool and may land out of order, and an older one landing after a newer one would put
    // back a state from before (a plugin just installed gone from the hub until the next read).
    std::uint64_t m_pluginStateReadsAsked = 0;
    std::uint64_t m_pluginStateReadShown = 0;
    std::shared_ptr<PluginJobs> m_pluginJobs = std::make_shared<PluginJobs>();
    // Made on first use after each change of trackedEmails: every row of the thread list asks.
    mutable std::shared_ptr<const TrackedIndex> m_trackedIndex;
};

} // namespace zevezazi
