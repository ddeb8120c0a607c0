#include "ZeveZaziApp/App/ZeveZaziAppDelegate.h"

#include <filesystem>

#include <QApplication>
#include <QMainWindow>
#include <QVBoxLayout>

#include "ReruVaz/Design/ZirnProductPalette.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"
#include "ZeveZaziApp/Controllers/SingleKeyMonitor.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/MailSidebarView.h"
#include "ZeveZaziApp/Views/MailThreadListView.h"
#include "ZeveZaziApp/Views/MailBulkActionBar.h"
#include "ZeveZaziApp/Views/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/MainDuruVuvezoView.h"
#include "ZeveZaziApp/Views/StudioHeaderBar.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace zevezazi {

ZeveZaziAppDelegate::ZeveZaziAppDelegate(
    reruvaz::ZirnAppLogger& logger, std::shared_ptr<DuruVuvezoViewModel> viewModel, QObject* parent)
    : QObject(parent)
    , m_logger(logger)
    , m_viewModel(std::move(viewModel))
    , m_windowController(std::make_unique<DuruVuvezoWindowController>(
          &logger, m_viewModel->language.get(), [this](MainMenuCommand command) { handleMenuCommand(command); }))
{
    connect(m_windowController.get(), &DuruVuvezoWindowController::windowCreated, this,
        [this](MainDuruVuvezoView* view) { windowCreated(view); });
    // Every road to the studio window leads through here, the view model's too. The delegate
    // outlives the view model's use of it: the callback is cleared on termination.
    m_viewModel->onOpenStudioRequested = [this] { openStudioWindow(); };
    m_trayRefresh.setInterval(trayRefreshInterval);
    connect(&m_trayRefresh, &QTimer::timeout, this, [this] { renderTray(); });
}

ZeveZaziAppDelegate::~ZeveZaziAppDelegate()
{
    applicationWillTerminate();
}

void ZeveZaziAppDelegate::applicationDidFinishLaunching()
{
    m_menuBar = std::make_unique<MenuBarMailController>(
        m_viewModel->language.get(), [this](MenuBarQuickAction action) { handleQuickAction(action); });
    MenuBarMailPopoverView* popover = m_menuBar->popover();
    connect(m_menuBar.get(), &MenuBarMailController::popoverAboutToShow, this,
        [this] { m_menuBar->popover()->setContent(popoverContent()); });
    const auto closeThen = [this](auto&& action) {
        return [this, action] {
            m_menuBar->popover()->hide();
            action();
        };
    };
    connect(popover, &MenuBarMailPopoverView::openStudioRequested, this, closeThen([this] { openStudioWindow(); }));
    connect(popover, &MenuBarMailPopoverView::composeRequested, this, closeThen([this] {
        openStudioWindow();
        runCommand(MailCommandAction::compose);
    }));
    connect(popover, &MenuBarMailPopoverView::syncRequested, this, [this] { runCommand(MailCommandAction::syncAllAccounts); });
    connect(popover, &MenuBarMailPopoverView::copyCodeRequested, this,
        [this](const QString& code) { m_viewModel->copyOTP(code.toStdString()); });
    connect(popover, &MenuBarMailPopoverView::conversationChosen, this, [this](const QString& id) {
        m_menuBar->popover()->hide();
        m_viewModel->selectedMailbox.set(MailMailboxKind::inbox);
        m_viewModel->selectedCategory.set(SmartSplitCategory::all);
        for (const auto& thread : m_viewModel->visibleThreads()) {
            if (thread.id == id.toStdString()) {
                m_viewModel->selectThread(thread);
                break;
            }
        }
        openStudioWindow();
    });
    watchViewModel();
    renderTray();
    m_trayRefresh.start();

    const bool hasTray = MenuBarMailController::isAvailable();
    // With a tray the program lives on when its window closes; without one, closing the window
    // is the way out, so the window opens whatever the settings say.
    QApplication::setQuitOnLastWindowClosed(!hasTray);
    if (!m_viewModel->settings->startInMenuBarOnly || !hasTray)
        openStudioWindow();
}

void ZeveZaziAppDelegate::watchViewModel()
{
    DuruVuvezoViewModel& model = *m_viewModel;
    const auto watch = [this](const auto& property, auto slot) { m_watches.push_back(property.changed().connect(slot)); };
    watch(model.messages, [this] { renderTray(); });
    watch(model.language, [this] { renderTray(); });
    watch(model.isSyncing, [this] { renderHeader(); });
    watch(model.syncStatusText, [this] { renderHeader(); });
    watch(model.trackerServerStatus, [this] { renderHeader(); });
    watch(model.showPluginsHubSheet, [this] {
        renderHeader();
        presentPluginsHub();
    });
    watch(model.toastMessage, [this] { renderToast(); });
    watch(model.toastIsError, [this] { renderToast(); });
    watch(model.pendingOutgoing, [this] { renderPendingSends(); });
    watch(model.showCommandPalette, [this] { presentOrDismissPalette(); });
    watch(model.showComposerSheet, [this] { presentComposer(); });
    watch(model.inspectingRawMessage, [this] { presentRawSource(); });
    watch(model.selectedThreadIDs, [this] { renderBulkBar(); });
    watch(model.showAccountSetupSheet, [this] { presentAccountSetup(); });
    watch(model.showSettingsSheet, [this] { presentSettings(); });
    watch(model.showReceiptsSheet, [this] { presentReceipts(); });
    // The open palette follows the state it lists (a selection, a setting, the language).
    for (reruvaz::Signal<>* changed : { &model.selectedThreadID.changed(), &model.settings.changed(),
             &model.language.changed(), &model.messages.changed() }) {
        m_watches.push_back(changed->connect([this] {
            if (m_palette)
                m_palette->refresh();
        }));
    }
}

void ZeveZaziAppDelegate::windowCreated(MainDuruVuvezoView* view)
{
    m_view = view;
    view->setSidebar(new MailSidebarView(m_viewModel));
    view->setThreadList(new MailThreadListView(m_viewModel));
    view->setReader(new MailReaderPaneView(*m_viewModel, reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt)));
    StudioHeaderBar* header = view->headerBar();
    connect(header, &StudioHeaderBar::syncRequested, this, [this] { runCommand(MailCommandAction::syncAllAccounts); });
    connect(header, &StudioHeaderBar::importRequested, this, [this] { runCommand(MailCommandAction::importMailFiles); });
    connect(header, &StudioHeaderBar::pluginsHubRequested, this, [this] { runCommand(MailCommandAction::openPluginsHub); });
    connect(header, &StudioHeaderBar::commandPaletteRequested, this, [this] { m_viewModel->showCommandPalette.set(true); });
    connect(header, &StudioHeaderBar::settingsRequested, this, [this] { runCommand(MailCommandAction::openSettings); });
    connect(view, &MainDuruVuvezoView::mailFileDropped, this,
        [this](const QString& file) { m_viewModel->importMailFiles({ std::filesystem::path(file.toStdString()) }); });
    connect(view, &MainDuruVuvezoView::pluginPackageDropped, this,
        [this](const QString&) { unavailable("installing dropped plugin packages"); });
    connect(view, &MainDuruVuvezoView::undoSendRequested, this, [this](const QString& id) {
        if (const auto uuid = reruvaz::Uuid::parse(id.toStdString()))
            m_viewModel->undoPendingSend(*uuid);
    });
    m_keyMonitor = std::make_unique<SingleKeyMonitor>(
        [this](const std::string& key, bool shift) { return m_viewModel->handleSingleKeyShortcut(key, shift); });
    m_keyMonitor->install();
    // The multi-selection bar floats above the bottom edge while conversations are ticked.
    auto* bulkBar = new MailBulkActionBar(*m_viewModel, reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt));
    view->bottomStack()->insertWidget(0, bulkBar, 0, Qt::AlignHCenter);
    m_bulkBar = bulkBar;
    renderHeader();
    renderToast();
    renderBulkBar();
}

void ZeveZaziAppDelegate::renderBulkBar()
{
    if (!m_view || !m_bulkBar)
        return;
    m_bulkBar->setVisible(!m_viewModel->selectedThreadIDs->empty());
    // Lays the bottom stack out again.
    renderPendingSends();
}

void ZeveZaziAppDelegate::renderPendingSends()
{
    if (!m_view)
        return;
    std::vector<PendingSendRow> rows;
    for (const auto& pending : *m_viewModel->pendingOutgoing)
        rows.push_back({ QString::fromStdString(pending.id.string()), QString::fromStdString(pending.draft.to),
            pending.remainingSeconds });
    m_view->setPendingSends(rows);
}

void ZeveZaziAppDelegate::renderTray()
{
    if (!m_menuBar)
        return;
    std::optional<MenuBarCode> code;
    if (const auto active = m_viewModel->latestActiveOTP())
        code = MenuBarCode { active->code, active->sender };
    m_menuBar->render(m_viewModel->unreadInboxCount(), code);
    if (MenuBarMailPopoverView* popover = m_menuBar->popover(); popover->isVisible())
        popover->setContent(popoverContent());
}

void ZeveZaziAppDelegate::renderHeader()
{
    if (!m_view)
        return;
    StudioHeaderBar* header = m_view->headerBar();
    header->setSyncing(*m_viewModel->isSyncing, QString::fromStdString(*m_viewModel->syncStatusText));
    header->setTrackerRunning(m_viewModel->trackerServerStatus->isRunning);
    header->setPluginsHubShown(*m_viewModel->showPluginsHubSheet);
}

void ZeveZaziAppDelegate::renderToast()
{
    if (!m_view)
        return;
    const auto& message = *m_viewModel->toastMessage;
    m_view->setToast(message ? std::optional<QString>(QString::fromStdString(*message)) : std::nullopt, *m_viewModel->toastIsError);
}

MailCommandContext ZeveZaziAppDelegate::commandContext() const
{
    MailCommandContext context;
    context.language = *m_viewModel->language;
    context.compactListDensity = m_viewModel->settings->listDensity == MailListDensity::compact;
    context.readerDarkMode = m_viewModel->settings->readerDarkMode;
    if (const auto thread = m_viewModel->selectedThread()) {
        context.selectedThreadSubject = thread->subject;
        if (const MailMessage* latest = thread->latestMessage())
            context.latestMessageSubject = latest->subject;
    }
    return context;
}

MenuBarPopoverContent ZeveZaziAppDelegate::popoverContent() const
{
    const DuruVuvezoViewModel& model = *m_viewModel;
    MenuBarPopoverContent content;
    content.language = *model.language;
    content.unreadCount = model.unreadInboxCount();
    content.blockedTrackers = model.totalBlockedTrackersCount();
    content.isSyncing = *model.isSyncing;
    if (const auto active = model.latestActiveOTP())
        content.code = MenuBarCode { active->code, active->sender };
    // Unread inbox mail that is not snoozed into the future, muted conversations included.
    const reruvaz::TimePoint now = model.clock().now();
    std::vector<SharedMailMessage> unread;
    for (const auto& message : *model.messages) {
        if (message->mailbox == MailMailboxKind::inbox && !message->isRead
            && (!message->snoozedUntil || *message->snoozedUntil <= now))
            unread.push_back(message);
    }
    const auto threads = SmartTriageEngine::groupSharedThreads(unread, {}, {}, now);
    for (std::size_t i = 0; i < threads.size() && i < MenuBarMailPopoverView::maximumConversations; ++i) {
        const auto& thread = threads[i];
        content.conversations.push_back(
            { thread.id, thread.participants.empty() ? std::string() : thread.participants.front().shortName(), thread.subject });
    }
    return content;
}

void ZeveZaziAppDelegate::presentOrDismissPalette()
{
    if (!*m_viewModel->showCommandPalette) {
        if (m_palette)
            m_palette->reject();
        return;
    }
    if (m_palette)
        return;
    openStudioWindow();
    auto* palette = new MailCommandPaletteView([this] { return commandContext(); }, m_windowController->window());
    palette->setAttribute(Qt::WA_DeleteOnClose);
    // Any way the sheet closes writes the flag back; a chosen command runs after that.
    connect(palette, &QDialog::finished, this, [this] {
        if (*m_viewModel->showCommandPalette)
            m_viewModel->showCommandPalette.set(false);
    });
    connect(palette, &MailCommandPaletteView::commandChosen, this, [this](MailCommandAction action) { runCommand(action); });
    m_palette = palette;
    palette->open();
}

// The composer opens on the draft the view model prepared; the sheet closes itself when the
// flag goes back to false, saving what was typed.
void ZeveZaziAppDelegate::presentComposer()
{
    if (!*m_viewModel->showComposerSheet || m_composer || !*m_viewModel->activeComposeDraft)
        return;
    openStudioWindow();
    auto* composer = new MailComposerSheetView(*m_viewModel, **m_viewModel->activeComposeDraft, m_windowController->window());
    composer->setAttribute(Qt::WA_DeleteOnClose);
    connect(composer, &QDialog::finished, this, [this] {
        if (*m_viewModel->showComposerSheet)
            m_viewModel->showComposerSheet.set(false);
    });
    m_composer = composer;
    composer->open();
}

// The raw-source inspector shows while the view model names a message; closing it clears that.
void ZeveZaziAppDelegate::presentRawSource()
{
    const auto& message = *m_viewModel->inspectingRawMessage;
    if (!message) {
        if (m_rawSource)
            m_rawSource->close();
        return;
    }
    if (m_rawSource)
        m_rawSource->close();
    openStudioWindow();
    auto* sheet = new MailRawSourceInspectorSheet(*m_viewModel, *message, [this] {
        if (m_viewModel->inspectingRawMessage->has_value())
            m_viewModel->inspectingRawMessage.set(std::nullopt);
    }, reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), std::nullopt, m_windowController->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_rawSource = sheet;
    sheet->open();
}

// The setup sheet edits the account the view model names at the moment it opens; it closes
// itself when the flag goes back to false.
void ZeveZaziAppDelegate::presentAccountSetup()
{
    if (!*m_viewModel->showAccountSetupSheet || m_accountSetup)
        return;
    openStudioWindow();
    // Asked for from the settings window, the sheet comes over it; that window stays open.
    QWidget* over = m_settings ? static_cast<QWidget*>(m_settings.data()) : m_windowController->window();
    auto* sheet = new MailAccountSetupSheetView(*m_viewModel, *m_viewModel->editingAccount, over);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_accountSetup = sheet;
    sheet->open();
}

void ZeveZaziAppDelegate::presentSettings()
{
    if (!*m_viewModel->showSettingsSheet || m_settings)
        return;
    openStudioWindow();
    auto* sheet = new MailSettingsView(*m_viewModel, [this] { m_viewModel->showSettingsSheet.set(false); },
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), m_windowController->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] {
        if (*m_viewModel->showSettingsSheet)
            m_viewModel->showSettingsSheet.set(false);
    });
    m_settings = sheet;
    sheet->open();
}

void ZeveZaziAppDelegate::presentReceipts()
{
    if (!*m_viewModel->showReceiptsSheet || m_receipts)
        return;
    openStudioWindow();
    auto* sheet = new MailReceiptsAnalyticsView(*m_viewModel,
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), m_windowController->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_receipts = sheet;
    sheet->open();
}

void ZeveZaziAppDelegate::presentPluginsHub()
{
    if (!*m_viewModel->showPluginsHubSheet || m_pluginsHub)
        return;
    openStudioWindow();
    auto* sheet = new MailPluginsHubView(*m_viewModel, *m_viewModel->pluginsHubInitialTab,
        [this] { m_viewModel->showPluginsHubSheet.set(false); },
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), m_windowController->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] {
        if (*m_viewModel->showPluginsHubSheet)
            m_viewModel->showPluginsHubSheet.set(false);
    });
    m_pluginsHub = sheet;
    sheet->open();
}

void ZeveZaziAppDelegate::openStudioWindow()
{
    m_windowController->openStudioWindow();
}

void ZeveZaziAppDelegate::openPluginsHub(std::int64_t tab)
{
    m_viewModel->pluginsHubInitialTab.set(tab);
    m_viewModel->showPluginsHubSheet.set(true);
}

void ZeveZaziAppDelegate::showUnread(const std::string& query)
{
    m_viewModel->selectMailbox(MailMailboxKind::inbox);
    m_viewModel->searchQuery.set(query);
}

void ZeveZaziAppDelegate::unavailable(std::string_view what)
{
    m_logger.warn("Not available in this build: " + std::string(what), "lifecycle");
}

void ZeveZaziAppDelegate::runCommand(MailCommandAction action)
{
    DuruVuvezoViewModel& model = *m_viewModel;
    // Thread commands act on the conversation selected now, which is the one the palette listed:
    // the palette is modal, so the selection cannot change while it is open.
    const auto thread = model.selectedThread();
    using A = MailCommandAction;
    switch (action) {
    case A::compose:
        model.openNewComposer("", "", "", "", "");
        return;
    case A::openVIPInbox:
        model.selectMailbox(MailMailboxKind::vip);
        return;
    case A::openScheduledOutbox:
        model.selectMailbox(MailMailboxKind::scheduled);
        return;
    case A::toggleListDensity:
        model.toggleListDensity();
        return;
    case A::toggleReaderDarkPaper:
        model.settings.modify([](MailSettings& settings) { settings.readerDarkMode = !settings.readerDarkMode; });
        model.persistAll();
        return;
    case A::showUnreadOnly:
        showUnread("is:unread");
        return;
    case A::showOTPMails:
        showUnread("has:otp");
        return;
    case A::openPluginsHub:
        openPluginsHub(0);
        return;
    case A::openLiveOpenDashboard:
        openPluginsHub(1);
        return;
    case A::openReceipts:
        model.showReceiptsSheet.set(true);
        return;
    case A::addAccount:
        model.editingAccount.set(std::nullopt);
        model.showAccountSetupSheet.set(true);
        return;
    case A::openSettings:
        model.showSettingsSheet.set(true);
        return;
    case A::switchLanguage:
        model.setLanguage(*model.language == reruvaz::ZirnLanguage::tr ? reruvaz::ZirnLanguage::en : reruvaz::ZirnLanguage::tr);
        return;
    case A::assignLabels:
        model.labelPopoverTriggerCount.set(*model.labelPopoverTriggerCount + 1);
        return;
    case A::snoozeThread:
        model.snoozePopoverTriggerCount.set(*model.snoozePopoverTriggerCount + 1);
        return;
    case A::archiveThread:
        if (thread)
            model.archiveThread(*thread);
        return;
    case A::replyAll:
        if (thread)
            model.openReply(*thread, false, true);
        return;
    case A::remindIn3Days:
        if (thread)
            model.addFollowUpReminder(
                thread->id, thread->subject, thread->participants.empty() ? "" : thread->participants.front().email, 3, false);
        return;
    case A::viewRawSource:
        if (thread && thread->latestMessage())
            model.inspectingRawMessage.set(*thread->latestMessage());
        return;
    case A::syncAllAccounts:
        // Runs on its own; the header's indicator and button follow isSyncing.
        model.syncAllAccounts();
        return;
    case A::markAllVisibleAsRead:
        unavailable("marking all visible mail read");
        return;
    case A::pollRemoteTrackerEvents:
        unavailable("polling the remote tracker");
        return;
    case A::importMailFiles:
        model.presentImportMailFilesPanel();
        return;
    case A::connectLocalAI:
        model.connectRezuZiveLocalAI();
        return;
    case A::toggleMuteThread:
        unavailable("muting a conversation");
        return;
    case A::summarizeThread:
        model.summarizeSelectedThread();
        return;
    case A::exportMessageEML:
        if (thread && thread->latestMessage())
            model.exportMessageEML(*thread->latestMessage());
        return;
    }
}

void ZeveZaziAppDelegate::handleMenuCommand(MainMenuCommand command)
{
    using C = MainMenuCommand;
    switch (command) {
    case C::quit:
        QApplication::quit();
        return;
    case C::hideWindow:
        if (QMainWindow* window = m_windowController->window())
            window->hide();
        return;
    case C::syncAll:
        // The only mail command that leaves the window where it is.
        runCommand(MailCommandAction::syncAllAccounts);
        return;
    default:
        break;
    }
    openStudioWindow();
    switch (command) {
    case C::openSettings:
        runCommand(MailCommandAction::openSettings);
        break;
    case C::compose:
        runCommand(MailCommandAction::compose);
        break;
    case C::commandPalette:
        m_viewModel->showCommandPalette.set(true);
        break;
    case C::importMailFiles:
        runCommand(MailCommandAction::importMailFiles);
        break;
    case C::receiptsAnalytics:
        runCommand(MailCommandAction::openReceipts);
        break;
    case C::pluginsHub:
        runCommand(MailCommandAction::openPluginsHub);
        break;
    default:
        break;
    }
}

void ZeveZaziAppDelegate::handleQuickAction(MenuBarQuickAction action)
{
    switch (action) {
    case MenuBarQuickAction::quit:
        QApplication::quit();
        return;
    case MenuBarQuickAction::openStudio:
        openStudioWindow();
        return;
    case MenuBarQuickAction::syncNow:
        runCommand(MailCommandAction::syncAllAccounts);
        return;
    case MenuBarQuickAction::compose:
        openStudioWindow();
        runCommand(MailCommandAction::compose);
        return;
    case MenuBarQuickAction::openUnread:
        runURLCommand(MailURLCommand { MailURLCommand::OpenUnread {} });
        return;
    case MenuBarQuickAction::copyCode:
        if (const auto active = m_viewModel->latestActiveOTP())
            m_viewModel->copyOTP(active->code);
        return;
    }
}

void ZeveZaziAppDelegate::runURLCommand(const MailURLCommand& command)
{
    // The view model fronts the studio window itself; a link only ever opens a composer.
    m_viewModel->handleURLCommand(command);
}

void ZeveZaziAppDelegate::openURIs(const std::vector<std::string>& uris)
{
    if (uris.empty()) {
        openStudioWindow();
        return;
    }
    const OpenedItems items = classifyOpenedURIs(uris);
    for (const auto& command : items.commands)
        runURLCommand(command);
    if (!items.files.mailFiles.empty()) {
        openStudioWindow();
        m_viewModel->importMailFiles(items.files.mailFiles);
    }
    if (!items.files.pluginPackages.empty()) {
        openStudioWindow();
        unavailable("installing opened plugin packages");
    }
    m_logger.info("Opened " + std::to_string(uris.size()) + " item(s): " + std::to_string(items.files.mailFiles.size())
            + " mail file(s), " + std::to_string(items.files.pluginPackages.size()) + " plugin package(s), "
            + std::to_string(items.commands.size()) + " link(s)",
        "lifecycle");
}

void ZeveZaziAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_trayRefresh.stop();
    m_watches.clear();
    if (m_keyMonitor)
        m_keyMonitor->remove();
    m_viewModel->onOpenStudioRequested = nullptr;
    m_viewModel->prepareForTermination();
    if (m_menuBar)
        m_menuBar->tearDown();
}

} // namespace zevezazi
