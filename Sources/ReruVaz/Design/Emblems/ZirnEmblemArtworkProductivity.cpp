#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkProductivity.h"

#include <QPainter>

#include <cmath>
#include <map>
#include <numbers>

namespace reruvaz::ZirnEmblemArtworkProductivity {

namespace {

using namespace emblem;
using I = ZirnAppIdentity;

// A letter standing out of the top of an envelope; under white glass a gap separates the two.
Shapes zeveZazi()
{
    return {
        fillRoundedRect(30, 24, 40, 20, 5, choose(mid, accent)),
        whiteGlassOnly(fillRoundedRect(21, 32, 58, 42, 8.5, both(cutout(1)))),
        fillRoundedRect(22, 34, 56, 40, 8, both(primary)),
        strokePolyline({ { 26, 39 }, { 50, 56 }, { 74, 39 } }, both(cutout(1)), 3.6),
    };
}

// A hub with six spokes ending in nodes.
Shapes rezuZive()
{
    constexpr qreal angles[] = { -90, -30, 30, 90, 150, 210 };
    Shapes shapes;
    const auto end = [](qreal degrees) {
        const qreal radians = degrees * std::numbers::pi / 180;
        return QPointF(50 + 23.5 * std::cos(radians), 50 + 23.5 * std::sin(radians));
    };
    for (const qreal angle : angles)
        shapes.push_back(strokePolyline({ { 50, 50 }, end(angle) }, both(mid), 3));
    for (int i = 0; i < 6; ++i) {
        const QPointF c = end(angles[i]);
        shapes.push_back(fillEllipse(c.x() - 5.5, c.y() - 5.5, 11, 11, both(i % 2 == 0 ? primary : accent)));
    }
    shapes.push_back(fillEllipse(40.5, 40.5, 19, 19, both(primary)));
    shapes.push_back(fillEllipse(46.2, 46.2, 7.6, 7.6, both(cutout(1))));
    return shapes;
}

const Table& table()
{
    static const Table shapes {
        { I::zeveZazi, zeveZazi() },
        { I::rezuZive, rezuZive() },
    };
    return shapes;
}

} // namespace

const emblem::Shapes* shapes(ZirnAppIdentity identity) { return emblem::shapesIn(table(), identity, 0, appIdentity::firstMedia); }

bool draw(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone)
{
    return emblem::drawShapes(shapes(identity), painter, tone);
}

} // namespace reruvaz::ZirnEmblemArtworkProductivity
