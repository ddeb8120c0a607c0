#include "ReruVaz/Design/Emblems/ZirnEmblemShape.h"

#include <QPainter>

#include <algorithm>
#include <numbers>

#include "ReruVaz/Design/Emblems/ZirnFlatDraw.h"

namespace reruvaz::emblem {

ZirnFlatPaint Paint::resolve(const ZirnEmblemTone& tone) const
{
    switch (role) {
    case PaintRole::primary:
        return tone.primary();
    case PaintRole::accent:
        return tone.accent();
    case PaintRole::mid:
        return tone.mid();
    case PaintRole::soft:
        return tone.soft();
    case PaintRole::stroke:
        return tone.stroke();
    case PaintRole::primaryAlpha:
        return tone.primaryAlpha(value);
    case PaintRole::accentAlpha:
        return tone.accentAlpha(value);
    case PaintRole::cutout:
        return tone.cutout(value);
    case PaintRole::onPrimaryAccent:
        return tone.onPrimaryAccent();
    case PaintRole::fixedCutout:
        return ZirnFlatPaint::cutout(value);
    }
    return tone.primary();
}

namespace {

QPainterPath polyline(std::initializer_list<QPointF> points, bool closed)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath ellipsePath(qreal x, qreal y, qreal w, qreal h)
{
    QPainterPath path;
    path.addEllipse(QRectF(x, y, w, h));
    return path;
}

} // namespace

Shape fillRoundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius, PaintChoice paint)
{
    return { Kind::fill, Construction::roundedRect, ZirnFlatDraw::roundedRect(QRectF(x, y, w, h), radius), paint, 0,
        radius, false, std::nullopt };
}

Shape strokeRoundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius, PaintChoice paint, qreal width)
{
    return { Kind::stroke, Construction::roundedRect, ZirnFlatDraw::roundedRect(QRectF(x, y, w, h), radius), paint,
        width, radius, false, std::nullopt };
}

Shape gapRoundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius, qreal grow, qreal radiusGrow)
{
    Shape gap = fillRoundedRect(x - grow, y - grow, w + 2 * grow, h + 2 * grow, radius + radiusGrow, both(cutout(1)));
    gap.whiteGlassOnly = true;
    return gap;
}

Shape fillPolygon(std::initializer_list<QPointF> points, PaintChoice paint)
{
    return { Kind::fill, Construction::polygon, polyline(points, true), paint, 0, 0, false, std::nullopt };
}

Shape strokePolyline(std::initializer_list<QPointF> points, PaintChoice paint, qreal width)
{
    return { Kind::stroke, Construction::polygon, polyline(points, false), paint, width, 0, false, std::nullopt };
}

Shape fillEllipse(qreal x, qreal y, qreal w, qreal h, PaintChoice paint)
{
    return { Kind::fill, Construction::ellipse, ellipsePath(x, y, w, h), paint, 0, 0, false, std::nullopt };
}

Shape strokeEllipse(qreal x, qreal y, qreal w, qreal h, PaintChoice paint, qreal width)
{
    return { Kind::stroke, Construction::ellipse, ellipsePath(x, y, w, h), paint, width, 0, false, std::nullopt };
}

Shape gapEllipse(qreal x, qreal y, qreal w, qreal h, qreal grow)
{
    Shape gap = fillEllipse(x - grow, y - grow, w + 2 * grow, h + 2 * grow, both(cutout(1)));
    gap.whiteGlassOnly = true;
    return gap;
}

Shape strokeArc(QPointF center, qreal radius, qreal startDegrees, qreal endDegrees, PaintChoice paint, qreal width)
{
    const qreal toRadians = std::numbers::pi / 180;
    return { Kind::stroke, Construction::arc,
        ZirnFlatDraw::arcPath(center, radius, startDegrees * toRadians, endDegrees * toRadians), paint, width, 0, false,
        std::nullopt };
}

Shape fillPath(QPainterPath path, PaintChoice paint)
{
    return { Kind::fill, Construction::bezier, std::move(path), paint, 0, 0, false, std::nullopt };
}

Shape strokePath(QPainterPath path, PaintChoice paint, qreal width)
{
    return { Kind::stroke, Construction::bezier, std::move(path), paint, width, 0, false, std::nullopt };
}

Shape fillPill(qreal x, qreal y, qreal w, qreal h, PaintChoice paint)
{
    return fillRoundedRect(x, y, w, h, std::min(w, h) / 2, paint);
}

Shape fillDisc(qreal cx, qreal cy, qreal d, PaintChoice paint)
{
    return fillEllipse(cx - d / 2, cy - d / 2, d, d, paint);
}

Shape strokeDisc(qreal cx, qreal cy, qreal d, PaintChoice paint, qreal width)
{
    return strokeEllipse(cx - d / 2, cy - d / 2, d, d, paint, width);
}

Shape primitive(Kind kind)
{
    Shape shape;
    shape.kind = kind;
    shape.construction = Construction::primitive;
    return shape;
}

Shape whiteGlassOnly(Shape shape)
{
    shape.whiteGlassOnly = true;
    return shape;
}

Shape rotated(Shape shape, QPointF origin, qreal degrees)
{
    QTransform transform;
    transform.translate(origin.x(), origin.y());
    transform.rotate(degrees);
    shape.transform = transform;
    return shape;
}

void draw(QPainter& painter, const ZirnEmblemTone& tone, std::span<const Shape> shapes)
{
    for (const Shape& shape : shapes) {
        if (shape.whiteGlassOnly && !tone.isWhiteGlass)
            continue;
        const Paint& chosen = tone.isWhiteGlass ? shape.paint.whiteGlass : shape.paint.flat;
        const ZirnFlatPaint paint = chosen.resolve(tone);
        if (shape.transform) {
            painter.save();
            painter.setTransform(*shape.transform, true);
        }
        switch (shape.kind) {
        case Kind::fill:
            ZirnFlatDraw::fill(painter, shape.path, paint);
            break;
        case Kind::stroke:
            ZirnFlatDraw::stroke(painter, shape.path, paint, shape.width);
            break;
        case Kind::displayFrame:
            ZirnFlatDraw::displayFrame(painter, tone);
            break;
        case Kind::foldedSheet:
            ZirnFlatDraw::foldedSheet(painter, tone);
            break;
        case Kind::splitShield:
            ZirnFlatDraw::splitShield(painter, tone);
            break;
        }
        if (shape.transform)
            painter.restore();
    }
}

const Shapes* shapesIn(const Table& table, ZirnAppIdentity identity, std::size_t first, std::size_t end)
{
    const auto position = appIdentity::position(identity);
    if (position < first || position >= end)
        return nullptr;
    const auto found = table.find(identity);
    return found == table.end() ? nullptr : &found->second;
}

bool drawShapes(const Shapes* shapes, QPainter& painter, const ZirnEmblemTone& tone)
{
    if (!shapes)
        return false;
    draw(painter, tone, *shapes);
    return true;
}

} // namespace reruvaz::emblem
