#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkMedia.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkProductivity.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkSystemNet.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemRenderer.h"

namespace {

using namespace reruvaz;
namespace emblem = reruvaz::emblem;

struct Family {
    const char* name;
    const emblem::Shapes* (*shapes)(ZirnAppIdentity);
    bool (*draw)(ZirnAppIdentity, QPainter&, const ZirnEmblemTone&);
    std::size_t first;
    std::size_t end;
    std::size_t minShapes;
    std::size_t maxShapes;
    std::size_t totalShapes; // 0: no fixed total
};

const Family kFamilies[] = {
    { "productivity", &ZirnEmblemArtworkProductivity::shapes, &ZirnEmblemArtworkProductivity::draw, 0, 27, 3, 14, 166 },
    { "media", &ZirnEmblemArtworkMedia::shapes, &ZirnEmblemArtworkMedia::draw, 27, 43, 3, 10, 0 },
    { "system and network", &ZirnEmblemArtworkSystemNet::shapes, &ZirnEmblemArtworkSystemNet::draw, 43, 75, 1, 14,
        170 },
};

// The box of the drawn pixels, in canvas units.
QRectF drawnBox(ZirnAppIdentity identity, const ZirnEmblemTone& tone)
{
    constexpr int scale = 4;
    QImage image(100 * scale, 100 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    (void)ZirnEmblemRenderer::drawFlatEmblem(identity, painter, tone);
    painter.end();
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    return QRectF(
        left / qreal(scale), top / qreal(scale), (right + 1 - left) / qreal(scale), (bottom + 1 - top) / qreal(scale));
}

TEST(ZirnEmblemFamilies, EachDispatcherAnswersExactlyForItsPositions)
{
    QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (const auto identity : appIdentity::allCases()) {
        const auto position = appIdentity::position(identity);
        SCOPED_TRACE(std::string(appIdentity::toRaw(identity)));
        for (const auto& family : kFamilies) {
            scratch.fill(Qt::transparent);
            QPainter painter(&scratch);
            const bool own = position >= family.first && position < family.end && position != 30;
            EXPECT_EQ(family.draw(identity, painter, ZirnEmblemTone::whiteGlass()), own) << family.name;
        }
        QPainter painter(&scratch);
        EXPECT_TRUE(ZirnEmblemRenderer::drawFlatEmblem(identity, painter, ZirnEmblemTone::whiteGlass()));
    }
}

TEST(ZirnEmblemFamilies, EveryEmblemIsDrawnInsideTheVisibleWindowInBothTones)
{
    const auto flat = ZirnEmblemTone::flatLight(QColor(0x1D, 0x4E, 0x89), QColor(0xFF, 0xA9, 0x5C));
    // 50 ± 30 / 0.88: what the renderer's image shows of the canvas.
    const QRectF window(50 - 30 / 0.88, 50 - 30 / 0.88, 60 / 0.88, 60 / 0.88);
    for (const auto identity : appIdentity::allCases()) {
        SCOPED_TRACE(std::string(appIdentity::toRaw(identity)));
        for (const auto* tone : { &ZirnEmblemTone::whiteGlass(), &flat }) {
            const QRectF box = drawnBox(identity, *tone);
            ASSERT_FALSE(box.isEmpty());
            EXPECT_TRUE(window.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
            // A glyph, not a speck: it spans at least a third of the design box.
            EXPECT_GE(std::max(box.width(), box.height()), 20);
        }
    }
}

// What a family's routines draw, read from the shape lists the dispatchers draw from: which
// means each routine uses, how many shapes it paints, its widths, radii and paints. Shapes that
// break a drawing rule (a pill with another radius, a `soft` fill left without its outline, a gap
// that does not frame the next shape) are listed by routine.
struct FamilyFigures {
    std::map<std::string, int> routinesUsing;
    int routines = 0;
    std::size_t total = 0;
    std::size_t fewest = SIZE_MAX;
    std::size_t most = 0;
    // Counting the shapes a shared primitive paints.
    std::size_t fewestPainted = SIZE_MAX;
    std::size_t mostPainted = 0;
    std::map<qreal, int> widthCounts;
    qreal minRadius = 1e9;
    qreal maxRadius = 0;
    std::set<qreal> primaryAlphas;
    std::set<qreal> accentAlphas;
    std::set<qreal> cutouts; // the strengths asked of the tone's cut-out
    std::set<std::string> pairs;
    int routinesOutsideBox = 0;
    qreal farthestRight = 0;
    qreal farthestDown = 0;
    std::vector<std::string> faults;

    int routinesWith(const std::string& means) const
    {
        const auto found = routinesUsing.find(means);
        return found == routinesUsing.end() ? 0 : found->second;
    }
    std::string widths() const
    {
        return widthCounts.empty() ? "" : text(widthCounts.begin()->first) + " to " + text(widthCounts.rbegin()->first);
    }
    // The `n` most frequent widths, smallest first.
    std::string mostFrequentWidths(std::size_t n) const
    {
        std::vector<std::pair<int, qreal>> byCount;
        for (const auto& [width, count] : widthCounts)
            byCount.emplace_back(count, width);
        std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::set<qreal> top;
        for (std::size_t i = 0; i < std::min(n, byCount.size()); ++i)
            top.insert(byCount[i].second);
        // A tie at the edge would make the answer arbitrary.
        if (byCount.size() > n && byCount[n].first == byCount[n - 1].first)
            return "tie at " + text(byCount[n].first);
        return join(top);
    }
    std::string radii() const { return text(minRadius) + " to " + text(maxRadius); }
    std::string pairList() const
    {
        std::string all;
        for (const auto& pair : pairs)
            all += (all.empty() ? "" : "; ") + pair;
        return all;
    }
    static std::string range(const std::set<qreal>& values)
    {
        return values.empty() ? "" : text(*values.begin()) + " to " + text(*values.rbegin());
    }

    static std::string text(qreal value)
    {
        std::ostringstream out;
        out << value;
        return out.str();
    }
    static std::string join(const std::set<qreal>& values)
    {
        std::string out;
        for (const qreal value : values)
            out += (out.empty() ? "" : " ") + text(value);
        return out;
    }
};

std::string paintName(const emblem::Paint& paint)
{
    using R = emblem::PaintRole;
    switch (paint.role) {
    case R::primary:
        return "primary";
    case R::accent:
        return "accent";
    case R::mid:
        return "mid";
    case R::soft:
        return "soft";
    case R::stroke:
        return "stroke";
    case R::primaryAlpha:
        return "primaryAlpha(" + FamilyFigures::text(paint.value) + ")";
    case R::accentAlpha:
        return "accentAlpha(" + FamilyFigures::text(paint.value) + ")";
    case R::cutout:
        return "cutout";
    case R::onPrimaryAccent:
        return "onPrimaryAccent";
    case R::fixedCutout:
        return "fixed cutout(" + FamilyFigures::text(paint.value) + ")";
    }
    return "?";
}

// The member a routine counts as using: the alpha paints by kind, their opacities apart.
std::string memberName(const emblem::Paint& paint)
{
    using R = emblem::PaintRole;
    if (paint.role == R::primaryAlpha)
        return "primaryAlpha";
    if (paint.role == R::accentAlpha)
        return "accentAlpha";
    return paintName(paint);
}

bool drawsTheSameUnderBothTones(const emblem::Paint& paint)
{
    using R = emblem::PaintRole;
    return paint.role == R::primary || paint.role == R::accent || paint.role == R::mid || paint.role == R::primaryAlpha
        || paint.role == R::accentAlpha;
}

QRectF geometryOf(const emblem::Shape& shape)
{
    return shape.transform ? shape.transform->map(shape.path).boundingRect() : shape.path.boundingRect();
}

bool near(qreal a, qreal b) { return std::abs(a - b) < 1e-6; }

// How a white-glass gap must frame the shape after it: how far each side may grow, and its radius.
struct GapRule {
    qreal leastGrowth;
    qreal mostGrowth;
    qreal leastRadiusGrowth;
    qreal mostRadiusGrowth;
};

// A routine counts as using a paint when one of its shapes is painted with it alone; a pair chosen
// on the white-glass flag counts as that pair only (the alpha paints the figures list leave the
// pairs' opacities out), and a white-glass gap counts as the cut-out it is painted with.
FamilyFigures figuresOf(const Family& family, const GapRule& gapRule)
{
    namespace e = emblem;
    FamilyFigures figures;
    for (std::size_t position = family.first; position < family.end; ++position) {
        const auto identity = appIdentity::allCases()[position];
        const auto* shapes = family.shapes(identity);
        if (!shapes)
            continue;
        const std::string routine(appIdentity::toRaw(identity));
        std::set<std::string> uses;
        bool sameUnderBothTones = true;
        bool outside = false;
        std::size_t own = 0;
        std::size_t painted = 0;
        for (std::size_t i = 0; i < shapes->size(); ++i) {
            const e::Shape& shape = (*shapes)[i];
            const e::Shape* next = i + 1 < shapes->size() ? &(*shapes)[i + 1] : nullptr;
            switch (shape.kind) {
            case e::Kind::splitShield:
            case e::Kind::displayFrame:
            case e::Kind::foldedSheet: {
                // The shared primitives and the shapes each paints: the split shield's two halves are
                // primary and mid alone, the screen is filled with `soft`, the fold is a cut-out.
                const auto kind = shape.kind;
                uses.insert(kind == e::Kind::splitShield ? "splitShield"
                        : kind == e::Kind::displayFrame  ? "displayFrame"
                                                         : "foldedSheet");
                sameUnderBothTones &= kind == e::Kind::splitShield;
                painted += kind == e::Kind::displayFrame ? 3 : 2;
                if (i != 0)
                    figures.faults.push_back(routine + ": a shared primitive that is not the first shape");
                continue;
            }
            case e::Kind::fill:
            case e::Kind::stroke:
                break;
            }
            ++own;
            ++painted;
            switch (shape.construction) {
            case e::Construction::roundedRect:
                uses.insert("rounded rectangles");
                break;
            case e::Construction::polygon:
                uses.insert("polylines or polygons");
                break;
            case e::Construction::ellipse:
                uses.insert("ellipses");
                break;
            case e::Construction::arc:
                uses.insert("arcs");
                break;
            case e::Construction::bezier:
                uses.insert("Bezier paths");
                if (shape.kind == e::Kind::fill)
                    uses.insert("a filled Bezier path");
                break;
            case e::Construction::primitive:
                break;
            }
            if (shape.transform)
                uses.insert("a rotated shape");
            if (shape.kind == e::Kind::stroke) {
                uses.insert("a stroke");
                ++figures.widthCounts[shape.width];
            }
            if (shape.construction == e::Construction::roundedRect) {
                const QRectF bounds = shape.path.boundingRect();
                const qreal thickness = std::min(bounds.width(), bounds.height());
                const qreal radius = std::min(shape.cornerRadius, thickness / 2);
                figures.minRadius = std::min(figures.minRadius, radius);
                figures.maxRadius = std::max(figures.maxRadius, radius);
                if (thickness <= 6.5 && !near(radius, thickness / 2))
                    figures.faults.push_back(routine + ": a rounded rectangle " + FamilyFigures::text(thickness)
                        + " thick with radius " + FamilyFigures::text(radius) + ", not a pill");
            }
            const QRectF geometry = geometryOf(shape);
            if (geometry.left() < 20 - 1e-6 || geometry.top() < 20 - 1e-6 || geometry.right() > 80 + 1e-6
                || geometry.bottom() > 80 + 1e-6)
                outside = true;
            figures.farthestRight = std::max(figures.farthestRight, geometry.right());
            figures.farthestDown = std::max(figures.farthestDown, geometry.bottom());
            if (shape.whiteGlassOnly) {
                uses.insert("white-glass gaps");
                uses.insert("cutout");
                sameUnderBothTones = false;
                const bool clean = !shape.paint.chosen && shape.paint.whiteGlass.role == e::PaintRole::cutout
                    && shape.paint.whiteGlass.value == 1;
                bool frames = false;
                if (next && !next->whiteGlassOnly && next->construction == shape.construction
                    && next->transform == shape.transform) {
                    const QRectF inner = next->path.boundingRect();
                    const QRectF outer = shape.path.boundingRect();
                    const qreal sides[] = { inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom() };
                    const qreal radiusGrowth = shape.cornerRadius - next->cornerRadius;
                    frames = std::ranges::all_of(sides,
                                 [&](qreal side) {
                                     return side >= gapRule.leastGrowth - 1e-6 && side <= gapRule.mostGrowth + 1e-6;
                                 })
                        && std::ranges::any_of(sides, [](qreal side) { return side > 1e-6; })
                        && (shape.construction != e::Construction::roundedRect
                            || (radiusGrowth >= gapRule.leastRadiusGrowth - 1e-6
                                && radiusGrowth <= gapRule.mostRadiusGrowth + 1e-6));
                }
                if (!clean || !frames)
                    figures.faults.push_back(
                        routine + ": a white-glass gap that is not the next shape's outline grown, cut out fully");
                continue;
            }
            if (shape.paint.chosen) {
                uses.insert("a pair chosen on the tone");
                sameUnderBothTones = false;
                figures.pairs.insert(paintName(shape.paint.whiteGlass) + " and " + paintName(shape.paint.flat));
                continue;
            }
            const e::Paint& paint = shape.paint.whiteGlass;
            uses.insert(memberName(paint));
            sameUnderBothTones &= drawsTheSameUnderBothTones(paint);
            if (paint.role == e::PaintRole::primaryAlpha)
                figures.primaryAlphas.insert(paint.value);
            if (paint.role == e::PaintRole::accentAlpha)
                figures.accentAlphas.insert(paint.value);
            if (paint.role == e::PaintRole::cutout)
                figures.cutouts.insert(paint.value);
            if (paint.role == e::PaintRole::soft) {
                const bool outlined = next && next->kind == e::Kind::stroke && !next->paint.chosen
                    && (next->paint.whiteGlass.role == e::PaintRole::primary
                        || next->paint.whiteGlass.role == e::PaintRole::mid)
                    && geometryOf(*next) == geometry;
                if (!outlined)
                    figures.faults.push_back(
                        routine + ": a soft fill not outlined with primary or mid at its geometry");
            }
        }
        if (sameUnderBothTones)
            uses.insert("the same drawing under both tones");
        for (const auto& means : uses)
            ++figures.routinesUsing[means];
        ++figures.routines;
        figures.routinesOutsideBox += outside ? 1 : 0;
        figures.total += own;
        figures.fewest = std::min(figures.fewest, own);
        figures.most = std::max(figures.most, own);
        figures.fewestPainted = std::min(figures.fewestPainted, painted);
        figures.mostPainted = std::max(figures.mostPainted, painted);
    }
    return figures;
}

struct Figure {
    std::string figure;
    std::string actual;
    std::string expected;
};

void expectFigures(const std::vector<Figure>& figures, const std::vector<std::string>& faults)
{
    for (const auto& row : figures)
        EXPECT_EQ(row.actual, row.expected) << row.figure;
    for (const auto& fault : faults)
        ADD_FAILURE() << fault;
}

std::string n(auto value) { return std::to_string(value); }

TEST(ZirnEmblemFamilies, ProductivityFiguresAsDrawn)
{
    const auto f = figuresOf(kFamilies[0], { 0, 2.5, 0.5, 1.5 });
    expectFigures(
        {
            { "routines with rounded rectangles", n(f.routinesWith("rounded rectangles")), "23" },
            { "routines with straight-segment polylines or polygons", n(f.routinesWith("polylines or polygons")),
                "13" },
            { "routines with ellipses, filled or stroked", n(f.routinesWith("ellipses")), "9" },
            { "routines with arcs", n(f.routinesWith("arcs")), "3" },
            { "routines with cubic Bezier paths", n(f.routinesWith("Bezier paths")), "2" },
            { "routines with a rotated shape", n(f.routinesWith("a rotated shape")), "1" },
            { "routines filling a Bezier path (they only stroke open ones)", n(f.routinesWith("a filled Bezier path")),
                "0" },
            { "routines with at least one stroke", n(f.routinesWith("a stroke")), "16" },
            { "routines painting with primary", n(f.routinesWith("primary")), "27" },
            { "routines painting with mid", n(f.routinesWith("mid")), "18" },
            { "routines painting with accent", n(f.routinesWith("accent")), "18" },
            { "routines painting with cutout", n(f.routinesWith("cutout")), "16" },
            { "routines painting with onPrimaryAccent", n(f.routinesWith("onPrimaryAccent")), "7" },
            { "routines painting with soft", n(f.routinesWith("soft")), "5" },
            { "routines painting with primaryAlpha", n(f.routinesWith("primaryAlpha")), "5" },
            { "opacities of primaryAlpha, lowest to highest", FamilyFigures::range(f.primaryAlphas), "0.26 to 0.75" },
            { "routines painting with accentAlpha, stroke or a fixed cut-out",
                n(f.routinesWith("accentAlpha") + f.routinesWith("stroke")), "0" },
            { "routines with a pair of paints chosen on the tone", n(f.routinesWith("a pair chosen on the tone")),
                "5" },
            { "pairs of paints chosen on the tone", f.pairList(), "mid and accent; primary and accent" },
            { "routines with white-glass gaps", n(f.routinesWith("white-glass gaps")), "5" },
            { "routines drawing the same under both tones", n(f.routinesWith("the same drawing under both tones")),
                "5" },
            { "shapes in the family", n(f.total), "166" },
            { "fewest shapes in a routine", n(f.fewest), "3" },
            { "most shapes in a routine", n(f.most), "14" },
            { "line widths", f.widths(), "2.6 to 11" },
            { "the most frequent line widths", f.mostFrequentWidths(3), "3 3.6 4.6" },
            { "corner radii", f.radii(), "1.5 to 11" },
            { "routines reaching past the design box (the one badge)", n(f.routinesOutsideBox), "1" },
            { "farthest right and down (the badge)",
                FamilyFigures::text(f.farthestRight) + ", " + FamilyFigures::text(f.farthestDown), "83.5, 81.5" },
        },
        f.faults);
}

TEST(ZirnEmblemFamilies, MediaFiguresAsDrawn)
{
    // The media family draws no gaps; a gap there is a fault whatever its size.
    const auto f = figuresOf(kFamilies[1], { 1, 0, 1, 0 });
    expectFigures(
        {
            { "routines (position 30 is drawn by the renderer)", n(f.routines), "15" },
            { "routines using the white-glass flag",
                n(f.routines - f.routinesWith("the same drawing under both tones")), "10" },
            { "routines drawing the same under both tones", n(f.routinesWith("the same drawing under both tones")),
                "5" },
            { "routines choosing primary under white glass and accent under a flat tone",
                n(f.routinesWith("a pair chosen on the tone")), "4" },
            { "pairs of paints chosen on the tone", f.pairList(), "primary and accent" },
            { "routines building on foldedSheet", n(f.routinesWith("foldedSheet")), "1" },
            { "routines with a rotated shape", n(f.routinesWith("a rotated shape")), "1" },
            { "routines with white-glass gaps", n(f.routinesWith("white-glass gaps")), "0" },
            { "fewest shapes painted in a routine, the folded sheet's two counted", n(f.fewestPainted), "4" },
            { "most shapes painted in a routine", n(f.mostPainted), "10" },
            { "opacities of primaryAlpha", FamilyFigures::range(f.primaryAlphas), "0.24 to 0.8" },
            { "strengths of cutout", FamilyFigures::range(f.cutouts), "0.45 to 1" },
            { "line widths", f.widths(), "2.6 to 5" },
            { "corner radii", f.radii(), "1 to 9" },
            { "routines reaching past the design box", n(f.routinesOutsideBox), "0" },
        },
        f.faults);
}

TEST(ZirnEmblemFamilies, SystemAndNetworkFiguresAsDrawn)
{
    const auto f = figuresOf(kFamilies[2], { 2, 2, 1, 1 });
    expectFigures(
        {
            { "routines with straight-segment polylines or polygons", n(f.routinesWith("polylines or polygons")),
                "22" },
            { "routines with ellipses, filled, stroked or as a stroked path", n(f.routinesWith("ellipses")), "18" },
            { "routines with rounded rectangles", n(f.routinesWith("rounded rectangles")), "16" },
            { "routines with arcs", n(f.routinesWith("arcs")), "8" },
            { "routines with cubic Bezier paths", n(f.routinesWith("Bezier paths")), "4" },
            { "routines starting with splitShield", n(f.routinesWith("splitShield")), "3" },
            { "routines starting with displayFrame", n(f.routinesWith("displayFrame")), "1" },
            { "routines with a rotated shape", n(f.routinesWith("a rotated shape")), "0" },
            { "routines with at least one stroke", n(f.routinesWith("a stroke")), "24" },
            { "routines painting with primary besides the primitives", n(f.routinesWith("primary")), "29" },
            { "routines painting with cutout", n(f.routinesWith("cutout")), "21" },
            { "routines painting with accent", n(f.routinesWith("accent")), "20" },
            { "routines painting with mid", n(f.routinesWith("mid")), "12" },
            { "routines painting with onPrimaryAccent", n(f.routinesWith("onPrimaryAccent")), "8" },
            { "routines painting with soft", n(f.routinesWith("soft")), "5" },
            { "routines with a pair of paints chosen on the tone", n(f.routinesWith("a pair chosen on the tone")),
                "5" },
            { "pairs of paints chosen on the tone", f.pairList(),
                "fixed cutout(0.5) and accent; fixed cutout(0.62) and accent; primary and accent; primaryAlpha(0.38) "
                "and accentAlpha(0.92); "
                "primaryAlpha(0.65) and primaryAlpha(0.72)" },
            { "routines with white-glass gaps", n(f.routinesWith("white-glass gaps")), "4" },
            { "routines drawing the same under both tones", n(f.routinesWith("the same drawing under both tones")),
                "2" },
            { "routines painting with primaryAlpha", n(f.routinesWith("primaryAlpha")), "2" },
            { "opacities of primaryAlpha", FamilyFigures::join(f.primaryAlphas), "0.36 0.8" },
            { "routines painting with accentAlpha", n(f.routinesWith("accentAlpha")), "1" },
            { "opacities of accentAlpha", FamilyFigures::join(f.accentAlphas), "0.95" },
            { "routines painting with stroke", n(f.routinesWith("stroke")), "1" },
            { "shapes of the routines' own in the family", n(f.total), "170" },
            { "fewest shapes of its own in a routine", n(f.fewest), "1" },
            { "most shapes of its own in a routine", n(f.most), "14" },
            { "line widths", f.widths(), "1.6 to 11" },
            { "the most frequent line widths", f.mostFrequentWidths(2), "3.4 3.8" },
            { "corner radii", f.radii(), "1.3 to 16" },
            { "routines reaching past the design box", n(f.routinesOutsideBox), "0" },
        },
        f.faults);
}

} // namespace
