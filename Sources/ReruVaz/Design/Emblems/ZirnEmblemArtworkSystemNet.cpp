#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkSystemNet.h"

#include <QPainter>
#include <QTransform>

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

// The shield outline three routines start from.
QPainterPath shieldOutline()
{
    QPainterPath path;
    path.moveTo(50, 22.5);
    path.lineTo(73, 31.2);
    path.cubicTo(73, 49.6, 65.8, 65.8, 50, 76.5);
    path.cubicTo(34.2, 65.8, 27, 49.6, 27, 31.2);
    path.closeSubpath();
    return path;
}

// A drive: its body, a slot and an activity light.
Shapes zirnDisk()
{
    return {
        fillRoundedRect(22, 30, 56, 40, 9, both(primary)),
        strokePolyline({ { 22, 54 }, { 78, 54 } }, both(cutout(0.62)), 2.6),
        fillPill(30, 60.2, 22, 3.6, both(cutout(0.7))),
        fillDisc(67, 62, 5, both(onPrimaryAccent)),
    };
}

// A globe of networks: ring, meridian, equator and a node.
Shapes zirnNet()
{
    QPainterPath meridian;
    meridian.addEllipse(QRectF(38, 24, 24, 52));
    return {
        fillDisc(50, 50, 52, both(soft)),
        strokeDisc(50, 50, 52, both(primary), 3.8),
        strokePath(meridian, both(primary), 3.4),
        strokePolyline({ { 24, 50 }, { 76, 50 } }, both(primary), 3.4),
        fillDisc(70, 32, 8, both(accent)),
        strokeArc({ 50, 50 }, 18, 200, 340, both(mid), 2.6),
        strokeArc({ 50, 50 }, 18, 20, 160, both(mid), 2.6),
    };
}

// A battery: outline, cap and charge.
Shapes zirnBattery()
{
    return {
        strokeRoundedRect(22, 34, 50, 32, 8, both(primary), 3.8),
        fillRoundedRect(73.5, 44, 5, 12, 2.5, both(primary)),
        fillRoundedRect(28, 40, 26, 20, 4, both(accent)),
        fillPill(58, 43, 3.6, 14, both(mid)),
        fillPill(63.5, 43, 3.6, 14, both(mid)),
    };
}

// Windows side by side on a screen.
Shapes zirnWindow()
{
    return {
        primitive(Kind::displayFrame),
        fillRoundedRect(28, 31, 20, 27, 4, both(primary)),
        fillRoundedRect(52, 31, 20, 12, 4, both(accent)),
        fillRoundedRect(52, 46, 20, 12, 4, both(mid)),
    };
}

// A backup: an arrow turning back around a clock.
Shapes zirnBackup()
{
    return {
        strokeArc({ 50, 50 }, 25, -150, 160, both(primary), 4.6),
        fillPolygon({ { 20, 30 }, { 34, 28 }, { 24, 41 } }, both(primary)),
        fillDisc(50, 33, 3.4, both(mid)),
        fillDisc(67, 50, 3.4, both(mid)),
        fillDisc(50, 67, 3.4, both(mid)),
        strokePolyline({ { 50, 37 }, { 50, 51 }, { 59, 57 } }, both(accent), 3.8),
    };
}

// A bin: lid, handle, body and its grooves.
Shapes zirnClean()
{
    return {
        fillPill(42, 20, 16, 5, both(mid)),
        fillPill(22, 26, 56, 6, both(primary)),
        fillPolygon({ { 27, 35 }, { 73, 35 }, { 68, 78 }, { 32, 78 } }, both(primary)),
        strokePolyline({ { 40, 44 }, { 41, 70 } }, both(cutout(0.7)), 3.4),
        strokePolyline({ { 50, 44 }, { 50, 70 } }, both(cutout(0.7)), 3.4),
        strokePolyline({ { 60, 44 }, { 59, 70 } }, both(cutout(0.7)), 3.4),
    };
}

// A vault: the split shield with a keyhole.
Shapes zirnVault()
{
    return {
        primitive(Kind::splitShield),
        fillDisc(50, 44, 10, both(accent)),
        fillPolygon({ { 47.5, 46 }, { 52.5, 46 }, { 54, 60 }, { 46, 60 } }, both(accent)),
        fillPill(40, 64, 20, 3.4, both(cutout(0.7))),
        fillDisc(50, 33, 4, both(cutout(1))),
    };
}

// A key: bow, shaft and bit.
Shapes zirnKey()
{
    return {
        strokeDisc(35, 40, 22, both(primary), 6),
        strokePolyline({ { 43, 48 }, { 72, 77 } }, both(primary), 6),
        strokePolyline({ { 62, 67 }, { 68, 61 } }, both(primary), 5),
        strokePolyline({ { 70, 75 }, { 75, 70 } }, both(mid), 5),
        fillDisc(35, 40, 7, both(accent)),
    };
}

// A private tunnel: the shield with a padlock.
Shapes zirnVPN()
{
    return {
        fillPath(shieldOutline(), both(primary)),
        strokeArc({ 50, 44 }, 6, 180, 360, both(cutout(1)), 3.4),
        fillRoundedRect(41, 44, 18, 15, 3.5, both(onPrimaryAccent)),
        fillDisc(50, 51, 4, both(cutout(1))),
        fillPill(48.3, 52, 3.4, 5, both(cutout(1))),
    };
}

// Name servers: three stacked units with their lights.
Shapes zirnDNS()
{
    return {
        fillRoundedRect(22, 22, 56, 15, 5, both(primary)),
        fillRoundedRect(22, 42.5, 56, 15, 5, both(primary)),
        fillRoundedRect(22, 63, 56, 15, 5, both(mid)),
        fillDisc(31, 29.5, 4.4, both(cutout(1))),
        fillDisc(31, 50, 4.4, both(onPrimaryAccent)),
        fillPill(40, 28, 30, 3, both(cutout(0.62))),
        fillPill(40, 48.5, 30, 3, both(cutout(0.62))),
    };
}

// A terminal with a prompt and a cursor.
Shapes zirnSSH()
{
    return {
        fillRoundedRect(20, 24, 60, 52, 9, both(primary)),
        strokePolyline({ { 31, 40 }, { 41, 49 }, { 31, 58 } }, both(cutout(1)), 4.6),
        fillPill(46, 56, 20, 4.6, both(onPrimaryAccent)),
        fillPill(28, 30, 4, 4, both(cutout(0.7))),
        fillPill(35, 30, 4, 4, both(cutout(0.7))),
    };
}

// Branches: a trunk, a branch and three commits.
Shapes zirnGit()
{
    QPainterPath branch;
    branch.moveTo(36, 60);
    branch.cubicTo(36, 46, 64, 50, 64, 36);
    return {
        strokePolyline({ { 36, 28 }, { 36, 72 } }, both(primary), 4.6),
        strokePath(branch, both(mid), 4.6),
        fillDisc(36, 28, 12, both(primary)),
        fillDisc(36, 72, 12, both(primary)),
        fillDisc(64, 32, 12, both(accent)),
    };
}

// The web: a globe crossed by a request arrow.
Shapes zirnHTTP()
{
    return {
        fillDisc(50, 50, 52, both(primary)),
        strokeArc({ 50, 50 }, 18, 200, 340, both(cutout(0.62)), 3.4),
        strokeArc({ 50, 50 }, 18, 20, 160, both(cutout(0.62)), 3.4),
        strokePolyline({ { 32, 50 }, { 68, 50 } }, both(onPrimaryAccent), 3.8),
    };
}

// A dock: a shelf holding three windows.
Shapes zirnDock()
{
    return {
        fillRoundedRect(20, 58, 60, 18, 6, both(primary)),
        fillRoundedRect(25, 40, 14, 14, 4, both(mid)),
        fillRoundedRect(43, 40, 14, 14, 4, both(accent)),
        fillRoundedRect(61, 40, 14, 14, 4, both(mid)),
        fillDisc(50, 67, 4, both(cutout(1))),
    };
}

// Sleep: a crescent moon and two stars.
Shapes zirnSleep()
{
    QPainterPath moon;
    moon.moveTo(52, 22);
    moon.cubicTo(36, 26, 28, 44, 36, 60);
    moon.cubicTo(44, 74, 64, 78, 76, 66);
    moon.cubicTo(58, 68, 44, 52, 52, 22);
    moon.closeSubpath();
    return {
        fillPath(moon, both(primary)),
        fillDisc(66, 32, 6, both(accent)),
        fillDisc(74, 46, 4, both(accentAlpha(0.95))),
        fillDisc(28, 28, 3.4, both(accentAlpha(0.95))),
        fillDisc(62, 20, 3, both(mid)),
    };
}

// A light bulb with its base and rays.
Shapes zirnLight()
{
    return {
        fillDisc(50, 44, 32, both(primary)),
        fillRoundedRect(42, 58, 16, 12, 3, both(primary)),
        fillPill(43, 72, 14, 5, both(mid)),
        strokePolyline({ { 44, 48 }, { 50, 54 }, { 56, 48 } }, both(cutout(0.7)), 3),
        strokePolyline({ { 24, 28 }, { 29, 32 } }, both(accent), 3.4),
        strokePolyline({ { 76, 28 }, { 71, 32 } }, both(accent), 3.4),
    };
}

// A firewall: the split shield with a row of bricks.
Shapes zirnFirewall()
{
    return {
        primitive(Kind::splitShield),
        strokePolyline({ { 33, 42 }, { 67, 42 } }, both(cutout(0.7)), 2.6),
        strokePolyline({ { 36, 54 }, { 64, 54 } }, both(cutout(0.7)), 2.6),
        strokePolyline({ { 50, 42 }, { 50, 54 } }, both(cutout(0.7)), 2.6),
        fillDisc(50, 64, 7, both(accent)),
    };
}

// Wi-Fi: three arcs over a dot.
Shapes zirnWifi()
{
    return {
        strokeArc({ 50, 66 }, 34, 225, 315, both(primaryAlpha(0.36)), 5),
        strokeArc({ 50, 66 }, 23, 225, 315, both(mid), 5),
        strokeArc({ 50, 66 }, 12, 225, 315, both(primary), 5),
        fillDisc(50, 66, 8, both(accent)),
    };
}

// Network ports: a switch with four sockets, one lit.
Shapes zirnPorts()
{
    return {
        fillRoundedRect(20, 32, 60, 36, 8, both(primary)),
        fillRoundedRect(26, 42, 9, 10, 2, both(cutout(1))),
        fillRoundedRect(39, 42, 9, 10, 2, both(cutout(1))),
        fillRoundedRect(52, 42, 9, 10, 2, both(cutout(1))),
        fillRoundedRect(65, 42, 9, 10, 2, both(onPrimaryAccent)),
        fillPill(26, 58, 48, 3, both(cutout(0.62))),
    };
}

// An audit log: the shield with lines of record.
Shapes zirnLogs()
{
    return {
        fillPath(shieldOutline(), both(primary)),
        fillPill(38, 36, 24, 3.6, both(cutout(0.7))),
        fillPill(38, 45, 24, 3.6, both(cutout(0.7))),
        fillPill(38, 54, 16, 3.6, both(onPrimaryAccent)),
    };
}

// A processor: a square die on a square body with pins.
Shapes zirnCPU()
{
    Shapes shapes;
    for (const qreal o : { 36.0, 45.0, 55.0, 64.0 }) {
        shapes.push_back(strokePolyline({ { o, 22 }, { o, 78 } }, both(strokePaint), 3));
    }
    shapes.push_back(whiteGlassOnly(fillRoundedRect(26, 26, 48, 48, 9, both(cutout(1)))));
    shapes.push_back(fillRoundedRect(28, 28, 44, 44, 8, both(primary)));
    shapes.push_back(fillRoundedRect(39, 39, 22, 22, 4, both(onPrimaryAccent)));
    return shapes;
}

// A fan: a disc with three blades turning.
Shapes zirnFan()
{
    QPainterPath blades;
    for (int i = 0; i < 3; ++i) {
        QTransform turn;
        turn.translate(50, 50);
        turn.rotate(i * 120);
        QPainterPath blade;
        blade.moveTo(0, -4);
        blade.cubicTo(4, -16, 14, -22, 18, -14);
        blade.cubicTo(20, -8, 10, -2, 4, 0);
        blade.closeSubpath();
        blades.addPath(turn.map(blade));
    }
    return {
        fillDisc(50, 50, 56, both(primary)),
        fillPath(blades, both(cutout(0.7))),
        fillDisc(50, 50, 10, both(onPrimaryAccent)),
        fillDisc(30, 30, 3.4, both(mid)),
        fillDisc(70, 70, 3.4, both(mid)),
    };
}

// A USB trident.
Shapes zirnUSB()
{
    return {
        strokePolyline({ { 50, 26 }, { 50, 72 } }, both(primary), 4.6),
        strokePolyline({ { 50, 58 }, { 34, 48 }, { 34, 40 } }, both(primary), 4.6),
        strokePolyline({ { 50, 52 }, { 66, 42 }, { 66, 36 } }, both(primary), 4.6),
        fillPolygon({ { 50, 20 }, { 57, 30 }, { 43, 30 } }, both(primary)),
        fillDisc(34, 37, 8, both(accent)),
        fillRoundedRect(62, 29, 8, 8, 1.3, both(primary)),
        fillDisc(50, 73, 10, both(primary)),
    };
}

// A printer: paper in, body, paper out.
Shapes zirnPrint()
{
    return {
        fillRoundedRect(32, 22, 36, 16, 3, both(mid)),
        fillRoundedRect(20, 36, 60, 28, 8, both(primary)),
        fillRoundedRect(32, 56, 36, 22, 3, choose(primaryAlpha(0.65), primaryAlpha(0.72))),
        fillPill(38, 64, 24, 3, both(cutout(0.62))),
        fillDisc(70, 45, 5, both(onPrimaryAccent)),
    };
}

// Sync: two arrows chasing each other round.
Shapes zirnSync()
{
    return {
        strokeArc({ 50, 50 }, 24, 200, 330, both(primary), 4.6),
        fillPolygon({ { 74, 30 }, { 76, 46 }, { 62, 40 } }, both(primary)),
        strokeArc({ 50, 50 }, 24, 20, 150, both(accent), 4.6),
        fillPolygon({ { 26, 70 }, { 24, 54 }, { 38, 60 } }, both(accent)),
        fillDisc(50, 50, 10, both(mid)),
        fillDisc(50, 50, 4, both(cutout(1))),
    };
}

// A shield with a check mark.
Shapes zirnShield()
{
    return {
        fillPath(shieldOutline(), both(primary)),
        strokePolyline({ { 40, 48 }, { 47, 56 }, { 61, 40 } }, choose(fixedCutout(0.62), accent), 5),
        fillDisc(50, 30, 4, both(cutout(0.7))),
        fillPill(44, 64, 12, 3.4, both(cutout(0.7))),
    };
}

// A proxy: the split shield between two nodes.
Shapes zirnProxy()
{
    return {
        primitive(Kind::splitShield),
        fillDisc(50, 46, 12, choose(fixedCutout(0.5), accent)),
        strokePolyline({ { 22, 78 }, { 38, 68 } }, both(mid), 3.4),
        strokePolyline({ { 78, 78 }, { 62, 68 } }, both(mid), 3.4),
        fillDisc(24, 76, 6, both(primary)),
        fillDisc(76, 76, 6, both(primary)),
    };
}

// A hexagonal nut with its hole.
Shapes velunoka()
{
    return {
        fillPolygon({ { 50, 22 }, { 74, 36 }, { 74, 64 }, { 50, 78 }, { 26, 64 }, { 26, 36 } }, both(primary)),
        fillDisc(50, 50, 20, both(cutout(1))),
        strokeDisc(50, 50, 30, choose(primaryAlpha(0.38), accentAlpha(0.92)), 2.6),
        fillDisc(50, 29, 3.4, both(cutout(0.7))),
        fillDisc(50, 71, 3.4, both(cutout(0.7))),
    };
}

// An update: a circular arrow around a downward arrow.
Shapes zirnUpdate()
{
    return {
        fillDisc(50, 50, 54, both(soft)),
        strokeDisc(50, 50, 54, both(mid), 3.4),
        strokePolyline({ { 50, 34 }, { 50, 62 } }, both(primary), 5),
        strokePolyline({ { 40, 53 }, { 50, 63 }, { 60, 53 } }, both(primary), 5),
        fillPill(38, 68, 24, 4, both(accent)),
    };
}

const Table& table()
{
    static const Table shapes {
        { I::zirnDisk, zirnDisk() },
        { I::zirnRAM, zirnRAM() },
        { I::zirnPulse, zirnPulse() },
        { I::zirnKill, zirnKill() },
        { I::zirnNet, zirnNet() },
        { I::zirnBattery, zirnBattery() },
        { I::zirnWindow, zirnWindow() },
        { I::zirnBackup, zirnBackup() },
        { I::zirnClean, zirnClean() },
        { I::zirnVault, zirnVault() },
        { I::zirnKey, zirnKey() },
        { I::zirnVPN, zirnVPN() },
        { I::zirnDNS, zirnDNS() },
        { I::zirnSSH, zirnSSH() },
        { I::zirnGit, zirnGit() },
        { I::zirnHTTP, zirnHTTP() },
        { I::zirnDock, zirnDock() },
        { I::zirnSleep, zirnSleep() },
        { I::zirnLight, zirnLight() },
        { I::zirnFirewall, zirnFirewall() },
        { I::zirnWifi, zirnWifi() },
        { I::zirnPorts, zirnPorts() },
        { I::zirnLogs, zirnLogs() },
        { I::zirnCPU, zirnCPU() },
        { I::zirnFan, zirnFan() },
        { I::zirnUSB, zirnUSB() },
        { I::zirnPrint, zirnPrint() },
        { I::zirnSync, zirnSync() },
        { I::zirnShield, zirnShield() },
        { I::zirnProxy, zirnProxy() },
        { I::velunoka, velunoka() },
        { I::zirnUpdate, zirnUpdate() },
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
