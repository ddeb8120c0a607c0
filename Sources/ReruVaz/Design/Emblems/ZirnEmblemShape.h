#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "ReruVaz/Design/Emblems/ZirnAppIdentity.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemTone.h"

class QPainter;

namespace reruvaz::emblem {

// A paint named by its role in the tone, so that one shape list serves every tone.
enum class PaintRole : std::uint8_t {
    primary,
    accent,
    mid,
    soft,
    stroke,
    primaryAlpha,
    accentAlpha,
    cutout,
    onPrimaryAccent,
    fixedCutout
};

struct Paint {
    PaintRole role = PaintRole::primary;
    qreal value = 0;
    ZirnFlatPaint resolve(const ZirnEmblemTone& tone) const;
};

// The paint of a shape: one for both tones, or one chosen on the white-glass flag.
struct PaintChoice {
    Paint whiteGlass;
    Paint flat;
    bool chosen = false;
};

// How a shape's outline is built; kept for the family tables.
enum class Construction : std::uint8_t { roundedRect, polygon, ellipse, arc, bezier, primitive };

enum class Kind : std::uint8_t { fill, stroke, displayFrame, foldedSheet, splitShield };

struct Shape {
    Kind kind = Kind::fill;
    Construction construction = Construction::polygon;
    QPainterPath path;
    PaintChoice paint;
    qreal width = 0;
    qreal cornerRadius = 0; // for rounded rectangles
    // A white-glass gap: drawn under white glass only.
    bool whiteGlassOnly = false;
    // Drawn under a local transform (inside its own save and restore).
    std::optional<QTransform> transform;
};

using Shapes = std::vector<Shape>;

// Paints.
inline constexpr Paint primary { PaintRole::primary };
inline constexpr Paint accent { PaintRole::accent };
inline constexpr Paint mid { PaintRole::mid };
inline constexpr Paint soft { PaintRole::soft };
inline constexpr Paint strokePaint { PaintRole::stroke };
inline constexpr Paint onPrimaryAccent { PaintRole::onPrimaryAccent };
constexpr Paint primaryAlpha(qreal a) { return { PaintRole::primaryAlpha, a }; }
constexpr Paint accentAlpha(qreal a) { return { PaintRole::accentAlpha, a }; }
constexpr Paint cutout(qreal a) { return { PaintRole::cutout, a }; }
// A cut-out of exactly this strength, not the tone's.
constexpr Paint fixedCutout(qreal a) { return { PaintRole::fixedCutout, a }; }
constexpr PaintChoice both(Paint paint) { return { paint, paint, false }; }
constexpr PaintChoice choose(Paint whiteGlass, Paint flat) { return { whiteGlass, flat, true }; }

// Shapes, in canvas units.
Shape fillRoundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius, PaintChoice paint);
Shape strokeRoundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius, PaintChoice paint, qreal width);
// The rounded rectangle grown by `grow` on each side (radius by `radiusGrow`) cut out under white glass.
Shape gapRoundedRect(qreal x, qreal y, qreal w, qreal h, qreal radius, qreal grow, qreal radiusGrow);
Shape fillPolygon(std::initializer_list<QPointF> points, PaintChoice paint);
Shape strokePolyline(std::initializer_list<QPointF> points, PaintChoice paint, qreal width);
Shape fillEllipse(qreal x, qreal y, qreal w, qreal h, PaintChoice paint);
Shape strokeEllipse(qreal x, qreal y, qreal w, qreal h, PaintChoice paint, qreal width);
Shape gapEllipse(qreal x, qreal y, qreal w, qreal h, qreal grow);
// Angles in degrees, from +x toward +y.
Shape strokeArc(QPointF center, qreal radius, qreal startDegrees, qreal endDegrees, PaintChoice paint, qreal width);
Shape fillPath(QPainterPath path, PaintChoice paint);
Shape strokePath(QPainterPath path, PaintChoice paint, qreal width);
// A rounded rectangle whose radius is half its thickness.
Shape fillPill(qreal x, qreal y, qreal w, qreal h, PaintChoice paint);
// A disc of diameter d centred on (cx, cy).
Shape fillDisc(qreal cx, qreal cy, qreal d, PaintChoice paint);
Shape strokeDisc(qreal cx, qreal cy, qreal d, PaintChoice paint, qreal width);
Shape primitive(Kind kind);
// The shape drawn under white glass only (a gap opened before an overlapping shape).
Shape whiteGlassOnly(Shape shape);
Shape rotated(Shape shape, QPointF origin, qreal degrees);

// Draws the shapes in order with the tone.
void draw(QPainter& painter, const ZirnEmblemTone& tone, std::span<const Shape> shapes);

// A family's emblems by identity.
using Table = std::map<ZirnAppIdentity, Shapes>;
// The identity's shapes when its position lies in [first, end) and the table has it.
const Shapes* shapesIn(const Table& table, ZirnAppIdentity identity, std::size_t first, std::size_t end);
// Draws them and says whether there were any.
bool drawShapes(const Shapes* shapes, QPainter& painter, const ZirnEmblemTone& tone);

} // namespace reruvaz::emblem
