#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkSystemNet.h"

#include <QPainter>
#include <QPolygonF>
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
        strokePolyline(
            { { 27, 52 }, { 37, 52 }, { 43, 36 }, { 51, 63 }, { 57, 45 }, { 62, 52 }, { 73, 52 } }, both(primary), 4),
        fillEllipse(39.8, 32.8, 6.4, 6.4, both(accent)),
    };
}

// A stop sign with a cross.
Shapes zirnKill()
{
    return {
        fillPolygon({ { 39, 23 }, { 61, 23 }, { 77, 39 }, { 77, 61 }, { 61, 77 }, { 39, 77 }, { 23, 61 }, { 23, 39 } },
            both(primary)),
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
        fillPill(64.5, 59.5, 5, 5, both(cutout(1))),
    };
}

// A globe of networks: ring, meridian, equator, a latitude and a node.
Shapes zirnNet()
{
    return {
        fillDisc(50, 50, 52, both(soft)),
        strokeDisc(50, 50, 52, both(primary), 3.8),
        strokeEllipse(38, 24, 24, 52, both(primary), 3.4),
        strokePolyline({ { 24, 50 }, { 76, 50 } }, both(primary), 3.4),
        fillDisc(70, 32, 8, both(accent)),
        strokeArc({ 50, 50 }, 18, 20, 160, both(mid), 2.6),
    };
}

// A battery: a capsule outline, cap and charge.
Shapes zirnBattery()
{
    return {
        fillRoundedRect(22, 34, 50, 32, 16, both(soft)),
        strokeRoundedRect(22, 34, 50, 32, 16, both(primary), 3.8),
        fillRoundedRect(73.5, 44, 5, 12, 2.5, both(primary)),
        fillRoundedRect(28, 40, 26, 20, 8, both(accent)),
        fillPill(57, 43, 3.6, 14, both(primaryAlpha(0.8))),
        fillPill(62.5, 43, 3.6, 14, both(primaryAlpha(0.8))),
    };
}

// A window on a screen.
Shapes zirnWindow()
{
    return {
        primitive(Kind::displayFrame),
        fillRoundedRect(30, 32, 40, 25, 4, choose(primary, accent)),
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
        strokeArc({ 50, 26 }, 6, 180, 360, both(accent), 3.4),
        fillPolygon({ { 22, 26 }, { 78, 26 }, { 76, 32 }, { 24, 32 } }, both(primary)),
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
        fillDisc(35, 40, 22, both(soft)),
        strokeDisc(35, 40, 22, both(primary), 6),
        strokePolyline({ { 43, 48 }, { 72, 77 } }, both(primary), 6),
        strokePolyline({ { 63, 68 }, { 70, 61 } }, both(primary), 5),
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
        fillRoundedRect(22, 63, 56, 15, 5, both(accent)),
        fillPill(28.8, 27.3, 4.4, 4.4, both(cutout(1))),
        fillPill(28.8, 47.8, 4.4, 4.4, both(onPrimaryAccent)),
        fillPill(40, 28, 30, 3, both(cutout(0.62))),
    };
}

// A terminal in front of another, with a prompt and a cursor.
Shapes zirnSSH()
{
    return {
        fillRoundedRect(26, 20, 54, 46, 8, both(mid)),
        fillRoundedRect(20, 30, 56, 50, 9, both(primary)),
        strokePolyline({ { 31, 46 }, { 41, 55 }, { 31, 64 } }, both(cutout(1)), 4.6),
        fillPill(46, 62, 20, 4.6, both(onPrimaryAccent)),
        fillPill(28, 36, 4, 4, both(cutout(0.7))),
        fillPill(35, 36, 4, 4, both(cutout(0.7))),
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
        gapEllipse(58, 26, 12, 12, 2),
        fillDisc(64, 32, 12, both(accent)),
    };
}

// The web: a globe crossed by a request arrow.
Shapes zirnHTTP()
{
    return {
        fillDisc(46, 50, 44, both(primary)),
        strokeArc({ 46, 50 }, 15, 200, 340, both(cutout(0.62)), 3.4),
        strokeArc({ 46, 50 }, 15, 20, 160, both(cutout(0.62)), 3.4),
        strokePolyline({ { 30, 50 }, { 64, 50 } }, both(cutout(1)), 3.8),
        fillPolygon({ { 66, 41 }, { 78, 50 }, { 66, 59 } }, both(accent)),
    };
}

// A dock: a shelf holding three windows.
Shapes zirnDock()
{
    return {
        fillRoundedRect(20, 58, 60, 18, 6, both(primary)),
        strokeRoundedRect(26, 41, 12, 12, 3.5, both(mid), 3),
        fillRoundedRect(43, 40, 14, 14, 4, both(accent)),
        fillRoundedRect(61, 40, 14, 14, 4, both(mid)),
        fillPill(44, 65, 12, 4, both(cutout(1))),
    };
}

// Sleep: a crescent moon cut from a disc, and three stars.
Shapes zirnSleep()
{
    return {
        fillDisc(46, 50, 50, both(primary)),
        fillDisc(60, 40, 40, both(cutout(1))),
        fillDisc(68, 34, 6, both(accent)),
        fillDisc(74, 50, 4, both(accentAlpha(0.95))),
        fillDisc(26, 26, 3.4, both(accentAlpha(0.95))),
    };
}

// A light bulb with its base and a ray.
Shapes zirnLight()
{
    return {
        fillDisc(50, 44, 32, both(primary)),
        whiteGlassOnly(fillRoundedRect(40, 56, 20, 16, 4, both(cutout(1)))),
        fillRoundedRect(42, 58, 16, 12, 3, both(primary)),
        fillPill(43, 72, 14, 5, both(mid)),
        strokePolyline({ { 44, 48 }, { 50, 54 }, { 56, 48 } }, both(cutout(0.7)), 3),
        strokePolyline({ { 24, 28 }, { 29, 32 } }, both(accent), 3.4),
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

// Network ports: a switch with four sockets, one lit, under its uplink.
Shapes zirnPorts()
{
    return {
        fillPill(34, 24, 32, 4, both(accent)),
        fillRoundedRect(20, 32, 60, 36, 8, both(primary)),
        fillRoundedRect(26, 44, 9, 10, 2, both(cutout(1))),
        fillRoundedRect(39, 44, 9, 10, 2, both(cutout(1))),
        fillRoundedRect(52, 44, 9, 10, 2, both(cutout(1))),
        fillRoundedRect(65, 44, 9, 10, 2, both(onPrimaryAccent)),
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

// A fan: a disc with three blades turning, and a spark of air.
Shapes zirnFan()
{
    Shapes shapes { fillDisc(50, 50, 50, both(primary)) };
    // Three straight-edged blades, a third of a turn apart.
    for (int i = 0; i < 3; ++i) {
        QTransform turn;
        turn.translate(50, 50);
        turn.rotate(i * 120);
        const QPolygonF blade = turn.map(QPolygonF({ { 0, -4 }, { 6, -19 }, { 17, -15 }, { 4, 0 } }));
        shapes.push_back(fillPolygon({ blade[0], blade[1], blade[2], blade[3] }, both(cutout(0.7))));
    }
    shapes.push_back(fillDisc(50, 50, 10, both(cutout(1))));
    shapes.push_back(fillDisc(25, 25, 4, both(accent)));
    return shapes;
}

// A USB trident.
Shapes zirnUSB()
{
    return {
        strokePolyline({ { 50, 26 }, { 50, 72 } }, both(primary), 4.6),
        strokePolyline({ { 50, 58 }, { 34, 48 }, { 34, 40 } }, both(primary), 4.6),
        strokePolyline({ { 50, 52 }, { 66, 42 }, { 66, 36 } }, both(primary), 4.6),
        fillPolygon({ { 50, 20 }, { 57, 30 }, { 43, 30 } }, both(primary)),
        fillRoundedRect(62, 29, 8, 8, 1.3, both(primary)),
        gapEllipse(30, 33, 8, 8, 2),
        fillDisc(34, 37, 8, both(accent)),
        strokePolyline({ { 50, 68 }, { 50, 73 } }, both(primary), 11),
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
        fillPill(67.5, 42.5, 5, 5, both(onPrimaryAccent)),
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
        fillRoundedRect(45, 45, 10, 10, 3, both(mid)),
        fillDisc(50, 50, 4, both(cutout(1))),
    };
}

// A shield with a check mark.
Shapes zirnShield()
{
    return {
        fillPath(shieldOutline(), both(primary)),
        strokePolyline({ { 39, 48 }, { 47, 57 }, { 62, 40 } }, choose(fixedCutout(0.62), accent), 5),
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
        strokeDisc(50, 50, 30, choose(primaryAlpha(0.38), accentAlpha(0.92)), 1.6),
        fillDisc(50, 29, 3.4, both(cutout(0.7))),
        fillDisc(50, 71, 3.4, both(cutout(0.7))),
    };
}

// An update: a downward arrow into a tray, in a ring.
Shapes zirnUpdate()
{
    return {
        fillDisc(50, 50, 54, both(soft)),
        strokeDisc(50, 50, 54, both(mid), 3.4),
        strokePolyline({ { 50, 32 }, { 50, 56 } }, both(primary), 5),
        strokePolyline({ { 40, 47 }, { 50, 57 }, { 60, 47 } }, both(primary), 5),
        strokeArc({ 50, 50 }, 17, 35, 145, both(accent), 4),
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

const emblem::Shapes* shapes(ZirnAppIdentity identity)
{
    return emblem::shapesIn(table(), identity, appIdentity::firstSystem, appIdentity::count);
}

bool draw(ZirnAppIdentity identity, QPainter& painter, const ZirnEmblemTone& tone)
{
    return emblem::drawShapes(shapes(identity), painter, tone);
}

} // namespace reruvaz::ZirnEmblemArtworkSystemNet
