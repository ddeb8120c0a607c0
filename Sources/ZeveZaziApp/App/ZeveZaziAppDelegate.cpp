#include "ZeveZaziApp/App/ZeveZaziAppDelegate.h"

#include <filesystem>
#include <utility>
#include <variant>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QNetworkInformation>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "ReruVaz/Design/Sheets/ZirnFeedbackSheet.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"
#include "ReruVaz/Design/Window/ZirnSheetWindow.h"
#include "ReruVaz/Design/Window/ZirnTaskbarPresence.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Versions/ZirnAppVersion.h"
#include "ZeveZaziApp/App/QtDesktopServices.h"
#include "ZeveZaziApp/App/StartupTrace.h"
#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"
#include "ZeveZaziApp/Controllers/SingleKeyMonitor.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/Views/Common/MailWebEnginePreload.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/Shell/MailBulkActionBar.h"
#include "ZeveZaziApp/Views/Shell/MainDuruVuvezoView.h"
#include "ZeveZaziApp/Views/Shell/StudioHeaderBar.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"

namespace zevezazi {

namespace {

// The shell's own questions share the studio's dark look whatever the desktop's palette is.
void useStudioColours(QMessageBox* box)
{
    const reruvaz::ZirnGroundStops ground = reruvaz::palette::groundStops(reruvaz::ZirnProductPalette::deepCobalt);
    QPalette colours = box->palette();
    for (const auto role : { QPalette::Window, QPalette::Base, QPalette::Button })
        colours.setColor(role, ground.middle);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        colours.setColor(role, reruvaz::ZirnGlassTokens::textPrimary());
    colours.setColor(QPalette::Highlight, reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt));
    box->setPalette(colours);
    box->setAutoFillBackground(true);
}

} // namespace

ZeveZaziAppDelegate::ZeveZaziAppDelegate(reruvaz::ZirnAppLogger& logger, std::shared_ptr<DuruVuvezoViewModel> viewModel,
    QObject* parent, const reruvaz::ZirnSuiteCommandBus* suiteBus)
    : QObject(parent)
    , m_logger(logger)
    , m_viewModel(std::move(viewModel))
    , m_suiteBus(suiteBus ? *suiteBus : reruvaz::ZirnSuiteCommandBus::shared())
    , m_windowController(std::make_unique<DuruVuvezoWindowController>(
          &logger, m_viewModel->language.get(), [this](MainMenuCommand command) { handleMenuCommand(command); }))
    , m_trayRefresh(new QTimer(this))
{
    connect(m_windowController.get(), &DuruVuvezoWindowController::windowCreated, this,
        [this](MainDuruVuvezoView* view) { windowCreated(view); });
    // Every road to the studio window leads through here, the view model's too. The delegate
    // outlives the view model's use of it: the callback is cleared on termination.
    m_viewModel->onOpenStudioRequested = [this] { openStudioWindow(); };
    // Hiding the taskbar entry (the setting's name still speaks of a Dock icon) takes effect at
    // once; the window made later picks it up when it is made.
    m_viewModel->onHideDockIconChanged = [this](bool hidden) {
        if (QMainWindow* window = m_windowController->window())
            reruvaz::zirnSetSkipsTaskbar(window, hidden);
    };
    m_trayRefresh->setObjectName(QStringLiteral("trayRefresh"));
    m_trayRefresh->setInterval(trayRefreshInterval);
    connect(m_trayRefresh, &QTimer::timeout, this, [this] { renderTray(); });
}

ZeveZaziAppDelegate::~ZeveZaziAppDelegate() { applicationWillTerminate(); }

void ZeveZaziAppDelegate::applicationDidFinishLaunching()
{
    m_menuBar = std::make_unique<MenuBarMailController>(
        m_viewModel->language.get(), [this](MenuBarQuickAction action) { handleQuickAction(action); });
    // Quit from a sheet too; what an open composer holds is kept as on every quit.
    m_modalQuit = std::make_unique<ModalQuitShortcut>([this] { handleMenuCommand(MainMenuCommand::quit); });
    connect(m_menuBar.get(), &MenuBarMailController::popoverAboutToShow, this,
        [this] { m_menuBar->popover()->setContent(popoverContent()); });
    // The tray's popover is built when it is first shown, not before the window's first frame.
    connect(m_menuBar.get(), &MenuBarMailController::popoverCreated, this,
        [this](MenuBarMailPopoverView* popover) { connectPopover(popover); });
    watchViewModel();
    renderTray();
    m_trayRefresh->start();
    // The view model composes, syncs or shows the unread mail; it never sends what a command says.
    m_suiteCommands = m_suiteBus.startListening(reruvaz::ZirnSuiteApp::zeveZazi,
        [self = QPointer<ZeveZaziAppDelegate>(this)](const reruvaz::ZirnSuiteCommandEnvelope& envelope) {
            if (self && !self->m_terminated)
                self->m_viewModel->handleSuiteCommand(envelope);
        });

    // With a tray the program lives on when its window closes; without one, closing the window
    // is the way out, so the window opens whatever the settings say. Asked of the item placed:
    // asking the desktop again may answer otherwise once an item is registered.
    const auto placeInTray = [this] {
        m_menuBar->placeInTray();
        QApplication::setQuitOnLastWindowClosed(!m_menuBar->hasTray());
    };
    if (m_viewModel->settings->startInMenuBarOnly) {
        placeInTray();
        if (!m_menuBar->hasTray())
            openStudioWindow();
    } else {
        // The window opens either way: the tray's D-Bus round trips (some 10 ms) come in a turn
        // of their own after its first frame.
        openStudioWindow();
        afterFirstFrame([self = QPointer<ZeveZaziAppDelegate>(this), placeInTray] {
            QTimer::singleShot(0, self, [self, placeInTray] {
                if (self && !self->m_terminated)
                    placeInTray();
            });
        });
    }
    // The messages read meanwhile land, and the search texts of a large mailbox are folded, once
    // the window's first frame is out (or at once, when no window opens); a search typed before
    // folds what it needs itself.
    afterFirstFrame([model = std::weak_ptr<DuruVuvezoViewModel>(m_viewModel)] {
        if (const auto held = model.lock()) {
            held->releaseLoadedMessages();
            held->releaseSearchFolding();
        }
    });
    afterFirstFrame([self = QPointer<ZeveZaziAppDelegate>(this)] {
        if (self)
            self->followNetworkReachability();
    });
}

// The changes waiting for a server out of reach go as soon as the desktop reports the network
// back, not at their next retry. Without a backend (no NetworkManager, no GLib monitor) the
// retries alone carry them.
void ZeveZaziAppDelegate::followNetworkReachability()
{
    if (m_terminated || !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
        [this](QNetworkInformation::Reachability reachability) {
            if (!m_terminated && reachability == QNetworkInformation::Reachability::Online)
                m_viewModel->retryServerChangesNow();
        });
}

void ZeveZaziAppDelegate::afterFirstFrame(std::function<void()> work)
{
    QMainWindow* window = m_windowController->window();
    if (window && window->isVisible())
        startupTrace::afterFirstPaint(window, std::move(work));
    else
        work();
}

void ZeveZaziAppDelegate::watchViewModel()
{
    DuruVuvezoViewModel& model = *m_viewModel;
    const auto watch
        = [this](const auto& property, auto slot) { m_watches.push_back(property.changed().connect(slot)); };
    watch(model.messages, [this] {
        scheduleTrayRender();
        // The first stored messages in from the background reading: the list shows its first rows.
        if (!m_firstMessagesMarked && m_viewModel->messagesLoading->has_value() && !m_viewModel->messages->empty()) {
            m_firstMessagesMarked = true;
            startupTrace::mark("first-messages-landed");
        }
    });
    // Made on a worker in a large mailbox: the popover shown takes them once they are in.
    m_watches.push_back(model.unreadConversationsLanded.connect([this] { refreshShownPopover(); }));
    watch(model.messagesLoading, [this] {
        if (!m_viewModel->messagesLoading->has_value())
            startupTrace::mark("messages-loaded");
        renderHeader();
    });
    useQtTextsFor(*model.language);
    watch(model.language, [this] {
        useQtTextsFor(*m_viewModel->language);
        m_windowController->setLanguage(*m_viewModel->language);
        renderHeader();
        renderPendingSends();
        renderTray();
    });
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
    watch(model.showComposerSheet, [this] {
        presentComposer();
        presentSendWarning();
    });
    watch(model.pendingSendWarning, [this] { presentSendWarning(); });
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
    startupTrace::mark("studio-window-created");
    // The demo inbox landing after the panes were made had the sidebar built twice before the
    // first frame (some 7 ms); landed first, each pane is built once on what it shows.
    m_viewModel->landEmptyMessageLoadIfDone();
    if (m_viewModel->settings->hideDockIcon)
        reruvaz::zirnSetSkipsTaskbar(m_windowController->window(), true);
    // Made in the splitter they go into, so that each is polished once, under its final parents.
    view->setSidebar(new MailSidebarView(m_viewModel, view->panes()));
    startupTrace::mark("sidebar-filled");
    auto* threadList = new MailThreadListView(m_viewModel, view->panes());
    view->setThreadList(threadList);
    startupTrace::mark("thread-list-filled");
    auto* reader
        = new MailReaderPaneView(*m_viewModel, reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt),
            view->panes(), {}, std::nullopt, {}, true);
    view->setReader(reader);
    connect(threadList, &MailThreadListView::conversationOpened, reader, &MailReaderPaneView::personOpenedConversation);
    // The newest conversation opened once the messages are in waits for the list's rows: made
    // beside the list's last shares, its reader doubled their turns at a million messages.
    m_viewModel->afterThreadListShown = [list = QPointer<MailThreadListView>(threadList)](std::function<void()> then) {
        if (list)
            list->afterRowsShown(std::move(then));
        else
            then();
    };
    startupTrace::mark("reader-filled");
    StudioHeaderBar* header = view->headerBar();
    connect(header, &StudioHeaderBar::syncRequested, this, [this] { runCommand(MailCommandAction::syncAllAccounts); });
    connect(
        header, &StudioHeaderBar::importRequested, this, [this] { runCommand(MailCommandAction::importMailFiles); });
    connect(
        header, &StudioHeaderBar::pluginsHubRequested, this, [this] { runCommand(MailCommandAction::openPluginsHub); });
    connect(
        header, &StudioHeaderBar::commandPaletteRequested, this, [this] { m_viewModel->showCommandPalette.set(true); });
    connect(header, &StudioHeaderBar::settingsRequested, this, [this] { runCommand(MailCommandAction::openSettings); });
    connect(view, &MainDuruVuvezoView::mailFileDropped, this,
        [this](const QString& file) { m_viewModel->importMailFiles({ std::filesystem::path(file.toStdString()) }); });
    connect(view, &MainDuruVuvezoView::pluginPackageDropped, this,
        [this](const QString& file) { askToInstallPluginPackages({ std::filesystem::path(file.toStdString()) }); });
    connect(view, &MainDuruVuvezoView::undoSendRequested, this, [this](const QString& id) {
        if (const auto uuid = reruvaz::Uuid::parse(id.toStdString()))
            m_viewModel->undoPendingSend(*uuid);
    });
    m_keyMonitor = std::make_unique<SingleKeyMonitor>(
        [this](const std::string& key, bool shift) { return m_viewModel->handleSingleKeyShortcut(key, shift); });
    m_keyMonitor->install();
    renderHeader();
    renderToast();
    renderBulkBar();
    // The first frame goes out before the web engine starts for the open message's HTML: starting
    // it forks helper processes from this process, whose pages (the whole mailbox) make that slow.
    // One watcher over the filled window, so nothing its own paint starts comes before the frame
    // is marked as out. The page of the conversation the program opened by itself then waits for
    // the engine's load ahead, in steps, rather than load it in one long turn.
    startupTrace::afterFirstPaint(
        view, [this, reader = QPointer<MailReaderPaneView>(reader), list = QPointer<MailThreadListView>(threadList)] {
            startupTrace::mark("studio-window-painted");
            startupTrace::watchMainThreadTurns();
            if (list)
                list->warmUpRowsAhead();
            MailWebEnginePreload::start();
            if (!reader)
                return;
            if (!m_conversationChosenByPerson)
                reader->waitForEngineLoadAhead();
            reader->setHoldsWebViews(false);
        });
}

void ZeveZaziAppDelegate::renderBulkBar()
{
    if (!m_view)
        return;
    const bool shown = !m_viewModel->selectedThreadIDs->empty();
    // The multi-selection bar floats above the bottom edge while conversations are ticked. Made
    // when first ticked: hidden until then, it took some 2 ms of the window's first frame.
    if (!m_bulkBar && shown) {
        auto* bulkBar = new MailBulkActionBar(
            *m_viewModel, reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt));
        m_view->setBulkActionBar(bulkBar);
        m_bulkBar = bulkBar;
    }
    if (!m_bulkBar)
        return;
    m_view->setBulkActionBarShown(shown);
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

void ZeveZaziAppDelegate::connectPopover(MenuBarMailPopoverView* popover)
{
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
    connect(popover, &MenuBarMailPopoverView::syncRequested, this,
        [this] { runCommand(MailCommandAction::syncAllAccounts); });
    connect(popover, &MenuBarMailPopoverView::copyCodeRequested, this,
        [this](const QString& code) { m_viewModel->copyOTP(code.toStdString()); });
    connect(popover, &MenuBarMailPopoverView::conversationChosen, this, [this](const QString& id) {
        m_menuBar->popover()->hide();
        m_conversationChosenByPerson = true;
        if (auto* reader = m_view ? m_view->findChild<MailReaderPaneView*>() : nullptr)
            reader->personOpenedConversation();
        m_viewModel->openUnreadConversation(id.toStdString());
        openStudioWindow();
    });
}

void ZeveZaziAppDelegate::renderTray()
{
    if (!m_menuBar)
        return;
    std::optional<MenuBarCode> code;
    if (const auto active = m_viewModel->latestActiveOTP())
        code = MenuBarCode { active->code, active->sender };
    m_menuBar->render(m_viewModel->unreadInboxCount(), code, *m_viewModel->language);
    refreshShownPopover();
}

void ZeveZaziAppDelegate::refreshShownPopover()
{
    if (MenuBarMailPopoverView* popover = m_menuBar ? m_menuBar->popoverIfMade() : nullptr;
        popover && popover->isVisible())
        popover->setContent(popoverContent());
}

void ZeveZaziAppDelegate::scheduleTrayRender()
{
    if (std::exchange(m_trayRenderPending, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_trayRenderPending = false;
            renderTray();
        },
        Qt::QueuedConnection);
}

void ZeveZaziAppDelegate::renderHeader()
{
    if (!m_view)
        return;
    StudioHeaderBar* header = m_view->headerBar();
    header->setSyncing(*m_viewModel->isSyncing, QString::fromStdString(*m_viewModel->syncStatusText));
    header->setReadingStoredMail(*m_viewModel->messagesLoading);
    header->setTrackerRunning(m_viewModel->trackerServerStatus->isRunning);
    header->setPluginsHubShown(*m_viewModel->showPluginsHubSheet);
}

void ZeveZaziAppDelegate::renderToast()
{
    if (!m_view)
        return;
    // An open composer shows the toast over its own footer; the window under it shows none, or a
    // person saw the same words twice (once on each).
    const auto& message = *m_viewModel->toastMessage;
    const bool composerShowsIt = m_composer && m_composer->isVisible();
    m_view->setToast(
        message && !composerShowsIt ? std::optional<QString>(QString::fromStdString(*message)) : std::nullopt,
        *m_viewModel->toastIsError);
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
    auto conversations = model.newestUnreadConversations(MenuBarMailPopoverView::maximumConversations);
    content.awaitingConversations = !conversations;
    for (auto& conversation : conversations.value_or(std::vector<UnreadConversation> {})) {
        content.conversations.push_back(
            { std::move(conversation.threadID), std::move(conversation.sender), std::move(conversation.subject) });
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
    connect(palette, &MailCommandPaletteView::commandChosen, this,
        [this](MailCommandAction action) { runCommand(action); });
    m_palette = palette;
    palette->open();
}

// The composer opens on the draft the view model prepared; the sheet closes itself when the flag
// goes back to false, saving what was typed.
void ZeveZaziAppDelegate::presentComposer()
{
    if (!*m_viewModel->showComposerSheet || m_composer)
        return;
    if (!*m_viewModel->activeComposeDraft) {
        // Asked for without a draft: a new message, from the account every new message takes.
        // The view model's new-message path sets the flag again, which comes back here.
        m_viewModel->openNewComposer("", "", "", "", "");
        return;
    }
    openStudioWindow();
    auto* composer
        = new MailComposerSheetView(*m_viewModel, **m_viewModel->activeComposeDraft, m_windowController->window());
    composer->setAttribute(Qt::WA_DeleteOnClose);
    connect(composer, &QDialog::finished, this, [this] {
        if (*m_viewModel->showComposerSheet)
            m_viewModel->showComposerSheet.set(false);
        renderToast(); // a toast still up goes back to the window
    });
    m_composer = composer;
    startupTrace::markWhenFirstPainted(composer, "composer-painted");
    // Typing runs through the fields in writing order (hidden copy rows are skipped), and starts
    // in the first one still empty: a new message at the recipient, a link's at its subject or
    // body.
    QWidget::setTabOrder(composer->toField(), composer->ccField());
    QWidget::setTabOrder(composer->ccField(), composer->bccField());
    QWidget::setTabOrder(composer->bccField(), composer->subjectField());
    QWidget::setTabOrder(composer->subjectField(), composer->bodyEditor());
    composer->open();
    renderToast();
    if (composer->toField()->text().isEmpty())
        composer->toField()->setFocus();
    else if (composer->subjectField()->text().isEmpty())
        composer->subjectField()->setFocus();
    else
        composer->bodyEditor()->setFocus();
}

// The send-safety alert: a plugin's objection to a send, shown once the composer is closed (while
// it is open, the composer shows the objection itself). However it closes, the objection is
// cleared; a button's operation runs first, while the objection is still there to read.
void ZeveZaziAppDelegate::presentSendWarning()
{
    const auto& warning = *m_viewModel->pendingSendWarning;
    if (!warning || *m_viewModel->showComposerSheet) {
        if (m_sendWarning)
            m_sendWarning->close();
        return;
    }
    if (m_sendWarning)
        return;
    openStudioWindow();
    const reruvaz::ZirnLanguage language = *m_viewModel->language;
    const auto text = [language](std::string_view en, std::string_view tr) {
        return QString::fromStdString(reruvaz::zirnText(en, tr, language));
    };
    auto* alert = new QMessageBox(m_windowController->window());
    useStudioColours(alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(text("Send Safety Check Warning", "Gönderim Güvenlik Uyarısı"));
    // A plugin's words, shown as they are, never as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromStdString(warning->reason));
    QPushButton* back = alert->addButton(text("Return to Draft", "Taslağa Dön"), QMessageBox::RejectRole);
    QPushButton* send = alert->addButton(text("Send Anyway", "Yine de Gönder"), QMessageBox::AcceptRole);
    alert->setDefaultButton(back);
    alert->setEscapeButton(back);
    // The box closes before a button's own clicked handlers run, so the choice is read here.
    connect(alert, &QDialog::finished, this, [this, alert, back, send] {
        m_sendWarning = nullptr;
        if (alert->clickedButton() == send)
            m_viewModel->confirmBypassPluginWarningAndSend();
        else if (alert->clickedButton() == back)
            m_viewModel->cancelPluginWarningAndReturnToDraft();
        if (m_viewModel->pendingSendWarning->has_value())
            m_viewModel->pendingSendWarning.set(std::nullopt);
    });
    m_sendWarning = alert;
    alert->open();
}

void ZeveZaziAppDelegate::askToInstallPluginPackages(const std::vector<std::filesystem::path>& packages)
{
    if (packages.empty())
        return;
    openStudioWindow();
    // Packages that arrive while the question is up join it.
    m_packagesAwaitingAnswer.insert(m_packagesAwaitingAnswer.end(), packages.begin(), packages.end());
    const reruvaz::ZirnLanguage language = *m_viewModel->language;
    const auto text = [language](std::string_view en, std::string_view tr) {
        return QString::fromStdString(reruvaz::zirnText(en, tr, language));
    };
    QStringList names;
    for (const auto& package : m_packagesAwaitingAnswer)
        names << QString::fromStdString(package.filename().string());
    if (!m_installQuestion) {
        auto* question = new QMessageBox(m_windowController->window());
        useStudioColours(question);
        question->setAttribute(Qt::WA_DeleteOnClose);
        question->setWindowModality(Qt::WindowModal);
        question->setIcon(QMessageBox::Question);
        question->setTextFormat(Qt::PlainText);
        question->setWindowTitle(text("Install Plugin?", "Eklenti Kurulsun mu?"));
        QPushButton* install = question->addButton(text("Install", "Kur"), QMessageBox::AcceptRole);
        QPushButton* cancel = question->addButton(text("Cancel", "Vazgeç"), QMessageBox::RejectRole);
        question->setDefaultButton(cancel);
        question->setEscapeButton(cancel);
        connect(question, &QDialog::finished, this, [this, question, install] {
            m_installQuestion = nullptr;
            const auto chosen = std::exchange(m_packagesAwaitingAnswer, {});
            if (question->clickedButton() != install)
                return;
            for (const auto& package : chosen)
                m_viewModel->installPluginFromURL(package);
        });
        m_installQuestion = question;
        question->open();
    }
    // Names from outside are shown as they are, never as markup.
    m_installQuestion->setText(names.join(QStringLiteral("\n")));
    m_installQuestion->setInformativeText(text(
        "Plugins run their own programs. The package is installed switched off and untrusted: check its SHA-256 in "
        "the Plugins hub before you trust it and switch it on.",
        "Eklentiler kendi programlarını çalıştırır. Paket kapalı ve güvenilmemiş olarak kurulur: güvenip açmadan önce "
        "SHA-256 özetini Eklentiler merkezinde denetleyin."));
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
    auto* sheet = new MailRawSourceInspectorSheet(
        *m_viewModel, *message,
        [this] {
            if (m_viewModel->inspectingRawMessage->has_value())
                m_viewModel->inspectingRawMessage.set(std::nullopt);
        },
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), std::nullopt,
        m_windowController->window());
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
    auto* sheet = new MailSettingsView(
        *m_viewModel, [this] { m_viewModel->showSettingsSheet.set(false); },
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), m_windowController->window());
    // The item already in the tray settles it: the desktop asked again may answer otherwise once
    // an item is registered.
    if (m_menuBar && m_menuBar->hasTray())
        sheet->setTrayAvailable(true);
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
    auto* sheet = new MailPluginsHubView(
        *m_viewModel, *m_viewModel->pluginsHubInitialTab, [this] { m_viewModel->showPluginsHubSheet.set(false); },
        reruvaz::palette::accentColor(reruvaz::ZirnProductPalette::deepCobalt), m_windowController->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] {
        if (*m_viewModel->showPluginsHubSheet)
            m_viewModel->showPluginsHubSheet.set(false);
    });
    m_pluginsHub = sheet;
    sheet->open();
}

void ZeveZaziAppDelegate::openStudioWindow() { m_windowController->openStudioWindow(); }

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
        model.setLanguage(
            *model.language == reruvaz::ZirnLanguage::tr ? reruvaz::ZirnLanguage::en : reruvaz::ZirnLanguage::tr);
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
            model.addFollowUpReminder(thread->id, thread->subject,
                thread->participants.empty() ? "" : thread->participants.front().email, 3, false);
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
        model.markAllVisibleAsRead();
        return;
    case A::pollRemoteTrackerEvents:
        model.pollRemoteTrackerEvents();
        return;
    case A::importMailFiles:
        model.presentImportMailFilesPanel();
        return;
    case A::connectLocalAI:
        model.connectRezuZiveLocalAI();
        return;
    case A::toggleMuteThread:
        if (thread)
            model.toggleMuteThread(*thread);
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
    case C::feedbackForm:
        openFeedbackForm();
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

void ZeveZaziAppDelegate::openFeedbackForm()
{
    if (m_feedbackForm) {
        m_feedbackForm->raise();
        m_feedbackForm->activateWindow();
        return;
    }
    const reruvaz::ZirnLanguage language = *m_viewModel->language;
    // A window of its own over the studio window, as the version-and-logs sheet is shown; what the
    // form holds is dropped when it closes, as the form keeps nothing.
    auto* form = new QDialog(m_windowController->window());
    reruvaz::zirnMakeSheetWindow(form);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setMinimumSize(640, 640);
    form->setWindowTitle(
        QString::fromStdString(reruvaz::zirnText("ZeveZazi · Feedback", "ZeveZazi · Geri Bildirim", language)));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new reruvaz::ZirnFeedbackSheet(
        "ZeveZazi", reruvaz::ZirnAppVersion::currentMain(), reruvaz::ZirnProductPalette::deepCobalt, language,
        std::nullopt, [form] { form->close(); }, form));
    m_feedbackForm = form;
    form->show();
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
    askToInstallPluginPackages(items.files.pluginPackages);
    std::string links;
    for (const auto& command : items.commands) {
        links += links.empty() ? " (" : ", ";
        links += std::visit(
            [](const auto& action) -> std::string {
                using Action = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<Action, MailURLCommand::Compose>)
                    return "compose";
                else if constexpr (std::is_same_v<Action, MailURLCommand::Sync>)
                    return "sync";
                else
                    return "unread";
            },
            command.action);
    }
    if (!links.empty())
        links += ")";
    m_logger.info("Opened " + std::to_string(uris.size()) + " item(s): " + std::to_string(items.files.mailFiles.size())
            + " mail file(s), " + std::to_string(items.files.pluginPackages.size()) + " plugin package(s), "
            + std::to_string(items.commands.size()) + " link(s)" + links,
        "lifecycle");
}

void ZeveZaziAppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    m_suiteCommands.cancel();
    m_modalQuit.reset();
    m_trayRefresh->stop();
    m_watches.clear();
    if (m_keyMonitor)
        m_keyMonitor->remove();
    m_viewModel->onOpenStudioRequested = nullptr;
    m_viewModel->onHideDockIconChanged = nullptr;
    m_viewModel->afterThreadListShown = nullptr;
    // A composer still open keeps what was typed as a draft before the last save; a window that
    // is merely destroyed would take it along.
    if (m_composer)
        m_composer->done(QDialog::Rejected);
    m_viewModel->prepareForTermination();
    if (m_menuBar)
        m_menuBar->tearDown();
    m_logger.info("Quit", "lifecycle");
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_ZeveZaziAppDelegate.cpp"
