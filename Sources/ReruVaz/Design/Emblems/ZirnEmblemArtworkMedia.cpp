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

// Two beamed notes.
Shapes zirnMusic()
{
    return {
        fillPolygon({ { 38, 28 }, { 74, 21 }, { 74, 29 }, { 38, 36 } }, both(primary)),
        strokePolyline({ { 40, 32 }, { 40, 64 } }, both(primary), 4),
        strokePolyline({ { 72, 25 }, { 72, 57 } }, both(primary), 4),
        fillEllipse(24, 58, 18, 14, both(primary)),
        fillEllipse(56, 51, 18, 14, both(mid)),
        fillDisc(33, 65, 4, choose(primary, accent)),
    };
}

// Three faders with their knobs.
Shapes zirnMixer()
{
    return {
        strokePolyline({ { 32, 24 }, { 32, 76 } }, both(mid), 4),
        strokePolyline({ { 50, 24 }, { 50, 76 } }, both(mid), 4),
        strokePolyline({ { 68, 24 }, { 68, 76 } }, both(mid), 4),
        fillRoundedRect(25, 54, 14, 9, 3, both(primary)),
        fillRoundedRect(43, 32, 14, 9, 3, both(accent)),
        fillRoundedRect(61, 46, 14, 9, 3, both(primary)),
    };
}

// A photo: mountains and a sun.
Shapes zirnPhoto()
{
    return {
        fillRoundedRect(22, 25, 56, 50, 9, both(primary)),
        fillPolygon({ { 27, 69 }, { 43, 47 }, { 53, 60 }, { 60, 52 }, { 73, 69 } }, both(cutout(0.7))),
        fillPill(27, 64.6, 46, 4.4, both(cutout(0.45))),
        fillDisc(62, 38, 10, both(onPrimaryAccent)),
    };
}

// A viewfinder: four corners, a lens, a focus dot.
Shapes zirnShot()
{
    return {
        strokePolyline({ { 22, 34 }, { 22, 22 }, { 34, 22 } }, both(mid), 4.2),
        strokePolyline({ { 66, 22 }, { 78, 22 }, { 78, 34 } }, both(mid), 4.2),
        strokePolyline({ { 78, 66 }, { 78, 78 }, { 66, 78 } }, both(mid), 4.2),
        strokePolyline({ { 34, 78 }, { 22, 78 }, { 22, 66 } }, both(mid), 4.2),
        fillDisc(50, 50, 30, both(primary)),
        strokeDisc(50, 50, 16, both(cutout(0.7)), 3),
        fillDisc(50, 50, 6, both(onPrimaryAccent)),
    };
}

// A dot sending waves both ways.
Shapes zirnCast()
{
    return {
        strokeArc({ 50, 50 }, 15, 140, 220, both(primary), 4.2),
        strokeArc({ 50, 50 }, 15, -40, 40, both(primary), 4.2),
        strokeArc({ 50, 50 }, 27, 140, 220, both(primaryAlpha(0.6)), 4.2),
        strokeArc({ 50, 50 }, 27, -40, 40, both(primaryAlpha(0.6)), 4.2),
        fillDisc(50, 50, 10, both(accent)),
    };
}

// A microphone in its cradle, on its stand.
Shapes zirnVoice()
{
    return {
        fillRoundedRect(40, 20, 20, 36, 9, both(primary)),
        strokeArc({ 50, 44 }, 17, 0, 180, both(mid), 4),
        strokePolyline({ { 50, 61 }, { 50, 72 } }, both(mid), 4),
        fillPill(39, 72, 22, 4.6, both(accent)),
    };
}

// A radio: speaker grille, dial and antenna.
Shapes zirnRadio()
{
    return {
        strokePolyline({ { 34, 36 }, { 62, 22 } }, both(mid), 2.6),
        fillRoundedRect(21, 36, 58, 40, 9, both(primary)),
        fillPill(28, 45, 22, 3.6, both(cutout(0.7))),
        fillPill(28, 53, 22, 3.6, both(cutout(0.7))),
        fillPill(28, 61, 22, 3.6, both(cutout(0.7))),
        fillDisc(63, 56, 14, both(onPrimaryAccent)),
    };
}

// A podcast: a broadcast head with waves over a stem.
Shapes zirnPodcast()
{
    return {
        strokeArc({ 50, 44 }, 24, 150, 390, both(mid), 5),
        strokeArc({ 50, 44 }, 14, 150, 390, both(primaryAlpha(0.8)), 4),
        fillDisc(50, 44, 13, both(primary)),
        fillRoundedRect(45, 56, 10, 22, 5, both(primary)),
        fillDisc(50, 44, 4.4, choose(primary, accent)),
    };
}

// A brush over a paint stroke.
Shapes zirnPaint()
{
    QPainterPath blob;
    blob.moveTo(24, 64);
    blob.cubicTo(30, 52, 44, 56, 50, 62);
    blob.cubicTo(58, 70, 70, 66, 76, 60);
    blob.cubicTo(74, 74, 58, 80, 46, 74);
    blob.cubicTo(38, 70, 30, 74, 24, 64);
    blob.closeSubpath();
    return {
        fillPath(blob, both(accent)),
        fillPolygon({ { 62, 20 }, { 72, 26 }, { 52, 56 }, { 44, 52 } }, both(primary)),
        fillPolygon({ { 44, 52 }, { 52, 56 }, { 46, 64 }, { 38, 62 } }, both(mid)),
        fillDisc(30, 36, 8, both(primaryAlpha(0.24))),
    };
}

// A ruler laid at an angle, its ticks cut through.
Shapes zirnRuler()
{
    Shapes shapes;
    shapes.push_back(rotated(fillRoundedRect(-32, -10, 64, 20, 4, both(primary)), { 50, 50 }, -45));
    for (int i = 0; i < 9; ++i) {
        const qreal x = -24 + i * 6;
        const qreal length = i % 2 == 0 ? 9 : 5;
        shapes.push_back(rotated(fillPill(x - 1, -10, 2, length, both(cutout(0.8))), { 50, 50 }, -45));
    }
    return shapes;
}

// A camera: body, bump, lens and a glint.
Shapes zirnCamera()
{
    return {
        fillRoundedRect(36, 25, 18, 10, 3, both(mid)),
        fillRoundedRect(20, 31, 60, 43, 9, both(primary)),
        fillDisc(50, 53, 26, both(cutout(1))),
        fillDisc(50, 53, 16, both(primaryAlpha(0.8))),
        fillDisc(68, 40, 5, choose(primary, accent)),
    };
}

// A player: a play symbol on a screen, a progress track with its fill.
Shapes zirnStream()
{
    return {
        fillRoundedRect(20, 24, 60, 52, 9, both(primary)),
        fillPolygon({ { 44, 34 }, { 60, 44 }, { 44, 54 } }, both(cutout(1))),
        fillPill(28, 64, 44, 4, both(cutout(0.55))),
        fillPill(28, 64, 20, 4, both(onPrimaryAccent)),
    };
}

// A script page: the folded sheet with three lines on it.
Shapes zirnComic()
{
    return {
        primitive(Kind::foldedSheet),
        fillPill(34, 46, 30, 3.6, both(cutout(0.7))),
        fillPill(34, 55, 30, 3.6, both(cutout(0.55))),
        fillPill(34, 64, 20, 3.6, both(cutout(0.55))),
    };
}

// An equaliser of seven bars, three of them solid.
Shapes lumivaze()
{
    struct Bar {
        qreal x;
        qreal height;
        bool solid;
    };
    constexpr Bar bars[] = { { 22, 20, false }, { 30.5, 34, true }, { 39, 46, false }, { 47.5, 56, true },
        { 56, 40, false }, { 64.5, 28, true }, { 73, 16, false } };
    Shapes shapes;
    for (const Bar& bar : bars)
        shapes.push_back(fillPill(bar.x, 78 - bar.height, 5, bar.height, both(bar.solid ? primary : mid)));
    shapes.push_back(fillPill(20, 74, 60, 4, both(accent)));
    return shapes;
}

const Table& table()
{
    static const Table shapes {
        { I::zirnMusic, zirnMusic() },
        { I::zirnMixer, zirnMixer() },
        { I::zirnPhoto, zirnPhoto() },
        { I::zirnShot, zirnShot() },
        { I::zirnCast, zirnCast() },
        { I::zirnVoice, zirnVoice() },
        { I::zirnRadio, zirnRadio() },
        { I::zozoVoru, zozoVoru() },
        { I::zirnPodcast, zirnPodcast() },
        { I::zirnPaint, zirnPaint() },
        { I::zirnRuler, zirnRuler() },
        { I::zirnCamera, zirnCamera() },
        { I::zirnStream, zirnStream() },
        { I::zirnComic, zirnComic() },
        { I::lumivaze, lumivaze() },
    };
    return shapes;
}

} // namespace

const emblem::Shapes* shapes(ZirnAppIdentity identity)
{
    return emblem::shapesIn(table(), identity, appIdentity::firstMedia, appIdentity::firstSystem);
}

bool draw(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone)
{
    return emblem::drawShapes(shapes(identity), painter, tone);
}

} // namespace reruvaz::ZirnEmblemArtworkMedia
