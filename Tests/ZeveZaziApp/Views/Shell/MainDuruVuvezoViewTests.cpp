#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnToastBanner.h"
#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/BuildVersion.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetTooltips.h"
#include "Support/WidgetWaits.h"
#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"
#include "ZeveZaziApp/ViewModels/Sync/WriteBackRefusalNotice.h"
#include "ZeveZaziApp/Views/Palette/MailCommandPaletteView.h"
#include "ZeveZaziApp/Views/Shell/MainDuruVuvezoView.h"
#include "ZeveZaziApp/Views/Shell/StudioHeaderBar.h"
#include "ZeveZaziApp/Views/Shell/StudioWindowFixture.h"
#include "ZeveZaziApp/Views/Shell/UndoSendPill.h"
#include "ZeveZaziCore/Models/MailPendingWriteBack.h"

namespace {

using namespace zevezazi;
using reruvaz::ZirnLanguage;

const bool studioShowsBuildVersion = test::installBuildVersion();

using StudioWindow = test::StudioWindowFixture;

std::string suffix(ZirnLanguage language) { return language == ZirnLanguage::tr ? "tr" : "en"; }

TEST_F(StudioWindow, OpensAt1320By840NeverShrinksBelowTheMinimumAndSurvivesAClose)
{
    DuruVuvezoWindowController controller(logger.get(), ZirnLanguage::en, {});
    EXPECT_EQ(controller.window(), nullptr);
    controller.openStudioWindow();
    QMainWindow* window = controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(window));
    EXPECT_EQ(window->size(), QSize(1320, 840));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZeveZazi — by Davovav"));

    window->resize(800, 500);
    EXPECT_EQ(window->size(), QSize(1100, 700));

    MainDuruVuvezoView* view = controller.view();
    window->close();
    EXPECT_FALSE(window->isVisible());
    controller.openStudioWindow();
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.view(), view);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StudioWindow, ALaterStartRestoresTheLastSizeButNeverBelowTheMinimum)
{
    {
        DuruVuvezoWindowController first(logger.get(), ZirnLanguage::en, {});
        first.openStudioWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(first.window()));
        first.window()->resize(1400, 900);
        first.window()->close();
    }
    {
        DuruVuvezoWindowController second(logger.get(), ZirnLanguage::en, {});
        second.openStudioWindow();
        EXPECT_EQ(second.window()->size(), QSize(1400, 900));
    }
    // A frame saved smaller than the minimum (by an older build, or by hand) opens at the minimum.
    QMainWindow tiny;
    tiny.resize(600, 400);
    ASSERT_FALSE(reruvaz::ZirnDefaults::standard().setString(
        DuruVuvezoWindowController::frameKey, tiny.saveGeometry().toBase64().toStdString()));
    DuruVuvezoWindowController third(logger.get(), ZirnLanguage::en, {});
    third.openStudioWindow();
    EXPECT_GE(third.window()->width(), 1100);
    EXPECT_GE(third.window()->height(), 700);
    // Garbage starts centred at the first size.
    ASSERT_FALSE(reruvaz::ZirnDefaults::standard().setString(DuruVuvezoWindowController::frameKey, "not a frame"));
    DuruVuvezoWindowController fourth(logger.get(), ZirnLanguage::en, {});
    fourth.openStudioWindow();
    EXPECT_EQ(fourth.window()->size(), QSize(1320, 840));
}

// Where a saved window comes back when the screen is the same, smaller, or has a panel now.
TEST(StudioWindowPlace, ComesBackWhereItWasOrWhollyOnTheScreen)
{
    const QSize minimum = DuruVuvezoWindowController::minimumSize;
    const struct {
        const char* name;
        QRect inside;
        QMargins border;
        QRect available;
        QRect placed;
    } cases[] = {
        { "fits where it was", { 100, 80, 1200, 760 }, {}, { 0, 0, 1600, 1000 }, { 100, 80, 1200, 760 } },
        { "the screen's whole free area", { 0, 0, 1600, 1000 }, {}, { 0, 0, 1600, 1000 }, { 0, 0, 1600, 1000 } },
        { "a frame around it stays on the screen", { 0, 0, 1200, 760 }, { 4, 24, 4, 4 }, { 0, 0, 1600, 1000 },
            { 4, 24, 1200, 760 } },
        { "the frame fills the screen", { 4, 24, 1592, 972 }, { 4, 24, 4, 4 }, { 0, 0, 1600, 1000 },
            { 4, 24, 1592, 972 } },
        { "the screen shrank below its size", { 0, 0, 1920, 1200 }, {}, { 0, 0, 1280, 800 }, { 0, 0, 1280, 800 } },
        { "the screen shrank under its place", { 900, 500, 1200, 760 }, {}, { 0, 0, 1280, 800 },
            { 80, 40, 1200, 760 } },
        { "a panel took the top", { 0, 0, 1600, 1000 }, {}, { 0, 30, 1600, 970 }, { 0, 30, 1600, 970 } },
        { "a second screen that is gone", { 1700, 100, 1200, 760 }, {}, { 0, 0, 1600, 1000 }, { 400, 100, 1200, 760 } },
        { "saved below the minimum", { 10, 10, 600, 400 }, {}, { 0, 0, 1600, 1000 }, { 10, 10, 1100, 700 } },
        { "a screen below the minimum", { 0, 0, 1320, 840 }, {}, { 0, 0, 1024, 600 }, { 0, 0, 1024, 600 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DuruVuvezoWindowController::fitSavedGeometry(c.inside, c.border, c.available, minimum), c.placed);
    }
}

// The panes open at their ideal widths, and widths the person drags the dividers to come back at
// the next start. Before, every start forgot the dividers.
TEST_F(StudioWindow, DividersDraggedWithThePointerStayWhereTheyWereLeftAfterARestart)
{
    const auto widths = [](const DuruVuvezoWindowController& controller) {
        const QSplitter* panes = controller.view()->panes();
        return std::pair(panes->widget(0)->width(), panes->widget(1)->width());
    };
    // Drags the divider after pane `index` by `dx` through the window, as the pointer does.
    const auto drag = [](DuruVuvezoWindowController& controller, int index, int dx) {
        QSplitter* panes = controller.view()->panes();
        QWidget* handle = panes->handle(index + 1);
        QWindow* window = controller.window()->windowHandle();
        const QPoint from = handle->mapTo(controller.window(), handle->rect().center());
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(window, from + QPoint(dx * step / 4, 0));
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(dx, 0));
        QCoreApplication::processEvents();
    };
    std::pair<int, int> left;
    {
        DuruVuvezoWindowController first(logger.get(), ZirnLanguage::en, {});
        first.openStudioWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(first.window()));
        EXPECT_EQ(widths(first),
            std::pair(MainDuruVuvezoView::sidebarWidths.ideal, MainDuruVuvezoView::threadListWidths.ideal));
        drag(first, 0, -20);
        drag(first, 1, 60);
        left = widths(first);
        ASSERT_LT(left.first, MainDuruVuvezoView::sidebarWidths.ideal - 10);
        ASSERT_GT(left.second, MainDuruVuvezoView::threadListWidths.ideal + 50);
        first.window()->close();
    }
    {
        DuruVuvezoWindowController second(logger.get(), ZirnLanguage::en, {});
        second.openStudioWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(second.window()));
        EXPECT_EQ(widths(second), left);
    }
    // Stored widths past the bounds open at the bounds; unreadable ones at the ideal widths.
    const struct {
        const char* stored;
        std::pair<int, int> opened;
    } rows[] = {
        { "9000 10", { MainDuruVuvezoView::sidebarWidths.maximum, MainDuruVuvezoView::threadListWidths.minimum } },
        { "wide narrow", { MainDuruVuvezoView::sidebarWidths.ideal, MainDuruVuvezoView::threadListWidths.ideal } },
        { "250 ", { MainDuruVuvezoView::sidebarWidths.ideal, MainDuruVuvezoView::threadListWidths.ideal } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_FALSE(
            reruvaz::ZirnDefaults::standard().setString(DuruVuvezoWindowController::paneWidthsKey, row.stored));
        DuruVuvezoWindowController later(logger.get(), ZirnLanguage::en, {});
        later.openStudioWindow();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(later.window()));
        EXPECT_EQ(widths(later), row.opened);
    }
}

TEST_F(StudioWindow, KeepsEachPaneWithinItsWidths)
{
    DuruVuvezoWindowController controller(logger.get(), ZirnLanguage::en, {});
    controller.openStudioWindow();
    QMainWindow* window = controller.window();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(window));
    QSplitter* panes = controller.view()->panes();
    for (const QSize size : { QSize(1100, 700), QSize(1320, 840), QSize(2400, 1200) }) {
        window->resize(size);
        QCoreApplication::processEvents();
        // Dragging the dividers to the extremes.
        for (const QList<int>& asked : { QList<int> { 10, 10, 5000 }, QList<int> { 900, 900, 10 } }) {
            panes->setSizes(asked);
            QCoreApplication::processEvents();
            SCOPED_TRACE(size.width());
            const int sidebar = panes->widget(0)->width();
            const int list = panes->widget(1)->width();
            EXPECT_GE(sidebar, 215);
            EXPECT_LE(sidebar, 285);
            EXPECT_GE(list, 320);
            EXPECT_LE(list, 460);
            EXPECT_GE(panes->widget(2)->width(), 460);
        }
    }
}

// The beacon may be reported running before the window is laid out (it starts on a worker as the
// window opens) or after; either way the dot sits in the hub button's top right corner.
TEST_F(StudioWindow, TheBeaconDotSitsInTheHubButtonWhicheverComesFirst)
{
    for (const bool runningBeforeShown : { true, false }) {
        SCOPED_TRACE(runningBeforeShown ? "running before the window is shown" : "running after");
        MainDuruVuvezoView view(logger.get(), ZirnLanguage::en);
        StudioHeaderBar* header = view.headerBar();
        if (runningBeforeShown)
            header->setTrackerRunning(true);
        view.resize(1320, 840);
        view.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
        if (!runningBeforeShown)
            header->setTrackerRunning(true);
        const QRect button = header->pluginsHubButton()->rect();
        const QRect dot = header->trackerDot()->geometry();
        EXPECT_TRUE(header->trackerDot()->isVisible());
        EXPECT_TRUE(button.contains(dot))
            << dot.x() << "," << dot.y() << " in " << button.width() << "x" << button.height();
        EXPECT_EQ(dot.x(), button.width() - 10);
        EXPECT_EQ(dot.y(), 4);
    }
}

TEST_F(StudioWindow, ShowsItsHeaderAndTheDropOverlayInEitherLanguage)
{
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        MainDuruVuvezoView view(logger.get(), language);
        view.resize(1320, 840);
        view.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
        StudioHeaderBar* header = view.headerBar();
        EXPECT_EQ(header->syncButton()->label(),
            language == ZirnLanguage::en ? QStringLiteral("Sync") : QStringLiteral("Eşitle"));
        EXPECT_EQ(header->importButton()->label(),
            language == ZirnLanguage::en ? QStringLiteral("Import") : QStringLiteral("İçe Aktar"));
        // Keys as this desktop names them.
        EXPECT_EQ(header->commandPaletteButton()->label(), QStringLiteral("Ctrl+K"));
        EXPECT_TRUE(header->pluginsHubButton()->toolTip().endsWith(QStringLiteral("(Ctrl+Shift+P)")));
        EXPECT_TRUE(header->commandPaletteButton()->toolTip().endsWith(QStringLiteral("(Ctrl+K)")));
        EXPECT_TRUE(header->settingsButton()->toolTip().endsWith(QStringLiteral("(Ctrl+,)")));

        // A sync without its own status text reads "Syncing…"; the button waits for it to end.
        header->setSyncing(true, {});
        EXPECT_FALSE(header->syncIndicator()->isHidden());
        EXPECT_FALSE(header->syncButton()->isEnabled());
        EXPECT_EQ(header->syncStatusLabel()->text(),
            language == ZirnLanguage::en ? QStringLiteral("Syncing…") : QStringLiteral("Eşitleniyor…"));
        header->setSyncing(true, QStringLiteral("Inbox 3/9"));
        EXPECT_EQ(header->syncStatusLabel()->text(), QStringLiteral("Inbox 3/9"));
        header->setTrackerRunning(true);
        EXPECT_FALSE(header->trackerDot()->isHidden());
        view.setToast(QStringLiteral("Imported 2 messages"), false);
        EXPECT_FALSE(reruvaz::test::saveArtifact(view, "MainDuruVuvezoView-syncing-" + suffix(language)).empty());
        header->setSyncing(false, {});
        EXPECT_TRUE(header->syncIndicator()->isHidden());
        EXPECT_TRUE(header->syncButton()->isEnabled());
        view.setToast(std::nullopt, false);

        // The stored mail still read at start: said with the count so far, a sync shown over it,
        // and the Sync button left to press (the sync waits for the reading).
        header->setReadingStoredMail(340000);
        EXPECT_FALSE(header->syncIndicator()->isHidden());
        EXPECT_TRUE(header->syncButton()->isEnabled());
        EXPECT_EQ(header->syncStatusLabel()->text(),
            language == ZirnLanguage::en ? QStringLiteral("Reading stored mail… 340,000 messages")
                                         : QStringLiteral("Kayıtlı e-postalar okunuyor… 340.000 ileti"));
        EXPECT_FALSE(reruvaz::test::saveArtifact(view, "MainDuruVuvezoView-reading-" + suffix(language)).empty());
        header->setSyncing(true, QStringLiteral("Inbox 3/9"));
        EXPECT_EQ(header->syncStatusLabel()->text(), QStringLiteral("Inbox 3/9"));
        header->setSyncing(false, {});
        EXPECT_FALSE(header->syncIndicator()->isHidden());
        header->setReadingStoredMail(std::nullopt);
        EXPECT_TRUE(header->syncIndicator()->isHidden());

        // Dragging files over the window shows the dashed overlay.
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.eml")) });
        QDragEnterEvent enter(QPoint(600, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(&view, &enter);
        EXPECT_TRUE(view.isDropTargeted());
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_FALSE(reruvaz::test::saveArtifact(view, "MainDuruVuvezoView-drop-" + suffix(language)).empty());
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&view, &leave);
        EXPECT_FALSE(view.isDropTargeted());
        EXPECT_TRUE(view.dropOverlay()->isHidden());
    }
}

// Every button of the header that shows only a glyph names itself on hover, in the window's
// language. The window's own close, minimise and maximise circles had no tooltip at all.
TEST_F(StudioWindow, EveryIconOnlyHeaderButtonNamesItselfOnHoverInEitherLanguage)
{
    const struct {
        ZirnLanguage language;
        std::vector<std::string> windowButtons; // close, minimise, maximise
    } rows[] = {
        { ZirnLanguage::en, { "Close", "Minimize", "Maximize" } },
        { ZirnLanguage::tr, { "Kapat", "Küçült", "Büyüt" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(suffix(row.language));
        MainDuruVuvezoView view(logger.get(), ZirnLanguage::en);
        view.resize(1320, 840);
        view.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
        // Switched after the start, as the settings do.
        view.headerBar()->setLanguage(row.language);
        const auto* controls = view.headerBar()->findChild<reruvaz::ZirnWindowControls*>();
        ASSERT_NE(controls, nullptr);
        const std::vector<QAbstractButton*> windowButtons { controls->closeButton(), controls->minimizeButton(),
            controls->zoomButton() };
        for (std::size_t i = 0; i < windowButtons.size(); ++i) {
            EXPECT_EQ(reruvaz::test::shownTooltip(*windowButtons[i]), row.windowButtons[i]);
            EXPECT_EQ(windowButtons[i]->accessibleName().toStdString(), row.windowButtons[i]);
        }
        int iconOnly = 0;
        for (QAbstractButton* button : view.headerBar()->findChildren<QAbstractButton*>()) {
            const auto* glass = qobject_cast<reruvaz::ZirnGlassButton*>(button);
            if (!button->isVisibleTo(&view) || !button->text().isEmpty() || (glass && !glass->label().isEmpty()))
                continue;
            ++iconOnly;
            EXPECT_FALSE(reruvaz::test::shownTooltip(*button).empty())
                << button->metaObject()->className() << " " << button->objectName().toStdString();
        }
        EXPECT_GE(iconOnly, 5);
    }
}

// A toast shows its whole text: on one line up to a readable width, wrapped beyond. Qt's own
// hint for a wrapped label made any sentence a narrow block one line too short, and a toast
// replacing a shorter one while shown kept that one's size: "Açık e-posta sunucuda silindi ya
// da taşındı" after "Gelen kutusu güncel" showed as two cut lines of its first words.
TEST_F(StudioWindow, AToastShowsItsWholeText)
{
    const QString sentence = QStringLiteral("Açık e-posta sunucuda silindi ya da taşındı");
    const QString paragraph
        = QStringLiteral("Senkronizasyon hatası: ") + QString(QStringLiteral("sunucu yanıt vermedi ")).repeated(8);
    const struct {
        const char* name;
        std::optional<QString> before;
        QString message;
        bool oneLine;
    } cases[] = {
        { "replacing-a-shorter-one", QStringLiteral("Gelen kutusu güncel"), sentence, true },
        { "a-sentence", std::nullopt, sentence, true },
        { "a-paragraph-wraps", std::nullopt, paragraph, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainDuruVuvezoView view(logger.get(), ZirnLanguage::tr);
        view.resize(1320, 840);
        view.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
        if (c.before)
            view.setToast(*c.before, false);
        view.setToast(c.message, false);
        QCoreApplication::processEvents();
        const auto labels = view.toast()->findChildren<QLabel*>();
        const auto message
            = std::find_if(labels.begin(), labels.end(), [&](QLabel* label) { return label->text() == c.message; });
        ASSERT_NE(message, labels.end());
        const QLabel& text = **message;
        EXPECT_GE(text.height(), text.heightForWidth(text.width()));
        EXPECT_EQ(text.width() >= text.fontMetrics().horizontalAdvance(c.message), c.oneLine);
        EXPECT_TRUE(view.toast()->rect().contains(text.geometry()));
        EXPECT_TRUE(view.rect().contains(QRect(view.toast()->mapTo(&view, QPoint()), view.toast()->size())));
        reruvaz::test::saveArtifact(view, std::string("MainDuruVuvezoView-toast-") + c.name);
    }
}

// A change the server refused is told in a sentence a person reads, in their language, the
// server's words cleaned: 64 KB of them with a right-to-left override once made a toast 13,858 px
// high and turned the program's own sentence around.
TEST_F(StudioWindow, ARefusalNoticeReadsAsASentenceInBothLanguages)
{
    MailPendingWriteBack trash;
    trash.destination = MailMailboxKind::trash;
    std::string flood = "NO [NOPERM] \u202E\x1B[2J";
    while (flood.size() < 64 * 1024)
        flood += "Permission denied by the administrator of this mailbox. ";
    const struct {
        const char* name;
        std::string answer;
    } answers[] = {
        { "dovecot",
            "NO [NOPERM] Permission denied: the Trash folder is read-only for this account (0.001 + 0.000 "
            "secs)." },
        { "64-kb", flood },
    };
    for (const ZirnLanguage language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(suffix(language) + " " + answer.name);
            const QString notice = QString::fromStdString(writeBackRefusalNotice(trash, 3, answer.answer, language));
            MainDuruVuvezoView view(logger.get(), language);
            view.resize(1320, 840);
            view.show();
            ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
            view.setToast(notice, true);
            QCoreApplication::processEvents();
            const reruvaz::ZirnToastBanner& toast = *view.toast();
            EXPECT_EQ(toast.message(), notice);
            EXPECT_FALSE(notice.contains(QChar(0x202E)));
            EXPECT_LT(toast.shownLines().size(), reruvaz::ZirnToastBanner::kMaxLines) << "the whole notice shows";
            EXPECT_EQ(toast.shownLines().join(QString()), notice);
            EXPECT_GE(toast.height(), toast.heightForWidth(toast.width()));
            EXPECT_TRUE(view.rect().contains(QRect(toast.mapTo(&view, QPoint()), toast.size())));
            reruvaz::test::saveArtifact(
                view, std::string("MainDuruVuvezoView-refusal-notice-") + answer.name + "-" + suffix(language));
        }
    }
}

// The multi-selection bar sits between the toast and the undo-send pills, rises in with a fade
// when conversations are ticked and fades out before it leaves.
TEST_F(StudioWindow, BulkBarSitsUnderTheToastAndSlidesInAndOutWithAFade)
{
    MainDuruVuvezoView view(logger.get(), ZirnLanguage::en);
    view.resize(1320, 840);
    view.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
    view.setToast(QStringLiteral("Archived"), false);
    view.setPendingSends({ { "one", "ada@example.com", 4 } });
    auto* bar = new QWidget;
    bar->setFixedSize(420, 44);
    view.setBulkActionBar(bar);
    EXPECT_TRUE(bar->isHidden());

    view.setBulkActionBarShown(true);
    EXPECT_TRUE(view.isTransitioning(bar));
    const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->opacity(), 1.0);
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return !view.isTransitioning(bar); }));
    EXPECT_TRUE(bar->isVisible());
    QCoreApplication::processEvents();
    const auto top = [&view](const QWidget* item) { return item->mapTo(&view, QPoint()).y(); };
    EXPECT_LT(top(view.toast()), top(bar));
    ASSERT_EQ(view.pendingSendPills().size(), 1);
    EXPECT_LT(top(bar), top(view.pendingSendPills()[0]));
    reruvaz::test::saveArtifact(view, "MainDuruVuvezoView-bulk-bar-en");

    view.setBulkActionBarShown(false);
    EXPECT_TRUE(view.isTransitioning(bar));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return bar->isHidden(); }));
    // Ticked again halfway through leaving: it comes back.
    view.setBulkActionBarShown(true);
    view.setBulkActionBarShown(false);
    view.setBulkActionBarShown(true);
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return !view.isTransitioning(bar); }));
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(StudioWindow, UndoSendPillsCountDownInQueueOrderAndUndoTheirOwnMessage)
{
    struct Row {
        ZirnLanguage language;
        const char* to;
        std::int64_t seconds;
        const char* text;
    };
    const Row rows[] = {
        { ZirnLanguage::en, "ada@example.com", 5, "Sending to ada@example.com in 5s…" },
        { ZirnLanguage::en, "", 3, "Sending to  in 3s…" },
        { ZirnLanguage::tr, "ada@example.com, bo@example.com", 0,
            "ada@example.com, bo@example.com adresine 0 sn içinde gönderiliyor…" },
        { ZirnLanguage::tr, "", 4, " adresine 4 sn içinde gönderiliyor…" },
        { ZirnLanguage::tr, "Bob Stone <bob@example.com>, ", 5,
            "Bob Stone <bob@example.com> adresine 5 sn içinde gönderiliyor…" },
        { ZirnLanguage::en, "ada@example.com, bo@example.com,", 2,
            "Sending to ada@example.com, bo@example.com in 2s…" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(UndoSendPill::statusText(QString::fromUtf8(row.to), row.seconds, row.language),
            QString::fromUtf8(row.text));
    }

    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        MainDuruVuvezoView view(logger.get(), language);
        view.resize(1320, 840);
        view.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&view));
        QSignalSpy undo(&view, &MainDuruVuvezoView::undoSendRequested);
        view.setToast(QStringLiteral("Queued"), false);
        view.setPendingSends({ { "older", "ada@example.com", 4 }, { "newer", "bo@example.com", 9 } });
        QCoreApplication::processEvents();
        auto pills = view.pendingSendPills();
        ASSERT_EQ(pills.size(), 2);
        EXPECT_LT(pills[0]->mapTo(&view, QPoint()).y(), pills[1]->mapTo(&view, QPoint()).y());
        EXPECT_GT(pills[0]->mapTo(&view, QPoint()).y(), view.toast()->mapTo(&view, QPoint()).y());
        EXPECT_FALSE(reruvaz::test::saveArtifact(view, "MainDuruVuvezoView-undo-pills-" + suffix(language)).empty());
        pills[1]->undoButton()->click();
        ASSERT_EQ(undo.size(), 1);
        EXPECT_EQ(undo[0][0].toString(), QStringLiteral("newer"));
        // A tick, then the older one is sent.
        view.setPendingSends({ { "newer", "bo@example.com", 8 } });
        pills = view.pendingSendPills();
        ASSERT_EQ(pills.size(), 1);
        EXPECT_EQ(pills[0]->pendingID(), QStringLiteral("newer"));
        view.setPendingSends({});
        EXPECT_TRUE(view.pendingSendPills().isEmpty());
    }
}

TEST_F(StudioWindow, DropsImportMailOneFileAtATimeAndIgnoreOtherFiles)
{
    MainDuruVuvezoView view(logger.get(), ZirnLanguage::en);
    QSignalSpy mail(&view, &MainDuruVuvezoView::mailFileDropped);
    QSignalSpy packages(&view, &MainDuruVuvezoView::pluginPackageDropped);
    struct Row {
        const char* name;
        QList<QUrl> urls;
        bool accepted;
        int mail;
        int packages;
    };
    const auto file = [](const char* path) { return QUrl::fromLocalFile(QString::fromLatin1(path)); };
    const Row rows[] = {
        { "three mails", { file("/tmp/a.eml"), file("/tmp/B.EML"), file("/tmp/c.MBOX") }, true, 3, 0 },
        { "a pdf is a file, then ignored", { file("/tmp/report.pdf") }, true, 0, 0 },
        { "a manifest and a package", { file("/tmp/x/PLUGIN.JSON"), file("/tmp/y.rureruzoridavu") }, true, 0, 2 },
        { "a web link is no file", { QUrl(QStringLiteral("https://example.com/a.eml")) }, false, 0, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mail.clear();
        packages.clear();
        QMimeData data;
        data.setUrls(row.urls);
        EXPECT_EQ(view.handleDroppedFiles(&data), row.accepted);
        EXPECT_EQ(mail.size(), row.mail);
        EXPECT_EQ(packages.size(), row.packages);
    }
    // Text without a file is not taken at all.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(MainDuruVuvezoView::droppedFiles(&text, nullptr));
}

TEST_F(StudioWindow, PaletteFiltersAsTypedAndRunsTheChosenCommandAfterClosing)
{
    for (const auto language : { ZirnLanguage::en, ZirnLanguage::tr }) {
        QWidget parent;
        MailCommandPaletteView palette(
            [language] {
                MailCommandContext context;
                context.language = language;
                return context;
            },
            &parent);
        EXPECT_EQ(palette.size(), QSize(560, 460));
        EXPECT_EQ(palette.shownCommands().size(), 18u);
        palette.show();
        EXPECT_FALSE(reruvaz::test::saveArtifact(palette, "MailCommandPaletteView-" + suffix(language)).empty());
        // QTest types ASCII only; the Turkish query goes in as pasted text.
        if (language == ZirnLanguage::en)
            QTest::keyClicks(palette.searchField(), QStringLiteral("settings, templates"));
        else
            palette.searchField()->insert(QStringLiteral("ayarlar, şablonlar"));
        ASSERT_EQ(palette.shownCommands().size(), 1u);
        EXPECT_FALSE(
            reruvaz::test::saveArtifact(palette, "MailCommandPaletteView-filtered-" + suffix(language)).empty());
        // Return runs the marked row, the one shown, as a click on it would.
        QSignalSpy chosen(&palette, &MailCommandPaletteView::commandChosen);
        bool closedFirst = false;
        QObject::connect(
            &palette, &MailCommandPaletteView::commandChosen, &palette, [&] { closedFirst = !palette.isVisible(); });
        EXPECT_EQ(palette.markedRow(), 0);
        QTest::keyClick(palette.searchField(), Qt::Key_Return);
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0][0].value<MailCommandAction>(), MailCommandAction::openSettings);
        EXPECT_TRUE(closedFirst);
    }
}

} // namespace
