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

// A checklist: a panel with three ticked rows, the last tick highlighted.
Shapes zirnTask()
{
    return {
        fillRoundedRect(38, 20, 24, 11, 4, choose(mid, accent)),
        fillRoundedRect(24, 26, 52, 53, 9, both(primary)),
        strokePolyline({ { 31, 36 }, { 34.5, 39.5 }, { 40.5, 33 } }, both(cutout(1)), 3),
        fillPill(46, 34.7, 22, 3.6, both(cutout(0.7))),
        strokePolyline({ { 31, 51 }, { 34.5, 54.5 }, { 40.5, 48 } }, both(cutout(1)), 3),
        fillPill(46, 49.7, 22, 3.6, both(cutout(0.7))),
        strokePolyline({ { 31, 66 }, { 34.5, 69.5 }, { 40.5, 63 } }, both(onPrimaryAccent), 3),
        fillPill(46, 64.7, 16, 3.6, both(cutout(0.55))),
    };
}

// A note with lines of text and a pencil laid across its corner.
Shapes zirnNote()
{
    return {
        fillRoundedRect(27, 20, 46, 54, 8, both(mid)),
        fillRoundedRect(22, 25, 46, 54, 8, both(primary)),
        fillPill(29, 40, 30, 3.6, both(cutout(0.7))),
        fillPill(29, 50, 30, 3.6, both(cutout(0.55))),
        fillPill(29, 60, 18, 3.6, both(cutout(0.55))),
        whiteGlassOnly(rotated(fillRoundedRect(-4.5, -16.5, 9, 33, 4.5, both(cutout(1))), { 67, 33 }, -45)),
        rotated(fillRoundedRect(-3, -15, 6, 30, 3, both(accent)), { 67, 33 }, -45),
    };
}

// A calendar page: two rings, a header line, days and one marked day.
Shapes zirnCalendar()
{
    return {
        fillRoundedRect(22, 27, 56, 51, 9, both(primary)),
        fillPill(33, 21, 5, 12, both(mid)),
        fillPill(62, 21, 5, 12, both(mid)),
        fillPill(27, 38.5, 46, 3, both(cutout(0.55))),
        fillRoundedRect(30.5, 47.5, 7, 7, 2, both(cutout(0.7))),
        fillRoundedRect(46.5, 47.5, 7, 7, 2, both(cutout(0.7))),
        fillRoundedRect(30.5, 61.5, 7, 7, 2, both(cutout(0.7))),
        fillRoundedRect(46.5, 61.5, 7, 7, 2, both(cutout(0.7))),
        fillRoundedRect(59.5, 58.5, 13, 13, 3.5, both(onPrimaryAccent)),
    };
}

// A clock face with two hands and a seconds arc.
Shapes zirnClock()
{
    return {
        fillDisc(50, 50, 56, both(soft)),
        strokeDisc(50, 50, 56, both(primary), 4.6),
        fillPill(48.2, 26, 3.6, 6, both(mid)),
        fillPill(48.2, 68, 3.6, 6, both(primaryAlpha(0.5))),
        strokePolyline({ { 50, 34 }, { 50, 50 }, { 61, 57 } }, both(primary), 4.6),
        strokeArc({ 50, 50 }, 20, -90, 0, both(accent), 3),
        fillDisc(50, 50, 7, both(accent)),
    };
}

// Two speech bubbles, one behind the other, with writing on the front one.
Shapes zirnTranslate()
{
    return {
        fillRoundedRect(20, 22, 36, 30, 8, both(mid)),
        fillPolygon({ { 27, 50 }, { 27, 58 }, { 35, 50 } }, both(mid)),
        fillPill(26, 30, 14, 4.6, both(accent)),
        fillRoundedRect(44, 42, 36, 30, 8, both(primary)),
        fillPolygon({ { 73, 70 }, { 73, 79 }, { 65, 70 } }, both(primary)),
        fillPill(51, 51, 22, 3.6, both(cutout(0.7))),
        fillPill(51, 59, 14, 3.6, both(cutout(0.55))),
    };
}

// A capital A with an underline.
Shapes zirnFont()
{
    return {
        fillPolygon(
            { { 44, 22 }, { 56, 22 }, { 75, 70 }, { 64, 70 }, { 59.5, 58 }, { 40.5, 58 }, { 36, 70 }, { 25, 70 } },
            both(primary)),
        fillPolygon({ { 50, 33 }, { 56.5, 50 }, { 43.5, 50 } }, both(cutout(1))),
        fillPill(25, 74.5, 50, 4.6, both(accent)),
    };
}

// A document with text and a badge hanging over its lower right corner.
Shapes zirnPDF()
{
    return {
        fillRoundedRect(24, 20, 44, 56, 8, both(primary)),
        fillPill(31, 31, 30, 3.6, both(cutout(0.7))),
        fillPill(31, 40, 30, 3.6, both(cutout(0.55))),
        fillPill(31, 49, 20, 3.6, both(cutout(0.55))),
        // Grown only where the badge lies over the page, so it stays inside the window.
        whiteGlassOnly(fillRoundedRect(53.5, 61.5, 30, 20, 7.5, both(cutout(1)))),
        fillRoundedRect(56, 64, 27.5, 17.5, 6, choose(primary, accent)),
        fillPill(61, 71, 17.5, 3.6, both(cutout(1))),
    };
}

// A page inside the four corners of a scanner frame, with the scan line.
Shapes zirnScan()
{
    return {
        fillRoundedRect(33, 31, 34, 38, 5, both(mid)),
        fillRoundedRect(33, 31, 34, 17, 5, both(primaryAlpha(0.26))),
        strokePolyline({ { 22, 33 }, { 22, 22 }, { 33, 22 } }, both(primary), 4.6),
        strokePolyline({ { 67, 22 }, { 78, 22 }, { 78, 33 } }, both(primary), 4.6),
        strokePolyline({ { 78, 67 }, { 78, 78 }, { 67, 78 } }, both(primary), 4.6),
        strokePolyline({ { 33, 78 }, { 22, 78 }, { 22, 67 } }, both(primary), 4.6),
        fillPill(24, 48, 52, 4.6, both(accent)),
    };
}

// A folder with a zip running down it, its teeth and pull in the accent.
Shapes zirnZip()
{
    return {
        fillRoundedRect(22, 20, 26, 12, 4, both(mid)),
        fillRoundedRect(22, 26, 56, 52, 10, both(primary)),
        fillPill(46, 31, 8, 3.6, both(onPrimaryAccent)),
        fillPill(46, 38, 8, 3.6, both(onPrimaryAccent)),
        fillPill(46, 45, 8, 3.6, both(onPrimaryAccent)),
        fillRoundedRect(44, 55, 12, 15, 3, both(onPrimaryAccent)),
    };
}

// A magnifying glass with a glint.
Shapes zirnSearch()
{
    return {
        fillDisc(44, 44, 38, both(soft)),
        strokeDisc(44, 44, 38, both(primary), 6),
        strokePolyline({ { 59, 59 }, { 73, 73 } }, both(primary), 11),
        fillPill(34, 40, 20, 3.6, both(mid)),
        fillPill(34, 47, 13, 3.6, both(mid)),
        fillDisc(53, 34, 5, both(accent)),
    };
}

// A clipboard with its clip and three lines.
Shapes zirnClip()
{
    return {
        fillRoundedRect(24, 25, 52, 54, 9, both(soft)),
        strokeRoundedRect(24, 25, 52, 54, 9, both(primary), 3.6),
        fillRoundedRect(39, 20, 22, 11, 4, both(accent)),
        fillPill(32, 40, 36, 3.6, both(primary)),
        fillPill(32, 49, 36, 3.6, both(mid)),
        fillPill(32, 58, 24, 3.6, both(mid)),
    };
}

// Angle brackets around a slash.
Shapes zirnCode()
{
    return {
        strokePolyline({ { 37, 32 }, { 23, 50 }, { 37, 68 } }, both(primary), 6),
        strokePolyline({ { 63, 32 }, { 77, 50 }, { 63, 68 } }, both(primary), 6),
        fillPill(45, 30.8, 10, 4.4, both(mid)),
        fillPill(45, 64.8, 10, 4.4, both(primaryAlpha(0.75))),
        strokePolyline({ { 55, 27 }, { 45, 73 } }, both(accent), 4.6),
    };
}

// Curly braces around a dot.
Shapes zirnJSON()
{
    QPainterPath left;
    left.moveTo(40, 24);
    left.cubicTo(31, 24, 33, 33, 33, 40);
    left.cubicTo(33, 46, 31, 50, 26, 50);
    left.cubicTo(31, 50, 33, 54, 33, 60);
    left.cubicTo(33, 67, 31, 76, 40, 76);
    QPainterPath right;
    right.moveTo(60, 24);
    right.cubicTo(69, 24, 67, 33, 67, 40);
    right.cubicTo(67, 46, 69, 50, 74, 50);
    right.cubicTo(69, 50, 67, 54, 67, 60);
    right.cubicTo(67, 67, 69, 76, 60, 76);
    return {
        strokePath(left, both(primary), 4.6),
        strokePath(right, both(primary), 4.6),
        fillPill(41, 41.7, 18, 4.6, both(mid)),
        fillPill(41, 53.7, 12, 4.6, both(accent)),
    };
}

// A speech bubble with three dots.
Shapes zirnChat()
{
    return {
        fillRoundedRect(21, 25, 58, 40, 11, both(soft)),
        strokeRoundedRect(21, 25, 58, 40, 11, both(primary), 3.6),
        fillPolygon({ { 32, 64 }, { 30, 77 }, { 44, 65 } }, both(primary)),
        fillDisc(37, 45, 7, both(primary)),
        fillDisc(50, 45, 7, both(mid)),
        fillDisc(63, 45, 7, both(accent)),
    };
}

// A loop arrow around a check mark and the streak under it.
Shapes zirnHabit()
{
    return {
        strokeArc({ 50, 50 }, 25, -60, 230, both(primary), 6),
        fillPolygon({ { 58, 20 }, { 72, 26 }, { 60, 36 } }, both(primary)),
        fillPolygon({ { 43, 63 }, { 46.5, 66.5 }, { 43, 70 }, { 39.5, 66.5 } }, both(mid)),
        fillPolygon({ { 57, 63 }, { 60.5, 66.5 }, { 57, 70 }, { 53.5, 66.5 } }, both(primaryAlpha(0.5))),
        strokePolyline({ { 39, 50 }, { 47, 58 }, { 62, 42 } }, both(accent), 4.6),
    };
}

// A focus ring: a track, a progress arc, a centre.
Shapes zirnFocus()
{
    return {
        strokeDisc(50, 50, 54, both(mid), 6),
        strokeArc({ 50, 50 }, 27, -90, 120, both(accent), 6),
        fillDisc(50, 50, 30, both(primary)),
        fillDisc(50, 50, 9, both(cutout(1))),
    };
}

// A keyboard: keys in two rows and a space bar.
Shapes zirnType()
{
    return {
        fillRoundedRect(20, 28, 60, 38, 9, both(primary)),
        fillRoundedRect(27, 35, 8, 7, 2, both(cutout(0.7))),
        fillRoundedRect(38.5, 35, 8, 7, 2, both(cutout(0.7))),
        fillRoundedRect(50, 35, 8, 7, 2, both(cutout(0.7))),
        fillRoundedRect(61.5, 35, 11.5, 7, 2, both(onPrimaryAccent)),
        fillPill(27, 47.7, 46, 3.6, both(cutout(0.55))),
        fillPill(33, 56, 34, 3.6, both(cutout(0.7))),
        fillRoundedRect(38, 70, 24, 8, 3, both(accent)),
    };
}

// Scissors: two finger rings, two blades, the pivot.
Shapes zirnSnip()
{
    QPainterPath upper;
    upper.moveTo(41, 56);
    upper.cubicTo(52, 49, 64, 38, 74, 26);
    QPainterPath lower;
    lower.moveTo(41, 44);
    lower.cubicTo(52, 51, 64, 62, 74, 74);
    return {
        strokePath(upper, both(primaryAlpha(0.6)), 3.6),
        strokePath(lower, both(primary), 3.6),
        strokeDisc(32, 37, 16, both(primary), 3.6),
        strokeDisc(32, 63, 16, both(mid), 3.6),
        fillPill(47, 47, 6, 6, both(accent)),
    };
}

// A sun behind a cloud.
Shapes zirnWeather()
{
    return {
        fillDisc(38, 38, 26, both(accent)),
        whiteGlassOnly(fillRoundedRect(26.5, 48.5, 53, 27, 11, both(cutout(1)))),
        fillRoundedRect(29, 51, 48, 22, 9.5, both(primary)),
        fillDisc(49, 50, 24, both(primary)),
        fillPill(37, 64, 28, 3.6, both(cutout(0.55))),
    };
}

// A painter's palette with paint wells, one in the accent colour.
Shapes zirnColor()
{
    return {
        fillEllipse(21, 24, 58, 52, both(primary)),
        fillDisc(58, 62, 12, both(cutout(1))),
        fillDisc(36, 40, 8, both(cutout(0.7))),
        fillDisc(50, 34, 8, both(cutout(0.7))),
        fillDisc(64, 40, 8, both(onPrimaryAccent)),
        fillDisc(34, 55, 8, both(cutout(0.55))),
    };
}

// A spreadsheet: a grid of cells with a highlighted header row.
Shapes zirnSheet()
{
    return {
        fillRoundedRect(28, 64, 16, 14, 3, choose(mid, accent)),
        fillRoundedRect(22, 20, 56, 50, 8, both(primary)),
        fillRoundedRect(27, 25, 46, 8, 3, both(onPrimaryAccent)),
        fillPill(27, 42, 46, 3, both(cutout(0.7))),
        fillPill(27, 54, 46, 3, both(cutout(0.7))),
        fillPill(42.5, 37, 3, 28, both(cutout(0.55))),
    };
}

// A slide in front of another, with a rising bar chart.
Shapes zirnSlides()
{
    return {
        fillRoundedRect(30, 20, 50, 38, 7, both(mid)),
        whiteGlassOnly(fillRoundedRect(20, 32, 55, 43, 9, both(cutout(1)))),
        fillRoundedRect(22, 34, 51, 39, 8, both(primary)),
        fillPill(32, 55, 6, 10, both(cutout(0.7))),
        fillPill(44, 49, 6, 16, both(cutout(0.7))),
        fillPill(56, 43, 6, 22, both(onPrimaryAccent)),
    };
}

// A form: fields and a ticked box.
Shapes zirnForms()
{
    return {
        fillRoundedRect(23, 20, 54, 60, 9, both(primary)),
        fillRoundedRect(30, 29, 40, 8, 3, both(cutout(0.55))),
        fillRoundedRect(30, 42, 40, 8, 3, both(cutout(0.55))),
        fillRoundedRect(30, 57, 10, 10, 3, both(cutout(1))),
        fillPill(45, 60.2, 22, 3.6, both(cutout(0.7))),
        strokePolyline({ { 32.5, 62 }, { 34.8, 64.5 }, { 38, 59.5 } }, choose(primary, accent), 2.6),
    };
}

// A contact card: a person on a card with a badge.
Shapes zirnContacts()
{
    return {
        fillRoundedRect(22, 25, 56, 50, 9, both(soft)),
        strokeRoundedRect(22, 25, 56, 50, 9, both(mid), 3.6),
        fillDisc(50, 42, 16, both(primary)),
        fillRoundedRect(35, 53, 30, 16, 8, both(primary)),
        fillDisc(68, 33, 8, both(accent)),
    };
}

// An open wiki page: a book with a W on it and a ribbon.
Shapes zirnWiki()
{
    return {
        fillRoundedRect(24, 22, 48, 56, 7, both(primary)),
        fillPill(24, 22, 6.5, 56, both(mid)),
        strokePolyline({ { 35, 42 }, { 40, 60 }, { 46, 48 }, { 52, 60 }, { 57, 42 } }, both(cutout(1)), 3.6),
        fillPolygon({ { 61, 22 }, { 69, 22 }, { 69, 36 }, { 65, 32.5 }, { 61, 36 } }, both(accent)),
    };
}

const Table& table()
{
    static const Table shapes {
        { I::zirnTask, zirnTask() },
        { I::zirnNote, zirnNote() },
        { I::zirnCalendar, zirnCalendar() },
        { I::zirnClock, zirnClock() },
        { I::zirnTranslate, zirnTranslate() },
        { I::zirnFont, zirnFont() },
        { I::zirnPDF, zirnPDF() },
        { I::zirnScan, zirnScan() },
        { I::zirnZip, zirnZip() },
        { I::zirnSearch, zirnSearch() },
        { I::zirnClip, zirnClip() },
        { I::zirnCode, zirnCode() },
        { I::zirnJSON, zirnJSON() },
        { I::zirnChat, zirnChat() },
        { I::zirnHabit, zirnHabit() },
        { I::zirnFocus, zirnFocus() },
        { I::zirnType, zirnType() },
        { I::zirnSnip, zirnSnip() },
        { I::zirnWeather, zirnWeather() },
        { I::zirnColor, zirnColor() },
        { I::zirnSheet, zirnSheet() },
        { I::zirnSlides, zirnSlides() },
        { I::zirnForms, zirnForms() },
        { I::rezuZive, rezuZive() },
        { I::zeveZazi, zeveZazi() },
        { I::zirnContacts, zirnContacts() },
        { I::zirnWiki, zirnWiki() },
    };
    return shapes;
}

} // namespace

const emblem::Shapes* shapes(ZirnAppIdentity identity)
{
    return emblem::shapesIn(table(), identity, 0, appIdentity::firstMedia);
}

bool draw(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone)
{
    return emblem::drawShapes(shapes(identity), painter, tone);
}

} // namespace reruvaz::ZirnEmblemArtworkProductivity
