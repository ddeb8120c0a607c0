#pragma once

// For widget tests (Qt): the tooltip a person sees when resting the pointer on a widget.

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include <string>

namespace reruvaz::test {

// Asks `widget` for its tooltip as the pointer resting on its centre does; empty when none shows.
inline std::string shownTooltip(QWidget& widget)
{
    QToolTip::hideText();
    const QPoint centre = widget.rect().center();
    QHelpEvent ask(QEvent::ToolTip, centre, widget.mapToGlobal(centre));
    QCoreApplication::sendEvent(&widget, &ask);
    const std::string text = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    QToolTip::hideText();
    return text;
}

} // namespace reruvaz::test
