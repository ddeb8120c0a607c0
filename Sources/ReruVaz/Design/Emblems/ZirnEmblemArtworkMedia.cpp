#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkMedia.h"

#include <QPainter>

#include <map>

namespace reruvaz::ZirnEmblemArtworkMedia {

namespace {

using namespace emblem;
using I = ZirnAppIdentity;

// An open book: two pages, three lines of text, a bookmark ribbon.
Shapes zozoVoru()
{
    return {
        fillRoundedRect(22, 27, 26, 46, 6, both(primary)),
        fillRoundedRect(52, 27, 26, 46, 6, both(mid)),
        fillRoundedRect(28, 40, 14, 3.6, 1.8, both(cutout(0.7))),
        fillRoundedRect(28, 49, 14, 3.6, 1.8, both(cutout(0.55))),
        fillRoundedRect(28, 58, 10, 3.6, 1.8, both(cutout(0.55))),
        fillPolygon({ { 59, 27 }, { 69, 27 }, { 69, 48 }, { 64, 43.5 }, { 59, 48 } }, choose(primary, accent)),
    };
}

const Table& table()
{
    static const Table shapes {
        { I::zozoVoru, zozoVoru() },
    };
    return shapes;
}

} // namespace

const emblem::Shapes* shapes(ZirnAppIdentity identity) { return emblem::shapesIn(table(), identity, appIdentity::firstMedia, appIdentity::firstSystem); }

bool draw(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone)
{
    return emblem::drawShapes(shapes(identity), painter, tone);
}

} // namespace reruvaz::ZirnEmblemArtworkMedia
