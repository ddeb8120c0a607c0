#pragma once

#include <QtGlobal>

class QColor;
class QPainter;
class QRectF;

namespace zevezazi {

// Fills `rect` with rounded corners of `radius`, antialiased as the painter is set.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill);

} // namespace zevezazi
