// The studio window's place between runs under a real window manager (openbox on a private Xvfb).
// The window draws its own title bar, so the manager puts no frame around it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

#include <string>

#include "Support/X11Tools.h"
#include "ZeveZaziApp/Controllers/DuruVuvezoWindowController.h"
#include "ZeveZaziApp/Views/Shell/StudioWindowFixture.h"

namespace {

using namespace zevezazi;

std::string describe(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" + std::to_string(r.y());
}

using StudioWindowOnX11 = test::StudioWindowFixture;

// A person places the window, quits, and starts the program again: the window comes back with its
// frame where it was, the title bar and the bottom edge both on the screen.
TEST_F(StudioWindowOnX11, ALaterStartPutsTheFrameBackWhereItWas)
{
    reruvaz::test::X11Helper openbox(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(openbox.started()) << "openbox is missing (Debian package openbox)";
    ASSERT_TRUE(QTest::qWaitFor([] { return reruvaz::test::windowManagerRuns(); }, 20000));
    ASSERT_TRUE(reruvaz::test::windowManagerManagesWindows());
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
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            window->setGeometry(place.frame);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry() == place.frame; }, 10000))
                << "the manager put the frame at " << describe(window->frameGeometry());
            window->close();
        }
        DuruVuvezoWindowController second(logger.get(), reruvaz::ZirnLanguage::en, {});
        second.openStudioWindow();
        QMainWindow* window = second.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // The manager may move the frame once more after the first exposure.
        (void)QTest::qWaitFor([&] { return window->frameGeometry() == place.frame; }, 3000);
        EXPECT_EQ(describe(window->frameGeometry()), describe(place.frame));
        EXPECT_TRUE(available.contains(window->frameGeometry())) << describe(window->frameGeometry());
    }
}

} // namespace
