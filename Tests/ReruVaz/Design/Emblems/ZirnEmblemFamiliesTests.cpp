#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>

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
    { "system and network", &ZirnEmblemArtworkSystemNet::shapes, &ZirnEmblemArtworkSystemNet::draw, 43, 75, 1, 14, 170 },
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
    return QRectF(left / qreal(scale), top / qreal(scale), (right + 1 - left) / qreal(scale), (bottom + 1 - top) / qreal(scale));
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

// The families' figures, computed from their shape lists.
TEST(ZirnEmblemFamilies, TablesComputedFromTheShapeLists)
{
    for (const auto& family : kFamilies) {
        SCOPED_TRACE(family.name);
        std::size_t total = 0;
        std::map<emblem::Construction, int> routinesWith;
        int withStroke = 0;
        int withGap = 0;
        int chosen = 0;
        qreal minWidth = 1e9, maxWidth = 0, minRadius = 1e9, maxRadius = 0;
        for (std::size_t position = family.first; position < family.end; ++position) {
            const auto identity = appIdentity::allCases()[position];
            const auto* shapes = family.shapes(identity);
            if (position == 30) {
                EXPECT_EQ(shapes, nullptr);
                continue;
            }
            ASSERT_NE(shapes, nullptr) << appIdentity::toRaw(identity);
            std::size_t own = 0;
            std::set<emblem::Construction> constructions;
            bool stroke = false, gap = false, choice = false;
            for (const auto& shape : *shapes) {
                if (shape.construction == emblem::Construction::primitive)
                    continue;
                ++own;
                constructions.insert(shape.construction);
                if (shape.kind == emblem::Kind::stroke) {
                    stroke = true;
                    minWidth = std::min(minWidth, shape.width);
                    maxWidth = std::max(maxWidth, shape.width);
                }
                if (shape.construction == emblem::Construction::roundedRect) {
                    const qreal thickness = std::min(shape.path.boundingRect().width(), shape.path.boundingRect().height());
                    const qreal radius = std::min(shape.cornerRadius, thickness / 2);
                    minRadius = std::min(minRadius, radius);
                    maxRadius = std::max(maxRadius, radius);
                    // Rounded rectangles up to 6.5 thick are pills.
                    if (thickness <= 6.5 && !shape.transform) {
                        EXPECT_NEAR(radius, thickness / 2, 1e-6) << appIdentity::toRaw(identity);
                    }
                }
                gap |= shape.whiteGlassOnly;
                choice |= shape.paint.chosen;
            }
            EXPECT_GE(own, family.minShapes) << appIdentity::toRaw(identity);
            EXPECT_LE(own, family.maxShapes) << appIdentity::toRaw(identity);
            total += own;
            for (const auto construction : constructions)
                ++routinesWith[construction];
            withStroke += stroke ? 1 : 0;
            withGap += gap ? 1 : 0;
            chosen += choice ? 1 : 0;
        }
        if (family.totalShapes) {
            EXPECT_EQ(total, family.totalShapes);
        }
        std::cout << family.name << ": " << total << " shapes; routines with rounded rectangles "
                  << routinesWith[emblem::Construction::roundedRect] << ", polygons " << routinesWith[emblem::Construction::polygon]
                  << ", ellipses " << routinesWith[emblem::Construction::ellipse] << ", arcs " << routinesWith[emblem::Construction::arc]
                  << ", Bezier paths " << routinesWith[emblem::Construction::bezier] << ", a stroke " << withStroke << ", gaps "
                  << withGap << ", a paint chosen on the tone " << chosen << "; widths " << minWidth << "-" << maxWidth
                  << ", radii " << minRadius << "-" << maxRadius << "\n";
    }
}

} // namespace
