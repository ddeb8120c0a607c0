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
    // hideText() lets the last tooltip fade out for a while: it still counts as visible then,
    // so only an asking event that some widget took shows a tooltip.
    const std::string text = ask.isAccepted() && QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    QToolTip::hideText();
    return text;
}

} // namespace reruvaz::test
