#include <gtest/gtest.h>

#include <QDialog>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <string>

#include "ReruVaz/Design/Window/ZirnSheetWindow.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"

namespace {

using namespace reruvaz;

std::string describe(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+"
        + std::to_string(r.y());
}

TEST(ZirnSheetWindow, PlaceIsCentredOverTheWindowAndKeptOnTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    struct Row {
        const char* name;
        QRect over;
        QSize sheet;
        QRect expected;
    };
    const Row rows[] = {
        { "centred", { 140, 80, 1320, 840 }, { 800, 660 }, { 400, 170, 800, 660 } },
        { "odd leftover", { 0, 0, 101, 101 }, { 50, 50 }, { 25, 25, 50, 50 } },
        { "window past the right and bottom", { 1200, 800, 800, 400 }, { 600, 500 }, { 1000, 500, 600, 500 } },
        { "window past the left and top", { -700, -500, 800, 600 }, { 600, 500 }, { 0, 0, 600, 500 } },
        // Its title and close button stay reachable.
        { "sheet taller than the screen", { 100, 100, 800, 600 }, { 400, 1200 }, { 300, 0, 400, 1200 } },
        { "sheet wider than the screen", { 100, 100, 800, 600 }, { 1700, 300 }, { 0, 250, 1700, 300 } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(describe(zirnSheetPlace(row.over, row.sheet, screen)), describe(row.expected));
    }
    // A screen that does not start at the origin (a second monitor).
    EXPECT_EQ(describe(zirnSheetPlace({ 1700, -50, 400, 300 }, { 300, 200 }, { 1600, 0, 1280, 1024 })),
        describe({ 1750, 0, 300, 200 }));
}

TEST(ZirnSheetWindow, IsAnUndecoratedDialogOfItsParentCentredAsItShows)
{
    test::widgetApplication();
    QWidget over;
    over.setGeometry(100, 50, 500, 400);
    over.show();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&over));
    ASSERT_TRUE(over.screen()->availableGeometry().contains(QRect(50, 50, 550, 450)));
    QDialog sheet(&over);
    sheet.setWindowModality(Qt::WindowModal);
    zirnMakeSheetWindow(&sheet);
    sheet.resize(200, 150);
    EXPECT_EQ(sheet.windowType(), Qt::Dialog);
    EXPECT_TRUE(sheet.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);

    sheet.open();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&sheet));
    // Centred on the window's area (inside any frame the platform puts around it).
    const QPoint inset(150, 125);
    EXPECT_EQ(sheet.geometry().topLeft(), over.geometry().topLeft() + inset);
    EXPECT_EQ(sheet.windowHandle()->transientParent(), over.windowHandle());

    // It goes along when the window moves, and comes back over it when shown again.
    over.move(150, 100);
    EXPECT_TRUE(reruvaz::test::waitWithEvents([&] {
        return sheet.geometry().topLeft() == over.geometry().topLeft() + inset;
    })) << describe(sheet.geometry());
    sheet.reject();
    over.move(50, 50);
    sheet.open();
    ASSERT_TRUE(reruvaz::test::waitUntilExposed(&sheet));
    EXPECT_EQ(describe(sheet.geometry()), describe(QRect(over.geometry().topLeft() + inset, QSize(200, 150))));
}

} // namespace
