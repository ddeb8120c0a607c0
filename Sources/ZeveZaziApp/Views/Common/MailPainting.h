#pragma once

#include <QColor>
#include <QtGlobal>

class QPainter;
class QRectF;

namespace zevezazi {

// Fills `rect` with rounded corners of `radius`, antialiased as the painter is set.
// `colour` at opacity `alpha`, whatever its own alpha was.
QColor withAlpha(QColor colour, qreal alpha);

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill);

} // namespace zevezazi
