#include "ReruVaz/Design/Glass/ZirnScrollPane.h"

#include <QApplication>
#include <QScrollArea>

namespace reruvaz {

void zirnMakeScrollPane(QScrollArea* area, Qt::FocusPolicy ownFocus)
{
    area->setFocusPolicy(ownFocus);
    // A small margin: a control already in view does not move when clicked.
    constexpr int marginPx = 4;
    // A focus coming back with the window made active is no move of the person's: the pane stays
    // where it was scrolled (to an answer shown meanwhile, say).
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget* old, QWidget* now) {
        if (old && now && area->widget() && area->widget()->isAncestorOf(now))
            area->ensureWidgetVisible(now, marginPx, marginPx);
    });
}

} // namespace reruvaz
