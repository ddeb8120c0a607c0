#include <gtest/gtest.h>

#include <algorithm>

#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QTest>

#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/App/ZeveZaziAppDelegate.h"
#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"
#include "ZeveZaziApp/Views/MailComposerSheetView.h"
#include "ZeveZaziApp/Views/MailSidebarView.h"
#include "ZeveZaziApp/Views/MailThreadListView.h"
#include "ZeveZaziApp/Views/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/MainDuruVuvezoView.h"

namespace {

const bool webViewsReady = zevezazi::test::prepareWebViewEnvironment();

using namespace zevezazi;
using reruvaz::ZirnLanguage;

// The delegate over a real view model on the demo inbox.
class AppDelegate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reruvaz::test::widgetApplication(); }
    void SetUp() override
    {
        harness.open();
        delegate = std::make_unique<ZeveZaziAppDelegate>(*harness.logger, harness.model);
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override { delegate.reset(); }
    DuruVuvezoViewModel& model() { return *harness.model; }
    QMainWindow* window() { return delegate->windowController().window(); }

    test::ViewModelHarness harness;
    std::unique_ptr<ZeveZaziAppDelegate> delegate;
};

TEST_F(AppDelegate, OpensTheStudioWindowWithoutATrayWhateverTheSettingsSay)
{
    // The offscreen platform has no tray, so closing the window is the way out.
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(window()->size(), QSize(1320, 840));
    // The sidebar and the thread list stand in the first two panes.
    auto* view = qobject_cast<MainDuruVuvezoView*>(window()->centralWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(qobject_cast<MailSidebarView*>(view->panes()->widget(0)), nullptr);
    EXPECT_NE(qobject_cast<MailThreadListView*>(view->panes()->widget(1)), nullptr);
    EXPECT_NE(qobject_cast<MailReaderPaneView*>(view->panes()->widget(2)), nullptr);
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        model().setLanguage(language);
        model().showToast(language == ZirnLanguage::en ? "Archived" : "Arşivlendi", false);
        harness.loop->runPending();
        EXPECT_FALSE(reruvaz::test::saveArtifact(*window(),
                         std::string("StudioWindow-demo-inbox-") + (language == ZirnLanguage::en ? "en" : "tr"))
                         .empty());
    }
}

TEST_F(AppDelegate, EachPaletteFlagOpensOneSheetAndAUserCloseWritesItBack)
{
    model().showCommandPalette.set(true);
    MailCommandPaletteView* palette = delegate->commandPalette();
    ASSERT_NE(palette, nullptr);
    model().showCommandPalette.set(true);
    EXPECT_EQ(delegate->commandPalette(), palette);
    EXPECT_EQ(window()->findChildren<MailCommandPaletteView*>().size(), 1);
    const std::size_t expected = model().selectedThread() ? (model().selectedThread()->latestMessage() ? 27u : 25u) : 18u;
    EXPECT_EQ(palette->shownCommands().size(), expected);
    EXPECT_FALSE(reruvaz::test::saveArtifact(*palette, "MailCommandPaletteView-demo-inbox").empty());

    // Esc closes it, runs nothing and writes the flag back.
    QTest::keyClick(palette->searchField(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(*model().showCommandPalette);
    EXPECT_FALSE(*model().showSettingsSheet);

    // A clicked command runs after the sheet has closed.
    model().showCommandPalette.set(true);
    palette = delegate->commandPalette();
    ASSERT_NE(palette, nullptr);
    QTest::keyClicks(palette->searchField(), QStringLiteral("settings, templates"));
    ASSERT_EQ(palette->shownCommands().size(), 1u);
    palette->runRow(0);
    EXPECT_FALSE(*model().showCommandPalette);
    EXPECT_TRUE(*model().showSettingsSheet);
}

TEST_F(AppDelegate, CommandsReachTheViewModel)
{
    const bool dark = model().settings->readerDarkMode;
    delegate->runCommand(MailCommandAction::toggleReaderDarkPaper);
    EXPECT_EQ(model().settings->readerDarkMode, !dark);
    delegate->runCommand(MailCommandAction::showOTPMails);
    EXPECT_EQ(*model().selectedMailbox, MailMailboxKind::inbox);
    EXPECT_EQ(*model().searchQuery, "has:otp");
    delegate->runCommand(MailCommandAction::openLiveOpenDashboard);
    EXPECT_TRUE(*model().showPluginsHubSheet);
    EXPECT_EQ(*model().pluginsHubInitialTab, 1);
    const auto before = *model().labelPopoverTriggerCount;
    delegate->runCommand(MailCommandAction::assignLabels);
    EXPECT_EQ(*model().labelPopoverTriggerCount, before + 1);
    // The demo inbox has no real account: a sync starts nothing and the header stays idle.
    delegate->runCommand(MailCommandAction::syncAllAccounts);
    harness.loop->runPending();
    EXPECT_FALSE(*model().isSyncing);
    delegate->runCommand(MailCommandAction::switchLanguage);
    EXPECT_EQ(*model().language, ZirnLanguage::tr);
    delegate->runCommand(MailCommandAction::switchLanguage);
    EXPECT_EQ(*model().language, ZirnLanguage::en);
}

TEST_F(AppDelegate, OpenedLinksComposeOrShowUnreadAndNeverSend)
{
    const auto drafts = model().drafts->size();
    delegate->openURIs({ "mailto:x@y?subject=Hi", "zevezazi://unread", "zevezazi://send", "file:///tmp/notes.txt" });
    EXPECT_TRUE(*model().showComposerSheet);
    ASSERT_TRUE(model().activeComposeDraft->has_value());
    EXPECT_EQ((*model().activeComposeDraft)->to, "x@y");
    EXPECT_EQ((*model().activeComposeDraft)->subject, "Hi");
    EXPECT_EQ(*model().searchQuery, "is:unread");
    EXPECT_TRUE(model().pendingOutgoing->empty());
    EXPECT_EQ(model().drafts->size(), drafts);
}

TEST_F(AppDelegate, ANewMessageOpensOneComposerAndEscapeLeavesADraft)
{
    const auto drafts = model().drafts->size();
    delegate->openURIs({ "mailto:ayse@example.com" });
    MailComposerSheetView* composer = delegate->composerSheet();
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(composer->isVisible());
    // The flag set again while the sheet is open opens no second one.
    model().showComposerSheet.set(true);
    EXPECT_EQ(window()->findChildren<MailComposerSheetView*>().size(), 1);
    EXPECT_EQ(composer->toField()->text(), QStringLiteral("ayse@example.com"));

    QTest::keyClicks(composer->subjectField(), QStringLiteral("Lunch"));
    QTest::keyClick(composer, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(*model().showComposerSheet);
    EXPECT_EQ(delegate->composerSheet(), nullptr);
    model().waitForPendingSaves();
    ASSERT_EQ(model().drafts->size(), drafts + 1);
    EXPECT_TRUE(std::any_of(model().drafts->begin(), model().drafts->end(),
        [](const MailDraft& draft) { return draft.subject == "Lunch" && draft.to == "ayse@example.com"; }));
    EXPECT_TRUE(model().pendingOutgoing->empty());
}

TEST_F(AppDelegate, ThePopoverSummarisesTheUnreadInbox)
{
    const MenuBarPopoverContent content = delegate->popoverContent();
    EXPECT_EQ(content.unreadCount, model().unreadInboxCount());
    EXPECT_LE(content.conversations.size(), 5u);
    EXPECT_EQ(content.unreadCount > 0, !content.conversations.empty());
    MenuBarMailPopoverView popover;
    popover.setContent(content);
    EXPECT_FALSE(reruvaz::test::saveArtifact(popover, "MenuBarMailPopoverView-demo-inbox").empty());
}

} // namespace
