#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include <QAbstractScrollArea>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnToastBanner.h"
#include "ReruVaz/Design/Sheets/ZirnFeedbackSheet.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadge.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadgeButton.h"
#include "ReruVaz/Suite/ZirnSuiteCommandBus.h"
#include "Support/BuildVersion.h"
#include "Support/DesktopPalettes.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "Support/WebViewEnvironment.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetFilePanels.h"
#include "Support/WidgetMenus.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/App/AppDelegateFixture.h"
#include "ZeveZaziApp/App/QtDesktopServices.h"
#include "ZeveZaziApp/App/StartupTrace.h"
#include "ZeveZaziApp/App/ZeveZaziAppDelegate.h"
#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"
#include "ZeveZaziApp/ViewModels/Threads/UnreadConversations.h"
#include "ZeveZaziApp/Views/Common/MailSandboxedWebView.h"
#include "ZeveZaziApp/Views/Common/MailWebEnginePreload.h"
#include "ZeveZaziApp/Views/Composer/MailComposerSheetView.h"
#include "ZeveZaziApp/Views/Reader/MailReaderPaneView.h"
#include "ZeveZaziApp/Views/Shell/MainDuruVuvezoView.h"
#include "ZeveZaziApp/Views/Shell/StudioHeaderBar.h"
#include "ZeveZaziApp/Views/Sidebar/MailSidebarView.h"
#include "ZeveZaziApp/Views/ThreadList/ListPaneTestSupport.h"
#include "ZeveZaziApp/Views/ThreadList/MailThreadListView.h"
#include "ZeveZaziCore/Models/MailAccount.h"

namespace {

const bool delegateWebViewsReady = zevezazi::test::prepareWebViewEnvironment();
const bool delegateShowsBuildVersion = zevezazi::test::installBuildVersion();

using namespace zevezazi;
using reruvaz::ZirnLanguage;

using AppDelegate = test::AppDelegateFixture;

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
    ASSERT_TRUE(pluginServicesSettle());
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        model().setLanguage(language);
        model().showToast(language == ZirnLanguage::en ? "Archived" : "Arşivlendi", false);
        harness.loop->runPending();
        EXPECT_FALSE(reruvaz::test::saveArtifact(
            *window(), std::string("StudioWindow-demo-inbox-") + (language == ZirnLanguage::en ? "en" : "tr"))
                         .empty());
    }
}

// The reader's widgets that reach past its right edge; inside its scrolling column, past the
// column's viewport. Each is named with its right edge and the edge it passes.
std::vector<std::string> pastTheReadersEdge(QWidget* reader)
{
    const QWidget* window = reader->window();
    const auto rightEdge
        = [window](const QWidget* widget) { return widget->mapTo(window, QPoint(widget->width(), 0)).x(); };
    std::vector<std::string> past;
    for (QWidget* widget : reader->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->isWindow())
            continue;
        const QWidget* clip = reader;
        for (QWidget* up = widget->parentWidget(); up && up != reader; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up) {
                clip = up;
                break;
            }
        }
        if (rightEdge(widget) > rightEdge(clip))
            past.push_back(std::string(widget->metaObject()->className()) + " '" + widget->objectName().toStdString()
                + "' ends at " + std::to_string(rightEdge(widget)) + ", past " + std::to_string(rightEdge(clip)));
    }
    return past;
}

// Whether the reader shows the conversation's newest message: its card is built on a timer after
// the header, which itself comes in a later turn than the selection.
bool showsNewestMessage(const QWidget& reader, const MailThread& thread)
{
    const auto* card = reader.findChild<QWidget*>(
        QStringLiteral("readerMessage-") + QString::fromStdString(thread.latestMessage()->id.string()));
    return card && card->isVisible();
}

// The reader's column fits its pane at the window's first size, at its smallest and with the
// reader dragged to its narrowest, in either language, whichever demo conversation is open: a
// long subject or sender is cut short and the header's buttons go under the title rather than
// past the pane's edge.
TEST_F(AppDelegate, TheReaderFitsItsPaneAtEveryWindowSize)
{
    auto* view = qobject_cast<MainDuruVuvezoView*>(window()->centralWidget());
    ASSERT_NE(view, nullptr);
    auto* reader = window()->findChild<MailReaderPaneView*>();
    ASSERT_NE(reader, nullptr);
    struct Row {
        const char* name;
        QSize window;
        bool narrowestReader;
    };
    const Row rows[] = {
        { "first size", QSize(1320, 840), false },
        { "smallest window", QSize(1100, 700), false },
        { "smallest window, narrowest reader", QSize(1100, 700), true },
    };
    for (const auto& row : rows) {
        window()->resize(row.window);
        if (row.narrowestReader)
            view->panes()->setSizes({ 10000, 10000, 1 });
        for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
            model().setLanguage(language);
            for (const auto& thread : model().visibleThreads()) {
                SCOPED_TRACE(std::string(row.name) + (language == ZirnLanguage::en ? ", English, " : ", Turkish, ")
                    + thread.subject);
                model().selectedThreadID.set(thread.id);
                // A scroll bar that comes or goes changes the column's width once more. The
                // conversation's messages are built on a timer after its header: checked once there.
                harness.settle([&] {
                    QCoreApplication::processEvents();
                    QCoreApplication::sendPostedEvents();
                    return showsNewestMessage(*reader, thread) && pastTheReadersEdge(reader).empty();
                });
                ASSERT_TRUE(showsNewestMessage(*reader, thread));
                ASSERT_TRUE(reader->isShowingThread());
                EXPECT_EQ(pastTheReadersEdge(reader), std::vector<std::string> {});
            }
            if (row.narrowestReader) {
                EXPECT_EQ(reader->width(), reader->minimumWidth());
                const auto front = model().visibleThreads().front();
                model().selectedThreadID.set(front.id);
                harness.loop->runPending();
                EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return showsNewestMessage(*reader, front); }));
                QCoreApplication::sendPostedEvents(); // the layout the messages asked for
                EXPECT_FALSE(reruvaz::test::saveArtifact(*window(),
                    std::string("StudioWindow-narrowest-reader-") + (language == ZirnLanguage::en ? "en" : "tr"))
                                 .empty());
            }
        }
    }
}

// The web engine starts only after the window's first frame: until then the open message's HTML
// keeps an empty frame.
TEST_F(AppDelegate, TheOpenMessagesHTMLWaitsForTheWindowsFirstFrame)
{
    delegate.reset();
    const auto newsletter = test::addAndSelectNewsletter(model(), *harness.loop);

    delegate = std::make_unique<ZeveZaziAppDelegate>(*harness.logger, harness.model);
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(window(), nullptr);
    auto* reader = window()->findChild<MailReaderPaneView*>();
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->isShowingThread());
    EXPECT_EQ(reader->webViewFor(newsletter->id), nullptr);
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(window()));
    // QTRY_* only reports to QtTest, and a failure there would leave this test passing.
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return reader->webViewFor(newsletter->id) != nullptr; }));
}

// While the engine's load ahead is under way after the first frame, the page of the conversation
// the program opened by itself waits for it instead of loading the engine in one long turn. A
// person who opens that conversation (a click on its row) or another HTML one gets the page at
// once, as when no load ahead runs; otherwise the end of the load ahead (the engine ready, or
// failed: the page then says why) brings it.
TEST_F(AppDelegate, TheHTMLConversationOpenedAtStartWaitsForTheEnginesLoadAheadUnlessAPersonOpensOne)
{
    enum class Then { loadAheadEnds, clickItsRow, clickAnotherRow };
    const struct {
        const char* name;
        Then then;
    } rows[] = {
        { "the load ahead ends", Then::loadAheadEnds },
        { "a click on its row", Then::clickItsRow },
        { "a click on another HTML conversation's row", Then::clickAnotherRow },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        delegate.reset();
        harness.dropModel();
        harness.open();
        MailMessage fields;
        fields.id = reruvaz::Uuid::random();
        fields.accountID = model().accounts->front().id;
        fields.from = MailAddress("Grace", "grace@example.com");
        fields.subject = "Autumn programme";
        fields.plainTextBody = "Autumn";
        fields.htmlBody = "<p>Autumn <i>programme</i></p>";
        fields.date = test::harnessStart() - std::chrono::hours(1);
        const auto other = std::make_shared<const MailMessage>(MailMessage::make(std::move(fields)));
        auto messages = *model().messages;
        messages.push_back(other);
        model().messages.set(messages);
        const auto newsletter = test::addAndSelectNewsletter(model(), *harness.loop);

        struct LoadAheadUnderWay {
            LoadAheadUnderWay() { MailWebEnginePreload::setRunningForTesting(true); }
            ~LoadAheadUnderWay() { MailWebEnginePreload::setRunningForTesting(false); }
        } loadAhead;
        delegate = std::make_unique<ZeveZaziAppDelegate>(*harness.logger, harness.model, nullptr, &suiteBus);
        delegate->applicationDidFinishLaunching();
        ASSERT_NE(window(), nullptr);
        auto* reader = window()->findChild<MailReaderPaneView*>();
        auto* list = window()->findChild<MailThreadListView*>();
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(list, nullptr);
        // Watched after the delegate's own watch of the first frame, whose work is done by the
        // time this one's second turn comes.
        bool firstFrameHandled = false;
        startupTrace::afterFirstPaint(
            window()->centralWidget(), [&] { QTimer::singleShot(0, window(), [&] { firstFrameHandled = true; }); });
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(window()));
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return firstFrameHandled; }));
        harness.loop->runPending();
        test::settle();
        ASSERT_TRUE(reader->isShowingThread());
        EXPECT_EQ(reader->webViewFor(newsletter->id), nullptr);
        EXPECT_NE(reader->findChild<QWidget*>(QStringLiteral("readerWebPending")), nullptr);

        const auto clickRowOf = [&](const reruvaz::Uuid& messageID) {
            std::string threadID;
            for (const auto& thread : model().visibleThreads())
                if (thread.latestMessage() && thread.latestMessage()->id == messageID)
                    threadID = thread.id;
            QListView& view = *list->listView();
            const int at = test::rowOf(view, threadID);
            ASSERT_GE(at, 0);
            view.scrollTo(view.model()->index(at, 0));
            const QRect rect = view.visualRect(view.model()->index(at, 0));
            // Left of the card's middle, away from the hover icons at its top right.
            QTest::mouseClick(window()->windowHandle(), Qt::LeftButton, {},
                view.viewport()->mapTo(window(), QPoint(rect.left() + 60, rect.center().y() + 10)));
        };
        auto shown = newsletter->id;
        switch (row.then) {
        case Then::loadAheadEnds:
            MailWebEnginePreload::setRunningForTesting(false);
            break;
        case Then::clickItsRow:
            clickRowOf(newsletter->id);
            break;
        case Then::clickAnotherRow:
            clickRowOf(other->id);
            shown = other->id;
            break;
        }
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return reader->webViewFor(shown) != nullptr; }));
        EXPECT_EQ(reader->findChild<QWidget*>(QStringLiteral("readerWebPending")), nullptr);
        QSignalSpy loaded(reader->webViewFor(shown), &MailSandboxedWebView::loadFinished);
        EXPECT_TRUE(loaded.wait(reruvaz::test::stateBoundMilliseconds));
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
    const std::size_t expected
        = model().selectedThread() ? (model().selectedThread()->latestMessage() ? 27u : 25u) : 18u;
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

// A sibling application's command written before the program started is taken once the
// program runs: it composes, syncs or shows the unread mail, and sends nothing.
class AppDelegateSuiteCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reruvaz::test::widgetApplication(); }
    void TearDown() override { delegate.reset(); }

    // Writes the command, starts the program and lets its first look for a command pass.
    DuruVuvezoViewModel& launchAfter(reruvaz::ZirnSuiteCommandKind kind, std::optional<std::string> payload)
    {
        auto& model = harness.open();
        reruvaz::ZirnSuiteCommandEnvelope command { reruvaz::Uuid::random(), harness.clock.now(),
            reruvaz::ZirnSuiteApp::zozoVoru, reruvaz::ZirnSuiteApp::zeveZazi, kind, std::nullopt, std::nullopt,
            std::move(payload) };
        EXPECT_TRUE(suiteBus.enqueue(command));
        EXPECT_TRUE(std::filesystem::exists(suiteBus.pendingCommandPath(reruvaz::ZirnSuiteApp::zeveZazi)));
        delegate = std::make_unique<ZeveZaziAppDelegate>(*harness.logger, harness.model, nullptr, &suiteBus);
        delegate->applicationDidFinishLaunching();
        harness.advance(reruvaz::ZirnSuiteCommandBus::startupCheckDelay + std::chrono::milliseconds(50));
        QCoreApplication::processEvents();
        EXPECT_FALSE(std::filesystem::exists(suiteBus.pendingCommandPath(reruvaz::ZirnSuiteApp::zeveZazi)));
        EXPECT_TRUE(model.pendingOutgoing->empty());
        return model;
    }

    test::ViewModelHarness harness;
    reruvaz::ZirnSuiteCommandBus suiteBus { harness.dir().path() / "suite", harness.clock };
    std::unique_ptr<ZeveZaziAppDelegate> delegate;
};

TEST_F(AppDelegateSuiteCommands, AComposeCommandOpensTheComposer)
{
    auto& model = launchAfter(
        reruvaz::ZirnSuiteCommandKind::mailCompose, "mailto:ada@example.org?subject=Notes&body=Send%20now");
    EXPECT_TRUE(*model.showComposerSheet);
    ASSERT_TRUE(model.activeComposeDraft->has_value());
    EXPECT_EQ((*model.activeComposeDraft)->to, "ada@example.org");
    EXPECT_EQ((*model.activeComposeDraft)->subject, "Notes");
    ASSERT_NE(delegate->composerSheet(), nullptr);
    EXPECT_TRUE(delegate->composerSheet()->isVisible());
}

TEST_F(AppDelegateSuiteCommands, ASyncNowCommandSyncs)
{
    // The demo inbox has no server to sync with, and says so.
    auto& model = launchAfter(reruvaz::ZirnSuiteCommandKind::mailSyncNow, std::nullopt);
    EXPECT_EQ(*model.toastMessage, std::optional<std::string>("Add an IMAP account to sync live mail"));
}

TEST_F(AppDelegateSuiteCommands, AnOpenUnreadCommandShowsTheUnreadMail)
{
    auto& model = launchAfter(reruvaz::ZirnSuiteCommandKind::mailOpenUnread, std::nullopt);
    EXPECT_EQ(*model.searchQuery, "is:unread");
    EXPECT_EQ(*model.selectedMailbox, MailMailboxKind::inbox);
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

// A send taken back reopens the composer with a toast saying so: the person reads it once, on the
// composer, not a second time on the window under it; once the composer is closed, a toast still
// up shows on the window again.
TEST_F(AppDelegate, TheToastOfAnUndoneSendShowsOnceOnTheComposer)
{
    auto* view = qobject_cast<MainDuruVuvezoView*>(window()->centralWidget());
    ASSERT_NE(view, nullptr);
    const auto shows = [](const reruvaz::ZirnToastBanner* toast) { return toast && toast->isVisible(); };
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(language == ZirnLanguage::en ? "English" : "Turkish");
        model().setLanguage(language);
        MailDraft draft;
        draft.to = "ayse@example.com";
        draft.subject = "Lunch";
        const reruvaz::Uuid id = reruvaz::Uuid::random();
        model().pendingOutgoing.set(
            { PendingOutgoingMail(id, draft, model().clock().now() + std::chrono::seconds(8), 8) });
        model().undoPendingSend(id);
        harness.loop->runPending();
        QCoreApplication::processEvents();
        MailComposerSheetView* composer = delegate->composerSheet();
        ASSERT_NE(composer, nullptr);
        ASSERT_TRUE(composer->isVisible());
        EXPECT_EQ(composer->toField()->text(), QStringLiteral("ayse@example.com"));
        EXPECT_TRUE(shows(composer->toastBanner()));
        EXPECT_FALSE(shows(view->toast())) << "the toast shows on the window under the composer too";
        reruvaz::test::saveArtifact(*composer,
            std::string("StudioWindow-undone-send-composer-") + (language == ZirnLanguage::en ? "en" : "tr"));

        QTest::keyClick(composer, Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_EQ(delegate->composerSheet(), nullptr);
        ASSERT_TRUE(model().toastMessage->has_value());
        EXPECT_TRUE(shows(view->toast())) << "the toast did not come back to the window";
        model().toastMessage.set(std::nullopt);
    }
}

TEST_F(AppDelegate, QuittingWithTheComposerOpenKeepsTheTextAsADraft)
{
    delegate->openURIs({ "mailto:ayse@example.com" });
    MailComposerSheetView* composer = delegate->composerSheet();
    ASSERT_NE(composer, nullptr);
    const reruvaz::Uuid id = composer->uiState().draft.id;
    composer->bodyEditor()->setPlainText(QStringLiteral("Yarın görüşelim"));
    delegate->applicationWillTerminate();
    delegate.reset();

    DuruVuvezoViewModel& fresh = harness.open();
    const auto found
        = std::find_if(fresh.drafts->begin(), fresh.drafts->end(), [&](const MailDraft& d) { return d.id == id; });
    ASSERT_NE(found, fresh.drafts->end());
    EXPECT_EQ(found->to, "ayse@example.com");
    EXPECT_EQ(found->bodyText, "Yarın görüşelim");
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

// In a large mailbox the popover's conversations are made on a worker: the popover opens with the
// counts, without "All caught up" over unread mail, and takes the conversations once they are in,
// the same as those made at once.
class AppDelegateLargeMailbox : public AppDelegate {
protected:
    AppDelegateLargeMailbox()
    {
        harness.customize
            = [](DuruVuvezoViewModel::Dependencies& dependencies) { dependencies.listMadeAtOnceUpTo = 0; };
    }
};

TEST_F(AppDelegateLargeMailbox, ThePopoverShownTakesTheConversationsMadeOnAWorker)
{
    ASSERT_GT(model().unreadInboxCount(), 0);
    delegate->menuBar()->togglePopover();
    MenuBarMailPopoverView* popover = delegate->menuBar()->popoverIfMade();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(popover->content().unreadCount, model().unreadInboxCount());
    // Meanwhile it claims no inbox zero.
    EXPECT_TRUE(popover->content().awaitingConversations);
    EXPECT_EQ(popover->findChild<QLabel*>(QStringLiteral("caughtUp")), nullptr);
    ASSERT_TRUE(harness.settle([&] { return !popover->content().conversations.empty(); }));
    const auto madeAtOnce = UnreadConversations::make(
        *model().messages, harness.clock.now(), MenuBarMailPopoverView::maximumConversations);
    std::vector<std::string> expected;
    for (const UnreadConversation& conversation : madeAtOnce.conversations)
        expected.push_back(conversation.threadID + " " + conversation.sender + " " + conversation.subject);
    std::vector<std::string> listed;
    for (const MenuBarPopoverConversation& conversation : popover->content().conversations)
        listed.push_back(conversation.threadID + " " + conversation.sender + " " + conversation.subject);
    EXPECT_EQ(listed, expected);

    // One chosen opens in the studio's inbox.
    const UnreadConversation& first = madeAtOnce.conversations.front();
    Q_EMIT popover->conversationChosen(QString::fromStdString(first.threadID));
    EXPECT_FALSE(popover->isVisible());
    const auto selected = model().selectedThread();
    ASSERT_TRUE(selected.has_value());
    EXPECT_TRUE(std::any_of(selected->messages.begin(), selected->messages.end(),
        [&](const SharedMailMessage& message) { return message->id == first.newest->id; }));
}

// Fault of the two rules: a composer asked for without a draft took the first account, the demo
// one included, while a new message takes the first real account.
TEST_F(AppDelegate, AComposerWithoutADraftTakesTheAccountOfANewMessage)
{
    MailAccount real;
    real.emailAddress = "me@example.org";
    real.imapHost = "imap.example.org";
    ASSERT_TRUE(model().accounts->front().isSampleAccount());
    model().accounts.modify([&](std::vector<MailAccount>& accounts) { accounts.push_back(real); });
    model().activeComposeDraft.set(std::nullopt);
    model().showComposerSheet.set(true);
    ASSERT_NE(delegate->composerSheet(), nullptr);
    EXPECT_EQ(window()->findChildren<MailComposerSheetView*>().size(), 1);
    ASSERT_TRUE(model().activeComposeDraft->has_value());
    EXPECT_EQ((*model().activeComposeDraft)->accountID, real.id);
}

TEST_F(AppDelegate, PluginPackagesFromOutsideWaitForConsent)
{
    const auto package = harness.dir().write("in/Helper.RURERUZORIDAVU", "not a real archive");
    delegate->openURIs({ "file://" + package.string() });
    QMessageBox* question = delegate->pluginInstallQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains(QStringLiteral("Helper.RURERUZORIDAVU")));
    EXPECT_EQ(question->textFormat(), Qt::PlainText);
    // A second package joins the open question instead of raising another.
    const auto second = harness.dir().write("in/plugin.json", "{}");
    delegate->openURIs({ "file://" + second.string() });
    EXPECT_EQ(delegate->pluginInstallQuestion(), question);
    EXPECT_TRUE(question->text().contains(QStringLiteral("plugin.json")));
    EXPECT_FALSE(reruvaz::test::saveArtifact(*question, "PluginInstallQuestion-en").empty());

    // Cancel installs nothing; nothing is pending afterwards.
    question->escapeButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->pluginInstallQuestion(), nullptr);
    model().toastMessage.set(std::nullopt);
    harness.loop->runPending();
    reruvaz::WorkerPool::shared().waitUntilIdle();
    harness.loop->runPending();
    EXPECT_FALSE(model().toastMessage->has_value());

    // Agreeing hands the package to the installation, which reports the bad archive.
    delegate->askToInstallPluginPackages({ package });
    question = delegate->pluginInstallQuestion();
    ASSERT_NE(question, nullptr);
    QAbstractButton* install = nullptr;
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == QStringLiteral("Install"))
            install = button;
    }
    ASSERT_NE(install, nullptr);
    install->click();
    EXPECT_EQ(delegate->pluginInstallQuestion(), nullptr);
    ASSERT_TRUE(harness.settle([&] { return model().toastMessage->has_value(); }));
    EXPECT_TRUE(*model().toastIsError);
}

TEST_F(AppDelegate, TheSendSafetyAlertWaitsForTheComposerAndClearsTheWarning)
{
    model().openNewComposer("ayse@example.com", "", "", "Contract", "");
    ASSERT_NE(delegate->composerSheet(), nullptr);
    PendingSendPluginWarning warning;
    warning.draft = **model().activeComposeDraft;
    warning.reason = "<b>Attachment mentioned</b> but none attached";
    model().pendingSendWarning.set(warning);
    // The composer shows it itself while it is open.
    EXPECT_EQ(delegate->sendWarningAlert(), nullptr);
    model().showComposerSheet.set(false);
    QCoreApplication::processEvents();
    QMessageBox* alert = delegate->sendWarningAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QString::fromStdString(warning.reason));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        SCOPED_TRACE(static_cast<int>(language));
        if (language == ZirnLanguage::tr) {
            alert->close();
            QCoreApplication::processEvents();
            model().setLanguage(ZirnLanguage::tr);
            model().pendingSendWarning.set(warning);
            alert = delegate->sendWarningAlert();
            ASSERT_NE(alert, nullptr);
        }
        const QStringList expected = language == ZirnLanguage::en
            ? QStringList { QStringLiteral("Return to Draft"), QStringLiteral("Send Anyway") }
            : QStringList { QStringLiteral("Taslağa Dön"), QStringLiteral("Yine de Gönder") };
        QStringList shown;
        for (QAbstractButton* button : alert->buttons())
            shown << button->text();
        for (const QString& text : expected)
            EXPECT_TRUE(shown.contains(text)) << text.toStdString();
        EXPECT_FALSE(reruvaz::test::saveArtifact(
            *alert, std::string("SendSafetyAlert-") + (language == ZirnLanguage::en ? "en" : "tr"))
                         .empty());
    }
    // Return to Draft reopens the draft and leaves no warning behind.
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == QStringLiteral("Taslağa Dön"))
            button->click();
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(model().pendingSendWarning->has_value());
    EXPECT_EQ(delegate->sendWarningAlert(), nullptr);
    EXPECT_TRUE(*model().showComposerSheet);
    EXPECT_TRUE(model().pendingOutgoing->empty());
}

TEST_F(AppDelegate, TheTrayFollowsTheLanguageAndDropsAnExpiredCodeAtTheNextPass)
{
    ASSERT_NE(delegate->menuBar(), nullptr);
    model().setLanguage(ZirnLanguage::tr);
    EXPECT_NE(delegate->menuBar()->status().tooltip.find("okunmamış"), std::string::npos);
    model().setLanguage(ZirnLanguage::en);

    // A code that arrived just now shows; twelve hours and a minute later it has left the tray
    // without any change to the messages.
    MailMessage coded;
    coded.subject = "Your verification code";
    coded.from = MailAddress { "GitHub", "noreply@github.com" };
    coded.id = reruvaz::Uuid::random();
    coded.threadID = "verification-code";
    coded.plainTextBody = "Your verification code is 482913";
    coded.date = harness.clock.now();
    coded.mailbox = MailMailboxKind::inbox;
    coded.extractedOTP = "482913";
    model().messages.modify([&](std::vector<SharedMailMessage>& messages) {
        messages.push_back(std::make_shared<const MailMessage>(coded));
    });
    ASSERT_TRUE(model().latestActiveOTP().has_value());
    EXPECT_EQ(model().latestActiveOTP()->code, "482913");
    EXPECT_NE(delegate->menuBar()->status().title.find("OTP"), std::string::npos);
    harness.clock.advance(std::chrono::hours(12) + std::chrono::minutes(1));
    EXPECT_NE(delegate->menuBar()->status().title.find("OTP"), std::string::npos);
    auto* refresh = delegate->findChild<QTimer*>(QStringLiteral("trayRefresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->interval(), 30'000);
    refresh->setInterval(1);
    EXPECT_TRUE(reruvaz::test::waitWithEvents(
        [&] { return delegate->menuBar()->status().title.find("OTP") == std::string::npos; }));
}

// A language switch while the window is open relabels what the window draws itself (menus,
// header, drop overlay, version badge), not only the panes; the rebuilt menus keep their keys.
TEST_F(AppDelegate, TheWindowFollowsTheLanguage)
{
    auto* view = qobject_cast<MainDuruVuvezoView*>(window()->centralWidget());
    ASSERT_NE(view, nullptr);
    const auto menuTitles = [&] {
        QStringList titles;
        for (QAction* action : window()->menuBar()->actions())
            titles << action->text();
        return titles;
    };
    struct Row {
        ZirnLanguage language;
        QStringList menus;
        QString sync, import, drop, badge;
    };
    const Row rows[] = {
        { ZirnLanguage::tr, { "ZeveZazi", "Düzen", "Posta", "Pencere" }, "Eşitle", "İçe Aktar",
            ".eml, .mbox veya .rureruzoridavu dosyalarını bırakın", "Sürüm" },
        { ZirnLanguage::en, { "ZeveZazi", "Edit", "Mail", "Window" }, "Sync", "Import",
            "Drop .eml, .mbox, or .rureruzoridavu files", "Version" },
    };
    for (const auto& row : rows) {
        model().setLanguage(row.language);
        QCoreApplication::processEvents();
        EXPECT_EQ(menuTitles(), row.menus);
        StudioHeaderBar* header = view->headerBar();
        EXPECT_EQ(header->syncButton()->label(), row.sync);
        EXPECT_EQ(header->importButton()->label(), row.import);
        EXPECT_TRUE(header->versionBadge()->badge()->toolTip().startsWith(row.badge))
            << header->versionBadge()->badge()->toolTip().toStdString();
        EXPECT_EQ(view->dropOverlay()->text(), row.drop);

        window()->activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(window()));
        view->setFocus();
        QTest::keyClick(window(), Qt::Key_K, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_TRUE(*model().showCommandPalette);
        model().showCommandPalette.set(false);
        QCoreApplication::processEvents();
    }
}

// The in-app feedback form is reached from the application menu, clicked through the window in
// either language; its close button closes its window. Before, no screen of the program showed it.
TEST_F(AppDelegate, TheApplicationMenuOpensTheFeedbackForm)
{
    struct Row {
        ZirnLanguage language;
        QString item;
        QString title;
        QString submit;
    };
    const Row rows[] = {
        { ZirnLanguage::en, "Feedback Form…", "ZeveZazi · Feedback", "Send Feedback" },
        { ZirnLanguage::tr, "Geri Bildirim Formu…", "ZeveZazi · Geri Bildirim", "Geri Bildirimi Gönder" },
    };
    const auto openForm = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->findChild<reruvaz::ZirnFeedbackSheet*>(QString(), Qt::FindDirectChildrenOnly))
                return top;
        }
        return static_cast<QWidget*>(nullptr);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item.toStdString());
        model().setLanguage(row.language);
        QCoreApplication::processEvents();
        window()->activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(window()));
        QMenuBar* bar = window()->menuBar();
        QAction* appMenu = bar->actions().front();
        QTest::mouseClick(
            window()->windowHandle(), Qt::LeftButton, {}, bar->mapTo(window(), bar->actionGeometry(appMenu).center()));
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return appMenu->menu()->isVisible(); }));
        QAction* item = nullptr;
        for (QAction* action : appMenu->menu()->actions()) {
            if (action->text() == row.item)
                item = action;
        }
        ASSERT_NE(item, nullptr) << "no such row in the application menu";
        reruvaz::test::chooseInMenu(*appMenu->menu(), item);
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return openForm() != nullptr; }));
        QWidget* form = openForm();
        EXPECT_EQ(form->windowTitle(), row.title);
        auto* sheet = form->findChild<reruvaz::ZirnFeedbackSheet*>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_EQ(sheet->submitButton()->text(), row.submit);
        QAbstractButton* close = sheet->closeButton();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(form));
        QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, close->mapTo(form, close->rect().center()));
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return openForm() == nullptr; }));
    }
}

// Single keys over the real view model and window: a plain key outside a text field is a mail
// shortcut; typing in the search field stays typing; Ctrl+K reaches the menu, never the view
// model; with the setting off or a sheet up, keys go on as usual.
TEST_F(AppDelegate, SingleKeysActOutsideTextFieldsOnly)
{
    enum class Outcome { archived, movedSelection, composer, palette, typedIntoSearch, nothing };
    enum class Focus { window, search, sheet };
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Focus focus;
        bool shortcutsOff;
        Outcome expected;
    };
    const Row rows[] = {
        { "e archives", Qt::Key_E, Qt::NoModifier, Focus::window, false, Outcome::archived },
        { "j selects the next conversation", Qt::Key_J, Qt::NoModifier, Focus::window, false, Outcome::movedSelection },
        { "Shift+R replies to all", Qt::Key_R, Qt::ShiftModifier, Focus::window, false, Outcome::composer },
        { "Ctrl+K opens the palette through the menu", Qt::Key_K, Qt::ControlModifier, Focus::window, false,
            Outcome::palette },
        { "Alt+E is no shortcut", Qt::Key_E, Qt::AltModifier, Focus::window, false, Outcome::nothing },
        { "a key outside the table", Qt::Key_Z, Qt::NoModifier, Focus::window, false, Outcome::nothing },
        { "letters reach the search field", Qt::Key_E, Qt::NoModifier, Focus::search, false, Outcome::typedIntoSearch },
        { "shortcuts switched off", Qt::Key_E, Qt::NoModifier, Focus::window, true, Outcome::nothing },
        { "a sheet is up", Qt::Key_E, Qt::NoModifier, Focus::sheet, false, Outcome::nothing },
    };
    auto* view = qobject_cast<MainDuruVuvezoView*>(window()->centralWidget());
    ASSERT_NE(view, nullptr);
    auto* list = qobject_cast<MailThreadListView*>(view->panes()->widget(1));
    ASSERT_NE(list, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model().showComposerSheet.set(false);
        model().showCommandPalette.set(false);
        model().showReceiptsSheet.set(false);
        model().searchQuery.set("");
        model().settings.modify(
            [&](MailSettings& settings) { settings.singleKeyShortcutsEnabled = !row.shortcutsOff; });
        QCoreApplication::processEvents();
        // A sheet closed by the row before gives the keyboard back to the window.
        window()->activateWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilActive(window()));
        ASSERT_FALSE(model().visibleThreads().empty());
        model().selectThread(model().visibleThreads().front());
        ASSERT_TRUE(model().selectedThreadID->has_value());
        const auto selected = *model().selectedThreadID;
        const auto archived = model().count(MailMailboxKind::archive);

        QWidget* target = view;
        if (row.focus == Focus::search) {
            target = list->searchField();
        } else if (row.focus == Focus::sheet) {
            model().showReceiptsSheet.set(true);
            target = delegate->receiptsSheet();
            ASSERT_NE(target, nullptr);
        }
        target->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, row.key, row.modifiers);
        QCoreApplication::processEvents();

        Outcome outcome = Outcome::nothing;
        if (model().count(MailMailboxKind::archive) > archived)
            outcome = Outcome::archived;
        else if (*model().showComposerSheet)
            outcome = Outcome::composer;
        else if (*model().showCommandPalette)
            outcome = Outcome::palette;
        else if (!model().searchQuery->empty() || !list->searchField()->text().isEmpty())
            outcome = Outcome::typedIntoSearch;
        else if (*model().selectedThreadID != selected)
            outcome = Outcome::movedSelection;
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(row.expected));
        if (row.expected == Outcome::composer) {
            ASSERT_TRUE(model().activeComposeDraft->has_value());
            EXPECT_FALSE((*model().activeComposeDraft)->to.empty());
        }
        list->searchField()->clear();
    }
    model().showComposerSheet.set(false);
    model().showCommandPalette.set(false);
    model().showReceiptsSheet.set(false);
}

// The shell's surfaces under a light and a dark desktop palette, in both languages: they paint
// their own dark ground, so the two pictures of each must look alike.
TEST_F(AppDelegate, PicturesUnderLightAndDarkDesktopPalettes)
{
    const QPalette original = QApplication::palette();
    auto* view = qobject_cast<MainDuruVuvezoView*>(window()->centralWidget());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pluginServicesSettle());
    for (const bool dark : { false, true }) {
        QApplication::setPalette(reruvaz::test::desktopPalette(dark));
        for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
            model().setLanguage(language);
            QCoreApplication::processEvents();
            const std::string suffix
                = std::string(language == ZirnLanguage::en ? "en" : "tr") + (dark ? "-dark" : "-light");
            const auto keep = [&](QWidget& widget, const std::string& name) {
                EXPECT_FALSE(reruvaz::test::saveArtifact(widget, name + "-" + suffix).empty()) << name;
            };
            keep(*window(), "Shell-window");

            MenuBarMailPopoverView popover;
            popover.setContent(delegate->popoverContent());
            keep(popover, "Shell-popover");

            model().showCommandPalette.set(true);
            ASSERT_NE(delegate->commandPalette(), nullptr);
            keep(*delegate->commandPalette(), "Shell-palette");
            model().showCommandPalette.set(false);
            QCoreApplication::processEvents();

            PendingSendPluginWarning warning;
            warning.reason = language == ZirnLanguage::en ? "The message mentions an attachment but none is attached."
                                                          : "İletide ekten söz ediliyor ama ek yok.";
            model().pendingSendWarning.set(warning);
            ASSERT_NE(delegate->sendWarningAlert(), nullptr);
            keep(*delegate->sendWarningAlert(), "Shell-alert");
            model().pendingSendWarning.set(std::nullopt);
            QCoreApplication::processEvents();

            QMimeData data;
            data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.eml")) });
            QDragEnterEvent enter(QPoint(600, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &enter);
            ASSERT_TRUE(view->isDropTargeted());
            keep(*window(), "Shell-drop-overlay");
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(view, &leave);

            const auto package = harness.dir().write("in/Helper.rureruzoridavu", "x");
            delegate->askToInstallPluginPackages({ package });
            ASSERT_NE(delegate->pluginInstallQuestion(), nullptr);
            keep(*delegate->pluginInstallQuestion(), "Shell-install-question");
            delegate->pluginInstallQuestion()->escapeButton()->click();
            QCoreApplication::processEvents();
        }
    }
    QApplication::setPalette(original);
    model().setLanguage(ZirnLanguage::en);
}

} // namespace

namespace {

// The program's Import (Ctrl+I) with Qt's own file panel, as the program runs it.
class AppDelegateImportPanel : public zevezazi::test::AppDelegateFixture {
protected:
    void SetUp() override
    {
        harness.fileChooser = std::make_shared<zevezazi::QtFileChooserService>(
            [this]() -> QWidget* { return delegate ? window() : nullptr; });
        AppDelegateFixture::SetUp();
    }
};

// Several names typed into the panel ("p.eml" "q.eml" "R.mbox"): Qt answered with the rows its
// list had selected for the names that matched, so a name that matched none (here the letter
// case) was dropped without a word and one file fewer was imported. Now the panel names the file
// it cannot find and stays open; with the names right, every one is imported.
TEST_F(AppDelegateImportPanel, EveryNameTypedIntoTheImportPanelIsImportedOrNamedAsMissing)
{
    const reruvaz::test::TempDir files;
    for (const char* name : { "p", "q" })
        files.write(std::string(name) + ".eml",
            "From: Pat <pat@example.net>\r\nSubject: Typed " + std::string(name) + "\r\nMessage-ID: <typed-" + name
                + "@example.net>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\nHello\r\n");
    files.write("r.mbox",
        "From pat@example.net Mon Dec 14 10:00:00 2026\nFrom: Pat <pat@example.net>\n"
        "Subject: Typed r\nMessage-ID: <typed-r@example.net>\n\nHello\n");
    const std::size_t before = model().messages->size();
    std::vector<std::string> warnings;
    bool answered = false;
    window()->activateWindow();
    ASSERT_TRUE(reruvaz::test::waitUntilActive(window()));
    // Runs once the panel is up, inside its own event loop.
    QTimer::singleShot(0, [&] {
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(reruvaz::test::waitWithEvents(
            [&] { return (panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) != nullptr; }));
        // A typed name that matches no row of the list is what goes missing.
        if (!reruvaz::test::showFolderInFilePanel(*panel, QString::fromStdString(files.path().string()),
                { QStringLiteral("p.eml"), QStringLiteral("q.eml"), QStringLiteral("r.mbox") })) {
            ADD_FAILURE() << "the panel's list never showed the files";
            panel->reject();
            return;
        }
        if (auto warning = reruvaz::test::typeIntoFilePanel(*panel, QStringLiteral("\"p.eml\" \"q.eml\" \"R.mbox\"")))
            warnings.push_back(*warning);
        EXPECT_TRUE(panel->isVisible());
        if (panel->isVisible())
            if (auto warning
                = reruvaz::test::typeIntoFilePanel(*panel, QStringLiteral("\"p.eml\" \"q.eml\" \"r.mbox\"")))
                warnings.push_back(*warning);
        answered = true;
        if (panel->isVisible())
            panel->reject();
    });
    QTest::keyClick(window(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_TRUE(answered);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("R.mbox"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("File not found"), std::string::npos) << warnings[0];
    ASSERT_TRUE(harness.settle([&] { return model().messages->size() == before + 3; }))
        << model().messages->size() - before << " imported";
}

} // namespace
