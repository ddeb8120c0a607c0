#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/SyncWindowQueue.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Localization/ZirnLanguageChoice.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "ZeveZaziApp/ViewModels/AI/DuruVuvezoViewModelAI.h"
#include "ZeveZaziApp/ViewModels/Accounts/DuruVuvezoViewModelAccounts.h"
#include "ZeveZaziApp/ViewModels/Actions/DuruVuvezoViewModelActions.h"
#include "ZeveZaziApp/ViewModels/Commands/DuruVuvezoViewModelCommands.h"
#include "ZeveZaziApp/ViewModels/Feedback/DuruVuvezoViewModelFeedback.h"
#include "ZeveZaziApp/ViewModels/Files/DuruVuvezoViewModelFiles.h"
#include "ZeveZaziApp/ViewModels/FollowUps/DuruVuvezoViewModelFollowUps.h"
#include "ZeveZaziApp/ViewModels/Labels/DuruVuvezoViewModelLabels.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/Maintenance/DuruVuvezoViewModelMaintenance.h"
#include "ZeveZaziApp/ViewModels/Messages/DuruVuvezoViewModelMessages.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPlugins.h"
#include "ZeveZaziApp/ViewModels/Saving/DuruVuvezoViewModelSaving.h"
#include "ZeveZaziApp/ViewModels/Selection/DuruVuvezoViewModelSelection.h"
#include "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelSending.h"
#include "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelSync.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziApp/ViewModels/Threads/UnreadConversations.h"
#include "ZeveZaziCore/AI/MailAIService.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

// ---- construction ----

DuruVuvezoViewModel::DuruVuvezoViewModel(Dependencies dependencies)
    : DuruVuvezoViewModelPublished(reruvaz::language::current())
    , m_store(std::move(dependencies.store))
    , m_clock(dependencies.clock)
    , m_desktop(std::move(dependencies.desktop))
    , m_logger(dependencies.logger ? dependencies.logger : &reruvaz::ZirnAppLogger::shared("ZeveZazi"))
    , m_feedback(std::make_unique<DuruVuvezoViewModelFeedback>(
          *this, dependencies.processID.value_or(static_cast<std::int32_t>(::getpid()))))
    , m_messageList(std::make_unique<DuruVuvezoViewModelMessages>(*this))
    , m_actions(std::make_unique<DuruVuvezoViewModelActions>(*this))
    , m_followUps(std::make_unique<DuruVuvezoViewModelFollowUps>(*this))
    , m_people(std::make_unique<DuruVuvezoViewModelPeople>(
          *this, dependencies.suiteBus ? *dependencies.suiteBus : reruvaz::ZirnSuiteCommandBus::shared()))
    , m_labels(std::make_unique<DuruVuvezoViewModelLabels>(*this))
    , m_selection(std::make_unique<DuruVuvezoViewModelSelection>(*this))
    , m_commands(std::make_unique<DuruVuvezoViewModelCommands>(*this))
    , m_threadCaches(std::make_unique<DuruVuvezoViewModelThreads>(*this, dependencies.holdSearchFolding))
    , m_unreadConversations(std::make_unique<UnreadConversations>(*this))
    , m_listMadeAtOnceUpTo(dependencies.listMadeAtOnceUpTo)
    , m_bulkEditSliceMessages(std::max<std::size_t>(dependencies.bulkEditSliceMessages, 1))
    , m_quitFoldTime(dependencies.quitFoldTime)
    , m_quitWriteBackTime(dependencies.quitWriteBackTime)
{
    if (!m_store)
        throw std::invalid_argument("DuruVuvezoViewModel needs a mail store");
    if (!m_clock)
        m_clock = &reruvaz::Clock::system();
    m_saving = std::make_unique<DuruVuvezoViewModelSaving>(*this, dependencies.saveInBackground);
    m_accounts = std::make_unique<DuruVuvezoViewModelAccounts>(*this);
    m_ai = std::make_unique<DuruVuvezoViewModelAI>(
        *this, std::move(dependencies.aiService), std::move(dependencies.creditsAccount), dependencies.creditsStore);
    m_maintenance = std::make_unique<DuruVuvezoViewModelMaintenance>(*this);
    m_plugins = std::make_unique<DuruVuvezoViewModelPlugins>(*this, std::move(dependencies.pluginManager));
    m_sending = std::make_unique<DuruVuvezoViewModelSending>(*this);
    m_sync = std::make_unique<DuruVuvezoViewModelSync>(*this);
    m_files = std::make_unique<DuruVuvezoViewModelFiles>(*this);
    m_loading = std::make_unique<DuruVuvezoViewModelLoading>(*this, dependencies.loadMessagesInBackground,
        dependencies.holdLoadedMessages, std::move(dependencies.afterMessageBatchRead));
}

std::shared_ptr<DuruVuvezoViewModel> DuruVuvezoViewModel::create(Dependencies dependencies)
{
    std::shared_ptr<DuruVuvezoViewModel> model(new DuruVuvezoViewModel(std::move(dependencies)));
    model->start();
    return model;
}

DuruVuvezoViewModel::~DuruVuvezoViewModel() { finishWork(); }

void DuruVuvezoViewModel::finishWork()
{
    if (std::exchange(m_workFinished, true))
        return;
    // The reader holds the store and the logger; what it still hands over finds us gone.
    m_loading->joinReader();
    m_watchers.clear();
    m_saving->stopWatching();
    // The plugin host may outlive us (it is shared with its callers), but its watcher and
    // beacon threads read the clock we were given: no job of ours may still start them, and
    // they stop here.
    m_plugins->waitForPluginJobs();
    m_plugins->stopServices();
    // The writer finishes what it was given; its posted reports find the view model gone.
    m_saving->stopWriter();
    // Then the messages journal is folded into the messages file, which other programs and older
    // versions read alone, as far as the time a quit may take allows.
    m_store->foldMessagesUntil(std::chrono::steady_clock::now() + m_quitFoldTime);
}

void DuruVuvezoViewModel::start()
{
    m_loading->loadInitialState();
    watchState();
    bootstrapPlugins();
    m_maintenance->startTimer();
    m_feedback->refreshBadgeAndTile();
    runPeriodicMaintenance();
    m_threadCaches->scheduleSearchTextFolding();
}

// Every change path, the screens' bindings included, goes through a property's signal: this is
// where a change marks its file for the next save (see DuruVuvezoViewModelSaving) and moves the
// revisions the caches follow.
void DuruVuvezoViewModel::watchState()
{
    m_saving->watchFiles();
    const auto watch = [this](const reruvaz::Signal<>& signal, std::function<void()> onChange) {
        m_watchers.push_back(const_cast<reruvaz::Signal<>&>(signal).connect(std::move(onChange)));
    };
    const auto data = [this] { ++m_dataRevision; };
    const auto view = [this] { ++m_viewRevision; };
    watch(accounts.changed(), [=, this] {
        if (m_accounts->followOwnAddresses())
            m_people->markContactsStale();
        data();
        m_threadCaches->followCountsForRegroup();
    });
    watch(messages.changed(), [=, this] {
        const bool recorded = m_messageList->noteListChange(m_messagesRevision);
        if (!m_loading->isLandingLoadedMessages())
            m_people->messagesChanged();
        ++m_messagesRevision;
        data();
        if (m_threadCaches->isRegroupingThreads())
            m_threadCaches->followListForRegroup(recorded);
        m_threadCaches->scheduleSearchTextFolding();
    });
    for (const reruvaz::Signal<>* signal : { &drafts.changed(), &scheduledDrafts.changed(), &followUps.changed() })
        watch(*signal, [=, this] {
            data();
            m_threadCaches->followCountsForRegroup();
        });
    watch(settings.changed(), view);
    watch(labels.changed(), view);
    watch(trackedEmails.changed(), [this] { m_plugins->trackedEmailsChanged(); });
    watch(contacts.changed(), [this] { m_people->contactsChanged(); });
    watch(vipEmails.changed(), [=, this] {
        m_people->markContactsStale();
        data();
    });
    watch(blockedSenders.changed(), [this] { m_people->markContactsStale(); });
    watch(mutedThreadIDs.changed(), data);
    watch(selectedAccountID.changed(), data);
    // The split category and the search query move no revision: the visible list finds theirs
    // by value among the filtered lists it keeps over the same threads.
    for (const reruvaz::Signal<>* signal : { &selectedMailbox.changed(), &selectedLabelID.changed(),
             &selectedRemoteFolderAccountID.changed(), &selectedRemoteFolderName.changed() })
        watch(*signal, view);
    watch(selectedThreadID.changed(), [this] { m_plugins->pluginCardsSelectionChanged(); });
}

void DuruVuvezoViewModel::prepareForTermination()
{
    // One time for all the changes under way to the servers: the IMAP changes' confirmations and
    // the sends talking to their SMTP server wait together, never one after the other.
    const auto serversDeadline = std::chrono::steady_clock::now() + m_quitWriteBackTime;
    m_sending->stopUndoTimer();
    // The composer's text up to the last key, when no window closed it with its own save.
    m_sending->composerAutosave().saveNow();
    m_maintenance->stopTimer();
    // A sync's fetching thread stops waiting for a main loop that is going away.
    m_sync->closeSyncWindowRoutes();
    // Also when the bootstrap is still starting them: the host lets the stop win.
    m_plugins->stopServices();
    // What was changed while the messages were read is saved with them, never over a part of them.
    m_loading->finishMessageLoadNow();
    m_sync->landReadMarksNow();
    m_actions->finishBulkEditsNow();
    m_actions->landBulkLabelsNow();
    m_sync->followWaitingMovesNow();
    // The changes under way to the servers get the quit's time to be confirmed; the rest stays
    // stored for the next start. A send still in its undo countdown stays in the drafts; one
    // talking to its server gets the same time to end, and one cut is named at the next start.
    m_sync->sendWriteBacksBeforeQuit(serversDeadline);
    m_sending->finishSendsBeforeQuit(serversDeadline);
    // A worker's harvest would come after the last save (the next start harvests again anyway).
    if (m_people->takeStaleness())
        reharvestContacts();
    persistAll();
    waitForPendingSaves();
    m_terminated = true;
    m_feedback->withdrawLiveTile();
}

void DuruVuvezoViewModel::setLanguage(reruvaz::ZirnLanguage newLanguage)
{
    const reruvaz::ZirnLanguage before = *language;
    // The starter labels are texts of the program until someone renames them: they follow the
    // language as every other text does, and are stored so.
    std::vector<MailLabel> renamed = *labels;
    if (MailLabel::renameUntouchedStarters(renamed, before, newLanguage))
        labels.set(std::move(renamed));
    // The starter templates likewise, until someone edits them.
    std::vector<MailTemplate> translated = *templates;
    if (MailTemplate::translateUntouchedStarters(translated, before, newLanguage))
        templates.set(std::move(translated));
    language.set(newLanguage);
    settings.modify(
        [&](MailSettings& value) { value.language = reruvaz::ZirnLanguageSelection::explicitLanguage(newLanguage); });
    // The settings file keeps the choice too, but the kit's preference decides the language at
    // the next start: a failure to store it must reach the person.
    if (const auto notKept = reruvaz::language::setCurrent(newLanguage))
        showToast(reruvaz::zirnLanguageChoiceNotKeptDescription(notKept, newLanguage), true);
    persistAll();
    refreshPluginState();
    loadPluginCardsForSelectedThread();
}

void DuruVuvezoViewModel::toggleListDensity()
{
    settings.modify([](MailSettings& value) {
        value.listDensity = value.listDensity == MailListDensity::comfortable ? MailListDensity::compact
                                                                              : MailListDensity::comfortable;
    });
    persistAll();
}

const MailAccount* DuruVuvezoViewModel::account(const std::optional<reruvaz::Uuid>& id) const
{
    if (!id)
        return nullptr;
    const auto found
        = std::find_if(accounts->begin(), accounts->end(), [&](const MailAccount& a) { return a.id == *id; });
    return found == accounts->end() ? nullptr : &*found;
}

std::size_t DuruVuvezoViewModel::pendingServerChangeCount() const { return m_sync->pendingWriteBackCount(); }

void DuruVuvezoViewModel::retryServerChangesNow() { m_sync->retryWriteBacksNow(); }

std::uint64_t DuruVuvezoViewModel::followChangesAsASyncCopy()
{
    m_messageList->followVersionsFromCopy(m_messagesRevision);
    return m_messagesRevision;
}

} // namespace zevezazi
