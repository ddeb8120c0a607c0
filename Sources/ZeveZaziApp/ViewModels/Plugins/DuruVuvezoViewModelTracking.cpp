// Open tracking of sent mail: each open or click the plugin host records is announced (toast,
// a notification when the tracker asks for one, fresh cards when it concerns the open
// conversation), and the tracking dashboard's commands: the beacon switch, the test ping, the
// relay poll, deleting a tracked e-mail and copying the relay worker script.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPluginTasks.h"
#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

namespace zevezazi {

namespace {

using reruvaz::zirnText;

// Counts and ports in plain decimal, without grouping.
std::string decimal(std::int64_t value) { return std::to_string(value); }

} // namespace

void DuruVuvezoViewModelPlugins::handleLiveOpenEvent(const MailTrackedEmailRecord& record, const MailOpenEvent& event)
{
    // This object lives as long as the view model the announcement finds.
    auto announce = [this, weak = m_viewModel.weak_from_this(), record, event] {
        auto self = weak.lock();
        if (!self)
            return;
        const reruvaz::ZirnLanguage lang = *self->language;
        const std::string& who = record.recipient;
        const std::string& subject = record.subject;
        const std::string& client = event.clientName;
        if (event.kind == MailOpenEventKind::click) {
            self->showToast(
                zirnText("🔗 " + who + " clicked a link in '" + subject + "' (" + client + ")",
                    "🔗 " + who + ", '" + subject + "' e-postasındaki bağlantıya tıkladı (" + client + ")", lang),
                false);
        } else {
            self->showToast(zirnText("👁 " + who + " opened '" + subject + "' (" + client + ")",
                                "👁 " + who + ", '" + subject + "' e-postanızı açtı (" + client + ")", lang),
                false);
        }
        runPluginTask([](MailPluginManager& manager) { return manager.shouldNotifyOnOpen(); },
            [record, body = who + " · " + subject + " (" + client + ")"](DuruVuvezoViewModel& model, bool notify) {
                if (notify) {
                    model.postLocalNotification(
                        zirnText("ViveDozev — Email Opened", "ViveDozev — E-Postanız Açıldı", *model.language), body);
                }
                const std::optional<MailThread> thread = model.selectedThread();
                if (!thread)
                    return;
                const bool concernsIt
                    = std::any_of(thread->messages.begin(), thread->messages.end(), [&](const SharedMailMessage& m) {
                          return m->trackingToken == record.token || m->messageIDHeader == record.messageID;
                      });
                if (concernsIt)
                    model.loadPluginCardsForSelectedThread();
            });
    };
    // The host hands over the record as the event left it, and an open changes nothing else: the
    // shown copy of that one e-mail is replaced, at once, and nothing else is copied again (every
    // tracked e-mail and every plugin, per hit, cost the dashboard far more than the hit).
    const auto& tracked = *m_viewModel.trackedEmails;
    const auto shown = std::find_if(
        tracked.begin(), tracked.end(), [&](const MailTrackedEmailRecord& r) { return r.token == record.token; });
    if (shown == tracked.end()) {
        // Tracked after the last copy was taken: only a new copy has it.
        refreshPluginState(std::move(announce));
        return;
    }
    // Each hit's record is handed over by its own host thread, so two hits on one e-mail may come
    // in either order; its hits only ever grow, so the record with more of them is the later.
    if (record.hitCount() > shown->hitCount()) {
        const auto index = static_cast<std::size_t>(shown - tracked.begin());
        m_viewModel.trackedEmails.modify([&](std::vector<MailTrackedEmailRecord>& list) { list[index] = record; });
    }
    announce();
}

// Places in trackedEmails, the first record of each token and Message-ID. The keys view the
// records' own strings: the index is dropped whenever trackedEmails changes.
struct DuruVuvezoViewModelPlugins::TrackedIndex {
    std::unordered_map<std::string_view, std::size_t> byToken;
    std::unordered_map<std::string_view, std::size_t> byMessageID;
};

const DuruVuvezoViewModelPlugins::TrackedIndex& DuruVuvezoViewModelPlugins::trackedIndex() const
{
    if (!m_trackedIndex) {
        auto index = std::make_shared<TrackedIndex>();
        const auto& tracked = *m_viewModel.trackedEmails;
        index->byToken.reserve(tracked.size());
        index->byMessageID.reserve(tracked.size());
        for (std::size_t i = 0; i < tracked.size(); ++i) {
            index->byToken.try_emplace(tracked[i].token, i);
            index->byMessageID.try_emplace(tracked[i].messageID, i);
        }
        m_trackedIndex = std::move(index);
    }
    return *m_trackedIndex;
}

std::optional<MailTrackedEmailRecord> DuruVuvezoViewModelPlugins::trackedRecord(const MailMessage& message) const
{
    if (m_viewModel.trackedEmails->empty())
        return std::nullopt;
    const TrackedIndex& index = trackedIndex();
    if (message.trackingToken) {
        if (const auto found = index.byToken.find(*message.trackingToken); found != index.byToken.end())
            return (*m_viewModel.trackedEmails)[found->second];
    }
    if (!message.messageIDHeader.empty()) {
        if (const auto found = index.byMessageID.find(message.messageIDHeader); found != index.byMessageID.end())
            return (*m_viewModel.trackedEmails)[found->second];
    }
    return std::nullopt;
}

std::optional<MailTrackedEmailRecord> DuruVuvezoViewModelPlugins::trackedRecord(const MailThread& thread) const
{
    for (auto it = thread.messages.rbegin(); it != thread.messages.rend(); ++it) {
        if (auto record = trackedRecord(**it))
            return record;
    }
    return std::nullopt;
}

void DuruVuvezoViewModelPlugins::toggleTrackerServer()
{
    struct Outcome {
        bool stopped = false;
        std::optional<std::uint16_t> port;
        std::string failure;
    };
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [lang](MailPluginManager& manager) {
            Outcome outcome;
            if (manager.trackerServerStatus().isRunning) {
                manager.stopTrackerServer();
                outcome.stopped = true;
                return outcome;
            }
            // Loopback unless the user turned on listening on the network: other machines could
            // otherwise forge opens and read who was sent what.
            try {
                outcome.port = manager.startTrackerServer(std::nullopt, !manager.allowsNetworkListening());
            } catch (const std::exception& error) {
                outcome.failure = pluginFailureText(error, lang);
            }
            return outcome;
        },
        [](DuruVuvezoViewModel& self, Outcome outcome) {
            const reruvaz::ZirnLanguage lang = *self.language;
            if (outcome.stopped)
                self.showToast(
                    zirnText("ViveDozev beacon server stopped", "ViveDozev takip sunucusu durduruldu", lang), false);
            else if (outcome.port)
                self.showToast(zirnText("ViveDozev beacon listening on :" + decimal(*outcome.port),
                                   "ViveDozev :" + decimal(*outcome.port) + " portunda dinliyor", lang),
                    false);
            else
                self.showToast(outcome.failure, true);
            self.refreshPluginState();
        });
}

void DuruVuvezoViewModelPlugins::simulateOpenPing(const std::string& token)
{
    // The open itself is announced through the host's open-event callback.
    runFailablePluginTask([token](MailPluginManager& manager) { (void)manager.simulateOpenPing(token); },
        [](DuruVuvezoViewModel& self, bool) { self.refreshPluginState(); });
}

void DuruVuvezoViewModelPlugins::pollRemoteTrackerEvents()
{
    // Tested and set here on the main thread, so two polls never overlap.
    if (*m_viewModel.isPollingRemoteTracker)
        return;
    m_viewModel.isPollingRemoteTracker.set(true);
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [lang](MailPluginManager& manager) {
            PluginOutcome<int> outcome;
            try {
                outcome.value = manager.pollRemoteTrackerEvents();
            } catch (const std::exception& error) {
                outcome.failure = pluginFailureText(error, lang);
            }
            return outcome;
        },
        [](DuruVuvezoViewModel& self, PluginOutcome<int> outcome) {
            if (!outcome.value) {
                self.showToast(outcome.failure, true);
                self.isPollingRemoteTracker.set(false);
                return;
            }
            self.refreshPluginState([&self, count = *outcome.value] {
                self.loadPluginCardsForSelectedThread();
                const reruvaz::ZirnLanguage lang = *self.language;
                self.showToast(count < 1
                        ? zirnText("No new remote tracking events", "Uzak sunucuda yeni olay yok", lang)
                        : zirnText("Fetched " + decimal(count) + " new open/click event(s)",
                            decimal(count) + " yeni açılma/tıklama olayı alındı", lang),
                    false);
                self.isPollingRemoteTracker.set(false);
            });
        });
}

void DuruVuvezoViewModelPlugins::deleteTrackedEmail(const std::string& token)
{
    runPluginTask(
        [token](MailPluginManager& manager) {
            manager.deleteTrackedEmail(token);
            return true;
        },
        [](DuruVuvezoViewModel& self, bool) { self.refreshPluginState(); });
}

void DuruVuvezoViewModelPlugins::copyCloudflareWorkerTemplate()
{
    runPluginTask(
        [](MailPluginManager& manager) {
            return MailOpenTrackerServer::cloudflareWorkerTemplate(manager.openTrackerSecret());
        },
        [](DuruVuvezoViewModel& self, std::string script) {
            // The script carries the relay's shared secret: marked secret, so clipboard managers
            // that honour the hint keep it out of their history.
            if (self.desktop().clipboard)
                self.desktop().clipboard->setText(script, true);
            self.showToast(zirnText("Cloudflare Worker JS copied to clipboard",
                               "Cloudflare Worker betiği panoya kopyalandı", *self.language),
                false);
        });
}

} // namespace zevezazi
