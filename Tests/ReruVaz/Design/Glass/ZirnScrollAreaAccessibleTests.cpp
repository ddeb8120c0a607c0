#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>

#include <climits>
#include <memory>

#include "ReruVaz/Design/Glass/ZirnScrollAreaAccessible.h"
#include "Support/WidgetArtifacts.h"

namespace {

using namespace reruvaz;

// A screen reader counts a scroll area's children (its viewport, then each scroll bar that shows)
// and asks for them one by one. When the bar hid in between, it asked one past the end, and Qt's
// own interface read past its list and crashed the program; any client may also ask for any
// position. Such a position is answered with no child, and the children that show are as before.
TEST(ZirnScrollAreaAccessible, APositionPastTheChildrenThatShowGivesNone)
{
    test::widgetApplication();
    ZirnScrollAreaAccessible::install();
    const struct {
        const char* name;
        std::unique_ptr<QAbstractScrollArea> area;
    } areas[] = {
        { "a scroll area", std::make_unique<QScrollArea>() },
        { "a plain scrolling widget", std::make_unique<QAbstractScrollArea>() },
    };
    for (const auto& row : areas) {
        SCOPED_TRACE(row.name);
        QAbstractScrollArea& area = *row.area;
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(200, 100);
        area.show();
        QCoreApplication::processEvents();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&area);
        ASSERT_NE(accessible, nullptr);
        ASSERT_EQ(accessible->childCount(), 2);
        ASSERT_NE(accessible->child(1), nullptr);
        QAccessibleInterface* strip = accessible->child(1);
        EXPECT_EQ(strip->object(), area.verticalScrollBar()->parentWidget());
        EXPECT_EQ(accessible->indexOfChild(strip), 1);

        // The bar hides, as when the page below it turns out shorter than the view.
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QCoreApplication::processEvents();
        ASSERT_FALSE(area.verticalScrollBar()->isVisible());
        EXPECT_EQ(accessible->childCount(), 1);
        EXPECT_EQ(accessible->indexOfChild(strip), -1);
        for (const int position : { 1, INT_MAX, -1 }) {
            SCOPED_TRACE(position);
            EXPECT_EQ(accessible->child(position), nullptr);
        }
        ASSERT_NE(accessible->child(0), nullptr);
        EXPECT_EQ(accessible->child(0)->object(), area.viewport());
        const QPoint inside = area.viewport()->mapToGlobal(area.viewport()->rect().center());
        EXPECT_EQ(accessible->childAt(inside.x(), inside.y()), accessible->child(0));
    }
}

// Item views keep Qt's own interface, which gives a screen reader their rows and cells.
TEST(ZirnScrollAreaAccessible, ItemViewsKeepTheirRows)
{
    test::widgetApplication();
    ZirnScrollAreaAccessible::install();
    QStringListModel model({ QStringLiteral("Inbox"), QStringLiteral("Sent") });
    QListView list;
    list.setModel(&model);
    list.show();
    QCoreApplication::processEvents();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(accessible, nullptr);
    EXPECT_NE(accessible->tableInterface(), nullptr);
}

} // namespace
