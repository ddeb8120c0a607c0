#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "ZeveZaziApp/Controllers/MenuBarMailController.h"
#include "ZeveZaziApp/Controllers/ModalQuitShortcut.h"
#include "ZeveZaziApp/Controllers/ZeveZaziMainMenu.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"
#include "ZeveZaziApp/Views/Palette/MailCommandPaletteView.h"
#include "ZeveZaziApp/Views/Palette/MailCommandTable.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.h"
#include "ZeveZaziApp/Views/Reader/MailRawSourceInspectorSheet.h"
#include "ZeveZaziApp/Views/Receipts/MailReceiptsAnalyticsView.h"
#include "ZeveZaziApp/Views/Settings/MailAccountSetupSheetView.h"
#include "ZeveZaziApp/Views/Settings/MailSettingsView.h"
#include "ZeveZaziApp/Views/Shell/MailFileClassifier.h"
#include "ZeveZaziApp/Views/Tray/MenuBarMailPopoverView.h"

namespace reruvaz {
class ZirnAppLogger;
}

namespace zevezazi {

class DuruVuvezoViewModel;
class DuruVuvezoWindowController;

class MainDuruVuvezoView;
class SingleKeyMonitor;

// The application's controller: owns the studio window's controller and the tray item, shows
// the view model's state in them and turns their commands, the main menu's and what the program
// is asked to open (its command line and later launches) into view-model operations. It is the
// one road to the studio window.
class ZeveZaziAppDelegate final : public QObject {
    Q_OBJECT

public:
    // How often the tray is drawn again although no message changed, so that a one-time code
    // leaves it once its window has passed (the view model's maintenance pass runs as often).
    static constexpr std::chrono::milliseconds trayRefreshInterval { 30'000 };

    // `suiteBus`: where commands of the sibling applications arrive (none: the process's shared bus).
    ZeveZaziAppDelegate(reruvaz::ZirnAppLogger& logger, std::shared_ptr<DuruVuvezoViewModel> viewModel,
        QObject* parent = nullptr, const reruvaz::ZirnSuiteCommandBus* suiteBus = nullptr);
    ~ZeveZaziAppDelegate() override;

    // Shows the tray item, starts taking the sibling applications' commands (one written before
    // the start included) and, unless the settings start the program in the tray only (and a tray
    // exists), opens the studio window.
    void applicationDidFinishLaunching();
    // Runs `work` once the studio window's first frame is out, or at once when no window shows.
    // Retries the changes for the servers when the network comes back.
    void followNetworkReachability();
    void afterFirstFrame(std::function<void()> work);
    // Makes the window on first use, un-minimises it and brings it to the front.
    void openStudioWindow();
    void handleMenuCommand(MainMenuCommand command);
    void handleQuickAction(MenuBarQuickAction action);
    void runCommand(MailCommandAction action);
    // URIs of the command line or of another launch: files are imported or installed, links run
    // as URL commands. An empty list only brings the window up.
    void openURIs(const std::vector<std::string>& uris);
    void runURLCommand(const MailURLCommand& command);
    // Stops watching the view model, removes the tray item and lets the view model save.
    void applicationWillTerminate();

    DuruVuvezoViewModel& viewModel() const { return *m_viewModel; }
    DuruVuvezoWindowController& windowController() const { return *m_windowController; }
    MenuBarMailController* menuBar() const { return m_menuBar.get(); }
    MailCommandPaletteView* commandPalette() const { return m_palette; }
    MailComposerSheetView* composerSheet() const { return m_composer; }
    MailRawSourceInspectorSheet* rawSourceSheet() const { return m_rawSource; }
    QWidget* bulkActionBar() const { return m_bulkBar; }
    MailAccountSetupSheetView* accountSetupSheet() const { return m_accountSetup; }
    MailSettingsView* settingsSheet() const { return m_settings; }
    MailReceiptsAnalyticsView* receiptsSheet() const { return m_receipts; }
    MailPluginsHubView* pluginsHubSheet() const { return m_pluginsHub; }
    MailCommandContext commandContext() const;
    // What the tray's popover shows; in a large mailbox with the conversations made last, while a
    // worker makes them anew (the popover shown takes them once they are in).
    MenuBarPopoverContent popoverContent() const;
    // The question shown before opened or dropped plugin packages are installed; null when none
    // waits for an answer.
    QMessageBox* pluginInstallQuestion() const { return m_installQuestion; }
    // The send-safety alert while it is shown.
    QMessageBox* sendWarningAlert() const { return m_sendWarning; }
    // Plugin packages that arrived from outside (opened with the program or dropped on its
    // window): installed, switched off and untrusted, only once the person agreed.
    void askToInstallPluginPackages(const std::vector<std::filesystem::path>& packages);

private:
    void windowCreated(MainDuruVuvezoView* view);
    void watchViewModel();
    void renderTray();
    // The popover's content brought up to date while it is shown.
    void refreshShownPopover();
    // Hands the tray popover's requests on, once it is made.
    void connectPopover(MenuBarMailPopoverView* popover);
    // renderTray() once the current turn is over: a change of the messages reads the counts
    // then, after the view model has brought them up to date, not in the middle of the edit.
    void scheduleTrayRender();
    void renderHeader();
    void renderToast();
    void renderPendingSends();
    void presentOrDismissPalette();
    void presentComposer();
    void presentRawSource();
    void renderBulkBar();
    void presentAccountSetup();
    void presentSettings();
    void presentPluginsHub();
    void presentReceipts();
    void presentSendWarning();
    void openPluginsHub(std::int64_t tab);
    void openFeedbackForm();
    void showUnread(const std::string& query);

    reruvaz::ZirnAppLogger& m_logger;
    std::shared_ptr<DuruVuvezoViewModel> m_viewModel;
    const reruvaz::ZirnSuiteCommandBus& m_suiteBus;
    reruvaz::ZirnSuiteCommandBus::Listening m_suiteCommands;
    std::unique_ptr<DuruVuvezoWindowController> m_windowController;
    std::unique_ptr<MenuBarMailController> m_menuBar;
    std::unique_ptr<SingleKeyMonitor> m_keyMonitor;
    std::unique_ptr<ModalQuitShortcut> m_modalQuit;
    QPointer<MailCommandPaletteView> m_palette;
    QPointer<MailComposerSheetView> m_composer;
    QPointer<MailRawSourceInspectorSheet> m_rawSource;
    QPointer<QWidget> m_bulkBar;
    QPointer<MailAccountSetupSheetView> m_accountSetup;
    QPointer<MailSettingsView> m_settings;
    QPointer<MailReceiptsAnalyticsView> m_receipts;
    QPointer<MailPluginsHubView> m_pluginsHub;
    QPointer<QMessageBox> m_installQuestion;
    std::vector<std::filesystem::path> m_packagesAwaitingAnswer;
    QPointer<QMessageBox> m_sendWarning;
    QPointer<QDialog> m_feedbackForm;
    MainDuruVuvezoView* m_view = nullptr;
    std::vector<reruvaz::Signal<>::Connection> m_watches;
    QTimer* m_trayRefresh;
    bool m_terminated = false;
    bool m_trayRenderPending = false;
    bool m_firstMessagesMarked = false; // in the startup trace
    // A person chose the conversation to show (in the tray) before the window was made: its page
    // does not wait for the engine's load ahead.
    bool m_conversationChosenByPerson = false;
};

} // namespace zevezazi
