#pragma once

// For widget tests (Qt): menus opened and used as the pointer does, through the windows a person
// clicks in.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace reruvaz::test {

// The menu a right click on `target` at `at` (in its own coordinates) opens, the click sent
// through the window of `top`; none when no menu opened.
inline QMenu* rightClickMenu(QWidget& top, QWidget& target, QPoint at)
{
    QTest::mouseClick(top.windowHandle(), Qt::RightButton, {}, target.mapTo(&top, at));
    QCoreApplication::processEvents();
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Clicks `action` of `menu` through the menu's own window.
inline void chooseInMenu(QMenu& menu, QAction* action)
{
    QTest::mouseClick(menu.windowHandle(), Qt::LeftButton, {}, menu.actionGeometry(action).center());
    QCoreApplication::processEvents();
}

} // namespace reruvaz::test
