// The widgets on a real X server: a private Xvfb, openbox as the window manager, xcompmgr as the
// compositor, xdotool for the pointer and xclip reading the clipboard back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "ReruVaz/Design/Glass/ZirnButtons.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/HeaderWindow.h"
#include "ReruVaz/Design/Panels/ZirnFloatingPanel.h"
#include "ReruVaz/Design/Sheets/ZirnFeedbackSheet.h"
#include "ReruVaz/Design/Sheets/ZirnVersionAndLogsView.h"
#include "ReruVaz/Design/Window/ZirnSheetWindow.h"
#include "ReruVaz/Design/Window/ZirnTaskbarPresence.h"
#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"
#include "Support/X11Tools.h"
#include "Support/XvfbServer.h"

namespace {

using namespace reruvaz;
using Metrics = ZirnUnifiedTitlebarMetrics;

using test::runX11Tool;
using test::windowManagerManagesWindows;
using test::windowManagerRuns;
using Helper = test::X11Helper;

// Whether the window manager has the window in full screen, as it last wrote the state.
bool windowManagerShowsFullScreen(const QWidget& window)
{
    return runX11Tool(QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE") })
        .contains("_NET_WM_STATE_FULLSCREEN");
}

// Counts the pointer's presses and moves this program has taken from the X server.
struct PointerEventsSeen : QObject {
    PointerEventsSeen() { QApplication::instance()->installEventFilter(this); }
    // Seen by the window or by a widget in it: the frameless window's edges take theirs before
    // any widget does.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        else if (event->type() == QEvent::MouseMove)
            ++moves;
        return false;
    }
    int presses = 0;
    int moves = 0;
};

// Presses at `at` in the window, moves by (dx, dy) in two steps and releases. Each step waits
// for this program to have taken the one before, and the first move then leaves the window
// manager a moment for the move or resize it was asked for, as a person's slower hand does: on a
// busy machine the whole gesture could otherwise be over before the program saw its first move.
void dragWithPointer(const QWidget& window, const QPoint& at, int dx, int dy)
{
    const auto step = [](int d) { return QString::number(d / 2); };
    PointerEventsSeen seen;
    runX11Tool(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
            QString::number(at.x()), QString::number(at.y()), QStringLiteral("mousedown"), QStringLiteral("1") });
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return seen.presses > 0; }))
        << "the press never reached the window";
    const int movesBefore = seen.moves;
    runX11Tool(
        QStringLiteral("xdotool"), { QStringLiteral("mousemove_relative"), QStringLiteral("--"), step(dx), step(dy) });
    // A press on the frameless window's edge hands the pointer to the window manager at once,
    // and then no move comes here.
    static_cast<void>(QTest::qWaitFor([&] { return seen.moves > movesBefore; }, 2000));
    QTest::qWait(300);
    runX11Tool(
        QStringLiteral("xdotool"), { QStringLiteral("mousemove_relative"), QStringLiteral("--"), step(dx), step(dy) });
    QTest::qWait(300);
    runX11Tool(QStringLiteral("xdotool"), { QStringLiteral("mouseup"), QStringLiteral("1") });
}

// Waits until the window's place and size have stood still for a few tenths of a second: a
// window manager busy elsewhere may still be carrying out the last zoom when Qt already reports
// its new state.
void waitUntilSettled(const QWidget& window)
{
    QRect last = window.frameGeometry();
    int still = 0;
    for (int i = 0; i < 50 && still < 3; ++i) {
        QTest::qWait(100);
        const QRect now = window.frameGeometry();
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

class DesignOnX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::widgetApplication(); }
};

TEST_F(DesignOnX11, CopyPutsTheRedactedLogOnTheClipboardAsOtherClientsReadIt)
{
    test::TempDir dir;
    ZirnAppLogger logger("ZeveZazi", dir.path() / "logs", ZirnAppLogger::defaultMaxFileBytes, 5, [] {
        return ZirnAppVersion { "1.0.0", "100" };
    });
    for (int i = 0; i < 300; ++i)
        logger.info("record " + std::to_string(i), "Sync");
    logger.warn("login with password=hunter2 for alice", "IMAP");
    logger.warn("SASL user=alice@example.com\x01"
                "auth=Bearer ya29.secretAccessToken\x01\x01",
        "SMTP");
    logger.error("AI request with sk-abcdefghij1234567890 failed", "AI");

    ZirnVersionAndLogsView view(
        "ZeveZazi", { "1.0.0", "100" }, logger, ZirnProductPalette::deepCobalt, ZirnLanguage::en, {}, {});
    view.show();
    view.copyToClipboard();
    ASSERT_TRUE(view.showsCopied()) << view.problem().toStdString();

    const QString read = QString::fromUtf8(runX11Tool(
        QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard") }));
    const auto lines = read.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 250);
    EXPECT_TRUE(lines.front().endsWith(QStringLiteral("[Sync] record 53")));
    EXPECT_TRUE(lines.back().contains(QStringLiteral("[REDACTED_KEY]")));
    for (const char* secret : { "hunter2", "ya29.secretAccessToken", "sk-abcdefghij1234567890" })
        EXPECT_FALSE(read.contains(QString::fromLatin1(secret))) << secret;
    EXPECT_TRUE(read.contains(QStringLiteral("password=[REDACTED]")));
}

// The studio window's header, frameless, with a double-click on its empty part.
struct StudioWindow : test::HeaderWindow {
    StudioWindow()
        : HeaderWindow(ZirnTitlebarSide::leading)
    {
        zirnConfigureUnifiedTitlebar(&window);
        window.resize(640, 360);
        window.move(100, 100);
    }
    void show()
    {
        layOut();
        // Give the window manager the map request before the pointer goes near the window.
        QTest::qWait(300);
    }
    void doubleClickHeader()
    {
        waitUntilSettled(window);
        const QPoint at = drag->mapTo(&window, QPoint(drag->width() - 40, 26));
        runX11Tool(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
                QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1") });
    }
};

TEST_F(DesignOnX11, ChromeUnderAWindowManager)
{
    Helper openbox(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(openbox.started()) << "openbox is missing (Debian package openbox)";
    ASSERT_TRUE(reruvaz::test::waitWithEvents([] { return windowManagerRuns(); }));
    ASSERT_TRUE(windowManagerManagesWindows());

    StudioWindow studio;
    std::vector<Metrics> reports;
    ZirnTitlebarObserver observer(&studio.window, studio.controls, [&](const Metrics& m) { reports.push_back(m); });
    studio.show();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (Metrics { 92, 26, 33, 47, false }));
    EXPECT_FALSE(test::saveArtifact(studio.window, "ZirnUnifiedTitlebar-openbox").empty());

    studio.window.showFullScreen();
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !reports.empty() && reports.back().isFullScreen; }));
    EXPECT_EQ(reports.back(), (Metrics { 16, 26, 0, 16, true }));
    // Qt takes the state at once; the window manager's own word follows. Leaving before it came
    // would let its late "full screen" land after the return to a window, as a person cannot.
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return windowManagerShowsFullScreen(studio.window); }));
    const auto fullScreenReports = reports.size();
    studio.window.showNormal();
    // The window manager may pass through intermediate states on the way; each is reported once,
    // never the same value twice in a row, and the last is the window as it was.
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] {
        return !windowManagerShowsFullScreen(studio.window) && reports.back() == reports.front();
    })) << "the titlebar never came back to its windowed metrics";
    QTest::qWait(300);
    EXPECT_GE(reports.size(), fullScreenReports + 1);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_NE(reports[i], reports[i - 1]) << i;
    EXPECT_EQ(reports.back(), reports.front());

    // The header's own button still takes its clicks.
    int clicks = 0;
    QObject::connect(studio.action, &QAbstractButton::clicked, [&] { ++clicks; });
    const QPoint onAction = studio.action->mapTo(&studio.window, studio.action->rect().center());
    runX11Tool(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(studio.window.winId()),
            QString::number(onAction.x()), QString::number(onAction.y()), QStringLiteral("click"),
            QStringLiteral("1") });
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return clicks == 1; }));

    // Double-clicks: zoom and back, nothing, minimise.
    studio.drag->setDoubleClickAction(ZirnTitlebarDoubleClick::zoom);
    studio.doubleClickHeader();
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return studio.window.isMaximized(); }));
    studio.doubleClickHeader();
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return !studio.window.isMaximized(); }));
    studio.drag->setDoubleClickAction(ZirnTitlebarDoubleClick::none);
    studio.doubleClickHeader();
    QTest::qWait(500);
    EXPECT_FALSE(studio.window.isMaximized());
    EXPECT_FALSE(studio.window.isMinimized());

    // A drag on the header moves the window.
    waitUntilSettled(studio.window);
    const QPoint before = studio.window.pos();
    const QPoint grab = studio.drag->mapTo(&studio.window, QPoint(studio.drag->width() - 60, 26));
    dragWithPointer(studio.window, grab, 80, 60);
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return studio.window.pos() != before; }));

    // A press on the right edge resizes the frameless window.
    const int widthBefore = studio.window.width();
    const QPoint edge(studio.window.width() - 2, studio.window.height() / 2);
    dragWithPointer(studio.window, edge, 60, 0);
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return studio.window.width() > widthBefore; }))
        << studio.window.width();

    studio.drag->setDoubleClickAction(ZirnTitlebarDoubleClick::minimize);
    studio.doubleClickHeader();
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return studio.window.isMinimized(); }));
}

TEST_F(DesignOnX11, TranslucentOnlyWithACompositor)
{
    EXPECT_FALSE(zirnHasCompositor());
    QWidget solid;
    zirnConfigureUnifiedTitlebar(&solid);
    EXPECT_FALSE(solid.testAttribute(Qt::WA_TranslucentBackground));

    Helper compositor(QStringLiteral("xcompmgr"));
    ASSERT_TRUE(compositor.started()) << "xcompmgr is missing (Debian package xcompmgr)";
    ASSERT_TRUE(reruvaz::test::waitWithEvents([] { return zirnHasCompositor(); }));
    QWidget translucent;
    zirnConfigureUnifiedTitlebar(&translucent);
    EXPECT_TRUE(translucent.testAttribute(Qt::WA_TranslucentBackground));
}

TEST_F(DesignOnX11, FloatingPanelsShowOnEveryDesktop)
{
    ZirnFloatingPanelController controller({ 220, 90 }, false, {});
    controller.show(true, std::nullopt, [] { return new QLabel(QStringLiteral("Everywhere")); });
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(controller.panel()));
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] {
        return runX11Tool(QStringLiteral("xprop"),
            { QStringLiteral("-id"), QString::number(controller.panel()->winId()), QStringLiteral("_NET_WM_DESKTOP") })
            .contains("4294967295");
    }));
    controller.hide();
}

// Another client owns the clipboard (xclip), as after taking a screenshot.
TEST_F(DesignOnX11, TheFeedbackSheetPastesWhatXclipOffers)
{
    test::TempDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    const QString png = QString::fromStdString((dir.path() / "shot.png").string());
    const QString tiff = QString::fromStdString((dir.path() / "shot.tiff").string());
    ASSERT_TRUE(image.save(png, "PNG"));
    ASSERT_TRUE(image.save(tiff, "TIFF"));
    std::ifstream in((dir.path() / "shot.png"), std::ios::binary);
    const std::string pngBytes((std::istreambuf_iterator<char>(in)), {});

    ZirnFeedbackSheet sheet(
        "ZeveZazi", { "1.0.0", "100" }, ZirnProductPalette::deepCobalt, ZirnLanguage::en, std::nullopt, {});
    sheet.show();
    runX11Tool(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("image/png"),
            QStringLiteral("-i"), png });
    ASSERT_TRUE(reruvaz::test::waitWithEvents(
        [] { return QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/png")); }));
    sheet.pasteFromClipboard();
    ASSERT_EQ(sheet.state().screenshots.size(), 1u);
    EXPECT_EQ(
        std::string(sheet.state().screenshots[0].data.begin(), sheet.state().screenshots[0].data.end()), pngBytes);
    EXPECT_EQ(sheet.hintLabel()->text(), QStringLiteral("Screenshot pasted from clipboard."));

    runX11Tool(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("image/tiff"),
            QStringLiteral("-i"), tiff });
    ASSERT_TRUE(reruvaz::test::waitWithEvents(
        [] { return QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("image/tiff")); }));
    sheet.pasteFromClipboard();
    ASSERT_EQ(sheet.state().screenshots.size(), 2u);
    QImage converted;
    ASSERT_TRUE(converted.loadFromData(reinterpret_cast<const uchar*>(sheet.state().screenshots[1].data.data()),
        static_cast<int>(sheet.state().screenshots[1].data.size()), "PNG"));
    EXPECT_EQ(converted.size(), QSize(64, 48));
    EXPECT_FALSE(test::saveArtifact(sheet, "ZirnFeedbackSheet-x11-pasted").empty());
}

TEST_F(DesignOnX11, DraggablePanelsFollowThePointerUnderAWindowManager)
{
    Helper openbox(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(openbox.started()) << "openbox is missing (Debian package openbox)";
    ASSERT_TRUE(reruvaz::test::waitWithEvents([] { return windowManagerRuns(); }));
    ASSERT_TRUE(windowManagerManagesWindows());
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto* column = new QVBoxLayout(&panel);
    auto* button = new QPushButton(QStringLiteral("Press"));
    column->addWidget(button);
    panel.resize(200, 120);
    panel.move(300, 300);
    ZirnDraggablePanelBehaviour behaviour(&panel);
    std::vector<QPoint> ended;
    behaviour.onDragEnded = [&](QPoint origin) { ended.push_back(origin); };
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    panel.show();
    // The window manager may still be settling in on a busy machine: wait for it generously.
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&panel));
    QTest::qWait(300);
    const QPoint before = panel.pos();
    dragWithPointer(panel, button->mapTo(&panel, button->rect().center()), 60, 40);
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !ended.empty(); }));
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return panel.pos() == before + QPoint(60, 40); }))
        << panel.pos().x() << "," << panel.pos().y();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Where the X server has the window's top-left corner, as xwininfo reads it.
QPoint placeOnTheServer(const QWidget& window)
{
    const QString info = QString::fromUtf8(
        runX11Tool(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window.winId()) }));
    const auto read = [&](const QString& key) {
        const auto at = info.indexOf(key);
        return at < 0 ? -1 : info.mid(at + key.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    return { read(QStringLiteral("Absolute upper-left X:")), read(QStringLiteral("Absolute upper-left Y:")) };
}

// A sheet opens without the window manager's title bar, where Qt believes it is (so a click aimed
// by Qt's geometry lands on its control), over its own window, and with the keyboard focus; it
// goes along when that window moves, Escape closes it, and opened again after its window moved
// it comes back over it. Openbox otherwise centres a dialog by itself where Qt does not expect it.
TEST_F(DesignOnX11, ASheetOpensUndecoratedOverItsWindowWhereQtBelievesItIs)
{
    Helper openbox(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(openbox.started()) << "openbox is missing (Debian package openbox)";
    ASSERT_TRUE(reruvaz::test::waitWithEvents([] { return windowManagerRuns(); }));
    ASSERT_TRUE(windowManagerManagesWindows());

    QWidget studio(nullptr, Qt::Window | Qt::FramelessWindowHint);
    studio.setGeometry(120, 90, 900, 640);
    studio.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&studio));
    ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return placeOnTheServer(studio) == studio.geometry().topLeft(); }));

    QDialog sheet(&studio);
    sheet.setWindowModality(Qt::WindowModal);
    zirnMakeSheetWindow(&sheet);
    auto* button = new QPushButton(QStringLiteral("Press"), &sheet);
    button->setGeometry(150, 120, 100, 40);
    sheet.resize(400, 300);
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
    const auto expected = [&] {
        return zirnSheetPlace(studio.geometry(), sheet.size(), studio.screen()->availableGeometry()).topLeft();
    };
    const auto frameExtents = [&] {
        return runX11Tool(QStringLiteral("xprop"),
            { QStringLiteral("-id"), QString::number(sheet.winId()), QStringLiteral("_NET_FRAME_EXTENTS") });
    };
    const auto clickButton = [&] {
        const QPoint at = button->mapToGlobal(button->rect().center());
        runX11Tool(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                QStringLiteral("1") });
    };

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        sheet.open();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&sheet));
        // The manager writes the extents once it has taken the window in.
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return frameExtents().contains("="); }));
        EXPECT_TRUE(frameExtents().contains("= 0, 0, 0, 0")) << frameExtents().toStdString();
        EXPECT_EQ(sheet.geometry().topLeft(), expected());
        // The widget's place and the one Qt maps positions with (its native window's) both agree
        // with the server's.
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] {
            return placeOnTheServer(sheet) == sheet.geometry().topLeft()
                && sheet.mapToGlobal(QPoint(0, 0)) == sheet.geometry().topLeft();
        })) << placeOnTheServer(sheet).x()
            << "," << placeOnTheServer(sheet).y() << " mapped to " << sheet.mapToGlobal(QPoint(0, 0)).x() << ","
            << sheet.mapToGlobal(QPoint(0, 0)).y();
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return QApplication::activeWindow() == &sheet; }));
        clickButton();
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return presses == opening; }));

        // The window moves; the sheet goes along, on the server as in Qt.
        studio.move(studio.pos() + QPoint(60, 40));
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] {
            return sheet.geometry().topLeft() == expected() && placeOnTheServer(sheet) == expected();
        })) << placeOnTheServer(sheet).x()
            << "," << placeOnTheServer(sheet).y();

        runX11Tool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") });
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return !sheet.isVisible(); }));
        // Moved while the sheet is away, the window has it back over it at the next opening.
        studio.move(studio.pos() - QPoint(90, 30));
        ASSERT_TRUE(
            reruvaz::test::waitWithEvents([&] { return placeOnTheServer(studio) == studio.geometry().topLeft(); }));
    }
}

// Counts the times a window became the active one.
struct ActivationsSeen : QObject {
    explicit ActivationsSeen(QWidget& window) { window.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate)
            ++count;
        return false;
    }
    int count = 0;
};

// A click on the window behind an open modal sheet leaves the keyboard with the sheet: the window
// manager makes the window the active one, and typing and Escape went nowhere until a click
// inside the sheet.
TEST_F(DesignOnX11, AClickBehindASheetLeavesTheKeysWithTheSheet)
{
    Helper openbox(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(openbox.started()) << "openbox is missing (Debian package openbox)";
    ASSERT_TRUE(reruvaz::test::waitWithEvents([] { return windowManagerRuns(); }));
    ASSERT_TRUE(windowManagerManagesWindows());

    QWidget studio(nullptr, Qt::Window | Qt::FramelessWindowHint);
    studio.setGeometry(120, 90, 900, 640);
    auto* behind = new QLineEdit(&studio);
    behind->setGeometry(20, 20, 200, 30);
    studio.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&studio));
    QDialog sheet(&studio);
    sheet.setWindowModality(Qt::WindowModal);
    zirnMakeSheetWindow(&sheet);
    // Apart from its window in the pictures.
    sheet.setStyleSheet(QStringLiteral("QDialog { background: #33415c; }"));
    auto* field = new QLineEdit(&sheet);
    field->setGeometry(20, 20, 200, 30);
    sheet.resize(400, 300);
    const ActivationsSeen studioActivations(studio);

    const struct {
        const char* name;
        QPoint at; // in the window behind
    } clicks[] = {
        { "on-a-field-beside-the-sheet", QPoint(60, 35) },
        { "below-the-sheet", QPoint(450, 600) },
    };
    for (const auto& [name, at] : clicks) {
        SCOPED_TRACE(name);
        field->clear();
        sheet.open();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&sheet));
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return QApplication::focusWidget() == field; }));
        const QPoint global = studio.mapToGlobal(at);
        ASSERT_FALSE(sheet.geometry().contains(global));
        const int activations = studioActivations.count;
        runX11Tool(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                QStringLiteral("click"), QStringLiteral("1") });
        // The manager makes the window behind the active one; the sheet takes the keys back.
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return studioActivations.count > activations; }))
            << "the click never reached the window manager";
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return QApplication::activeWindow() == &sheet; }))
            << "the sheet stayed inactive";
        runX11Tool(QStringLiteral("xdotool"), { QStringLiteral("type"), QStringLiteral("hi") });
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return field->text() == QStringLiteral("hi"); }))
            << "the sheet's field holds \"" << field->text().toStdString() << "\"";
        EXPECT_TRUE(behind->text().isEmpty());
        EXPECT_FALSE(test::saveArtifact(
            studio.screen()->grabWindow(0).toImage(), std::string("ZirnSheetWindow-after-a-click-") + name)
                         .empty());
        runX11Tool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") });
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return !sheet.isVisible(); })) << "Escape left the sheet open";
        sheet.close();
    }
}

// A window kept out of the taskbar stays out when it is shown again: the window manager drops the
// state of a withdrawn window. A main window has children of its own from the start.
TEST_F(DesignOnX11, AWindowLeftOutOfTheTaskbarStaysOutWhenShownAgain)
{
    Helper openbox(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(openbox.started()) << "openbox is missing (Debian package openbox)";
    ASSERT_TRUE(reruvaz::test::waitWithEvents([] { return windowManagerRuns(); }));
    ASSERT_TRUE(windowManagerManagesWindows());
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Studio")));
    window.resize(300, 200);
    const auto state = [&] {
        return runX11Tool(QStringLiteral("xprop"),
            { QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE") });
    };
    zirnSetSkipsTaskbar(&window, true);
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        window.show();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(&window));
        EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return state().contains("_NET_WM_STATE_SKIP_TASKBAR"); }))
            << state().toStdString();
        window.hide();
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return !state().contains("_NET_WM_STATE_SKIP_TASKBAR"); }))
            << "the window manager kept the state of a withdrawn window";
    }

    // Let back in, it stays in.
    zirnSetSkipsTaskbar(&window, false);
    window.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&window));
    QTest::qWait(300);
    EXPECT_FALSE(state().contains("_NET_WM_STATE_SKIP_TASKBAR")) << state().toStdString();
}

} // namespace
