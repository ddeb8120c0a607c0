#include "ReruVaz/Design/Emblems/ZirnFlatDraw.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reruvaz::ZirnFlatDraw {

namespace {

// Sets the painter up for the paint: a colour, or erasing (destination-out in black at the strength).
QColor applyPaint(QPainter& painter, const ZirnFlatPaint& paint)
{
    if (paint.kind == ZirnFlatPaint::Kind::cutout) {
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        return QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp<qreal>(paint.strength, 0, 1)));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return paint.color;
}

void fillPath(QPainter& painter, QPainterPath path, const ZirnFlatPaint& paint)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, applyPaint(painter, paint));
    painter.restore();
}

void strokePath(QPainter& painter, const QPainterPath& path, const ZirnFlatPaint& paint, qreal width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = applyPaint(painter, paint);
    painter.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

QPainterPath ellipse(const QRectF& rect)
{
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

} // namespace

void fill(QPainter& painter, const QPainterPath& path, const ZirnFlatPaint& paint) { fillPath(painter, path, paint); }
void fillEllipse(QPainter& painter, const QRectF& rect, const ZirnFlatPaint& paint)
{
    fillPath(painter, ellipse(rect), paint);
}
void stroke(QPainter& painter, const QPainterPath& path, const ZirnFlatPaint& paint, qreal width)
{
    strokePath(painter, path, paint, width);
}
void strokeEllipse(QPainter& painter, const QRectF& rect, const ZirnFlatPaint& paint, qreal width)
{
    strokePath(painter, ellipse(rect), paint, width);
}

QPainterPath arcPath(const QPointF& center, qreal radius, qreal startAngle, qreal endAngle)
{
    // Qt turns positive angles counter-clockwise on screen; the canvas turns them clockwise.
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    const qreal start = -startAngle * 180 / std::numbers::pi;
    const qreal sweep = -(endAngle - startAngle) * 180 / std::numbers::pi;
    QPainterPath path;
    path.arcMoveTo(box, start);
    path.arcTo(box, start, sweep);
    return path;
}

void strokeArc(QPainter& painter, const QPointF& center, qreal radius, qreal startAngle, qreal endAngle,
    const ZirnFlatPaint& paint, qreal width)
{
    strokePath(painter, arcPath(center, radius, startAngle, endAngle), paint, width);
}

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    if (r <= 0)
        path.addRect(rect);
    else
        path.addRoundedRect(rect, r, r);
    return path;
}

void displayFrame(QPainter& painter, const ZirnEmblemTone& tone)
{
    const QPainterPath screen = roundedRect(QRectF(21, 25, 58, 39), 8.5);
    fill(painter, screen, tone.soft());
    stroke(painter, screen, tone.primary(), 3);
    fill(painter, roundedRect(QRectF(38, 70, 24, 4.6), 2.3), tone.primaryAlpha(0.82));
}

void foldedSheet(QPainter& painter, const ZirnEmblemTone& tone)
{
    QPainterPath sheet;
    sheet.moveTo(33, 22);
    sheet.lineTo(56, 22);
    sheet.lineTo(73, 39);
    sheet.lineTo(73, 72);
    sheet.cubicTo(73, 75.3, 70.3, 78, 67, 78);
    sheet.lineTo(33, 78);
    sheet.cubicTo(29.7, 78, 27, 75.3, 27, 72);
    sheet.lineTo(27, 28);
    sheet.cubicTo(27, 24.7, 29.7, 22, 33, 22);
    sheet.closeSubpath();
    fill(painter, sheet, tone.primary());
    QPainterPath flap;
    flap.moveTo(56, 22);
    flap.lineTo(56, 34);
    flap.cubicTo(56, 36.8, 58.2, 39, 61, 39);
    flap.lineTo(73, 39);
    flap.closeSubpath();
    fill(painter, flap, tone.isWhiteGlass ? ZirnFlatPaint::cutout(0.55) : tone.accent());
}

void splitShield(QPainter& painter, const ZirnEmblemTone& tone)
{
    QPainterPath left;
    left.moveTo(48.7, 23);
    left.lineTo(27, 31.4);
    left.cubicTo(27, 49.4, 33.8, 65.4, 48.7, 76);
    left.closeSubpath();
    fill(painter, left, tone.primary());
    QPainterPath right;
    right.moveTo(51.3, 23);
    right.lineTo(73, 31.4);
    right.cubicTo(73, 49.4, 66.2, 65.4, 51.3, 76);
    right.closeSubpath();
    fill(painter, right, tone.mid());
}

} // namespace reruvaz::ZirnFlatDraw
