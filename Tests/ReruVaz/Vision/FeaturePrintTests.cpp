#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

#include "ReruVaz/Vision/ZirnVisionServices.h"
#include "TestImages.h"

namespace reruvaz {
namespace {

using test::toZirnImage;

QImage brightened(const QImage& image, int amount)
{
    QImage copy = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < copy.height(); ++y) {
        auto* row = copy.scanLine(y);
        for (int x = 0; x < copy.width() * 4; ++x) {
            if (x % 4 != 3)
                row[x] = static_cast<uchar>(std::min(255, row[x] + amount));
        }
    }
    return copy;
}

TEST(FeaturePrint, ACopyLooksCloserThanAnotherImage)
{
    const QImage scene = test::renderScene(320, 240);
    const auto print = ZirnVisionServices::featurePrint(toZirnImage(scene));
    const auto brighter = ZirnVisionServices::featurePrint(toZirnImage(brightened(scene, 20)));
    const auto smaller = ZirnVisionServices::featurePrint(toZirnImage(scene.scaled(160, 120)));
    const auto letter = ZirnVisionServices::featurePrint(
        toZirnImage(test::renderText(320, 240, { { "Dear Ana,", { 20, 60 } }, { "see you soon.", { 20, 140 } } }, 30)));

    const auto unrelated = print.distance(letter);
    EXPECT_LT(print.distance(brighter), unrelated / 4);
    EXPECT_LT(print.distance(smaller), unrelated / 4);
    EXPECT_FLOAT_EQ(print.distance(print), 0.0f);
    EXPECT_FLOAT_EQ(print.distance(letter), letter.distance(print));
}

TEST(FeaturePrint, TinyAndFlatImagesGiveUsablePrints)
{
    test::ensureGuiApplication();
    // Narrower than the 16 x 16 grid: every cell still takes a pixel.
    QImage tiny(3, 2, QImage::Format_Grayscale8);
    tiny.fill(255);
    tiny.setPixelColor(0, 0, Qt::black);
    const auto tinyPrint = ZirnVisionServices::featurePrint(toZirnImage(tiny));
    double length = 0;
    for (const float element : tinyPrint.elements) {
        ASSERT_TRUE(std::isfinite(element));
        length += static_cast<double>(element) * element;
    }
    EXPECT_NEAR(length, 1.0, 1e-4);
    EXPECT_LT(tinyPrint.elements[0], 0.0f);

    QImage flat(50, 50, QImage::Format_Grayscale8);
    flat.fill(90);
    const auto flatPrint = ZirnVisionServices::featurePrint(toZirnImage(flat));
    EXPECT_TRUE(std::all_of(flatPrint.elements.begin(), flatPrint.elements.end(), [](float e) { return e == 0.0f; }));
}

TEST(FeaturePrint, EmptyImageIsAnError)
{
    try {
        (void)ZirnVisionServices::featurePrint(ZirnImage {});
        FAIL() << "an empty image gave a feature print";
    } catch (const ZirnVisionError& error) {
        EXPECT_EQ(error.errorCase(), ZirnVisionError::Case::featurePrintUnavailable);
        EXPECT_STREQ(error.what(), "Could not compute image feature print.");
    }
}

struct LayoutCase {
    const char* name;
    ZirnImage image;
};

TEST(VisionServices, RejectImagesWhoseBufferDoesNotFitTheirSize)
{
    const auto make
        = [](std::int32_t width, std::int32_t height, ZirnPixelFormat format, std::size_t stride, std::size_t bytes) {
              return ZirnImage { width, height, format, stride, std::vector<std::uint8_t>(bytes, 200) };
          };
    const LayoutCase cases[] = {
        { "stride-shorter-than-row", make(10, 4, ZirnPixelFormat::rgba8, 10, 400) },
        { "buffer-one-byte-short", make(10, 4, ZirnPixelFormat::rgba8, 40, 159) },
        { "grey-buffer-short", make(10, 4, ZirnPixelFormat::grey8, 12, 45) },
        { "negative-width", make(-10, 4, ZirnPixelFormat::grey8, 10, 40) },
    };
    const auto fine = make(10, 4, ZirnPixelFormat::grey8, 12, 46);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expectInvalid = [](auto&& call) {
            try {
                call();
                ADD_FAILURE() << "accepted";
            } catch (const ZirnVisionError& error) {
                EXPECT_EQ(error.errorCase(), ZirnVisionError::Case::invalidImage) << error.what();
            }
        };
        expectInvalid([&] { (void)ZirnVisionServices::featurePrint(c.image); });
        expectInvalid([&] { (void)ZirnVisionServices::translationalOffset(c.image, fine); });
        expectInvalid([&] { (void)ZirnVisionServices::recognizeText(c.image, {}, false); });
    }
    // The last row needs no padding after it.
    EXPECT_NO_THROW((void)ZirnVisionServices::featurePrint(fine));
}

} // namespace
} // namespace reruvaz
