// Plugins in the mail flow: starting the plugin host, copying its state into the published
// properties, and the before-send check that stops a draft with a warning or queues it with the
// plugins' changes. The host's calls block (plugin processes, files, the keyring), so they run on
// a worker and post their outcome back; every posted job holds the view model weakly.

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"

namespace zevezazi {

namespace {

using Weak = std::weak_ptr<DuruVuvezoViewModel>;

// Runs `job` on the main thread while the view model lives. Callbacks of the plugin host may
// come after the application has taken its main loop down; they are dropped then.
template <class Job> void postToModel(const Weak& weak, Job job)
{
    if (!reruvaz::MainActor::isInstalled())
        return;
    try {
        reruvaz::MainActor::post([weak, job = std::move(job)]() mutable {
            if (auto self = weak.lock())
                job(*self);
        });
    } catch (const std::logic_error&) {
        // The main loop went away between the check and the post.
    }
}

bool isHeaderNameByte(unsigned char c) { return c > 32 && c < 127 && c != ':'; }

bool hasLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Names a plugin may set on an outgoing message: its own "X-" fields, and the two read-receipt
// requests when they name the sender (the tracker's receipt mode); never an address or other
// standard field, so a plugin cannot add recipients or redirect replies.
bool pluginMaySetHeader(std::string_view name, std::string_view value, std::string_view senderEmail)
{
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return isHeaderNameByte(static_cast<unsigned char>(c)); })
        || hasLineBreakOrNul(value))
        return false;
    const std::string lower = reruvaz::text::lowercased(name);
    if (lower.starts_with("x-"))
        return true;
    if (lower == "disposition-notification-to" || lower == "return-receipt-to") {
        const std::string address = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(value));
        return !address.empty() && address == reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(senderEmail));
    }
    return false;
}

} // namespace

void DuruVuvezoViewModel::foldBeforeSendResult(
    MailDraft& draft, const MailPluginBeforeSendResult& result, std::string_view senderEmail)
{
    for (const auto& [name, value] : result.extraHeaders) {
        if (pluginMaySetHeader(name, value, senderEmail))
            draft.extraHeaders[name] = value;
    }
    if (result.replaceHTML)
        draft.overrideHTMLBody = result.replaceHTML;
    if (result.appendHTML)
        draft.extraHTMLFooter = result.appendHTML;
}

// ---- bootstrap and published state ----

void DuruVuvezoViewModel::runPluginJob(std::function<void()> job)
{
    {
        std::lock_guard lock(m_pluginJobs->mutex);
        ++m_pluginJobs->inFlight;
    }
    reruvaz::WorkerPool::shared().post([jobs = m_pluginJobs, job = std::move(job)]() mutable {
        // The job and what it holds (the plugin host among them) are gone before it counts as
        // done, so the last owner of the host is never a worker after the view model went.
        struct Done {
            PluginJobs& jobs;
            std::function<void()>& job;
            ~Done()
            {
                job = nullptr;
                std::lock_guard lock(jobs.mutex);
                if (--jobs.inFlight == 0)
                    jobs.idle.notify_all();
            }
        } done { *jobs, job };
        job();
    });
}

void DuruVuvezoViewModel::waitForPluginJobs()
{
    std::unique_lock lock(m_pluginJobs->mutex);
    m_pluginJobs->idle.wait(lock, [&] { return m_pluginJobs->inFlight == 0; });
}

void DuruVuvezoViewModel::bootstrapPlugins()
{
    const Weak weak = weak_from_this();
    // Registered before the services start, so a beacon started there already reaches us.
    m_pluginManager->configureCallbacks(
        [weak](const MailTrackedEmailRecord&, const MailOpenEvent&) {
            // The open toast and the card reload come with the tracking operations.
            postToModel(weak, [](DuruVuvezoViewModel& self) { self.refreshPluginState(); });
        },
        [weak] { postToModel(weak, [](DuruVuvezoViewModel& self) { self.refreshPluginState(); }); });
    runPluginJob([weak, manager = m_pluginManager] {
        manager->startServices();
        postToModel(weak, [](DuruVuvezoViewModel& self) { self.refreshPluginState(); });
    });
}

void DuruVuvezoViewModel::refreshPluginState(std::function<void()> then)
{
    const Weak weak = weak_from_this();
    const reruvaz::ZirnLanguage lang = *language;
    runPluginJob([weak, lang, manager = m_pluginManager, then = std::move(then)] {
        struct State {
            std::vector<MailPluginSnapshot> snapshots;
            std::vector<MailTrackedEmailRecord> tracked;
            MailTrackerServerStatus status;
            bool trackerEnabled;
            bool trackNew;
            int active;
            int activeOutgoing;
        };
        auto state = std::make_shared<State>(State { manager->snapshots(lang), manager->trackedEmails(),
            manager->trackerServerStatus(), manager->isOpenTrackerEnabled(), manager->defaultTrackNewEmails(),
            manager->activePluginCount(), manager->activeOutgoingPluginCount() });
        postToModel(weak, [state, then](DuruVuvezoViewModel& self) {
            self.pluginSnapshots.set(std::move(state->snapshots));
            self.trackedEmails.set(std::move(state->tracked));
            self.trackerServerStatus.set(std::move(state->status));
            self.isOpenTrackerEnabled.set(state->trackerEnabled);
            self.defaultTrackNewEmails.set(state->trackNew);
            self.activePluginsCount.set(state->active);
            self.activeOutgoingPluginsCount.set(state->activeOutgoing);
            if (then)
                then();
        });
    });
}

// ---- the before-send check ----

void DuruVuvezoViewModel::evaluateBeforeSendAndQueue(const MailDraft& draft)
{
    const MailAccount* chosen = account(draft.accountID);
    if (!chosen && !accounts->empty())
        chosen = &accounts->front();
    const MailAddress sender = chosen
        ? MailAddress(reruvaz::text::trimWhitespaceAndNewlines(chosen->displayName),
              reruvaz::text::trimWhitespaceAndNewlines(chosen->emailAddress))
        : MailAddress("ZeveZazi", "");
    const Weak weak = weak_from_this();
    const reruvaz::ZirnLanguage lang = *language;
    runPluginJob([weak, draft, sender, lang, manager = m_pluginManager] {
        MailPluginBeforeSendResult result = manager->runBeforeSend(draft, sender, lang);
        postToModel(weak, [draft, sender, result = std::move(result)](DuruVuvezoViewModel& self) {
            if (result.blockSendReason && !draft.bypassPluginWarnings) {
                // The composer stays as it is; the user decides from the warning.
                self.pendingSendWarning.set(
                    PendingSendPluginWarning { reruvaz::Uuid::random(), draft, *result.blockSendReason });
                return;
            }
            MailDraft ready = draft;
            foldBeforeSendResult(ready, result, sender.email);
            self.m_pendingSendBeforeResults.insert_or_assign(ready.id, result);
            self.commitValidatedDraftToSendQueue(ready);
        });
    });
}

void DuruVuvezoViewModel::confirmBypassPluginWarningAndSend()
{
    if (!pendingSendWarning->has_value())
        return;
    MailDraft draft = (*pendingSendWarning)->draft;
    pendingSendWarning.set(std::nullopt);
    draft.bypassPluginWarnings = true;
    evaluateBeforeSendAndQueue(draft);
}

void DuruVuvezoViewModel::cancelPluginWarningAndReturnToDraft()
{
    if (!pendingSendWarning->has_value())
        return;
    MailDraft draft = (*pendingSendWarning)->draft;
    pendingSendWarning.set(std::nullopt);
    activeComposeDraft.set(std::move(draft));
    showComposerSheet.set(true);
}

} // namespace zevezazi
