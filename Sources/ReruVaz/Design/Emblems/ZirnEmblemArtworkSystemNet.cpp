#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkSystemNet.h"

#include <QPainter>

#include <map>

namespace reruvaz::ZirnEmblemArtworkSystemNet {

namespace {

using namespace emblem;
using I = ZirnAppIdentity;

// A memory chip with three pins on each side.
Shapes zirnRAM()
{
    Shapes shapes;
    for (const qreal o : { 38.0, 50.0, 62.0 }) {
        shapes.push_back(strokePolyline({ { o, 22 }, { o, 30 } }, both(mid), 3.8));
        shapes.push_back(strokePolyline({ { o, 70 }, { o, 78 } }, both(mid), 3.8));
        shapes.push_back(strokePolyline({ { 22, o }, { 30, o } }, both(mid), 3.8));
        shapes.push_back(strokePolyline({ { 70, o }, { 78, o } }, both(mid), 3.8));
    }
    shapes.push_back(fillRoundedRect(30, 30, 40, 40, 8, both(primary)));
    shapes.push_back(fillRoundedRect(40.5, 40.5, 19, 19, 4.5, both(onPrimaryAccent)));
    return shapes;
}

// A heartbeat trace in a ring.
Shapes zirnPulse()
{
    return {
        fillEllipse(24.5, 24.5, 51, 51, both(soft)),
        strokeEllipse(24.5, 24.5, 51, 51, both(primary), 4.2),
        strokePolyline({ { 27, 52 }, { 37, 52 }, { 43, 36 }, { 51, 63 }, { 57, 45 }, { 62, 52 }, { 73, 52 } }, both(primary), 4),
        fillEllipse(39.8, 32.8, 6.4, 6.4, both(accent)),
    };
}

// A stop sign with a cross.
Shapes zirnKill()
{
    return {
        fillPolygon({ { 39, 23 }, { 61, 23 }, { 77, 39 }, { 77, 61 }, { 61, 77 }, { 39, 77 }, { 23, 61 }, { 23, 39 } }, both(primary)),
        strokePolyline({ { 40, 40 }, { 60, 60 } }, both(cutout(1)), 5.8),
        strokePolyline({ { 60, 40 }, { 40, 60 } }, both(cutout(1)), 5.8),
    };
}

const Table& table()
{
    static const Table shapes {
        { I::zirnRAM, zirnRAM() },
        { I::zirnPulse, zirnPulse() },
        { I::zirnKill, zirnKill() },
    };
    return shapes;
}

} // namespace

const emblem::Shapes* shapes(ZirnAppIdentity identity) { return emblem::shapesIn(table(), identity, appIdentity::firstSystem, appIdentity::count); }

bool draw(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone)
{
    return emblem::drawShapes(shapes(identity), painter, tone);
}

} // namespace reruvaz::ZirnEmblemArtworkSystemNet
