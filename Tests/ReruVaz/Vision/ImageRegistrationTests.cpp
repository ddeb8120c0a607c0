#include <gtest/gtest.h>

#include <QImage>

#include "ReruVaz/Vision/ZirnVisionServices.h"
#include "TestImages.h"

namespace reruvaz {
namespace {

using test::toZirnImage;

struct ShiftCase {
    const char* name;
    // The copy's content moves dx right and dy up (lower-left origin, as the result reads).
    int dx;
    int dy;
};

TEST(TranslationalOffset, FindsTheShiftOfAMovedCopy)
{
    const QImage scene = test::renderScene(400, 300);
    const ShiftCase cases[] = {
        { "right-and-down", 12, -7 },
        { "left-and-up", -20, 15 },
        { "identical", 0, 0 },
        { "one-pixel", 1, 0 },
        // Larger than the 5-pixel refinement window at full size: must come from the coarse search.
        { "far", -90, 60 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto moved = test::shifted(scene, c.dx, -c.dy);
        const auto offset = ZirnVisionServices::translationalOffset(toZirnImage(scene), toZirnImage(moved));
        EXPECT_NEAR(offset.dx, c.dx, 1.0);
        EXPECT_NEAR(offset.dy, c.dy, 1.0);
    }
}

TEST(TranslationalOffset, MeasuresFromLowerLeftCornersForImagesOfDifferentSizes)
{
    const QImage scene = test::renderScene(400, 300);
    // A 300 x 200 crop starting 50 pixels in and 40 down: the content moves 50 left, and with the
    // bottom edges as the origin it moves 300 - 40 - 200 = 60 down.
    const QImage crop = scene.copy(50, 40, 300, 200);
    const auto offset = ZirnVisionServices::translationalOffset(toZirnImage(scene), toZirnImage(crop));
    EXPECT_NEAR(offset.dx, -50, 1.0);
    EXPECT_NEAR(offset.dy, -60, 1.0);

    const auto back = ZirnVisionServices::translationalOffset(toZirnImage(crop), toZirnImage(scene));
    EXPECT_NEAR(back.dx, 50, 1.0);
    EXPECT_NEAR(back.dy, 60, 1.0);
}

TEST(TranslationalOffset, NoObservationGivesZero)
{
    test::ensureGuiApplication();
    QImage flat(200, 150, QImage::Format_RGBA8888);
    flat.fill(Qt::white);
    const auto scene = toZirnImage(test::renderScene(200, 150));
    const std::pair<const char*, std::pair<ZirnImage, ZirnImage>> cases[] = {
        { "both-empty", { ZirnImage {}, ZirnImage {} } },
        { "one-empty", { scene, ZirnImage {} } },
        { "flat", { toZirnImage(flat), toZirnImage(test::shifted(flat, 5, 5)) } },
        { "flat-against-scene", { toZirnImage(flat), scene } },
    };
    for (const auto& [name, images] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ZirnVisionServices::translationalOffset(images.first, images.second), (ZirnVector { 0, 0 }));
    }
}

TEST(TranslationalOffset, ThinStripsAreRegistered)
{
    // One axis far longer than the other: each axis is reduced on its own.
    const QImage strip = test::renderScene(4000, 6);
    const auto offset
        = ZirnVisionServices::translationalOffset(toZirnImage(strip), toZirnImage(test::shifted(strip, 300, 0)));
    EXPECT_NEAR(offset.dx, 300, 1.0);
    EXPECT_NEAR(offset.dy, 0, 1.0);
}

} // namespace
} // namespace reruvaz
