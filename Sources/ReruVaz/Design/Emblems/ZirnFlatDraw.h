#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "ReruVaz/Design/Emblems/ZirnEmblemTone.h"

class QPainter;

// Drawing on the 100-unit emblem canvas (y grows downwards). Every operation saves and restores
// the painter, so no colour, blend mode or line setting leaks into the next shape. Fills use the
// non-zero rule; strokes round caps and joins.
namespace reruvaz::ZirnFlatDraw {

void fill(QPainter& painter, const QPainterPath& path, const ZirnFlatPaint& paint);
void fillEllipse(QPainter& painter, const QRectF& rect, const ZirnFlatPaint& paint);
void stroke(QPainter& painter, const QPainterPath& path, const ZirnFlatPaint& paint, qreal width);
void strokeEllipse(QPainter& painter, const QRectF& rect, const ZirnFlatPaint& paint, qreal width);
// The arc from `startAngle` to `endAngle` (radians, from +x toward +y: clockwise on screen).
void strokeArc(QPainter& painter, const QPointF& center, qreal radius, qreal startAngle, qreal endAngle,
    const ZirnFlatPaint& paint, qreal width);
QPainterPath arcPath(const QPointF& center, qreal radius, qreal startAngle, qreal endAngle);

// A rectangle with equal corners; the radius is cut to half the shorter side, and a radius of 0
// or less gives a plain rectangle.
QPainterPath roundedRect(const QRectF& rect, qreal radius);

// Shared pieces of artwork: a screen on a stand, a sheet with a folded corner, a shield split
// down the middle.
void displayFrame(QPainter& painter, const ZirnEmblemTone& tone);
void foldedSheet(QPainter& painter, const ZirnEmblemTone& tone);
void splitShield(QPainter& painter, const ZirnEmblemTone& tone);

} // namespace reruvaz::ZirnFlatDraw
