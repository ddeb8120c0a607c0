// The studio window's place between runs under a real window manager (openbox on a private Xvfb).
// The window draws its own title bar, so the manager puts no frame around it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <memory>
#include <string>

#include "Support/WidgetWaits.h"
#include "Support/X11Tools.h"
#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"
#include "ZeveZaziApp/Views/Shell/StudioWindowFixture.h"

namespace {

using namespace zevezazi;

std::string describe(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+"
        + std::to_string(r.y());
}

using StudioWindowOnX11 = test::StudioWindowFixture;

// Openbox, running and taking windows in; null (with the failure reported) when it did not start.
std::unique_ptr<reruvaz::test::X11Helper> startOpenbox()
{
    auto openbox = std::make_unique<reruvaz::test::X11Helper>(
        QStringLiteral("openbox"), QStringList { QStringLiteral("--sm-disable") });
    if (!openbox->started()) {
        ADD_FAILURE() << "openbox is missing (Debian package openbox)";
        return nullptr;
    }
    if (!reruvaz::test::waitWithEvents([] { return reruvaz::test::windowManagerRuns(); })
        || !reruvaz::test::windowManagerManagesWindows()) {
        ADD_FAILURE() << "openbox did not take windows in";
        return nullptr;
    }
    return openbox;
}

// A person places the window, quits, and starts the program again: the window comes back with its
// frame where it was, the title bar and the bottom edge both on the screen.
TEST_F(StudioWindowOnX11, ALaterStartPutsTheFrameBackWhereItWas)
{
    const auto openbox = startOpenbox();
    ASSERT_TRUE(openbox);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        QRect frame;
    } places[] = {
        { "the screen's whole free area", available },
        { "a place of its own", QRect(available.topLeft() + QPoint(37, 52), QSize(1150, 760)) },
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        {
            DuruVuvezoWindowController first(logger.get(), reruvaz::ZirnLanguage::en, {});
            first.openStudioWindow();
            QMainWindow* window = first.window();
            ASSERT_TRUE(reruvaz::test::waitUntilExposed(window));
            window->setGeometry(place.frame);
            ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return window->frameGeometry() == place.frame; }))
                << "the manager put the frame at " << describe(window->frameGeometry());
            window->close();
        }
        DuruVuvezoWindowController second(logger.get(), reruvaz::ZirnLanguage::en, {});
        second.openStudioWindow();
        QMainWindow* window = second.window();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(window));
        // The window draws its own title bar, so its frame is the window itself. Qt's idea of the
        // frame is worked out from the manager's and can stay stale (a frame of 1x1 at the
        // corner, read while the manager was still putting its frame around the window): where
        // the window stands is read from the window. The manager may move it once more after
        // the first exposure.
        ASSERT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        (void)reruvaz::test::waitWithEvents([&] { return window->geometry() == place.frame; });
        EXPECT_EQ(describe(window->geometry()), describe(place.frame));
        EXPECT_TRUE(available.contains(window->geometry())) << describe(window->geometry());
    }
}

// A window closed maximised opens maximised, and un-maximised goes back to the size it had before.
TEST_F(StudioWindowOnX11, AMaximisedWindowComesBackMaximisedWithItsOwnSizeBeneath)
{
    const auto openbox = startOpenbox();
    ASSERT_TRUE(openbox);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect normal(available.topLeft() + QPoint(60, 40), QSize(1120, 720));
    {
        DuruVuvezoWindowController first(logger.get(), reruvaz::ZirnLanguage::en, {});
        first.openStudioWindow();
        QMainWindow* window = first.window();
        ASSERT_TRUE(reruvaz::test::waitUntilExposed(window));
        window->setGeometry(normal);
        ASSERT_TRUE(reruvaz::test::waitWithEvents([&] { return window->geometry() == normal; }))
            << describe(window->geometry());
        window->showMaximized();
        ASSERT_TRUE(
            reruvaz::test::waitWithEvents([&] { return window->isMaximized() && window->geometry() != normal; }));
        window->close();
    }
    DuruVuvezoWindowController second(logger.get(), reruvaz::ZirnLanguage::en, {});
    second.openStudioWindow();
    QMainWindow* window = second.window();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(window));
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] { return window->geometry() == normal; }))
        << describe(window->geometry());
}

} // namespace
