#include "ReruVaz/Design/Glass/ZirnScrollAreaAccessible.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace reruvaz {

namespace {

// Only the classes Qt itself answers with its scroll area interface: item views, text editors and
// the other scroll areas Qt knows by a more derived name keep theirs, since the class names are
// tried from the most derived one up.
QAccessibleInterface* scrollAreaInterface(const QString& className, QObject* object)
{
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new ZirnScrollAreaAccessible(area) : nullptr;
}

// The strip that holds a scroll bar, when the bar shows and sits in the area's own strip (a bar
// put elsewhere is not the area's child).
QWidget* shownStrip(const QScrollBar* bar, const char* stripName)
{
    if (!bar || !bar->isVisible())
        return nullptr;
    QWidget* strip = bar->parentWidget();
    return strip && strip->objectName() == QLatin1String(stripName) ? strip : nullptr;
}

} // namespace

ZirnScrollAreaAccessible::ZirnScrollAreaAccessible(QAbstractScrollArea* area)
    : QAccessibleWidget(area, QAccessible::Client)
{
}

void ZirnScrollAreaAccessible::install()
{
    // The factory installed last is asked first.
    QAccessible::removeFactory(scrollAreaInterface);
    QAccessible::installFactory(scrollAreaInterface);
}

QAbstractScrollArea* ZirnScrollAreaAccessible::area() const { return qobject_cast<QAbstractScrollArea*>(object()); }

QList<QWidget*> ZirnScrollAreaAccessible::shownChildren() const
{
    QList<QWidget*> shown;
    const QAbstractScrollArea* scrollArea = area();
    if (!scrollArea)
        return shown;
    if (QWidget* viewport = scrollArea->viewport())
        shown.append(viewport);
    if (QWidget* strip = shownStrip(scrollArea->horizontalScrollBar(), "qt_scrollarea_hcontainer"))
        shown.append(strip);
    if (QWidget* strip = shownStrip(scrollArea->verticalScrollBar(), "qt_scrollarea_vcontainer"))
        shown.append(strip);
    if (QWidget* corner = scrollArea->cornerWidget(); corner && corner->isVisible())
        shown.append(corner);
    return shown;
}

bool ZirnScrollAreaAccessible::isValid() const { return QAccessibleWidget::isValid() && area() && area()->viewport(); }

int ZirnScrollAreaAccessible::childCount() const { return static_cast<int>(shownChildren().size()); }

QAccessibleInterface* ZirnScrollAreaAccessible::child(int index) const
{
    const QList<QWidget*> shown = shownChildren();
    if (index < 0 || index >= shown.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(shown.at(index));
}

int ZirnScrollAreaAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || !child->object())
        return -1;
    return static_cast<int>(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
}

QAccessibleInterface* ZirnScrollAreaAccessible::childAt(int x, int y) const
{
    const QAbstractScrollArea* scrollArea = area();
    if (!scrollArea || !scrollArea->isVisible())
        return nullptr;
    for (QWidget* shown : shownChildren()) {
        if (QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(shown);
    }
    return nullptr;
}

} // namespace reruvaz
