#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Files/FileIO.h"

namespace {

namespace fs = std::filesystem;

// Every public operation of the view model with the place that calls it, so that nothing a
// person should reach is reachable only from tests. `caller` is a source file (under Sources/)
// that holds `call`; `reachedBy` says what a person does there, or, for an internal operation,
// "internal: " and what calls it (none: why it stays public).
struct Reach {
    const char* operation;
    const char* caller;
    const char* call;
    const char* reachedBy;
};

constexpr Reach kReaches[] = {
    { "create", "ZeveZaziApp/App/main.cpp", "DuruVuvezoViewModel::create(", "the program start" },
    { "prepareForTermination", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->prepareForTermination(",
        "quitting the program" },
    { "finishWork", "ZeveZaziApp/App/main.cpp", "viewModel->finishWork(",
        "quitting the program: the last of the store's work before the program ends without freeing it" },
    { "setLanguage", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.setLanguage(",
        "the settings sheet" },
    { "toggleListDensity", "ZeveZaziApp/Views/ThreadList/MailListControlsBar.cpp", "m_viewModel->toggleListDensity(",
        "the thread list controls bar" },
    { "persistAll", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.persistAll(",
        "the reader header and banners" },
    { "retryServerChangesNow", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->retryServerChangesNow(",
        "the desktop reporting the network back" },
    { "reharvestContacts", "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.cpp", "reharvestContacts(",
        "internal: quitting, before the last save" },
    { "showToast", "ZeveZaziApp/Views/Composer/MailComposerSheetView.cpp", "m_viewModel.showToast(", "the composer" },
    { "publishLiveTelemetryTile", "ZeveZaziApp/ViewModels/Feedback/DuruVuvezoViewModelFeedback.cpp",
        "publishLiveTelemetryTile(", "internal: each badge and tile refresh" },
    { "postLocalNotification", "ZeveZaziApp/ViewModels/Maintenance/DuruVuvezoViewModelMaintenance.cpp",
        "vm.postLocalNotification(", "internal: new mail, opens and reminders" },
    { "waitForPendingSaves", "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.cpp", "waitForPendingSaves(",
        "internal: termination; tests and benchmarks wait on it too" },
    { "runPeriodicMaintenance", "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.cpp", "runPeriodicMaintenance(",
        "internal: the maintenance timer" },
    { "visibleThreads", "ZeveZaziApp/Views/ThreadList/MailThreadListView.cpp", "vm.visibleThreads(",
        "the thread list" },
    { "selectedThread", "ZeveZaziApp/Views/Reader/MailReaderPaneView.cpp", "m_viewModel.selectedThread(",
        "the reader pane" },
    { "unreadInboxCount", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->unreadInboxCount(", "the tray" },
    { "latestActiveOTP", "ZeveZaziApp/Views/Sidebar/MailSidebarCards.cpp", "vm.latestActiveOTP(", "the sidebar cards" },
    { "newestUnreadConversations", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "model.newestUnreadConversations(",
        "the tray's popover" },
    { "openUnreadConversation", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->openUnreadConversation(",
        "a conversation chosen in the tray's popover" },
    { "realAccounts", "ZeveZaziApp/ViewModels/Maintenance/DuruVuvezoViewModelMaintenance.cpp", "vm.realAccounts(",
        "internal: sync, import and removal of the demo inbox" },
    { "unknownAccounts", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "m_viewModel->unknownAccounts(",
        "the sidebar accounts" },
    { "hasOnlySampleAccount", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "m_viewModel->hasOnlySampleAccount(",
        "the sidebar" },
    { "allInvoiceMessages", "ZeveZaziApp/Views/Receipts/MailReceiptsAnalyticsView.cpp",
        "m_viewModel.allInvoiceMessages(", "the receipts sheet" },
    { "invoiceMessageCount", "ZeveZaziApp/Views/Sidebar/MailSidebarCards.cpp", "vm.invoiceMessageCount(",
        "the sidebar cards" },
    { "totalBlockedTrackersCount", "ZeveZaziApp/Views/Sidebar/MailSidebarCards.cpp", "vm.totalBlockedTrackersCount(",
        "the sidebar cards" },
    { "triggeredFollowUps", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "vm.triggeredFollowUps(", "the sidebar" },
    { "count", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "m_viewModel->count(", "the sidebar" },
    { "unreadCount", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "m_viewModel->unreadCount(", "the sidebar" },
    { "accountColorHex", "ZeveZaziApp/Views/ThreadList/MailThreadRowPainter.cpp", "m_viewModel.accountColorHex(",
        "the thread list" },
    { "activeFollowUps", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "vm.activeFollowUps(", "the sidebar" },
    { "dropDerivedCaches", nullptr, nullptr, "internal: a probe for tests: nothing a person does needs fresh caches" },
    { "isFoldingSearchTexts", "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelThreadSource.cpp",
        "isFoldingSearchTexts(", "internal: the search, while stored texts are still being folded" },
    { "isIndexingSearchTexts", nullptr, nullptr,
        "internal: a probe for tests and benchmarks waiting for the search index" },
    { "isRegroupingThreads", nullptr, nullptr,
        "internal: a probe for tests and benchmarks waiting for a grouping on a worker" },
    { "isMakingUnreadConversations", nullptr, nullptr,
        "internal: a probe for benchmarks waiting for the tray's conversations made on a worker" },
    { "isMarkingRead", nullptr, nullptr,
        "internal: a probe for tests and benchmarks waiting for read marks made on a worker" },
    { "isLabellingInBulk", "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.cpp", "isLabellingInBulk(",
        "internal: a quit keeps reading the messages while a label lands on many of them" },
    { "isEditingInBulk", "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.cpp", "isEditingInBulk(",
        "internal: a quit keeps reading the messages while a bulk edit goes on in slices" },
    { "pendingServerChangeCount", nullptr, nullptr,
        "internal: for tests and benchmarks that wait until the servers confirmed every change" },
    { "followChangesAsASyncCopy", nullptr, nullptr,
        "internal: for tests and benchmarks that hand applyServerFlags a read taken as a sync's copy is" },
    { "isMakingThreadList", "ZeveZaziApp/Views/ThreadList/MailThreadListView.cpp", "vm.isMakingThreadList(",
        "the thread list, whose empty state waits for the list" },
    { "threadListProgress", "ZeveZaziApp/Views/ThreadList/MailThreadListView.cpp", "m_viewModel->threadListProgress(",
        "the thread list's empty state while the list is made, and its strip over a list grouped anew" },
    { "waitUntilStoreIdle", nullptr, nullptr,
        "internal: a probe for tests and benchmarks waiting for the store's rewrite between saves" },
    { "releaseSearchFolding", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "held->releaseSearchFolding(",
        "the studio window's first frame" },
    { "releaseLoadedMessages", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "held->releaseLoadedMessages(",
        "the studio window's first frame" },
    { "landEmptyMessageLoadIfDone", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp",
        "m_viewModel->landEmptyMessageLoadIfDone(", "the studio window's panes being built" },
    { "selectThread", "ZeveZaziApp/Views/ThreadList/MailThreadListView.cpp", "vm.selectThread(",
        "the thread list's click" },
    { "markThreadRead", "ZeveZaziApp/Views/ThreadList/MailThreadContextMenu.cpp", "m.markThreadRead(",
        "the thread context menu" },
    { "selectAdjacentThread", "ZeveZaziApp/ViewModels/Commands/DuruVuvezoViewModelCommands.cpp",
        "selectAdjacentThread(", "internal: the J and K keys (handleSingleKeyShortcut)" },
    { "selectMailbox", "ZeveZaziApp/Views/Receipts/MailReceiptsAnalyticsView.cpp", "m_viewModel.selectMailbox(",
        "the receipts sheet" },
    { "selectLabel", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "m_viewModel->selectLabel(", "the sidebar" },
    { "toggleStar", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.toggleStar(",
        "the reader header and banners" },
    { "archiveThread", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.archiveThread(",
        "the reader header and banners" },
    { "moveToTrash", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.moveToTrash(",
        "the reader header and banners" },
    { "moveThreadToInbox", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.moveThreadToInbox(",
        "the reader header of archived, trashed or junk mail" },
    { "snoozeThread", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.snoozeThread(",
        "the reader and bulk bar buttons" },
    { "toggleRemoteImages", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.toggleRemoteImages(",
        "the reader header and banners" },
    { "unsubscribe", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.unsubscribe(",
        "the reader header and banners" },
    { "copyOTP", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.copyOTP(",
        "the reader header and banners" },
    { "addFollowUpReminder", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp",
        "m_viewModel.addFollowUpReminder(", "the reader header and banners" },
    { "dismissFollowUp", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "m_viewModel->dismissFollowUp(",
        "the sidebar" },
    { "openFollowUpThread", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "m_viewModel->openFollowUpThread(",
        "the sidebar" },
    { "openMessageInItsMailbox", "ZeveZaziApp/Views/Reader/MailReaderPopovers.cpp",
        "viewModel.openMessageInItsMailbox(", "the reader sender insights' history rows" },
    { "cancelScheduledDraft", "ZeveZaziApp/Views/ThreadList/MailDraftLists.cpp", "m_viewModel->cancelScheduledDraft(",
        "the drafts and scheduled lists" },
    { "sendScheduledDraftNow", "ZeveZaziApp/Views/ThreadList/MailDraftLists.cpp", "m_viewModel->sendScheduledDraftNow(",
        "the drafts and scheduled lists" },
    { "isVIP", "ZeveZaziApp/Views/ThreadList/MailThreadContextMenu.cpp", "vm.isVIP(", "the thread context menu" },
    { "isBlocked", "ZeveZaziApp/Views/ThreadList/MailThreadContextMenu.cpp", "vm.isBlocked(",
        "the thread context menu" },
    { "toggleMuteThread", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.toggleMuteThread(",
        "the reader and bulk bar buttons" },
    { "createRuleFromSender", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.createRuleFromSender(",
        "the reader and bulk bar buttons" },
    { "toggleThreadSelection", "ZeveZaziApp/Views/ThreadList/MailThreadListView.cpp", "vm.toggleThreadSelection(",
        "the thread list" },
    { "selectThreads", "ZeveZaziApp/Views/ThreadList/MailThreadListView.cpp", "vm.selectThreads(",
        "the thread list (Shift+click)" },
    { "selectedThreadsForBulk", nullptr, nullptr,
        "internal: a probe for tests: the bulk actions read the selected conversations as the list holds them, "
        "without copying each" },
    { "bulkArchive", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.bulkArchive(",
        "the reader and bulk bar buttons" },
    { "bulkTrash", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.bulkTrash(",
        "the reader and bulk bar buttons" },
    { "bulkMarkRead", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.bulkMarkRead(",
        "the reader and bulk bar buttons" },
    { "bulkStar", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.bulkStar(",
        "the reader and bulk bar buttons" },
    { "bulkApplyLabel", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.bulkApplyLabel(",
        "the reader and bulk bar buttons" },
    { "markAllVisibleAsRead", "ZeveZaziApp/Views/ThreadList/MailListControlsBar.cpp",
        "m_viewModel->markAllVisibleAsRead(", "the thread list controls bar" },
    { "label", "ZeveZaziApp/Views/ThreadList/MailListControlsBar.cpp", "vm.label(", "the thread list controls bar" },
    { "createLabel", "ZeveZaziApp/Views/Sidebar/MailNewLabelPopover.cpp", "m_viewModel->createLabel(",
        "the new label popover" },
    { "deleteLabel", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp", "m_viewModel->deleteLabel(", "the sidebar" },
    { "toggleLabel", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.toggleLabel(",
        "the reader and bulk bar buttons" },
    { "isMessageExpanded", "ZeveZaziApp/Views/Reader/MailReaderPaneViewMessages.cpp", "m_viewModel.isMessageExpanded(",
        "the reader message cards" },
    { "toggleMessageExpanded", "ZeveZaziApp/Views/Reader/MailReaderPaneViewMessages.cpp",
        "m_viewModel.toggleMessageExpanded(", "the reader message cards" },
    { "senderInsights", "ZeveZaziApp/Views/Reader/MailReaderPopovers.cpp", "viewModel.senderInsights(",
        "the reader sender insights" },
    { "openNewComposer", "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.cpp", "m_viewModel.openNewComposer(",
        "the tracking dashboard" },
    { "openReply", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp", "m_viewModel.openReply(",
        "the reader header and banners" },
    { "sendQuickReply", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.sendQuickReply(",
        "the reader and bulk bar buttons" },
    { "saveDraft", "ZeveZaziApp/Views/Composer/MailComposerSheetView.cpp", "m_viewModel.saveDraft(", "the composer" },
    { "composerDraftEdited", "ZeveZaziApp/Views/Composer/MailComposerSheetView.cpp", "m_viewModel.composerDraftEdited(",
        "typing in the composer" },
    { "composerClosed", "ZeveZaziApp/Views/Composer/MailComposerSheetView.cpp", "m_viewModel.composerClosed(",
        "closing the composer" },
    { "deleteDraft", "ZeveZaziApp/Views/Composer/MailComposerSheetView.cpp", "m_viewModel.deleteDraft(",
        "the composer" },
    { "resendNotice", "ZeveZaziApp/Views/Composer/MailComposerSheetViewBanner.cpp", "m_viewModel.resendNotice(",
        "the composer opened on a draft possibly sent, and its Send" },
    { "bootstrapPlugins", "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.cpp", "bootstrapPlugins(",
        "internal: construction" },
    { "refreshPluginState", "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.cpp", "m_viewModel.refreshPluginState(",
        "the plugins hub" },
    { "evaluateBeforeSendAndQueue", "ZeveZaziApp/Views/Composer/MailComposerSheetView.cpp",
        "m_viewModel.evaluateBeforeSendAndQueue(", "the composer" },
    { "confirmBypassPluginWarningAndSend", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp",
        "m_viewModel->confirmBypassPluginWarningAndSend(", "the send-safety alert" },
    { "cancelPluginWarningAndReturnToDraft", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp",
        "m_viewModel->cancelPluginWarningAndReturnToDraft(", "the send-safety alert" },
    { "applyReceivePlugins", "ZeveZaziApp/ViewModels/Files/DuruVuvezoViewModelImports.cpp", "applyReceivePlugins(",
        "internal: imports and syncs" },
    { "loadPluginCardsForSelectedThread", "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.cpp",
        "loadPluginCardsForSelectedThread(", "internal: selection, language and plugin changes" },
    { "runPluginCardAction", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.runPluginCardAction(",
        "the reader and bulk bar buttons" },
    { "pluginActionRunKey", "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPlugins.cpp", "pluginActionRunKey(",
        "internal: card actions" },
    { "openPluginsHub", "ZeveZaziApp/Views/Sidebar/MailSidebarCards.cpp", "m_viewModel->openPluginsHub(",
        "the sidebar cards" },
    { "togglePlugin", "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.cpp", "m_viewModel.togglePlugin(",
        "the plugins hub" },
    { "savePluginConfig", "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.cpp", "m_viewModel.savePluginConfig(",
        "the plugins hub" },
    { "testPlugin", "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.cpp", "m_viewModel.testPlugin(",
        "the plugins hub" },
    { "reviewPluginTrust", "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.cpp", "m_viewModel.reviewPluginTrust(",
        "the plugins hub" },
    { "trustPluginExecution", "ZeveZaziApp/Views/PluginsHub/MailPluginSettingsForm.cpp",
        "m_viewModel.trustPluginExecution(", "the plugin settings form" },
    { "presentInstallPluginPanel", "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.cpp",
        "m_viewModel.presentInstallPluginPanel(", "the plugin developer tab" },
    { "installPluginFromURL", "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.cpp",
        "m_viewModel.installPluginFromURL(", "the plugin developer tab" },
    { "installPluginFromRemoteURL", "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.cpp",
        "m_viewModel.installPluginFromRemoteURL(", "the plugin developer tab" },
    { "exportPluginPanel", "ZeveZaziApp/Views/PluginsHub/MailPluginSettingsForm.cpp", "m_viewModel.exportPluginPanel(",
        "the plugin settings form" },
    { "uninstallPlugin", "ZeveZaziApp/Views/PluginsHub/MailPluginSettingsForm.cpp", "m_viewModel.uninstallPlugin(",
        "the plugin settings form" },
    { "createStarterPlugin", "ZeveZaziApp/Views/PluginsHub/MailPluginDeveloperSDKTab.cpp",
        "m_viewModel.createStarterPlugin(", "the plugin developer tab" },
    { "openPluginsDirectoryInFinder", "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.cpp",
        "m_viewModel.openPluginsDirectoryInFinder(", "the plugins hub" },
    { "handleLiveOpenEvent", "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPlugins.cpp",
        "self.handleLiveOpenEvent(", "internal: the plugin host reporting an open" },
    { "trackedRecord", "ZeveZaziApp/Views/ThreadList/MailThreadBadgeLine.cpp", "viewModel.trackedRecord(",
        "the thread rows badges" },
    { "toggleTrackerServer", "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.cpp",
        "m_viewModel.toggleTrackerServer(", "the tracking dashboard" },
    { "simulateOpenPing", "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.cpp", "m_viewModel.simulateOpenPing(",
        "the tracking dashboard" },
    { "pollRemoteTrackerEvents", "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.cpp",
        "m_viewModel.pollRemoteTrackerEvents(", "the tracking dashboard" },
    { "deleteTrackedEmail", "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.cpp", "m_viewModel.deleteTrackedEmail(",
        "the tracking dashboard" },
    { "copyCloudflareWorkerTemplate", "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.cpp",
        "m_viewModel.copyCloudflareWorkerTemplate(", "the tracking dashboard" },
    { "commitValidatedDraftToSendQueue", "ZeveZaziApp/ViewModels/Plugins/DuruVuvezoViewModelPlugins.cpp",
        "self.commitValidatedDraftToSendQueue(", "internal: the before-send check letting a draft through" },
    { "undoPendingSend", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->undoPendingSend(",
        "the undo-send pills" },
    { "dispatchOutgoingMail", "ZeveZaziApp/ViewModels/Maintenance/DuruVuvezoViewModelMaintenance.cpp",
        "vm.dispatchOutgoingMail(", "internal: the undo queue, the scheduled outbox and follow-ups" },
    { "syncAllAccounts", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "model.syncAllAccounts(",
        "the header, the main menu, the palette and the tray" },
    { "syncAccount", "ZeveZaziApp/Views/Sidebar/MailSidebarAccounts.cpp", "m_viewModel->syncAccount(",
        "the sidebar accounts" },
    { "ingestSyncedMessages", "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelWindowLanding.cpp",
        "ingestSyncedMessages(", "internal: the sync's ingest of fetched mail" },
    { "applyServerFlags", "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelAccountSync.cpp", "self->applyServerFlags(",
        "internal: the flags and removals a sync read from the server" },
    { "followMovedMessages", "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelWriteBack.cpp",
        "m_viewModel.followMovedMessages(", "internal: the server's answer to a move written back" },
    { "isFollowingMoves", nullptr, nullptr,
        "internal: a probe for tests and benchmarks waiting for confirmed moves to be followed" },
    { "selectRemoteFolder", "ZeveZaziApp/Views/Sidebar/MailSidebarAccounts.cpp", "m_viewModel->selectRemoteFolder(",
        "the sidebar accounts" },
    { "syncRemoteFolder", "ZeveZaziApp/Views/Sidebar/MailSidebarAccounts.cpp", "m_viewModel->syncRemoteFolder(",
        "the sidebar accounts" },
    { "discoverFolders", "ZeveZaziApp/Views/Sidebar/MailSidebarAccounts.cpp", "m_viewModel->discoverFolders(",
        "the sidebar accounts" },
    { "inferMailboxKind", "ZeveZaziApp/ViewModels/Sync/DuruVuvezoViewModelRemoteFolders.cpp", "inferMailboxKind(",
        "internal: server folder syncs" },
    { "rawSourcePreview", "ZeveZaziApp/ViewModels/Sending/DuruVuvezoViewModelDispatch.cpp", "rawSourcePreview(",
        "internal: storing a sent copy" },
    { "saveAccount", "ZeveZaziApp/Views/Settings/MailAccountSetupSheetView.cpp", "m_viewModel.saveAccount(",
        "the account sheet" },
    { "removeAccount", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.removeAccount(",
        "the settings sheet" },
    { "clearSampleInboxAndOpenSetup", "ZeveZaziApp/Views/Sidebar/MailSidebarView.cpp",
        "m_viewModel->clearSampleInboxAndOpenSetup(", "the sidebar" },
    { "restoreSampleInbox", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.restoreSampleInbox(",
        "the settings sheet" },
    { "handleURLCommand", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->handleURLCommand(",
        "links opened with the program" },
    { "handleSuiteCommand", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->handleSuiteCommand(",
        "the sibling applications' commands" },
    { "handleSingleKeyShortcut", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->handleSingleKeyShortcut(",
        "single keys in the studio window" },
    { "presentImportMailFilesPanel", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "model.presentImportMailFilesPanel(",
        "the header, the main menu and the palette" },
    { "importMailFiles", "ZeveZaziApp/App/ZeveZaziAppDelegate.cpp", "m_viewModel->importMailFiles(",
        "mail files opened with or dropped on the program" },
    { "exportReceiptsCSVPanel", "ZeveZaziApp/Views/Receipts/MailReceiptsAnalyticsView.cpp",
        "m_viewModel.exportReceiptsCSVPanel(", "the receipts sheet" },
    { "exportMessageEML", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.exportMessageEML(",
        "the reader and bulk bar buttons" },
    { "saveAllAttachments", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.saveAllAttachments(",
        "the reader and bulk bar buttons" },
    { "printMessage", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.printMessage(",
        "the reader and bulk bar buttons" },
    { "printableText", "ZeveZaziApp/ViewModels/Files/DuruVuvezoViewModelFiles.cpp", "printableText(",
        "internal: printing" },
    { "isImporting", nullptr, nullptr, "internal: a probe for tests and benchmarks waiting for an import" },
    { "holdsBeforeSendResult", nullptr, nullptr,
        "internal: a probe for tests of the before-send results kept until sending" },
    { "sendNewsletterToZozoVoru", "ZeveZaziApp/Views/Reader/MailReaderPaneViewHeader.cpp",
        "m_viewModel.sendNewsletterToZozoVoru(", "the reader header and banners" },
    { "connectRezuZiveLocalAI", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp",
        "m_viewModel.connectRezuZiveLocalAI(", "the settings sheet" },
    { "summarizeSelectedThread", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp",
        "viewModel.summarizeSelectedThread(", "the reader and bulk bar buttons" },
    { "generateSmartReply", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.generateSmartReply(",
        "the reader and bulk bar buttons" },
    { "polishDraft", "ZeveZaziApp/Views/Composer/MailComposerSheetViewStrip.cpp", "m_viewModel.polishDraft(",
        "the composer strip" },
    { "toggleRule", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.toggleRule(",
        "the settings sheet" },
    { "deleteRule", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.deleteRule(",
        "the settings sheet" },
    { "addTemplate", "ZeveZaziApp/Views/Composer/MailComposerSheetViewTemplates.cpp", "m_viewModel.addTemplate(",
        "the composer templates menu" },
    { "deleteTemplate", "ZeveZaziApp/Views/Settings/MailSettingsTemplatesContactsTab.cpp",
        "m_viewModel.deleteTemplate(", "the settings templates and contacts tab" },
    { "toggleVIP", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.toggleVIP(",
        "the reader and bulk bar buttons" },
    { "toggleBlockSender", "ZeveZaziApp/Views/Common/MailReaderCommands.cpp", "viewModel.toggleBlockSender(",
        "the reader and bulk bar buttons" },
    { "loadSavedAIKeyState", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.loadSavedAIKeyState(",
        "the settings sheet" },
    { "saveAIAPIKey", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.saveAIAPIKey(",
        "the settings sheet" },
    { "removeAIAPIKey", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.removeAIAPIKey(",
        "the settings sheet" },
    { "store", nullptr, nullptr, "internal: a service for tests and benchmarks; views never touch the store" },
    { "sharedStore", "ZeveZaziApp/Views/Settings/MailAccountSetupSheetView.cpp", "m_viewModel.sharedStore(",
        "the account sheet" },
    { "pluginManager", nullptr, nullptr, "internal: a service for tests; views reach plugins through the view model" },
    { "clock", "ZeveZaziApp/Views/Composer/MailComposerSheetView.cpp", "viewModel.clock(", "the composer" },
    { "logger", "ZeveZaziApp/Views/Settings/MailSettingsView.cpp", "m_viewModel.logger(", "the settings sheet" },
    { "desktop", "ZeveZaziApp/Views/Reader/MailRawSourceInspectorSheet.cpp", "m_viewModel.desktop(",
        "the raw source sheet" },
};

fs::path sourcesFolder() { return fs::path(ZEVEZAZI_TEST_DATA_DIR).parent_path().parent_path() / "Sources"; }

std::string readSource(const fs::path& path)
{
    const auto text = reruvaz::readFile(path, 4u << 20);
    return text ? *text : std::string();
}

// The names of the functions declared in the public part of the view model's class: lines
// indented once (continuation lines are indented twice), without the published properties,
// callbacks, signals, the nested records and the special members.
std::set<std::string> publicOperations(const std::string& header)
{
    const auto classStart = header.find("class DuruVuvezoViewModel :");
    const auto publicStart = header.find("public:", classStart);
    const auto publicEnd = header.find("\nprivate:", publicStart);
    std::set<std::string> names;
    std::size_t at = publicStart;
    while (at < publicEnd) {
        const auto end = std::min(header.find('\n', at), publicEnd);
        std::string_view line(header.data() + at, end - at);
        at = end + 1;
        if (line.size() < 5 || !line.starts_with("    ") || line[4] == ' ' || line[4] == '/')
            continue;
        line = line.substr(4, line.find("//") == std::string_view::npos ? std::string_view::npos : line.find("//") - 4);
        const auto open = line.find('(');
        if (open == std::string_view::npos)
            continue;
        bool skipped = false;
        for (const std::string_view kind : { "Published<", "std::function<", "reruvaz::Signal", "struct", "friend" })
            skipped = skipped || line.starts_with(kind);
        if (skipped)
            continue;
        std::size_t nameEnd = open;
        while (nameEnd > 0 && line[nameEnd - 1] == ' ')
            --nameEnd;
        std::size_t nameStart = nameEnd;
        const auto isNameChar = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~'
                || c == '=';
        };
        while (nameStart > 0 && isNameChar(line[nameStart - 1]))
            --nameStart;
        const std::string name(line.substr(nameStart, nameEnd - nameStart));
        if (name != "DuruVuvezoViewModel" && name != "~DuruVuvezoViewModel" && name != "operator=")
            names.insert(name);
    }
    return names;
}

TEST(ViewModelReach, EveryPublicOperationHasACallerInTheProgram)
{
    const std::string header = readSource(sourcesFolder() / "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h");
    ASSERT_FALSE(header.empty());
    const std::set<std::string> declared = publicOperations(header);
    ASSERT_GT(declared.size(), 100u) << "the header was not read as expected";

    std::set<std::string> listed;
    for (const Reach& reach : kReaches) {
        SCOPED_TRACE(reach.operation);
        EXPECT_TRUE(listed.insert(reach.operation).second) << "listed twice";
        EXPECT_TRUE(declared.contains(reach.operation)) << "not a public operation (any more)";
        const std::string_view reachedBy(reach.reachedBy);
        ASSERT_FALSE(reachedBy.empty());
        if (!reach.caller) {
            // Only an internal operation may stay without a caller, and it says why it is public.
            EXPECT_TRUE(reachedBy.starts_with("internal: ")) << reachedBy;
            continue;
        }
        const std::string_view call(reach.call);
        EXPECT_NE(call.find(std::string(reach.operation) + "("), std::string_view::npos) << call;
        // A call, not the definition.
        EXPECT_EQ(call.find("DuruVuvezoViewModel::" + std::string(reach.operation) + "(") != std::string_view::npos,
            std::string_view(reach.operation) == "create");
        const std::string caller = readSource(sourcesFolder() / reach.caller);
        bool calls = false;
        for (auto at = caller.find(call); at != std::string::npos && !calls; at = caller.find(call, at + 1))
            calls = at < 2 || caller.compare(at - 2, 2, "::") != 0 || call.starts_with("DuruVuvezoViewModel::");
        EXPECT_TRUE(calls) << reach.caller << " no longer calls " << call;
        const bool inViewModel = std::string_view(reach.caller).starts_with("ZeveZaziApp/ViewModels/");
        EXPECT_EQ(inViewModel, reachedBy.starts_with("internal: ")) << "only the view model's own calls are internal";
    }
    for (const auto& name : declared)
        EXPECT_TRUE(listed.contains(name)) << name << ": a public operation without a row; name what calls it";
}

} // namespace
