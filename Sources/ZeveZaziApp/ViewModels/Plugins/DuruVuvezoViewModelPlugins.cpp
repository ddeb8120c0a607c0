// Plugins in the mail flow: starting the plugin host, copying its state into the published
// properties, the before-send check that stops a draft with a warning or queues it with the
// plugins' changes, the receive hooks of new mail, and the cards under the open conversation.

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPluginTasks.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziCore/PluginHost/MailPluginStateError.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace {

using Weak = std::weak_ptr<DuruVuvezoViewModel>;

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
    if (name.empty()
        || !std::all_of(
            name.begin(), name.end(), [](char c) { return isHeaderNameByte(static_cast<unsigned char>(c)); })
        || hasLineBreakOrNul(value))
        return false;
    const std::string lower = reruvaz::text::lowercased(name);
    if (lower.starts_with("x-"))
        return true;
    if (lower == "disposition-notification-to" || lower == "return-receipt-to") {
        const std::string address = reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(value));
        return !address.empty()
            && address == reruvaz::text::lowercased(reruvaz::text::trimWhitespaceAndNewlines(senderEmail));
    }
    return false;
}

// A live open shown while `copied` was being taken on a worker is newer than the copy; it is
// kept. An e-mail's hits only ever grow, so the record with more of them is the later one.
void keepLiveOpens(std::vector<MailTrackedEmailRecord>& copied, const std::vector<MailTrackedEmailRecord>& shown)
{
    // Both lists are in the host's order, so the same place nearly always holds the same e-mail;
    // the tokens are looked up only when a new or deleted one shifted the places.
    std::unordered_map<std::string_view, const MailTrackedEmailRecord*> byToken;
    for (std::size_t i = 0; i < copied.size(); ++i) {
        const MailTrackedEmailRecord* current = nullptr;
        if (i < shown.size() && shown[i].token == copied[i].token) {
            current = &shown[i];
        } else {
            if (byToken.empty()) {
                for (const MailTrackedEmailRecord& record : shown)
                    byToken.emplace(record.token, &record);
            }
            const auto found = byToken.find(copied[i].token);
            current = found == byToken.end() ? nullptr : found->second;
        }
        if (current && current->hitCount() > copied[i].hitCount())
            copied[i] = *current;
    }
}

} // namespace

std::string pluginFailureText(const std::exception& error, reruvaz::ZirnLanguage language)
{
    if (const auto* plugin = dynamic_cast<const MailPluginSDKError*>(&error))
        return plugin->description(language);
    if (const auto* state = dynamic_cast<const MailPluginStateError*>(&error))
        return state->description(language);
    return error.what();
}

void DuruVuvezoViewModelPlugins::foldBeforeSendResult(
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

// ---- the host, jobs, bootstrap and published state ----

DuruVuvezoViewModelPlugins::DuruVuvezoViewModelPlugins(
    DuruVuvezoViewModel& owner, std::shared_ptr<MailPluginManager> manager)
    : m_viewModel(owner)
    , m_pluginManager(std::move(manager))
{
    if (!m_pluginManager) {
        MailPluginManager::Options options;
        options.baseDirectory = owner.store().baseDirectory();
        options.useKeychain = true;
        options.logger = &owner.logger();
        options.clock = &owner.clock();
        m_pluginManager = std::make_shared<MailPluginManager>(std::move(options));
    }
}

void DuruVuvezoViewModelPlugins::stopServices() { m_pluginManager->stopBackgroundServicesSync(); }

void DuruVuvezoViewModelPlugins::runPluginJob(std::function<void()> job)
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

void DuruVuvezoViewModelPlugins::waitForPluginJobs()
{
    std::unique_lock lock(m_pluginJobs->mutex);
    m_pluginJobs->idle.wait(lock, [&] { return m_pluginJobs->inFlight == 0; });
}

void DuruVuvezoViewModelPlugins::bootstrapPlugins()
{
    const Weak weak = m_viewModel.weak_from_this();
    // Registered before the services start, so a beacon started there already reaches us.
    m_pluginManager->configureCallbacks(
        [weak](const MailTrackedEmailRecord& record, const MailOpenEvent& event) {
            postToViewModel(
                weak, [record, event](DuruVuvezoViewModel& self) { self.handleLiveOpenEvent(record, event); });
        },
        [weak] { postToViewModel(weak, [](DuruVuvezoViewModel& self) { self.refreshPluginState(); }); });
    runPluginTask(
        [](MailPluginManager& manager) {
            manager.startServices();
            return true;
        },
        [](DuruVuvezoViewModel& self, bool) {
            self.refreshPluginState([&self] { self.loadPluginCardsForSelectedThread(); });
        });
}

void DuruVuvezoViewModelPlugins::refreshPluginState(std::function<void()> then)
{
    struct State {
        std::vector<MailPluginSnapshot> snapshots;
        std::vector<MailTrackedEmailRecord> tracked;
        MailTrackerServerStatus status;
        bool trackerEnabled;
        bool trackNew;
        bool reportsOpens;
        int active;
        int activeOutgoing;
    };
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    const std::uint64_t read = ++m_pluginStateReadsAsked;
    runPluginTask(
        [lang](MailPluginManager& manager) {
            return State { manager.snapshots(lang), manager.trackedEmails(), manager.trackerServerStatus(),
                manager.isOpenTrackerEnabled(), manager.defaultTrackNewEmails(), manager.canReportOpens(),
                manager.activePluginCount(), manager.activeOutgoingPluginCount() };
        },
        [lang, read, then = std::move(then)](DuruVuvezoViewModel& self, State state) mutable {
            // Reads run on the pool and may land out of order: one read in the language before
            // a change that lands after the change's own read would leave the cards in the old
            // language for good. Read again instead.
            if (lang != *self.language) {
                self.refreshPluginState(std::move(then));
                return;
            }
            // A read asked for later is shown already: it saw at least what this one was asked
            // after, and this one may hold a state from before it.
            DuruVuvezoViewModelPlugins& plugins = *self.m_plugins;
            if (read < plugins.m_pluginStateReadShown) {
                if (then)
                    then();
                return;
            }
            plugins.m_pluginStateReadShown = read;
            self.pluginSnapshots.set(std::move(state.snapshots));
            keepLiveOpens(state.tracked, *self.trackedEmails);
            self.trackedEmails.set(std::move(state.tracked));
            self.trackerServerStatus.set(std::move(state.status));
            self.isOpenTrackerEnabled.set(state.trackerEnabled);
            self.defaultTrackNewEmails.set(state.trackNew);
            self.canReportOpens.set(state.reportsOpens);
            self.activePluginsCount.set(state.active);
            self.activeOutgoingPluginsCount.set(state.activeOutgoing);
            if (then)
                then();
        });
}

// ---- the before-send check ----

bool DuruVuvezoViewModelPlugins::evaluateBeforeSendAndQueue(const MailDraft& draft)
{
    if (const auto error = m_viewModel.m_sending->unusableRecipientsError(draft)) {
        m_viewModel.showToast(*error, true);
        return false;
    }
    const MailAccount* chosen = m_viewModel.account(draft.accountID);
    if (!chosen && !m_viewModel.accounts->empty())
        chosen = &m_viewModel.accounts->front();
    const MailAddress sender = chosen ? MailAddress(reruvaz::text::trimWhitespaceAndNewlines(chosen->displayName),
                                   reruvaz::text::trimWhitespaceAndNewlines(chosen->emailAddress))
                                      : MailAddress("ZeveZazi", "");
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [draft, sender, lang](MailPluginManager& manager) { return manager.runBeforeSend(draft, sender, lang); },
        [draft, sender](DuruVuvezoViewModel& self, MailPluginBeforeSendResult result) {
            if (result.blockSendReason && !draft.bypassPluginWarnings) {
                // The composer stays as it is; the user decides from the warning.
                self.pendingSendWarning.set(
                    PendingSendPluginWarning { reruvaz::Uuid::random(), draft, *result.blockSendReason });
                return;
            }
            MailDraft ready = draft;
            foldBeforeSendResult(ready, result, sender.email);
            self.m_sending->holdBeforeSendResult(ready.id, std::move(result));
            self.commitValidatedDraftToSendQueue(ready);
        });
    return true;
}

void DuruVuvezoViewModelPlugins::confirmBypassPluginWarningAndSend()
{
    if (!m_viewModel.pendingSendWarning->has_value())
        return;
    MailDraft draft = (*m_viewModel.pendingSendWarning)->draft;
    draft.bypassPluginWarnings = true;
    // A refused send leaves the warning up, so the draft it holds is not lost.
    if (evaluateBeforeSendAndQueue(draft))
        m_viewModel.pendingSendWarning.set(std::nullopt);
}

void DuruVuvezoViewModelPlugins::cancelPluginWarningAndReturnToDraft()
{
    if (!m_viewModel.pendingSendWarning->has_value())
        return;
    MailDraft draft = (*m_viewModel.pendingSendWarning)->draft;
    m_viewModel.pendingSendWarning.set(std::nullopt);
    m_viewModel.activeComposeDraft.set(std::move(draft));
    m_viewModel.showComposerSheet.set(true);
}

void DuruVuvezoViewModelPlugins::runAfterSendPlugins(const MailMessage& sent, const MailPluginBeforeSendResult& result)
{
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [sent, result, lang](MailPluginManager& manager) {
            manager.runAfterSend(sent, result.trackingToken, result.trackingPixelURL, lang);
            return true;
        },
        [](DuruVuvezoViewModel& self, bool) { self.refreshPluginState(); });
}

// ---- receive hooks ----

void DuruVuvezoViewModelPlugins::applyReceivePlugins(const std::vector<reruvaz::Uuid>& ids)
{
    if (ids.empty())
        return;
    std::unordered_map<reruvaz::Uuid, SharedMailMessage> byID;
    const std::unordered_set<reruvaz::Uuid> wanted(ids.begin(), ids.end());
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (wanted.contains(message->id))
            byID.emplace(message->id, message);
    }
    std::vector<SharedMailMessage> listed;
    for (const reruvaz::Uuid& id : ids) {
        if (const auto found = byID.find(id); found != byID.end())
            listed.push_back(found->second);
    }
    applyReceivePlugins(std::move(listed));
}

void DuruVuvezoViewModelPlugins::applyReceivePlugins(std::vector<SharedMailMessage> listed)
{
    // The host is asked about the messages as they stand now (stored messages never change, so
    // the worker reads them without copies); each answer is applied to the message as it stands
    // when the answers come back. One job for the whole batch: a sync window of hundreds of
    // messages costs one round trip to the workers, not one each. Whether each sender is a VIP
    // is found on the worker too: for an import of thousands of messages that took the landing's
    // main-thread turn tens of milliseconds.
    if (listed.empty())
        return;
    const auto asked = std::make_shared<const std::vector<SharedMailMessage>>(std::move(listed));
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [asked, vip = *m_viewModel.vipEmails, lang](MailPluginManager& manager) {
            // Only the answers that ask for something: for mail no plugin acts on, most of it, the
            // main thread then has no list of this thread's to let go of (each such free there
            // waited for this thread's allocator arena, 50-100 ms on a busy machine).
            std::vector<std::pair<reruvaz::Uuid, MailPluginReceiveResult>> results;
            for (const SharedMailMessage& message : *asked) {
                const bool isVIP = vip.contains(reruvaz::text::lowercased(message->from.email));
                MailPluginReceiveResult result = manager.runOnReceive(*message, isVIP, lang);
                if (result != MailPluginReceiveResult {})
                    results.emplace_back(message->id, std::move(result));
            }
            return results;
        },
        [this, asked](DuruVuvezoViewModel&, std::vector<std::pair<reruvaz::Uuid, MailPluginReceiveResult>> results) {
            applyReceiveResults(results, *asked);
        });
}

void DuruVuvezoViewModelPlugins::applyReceiveResults(
    const std::vector<std::pair<reruvaz::Uuid, MailPluginReceiveResult>>& results,
    const std::vector<SharedMailMessage>& asked)
{
    std::unordered_map<reruvaz::Uuid, MailMessage> edited;
    for (const auto& [id, result] : results) {
        if (result != MailPluginReceiveResult {})
            edited.emplace(id, MailMessage {});
    }
    if (edited.empty())
        return;
    // The versions asked about are found by their address, which reads no message; one changed
    // since by its id, which reads every message.
    std::vector<const MailMessage*> held;
    for (const SharedMailMessage& message : asked) {
        if (edited.contains(message->id))
            held.push_back(message.get());
    }
    std::sort(held.begin(), held.end());
    std::vector<SharedMailMessage> seen;
    for (const SharedMailMessage& message : *m_viewModel.messages) {
        if (held.empty() || message.get() < held.front() || message.get() > held.back()
            || !std::binary_search(held.begin(), held.end(), message.get()))
            continue;
        edited[message->id] = *message;
        seen.push_back(message);
    }
    if (seen.size() < edited.size()) {
        for (const SharedMailMessage& message : *m_viewModel.messages) {
            if (const auto found = edited.find(message->id); found != edited.end())
                found->second = *message;
        }
    }
    std::unordered_set<reruvaz::Uuid> changedIDs;
    bool labelsChanged = false;
    std::vector<MailLabel> labelList = *m_viewModel.labels;
    for (const auto& [id, result] : results) {
        const auto found = edited.find(id);
        if (found == edited.end() || found->second.id != id)
            continue; // nothing asked for, or deleted while the plugins ran
        MailMessage& message = found->second;
        bool changed = false;
        for (const MailPluginBadge& badge : result.badges) {
            const bool known = std::any_of(message.pluginBadges.begin(), message.pluginBadges.end(),
                [&](const MailPluginBadge& b) { return b.id == badge.id; });
            if (!known) {
                message.pluginBadges.push_back(badge);
                changed = true;
            }
        }
        for (const std::string& rawName : result.addLabels) {
            const std::string name = reruvaz::text::trimWhitespaceAndNewlines(rawName);
            if (name.empty())
                continue;
            auto label = std::find_if(labelList.begin(), labelList.end(),
                [&](const MailLabel& l) { return reruvaz::text::equalsIgnoringCase(l.name, name); });
            if (label == labelList.end()) {
                const auto& swatches = MailLabel::paletteHexSwatches;
                labelList.emplace_back(reruvaz::Uuid::random(), name,
                    std::string(swatches[labelList.size() % swatches.size()]), "tag.fill");
                labelsChanged = true;
                label = labelList.end() - 1;
            }
            if (std::find(message.labelIDs.begin(), message.labelIDs.end(), label->id) == message.labelIDs.end()) {
                message.labelIDs.push_back(label->id);
                changed = true;
            }
        }
        if (result.markStarred && !message.isStarred) {
            message.isStarred = true;
            changed = true;
        }
        if (result.markRead && !message.isRead) {
            message.isRead = true;
            changed = true;
        }
        if (result.autoArchive && message.mailbox == MailMailboxKind::inbox) {
            message.mailbox = MailMailboxKind::archive;
            changed = true;
        }
        if (changed)
            changedIDs.insert(id);
    }
    if (labelsChanged)
        m_viewModel.labels.set(std::move(labelList));
    if (!changedIDs.empty())
        m_viewModel.m_messageList->editMessages(
            changedIDs, [&](MailMessage& message) { message = std::move(edited.at(message.id)); }, false, seen);
    if (labelsChanged || !changedIDs.empty())
        m_viewModel.persistAll();
}

// ---- cards under the open conversation ----

// Many paths move the selection (a click, the keyboard, an archive that selects the next
// conversation, a mailbox switch); the cards follow it here rather than in each of them or in the
// reader, so a selection runs the message-open plugins once. The old conversation's cards go at
// once; the load waits for the end of the turn, so that the operation that moved the selection
// (marking it read, say) is over and its own load, where it makes one, counts.
void DuruVuvezoViewModelPlugins::pluginCardsSelectionChanged()
{
    if (m_pluginCardsThreadID != *m_viewModel.selectedThreadID) {
        m_pluginCardsThreadID.reset();
        if (!m_viewModel.activePluginCards->empty())
            m_viewModel.activePluginCards.set({});
    }
    if (m_pluginCardsCheckPosted)
        return;
    m_pluginCardsCheckPosted = true;
    // Run only while the view model lives, and with it this object.
    postToViewModel(m_viewModel.weak_from_this(), [this](DuruVuvezoViewModel& self) {
        m_pluginCardsCheckPosted = false;
        const std::optional<MailThread> thread = self.selectedThread();
        if (!thread || m_pluginCardsThreadID != thread->id)
            loadPluginCardsForSelectedThread();
    });
}

void DuruVuvezoViewModelPlugins::loadPluginCardsForSelectedThread()
{
    const std::optional<MailThread> thread = m_viewModel.selectedThread();
    if (!thread) {
        m_pluginCardsThreadID.reset();
        if (!m_viewModel.activePluginCards->empty())
            m_viewModel.activePluginCards.set({});
        return;
    }
    if (m_pluginCardsThreadID != thread->id) {
        m_pluginCardsThreadID = thread->id;
        if (!m_viewModel.activePluginCards->empty())
            m_viewModel.activePluginCards.set({});
    }
    // The latest message, then every tracked one (the tracking card of an earlier send).
    std::vector<MailMessage> asked;
    if (const MailMessage* latest = thread->latestMessage())
        asked.push_back(*latest);
    for (const SharedMailMessage& message : thread->messages) {
        const bool listed
            = std::any_of(asked.begin(), asked.end(), [&](const MailMessage& m) { return m.id == message->id; });
        if (message->trackingToken && !listed)
            asked.push_back(*message);
    }
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask(
        [asked = std::move(asked), lang](MailPluginManager& manager) {
            std::vector<MailPluginCard> cards;
            for (const MailMessage& message : asked) {
                for (MailPluginCard& card : manager.runOnMessageOpen(message, lang)) {
                    const bool seen = std::any_of(
                        cards.begin(), cards.end(), [&](const MailPluginCard& c) { return c.id == card.id; });
                    if (!seen)
                        cards.push_back(std::move(card));
                }
            }
            return cards;
        },
        [this, threadID = thread->id](DuruVuvezoViewModel& self, std::vector<MailPluginCard> cards) {
            // A later load for the new selection brings its own cards. The same cards again
            // (none, mostly) leave the reader as it is: redrawing a long conversation is costly.
            if (*self.selectedThreadID == threadID && m_pluginCardsThreadID == threadID
                && *self.activePluginCards != cards)
                self.activePluginCards.set(std::move(cards));
        });
}

std::string DuruVuvezoViewModelPlugins::pluginActionRunKey(
    const std::string& pluginID, const std::string& actionKey, const reruvaz::Uuid& messageID)
{
    return pluginID + '\n' + actionKey + '\n' + messageID.string();
}

void DuruVuvezoViewModelPlugins::runPluginCardAction(
    const std::string& pluginID, const std::string& actionKey, const MailMessage& message)
{
    const std::string key = pluginActionRunKey(pluginID, actionKey, message.id);
    if (m_viewModel.runningPluginActions->contains(key))
        return;
    m_viewModel.runningPluginActions.modify([&](auto& running) { running.insert(key); });
    const reruvaz::ZirnLanguage lang = *m_viewModel.language;
    runPluginTask([pluginID, actionKey, message, lang](
                      MailPluginManager& manager) { return manager.runAction(pluginID, actionKey, message, lang); },
        [key](DuruVuvezoViewModel& self, MailPluginActionResult result) {
            self.runningPluginActions.modify([&](auto& running) { running.erase(key); });
            self.showToast(result.message, !result.success);
            self.refreshPluginState([&self, reload = result.refreshCards] {
                if (reload)
                    self.loadPluginCardsForSelectedThread();
            });
        });
}

// ---- the view model's plugin operations, kept for the screens ----

MailPluginManager& DuruVuvezoViewModel::pluginManager() const { return m_plugins->pluginManager(); }
void DuruVuvezoViewModel::bootstrapPlugins() { m_plugins->bootstrapPlugins(); }
void DuruVuvezoViewModel::refreshPluginState(std::function<void()> then)
{
    m_plugins->refreshPluginState(std::move(then));
}
bool DuruVuvezoViewModel::evaluateBeforeSendAndQueue(const MailDraft& draft)
{
    return m_plugins->evaluateBeforeSendAndQueue(draft);
}
void DuruVuvezoViewModel::confirmBypassPluginWarningAndSend() { m_plugins->confirmBypassPluginWarningAndSend(); }
void DuruVuvezoViewModel::cancelPluginWarningAndReturnToDraft() { m_plugins->cancelPluginWarningAndReturnToDraft(); }
void DuruVuvezoViewModel::applyReceivePlugins(const std::vector<reruvaz::Uuid>& ids)
{
    m_plugins->applyReceivePlugins(ids);
}
void DuruVuvezoViewModel::applyReceivePlugins(std::vector<SharedMailMessage> listed)
{
    m_plugins->applyReceivePlugins(std::move(listed));
}
void DuruVuvezoViewModel::loadPluginCardsForSelectedThread() { m_plugins->loadPluginCardsForSelectedThread(); }
void DuruVuvezoViewModel::runPluginCardAction(
    const std::string& pluginID, const std::string& actionKey, const MailMessage& message)
{
    m_plugins->runPluginCardAction(pluginID, actionKey, message);
}
std::string DuruVuvezoViewModel::pluginActionRunKey(
    const std::string& pluginID, const std::string& actionKey, const reruvaz::Uuid& messageID)
{
    return DuruVuvezoViewModelPlugins::pluginActionRunKey(pluginID, actionKey, messageID);
}
void DuruVuvezoViewModel::openPluginsHub(std::int64_t tab) { m_plugins->openPluginsHub(tab); }
void DuruVuvezoViewModel::togglePlugin(const std::string& id, bool enabled) { m_plugins->togglePlugin(id, enabled); }
void DuruVuvezoViewModel::savePluginConfig(const std::string& id, const std::map<std::string, std::string>& values,
    const std::map<std::string, std::string>& secrets, std::function<void(bool saved)> then)
{
    m_plugins->savePluginConfig(id, values, secrets, std::move(then));
}
void DuruVuvezoViewModel::testPlugin(const std::string& id) { m_plugins->testPlugin(id); }
void DuruVuvezoViewModel::reviewPluginTrust(const std::string& id) { m_plugins->reviewPluginTrust(id); }
void DuruVuvezoViewModel::trustPluginExecution(const std::string& id, bool trusted)
{
    m_plugins->trustPluginExecution(id, trusted);
}
void DuruVuvezoViewModel::presentInstallPluginPanel() { m_plugins->presentInstallPluginPanel(); }
void DuruVuvezoViewModel::installPluginFromURL(const std::filesystem::path& source)
{
    m_plugins->installPluginFromURL(source);
}
void DuruVuvezoViewModel::installPluginFromRemoteURL(
    const std::string& url, const std::optional<std::string>& expectedSHA256)
{
    m_plugins->installPluginFromRemoteURL(url, expectedSHA256);
}
void DuruVuvezoViewModel::exportPluginPanel(const std::string& id) { m_plugins->exportPluginPanel(id); }
void DuruVuvezoViewModel::uninstallPlugin(const std::string& id) { m_plugins->uninstallPlugin(id); }
void DuruVuvezoViewModel::createStarterPlugin(
    MailPluginStarterTemplate starter, const std::string& name, const std::string& id)
{
    m_plugins->createStarterPlugin(starter, name, id);
}
void DuruVuvezoViewModel::openPluginsDirectoryInFinder() { m_plugins->openPluginsDirectoryInFinder(); }
void DuruVuvezoViewModel::handleLiveOpenEvent(const MailTrackedEmailRecord& record, const MailOpenEvent& event)
{
    m_plugins->handleLiveOpenEvent(record, event);
}
std::optional<MailTrackedEmailRecord> DuruVuvezoViewModel::trackedRecord(const MailMessage& message) const
{
    return m_plugins->trackedRecord(message);
}
std::optional<MailTrackedEmailRecord> DuruVuvezoViewModel::trackedRecord(const MailThread& thread) const
{
    return m_plugins->trackedRecord(thread);
}
void DuruVuvezoViewModel::toggleTrackerServer() { m_plugins->toggleTrackerServer(); }
void DuruVuvezoViewModel::simulateOpenPing(const std::string& token) { m_plugins->simulateOpenPing(token); }
void DuruVuvezoViewModel::pollRemoteTrackerEvents() { m_plugins->pollRemoteTrackerEvents(); }
void DuruVuvezoViewModel::deleteTrackedEmail(const std::string& token) { m_plugins->deleteTrackedEmail(token); }
void DuruVuvezoViewModel::copyCloudflareWorkerTemplate() { m_plugins->copyCloudflareWorkerTemplate(); }

} // namespace zevezazi
