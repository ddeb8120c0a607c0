#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <string>

#include "ReruVaz/Vision/ZirnImage.h"
#include "Support/TempDir.h"
#include "TestImages.h"

namespace reruvaz {
namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

struct RefusalCase {
    const char* name;
    std::string bytes;
    ZirnVisionError::Case expected;
    const char* messagePart;
};

TEST(ZirnImage, LoaderRefusesWhatIsNotAUsableImage)
{
    test::ensureGuiApplication();
    QImage page(64, 48, QImage::Format_RGBA8888);
    page.fill(Qt::white);
    const auto png = encoded(page, "PNG");

    const RefusalCase cases[] = {
        { "text-file", "Subject: hello\r\n\r\nNot a picture.\r\n", ZirnVisionError::Case::imageUnreadable,
            "not an image" },
        { "empty-file", "", ZirnVisionError::Case::imageUnreadable, "not an image" },
        // A 20-byte header that would make the decoder allocate 400 MB of grey pixels.
        { "header-claims-400-megapixels", "P5\n20000 20000\n255\n\x01\x02", ZirnVisionError::Case::imageTooLarge,
            "100 megapixels" },
        { "truncated-png", std::string(png.constData(), static_cast<std::size_t>(png.size() / 2)),
            ZirnVisionError::Case::imageUnreadable, "damaged" },
    };
    test::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.write(c.name, c.bytes);
        const auto loaded = ZirnImage::load(path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().errorCase(), c.expected);
        const std::string message = loaded.error().what();
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }

    const auto missing = ZirnImage::load(folder.path() / "nothing-here.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().errorCase(), ZirnVisionError::Case::imageUnreadable);
    EXPECT_NE(std::string(missing.error().what()).find("nothing-here.png"), std::string::npos);
}

TEST(ZirnImage, LoaderKeepsPixelValuesAndChannelOrder)
{
    test::ensureGuiApplication();
    QImage rgba(3, 2, QImage::Format_RGBA8888);
    const QColor colours[] = { QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(10, 20, 30, 128),
        QColor(0, 0, 0, 0), QColor(250, 240, 230) };
    for (int i = 0; i < 6; ++i)
        rgba.setPixelColor(i % 3, i / 3, colours[i]);
    QImage grey(5, 3, QImage::Format_Grayscale8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            grey.setPixelColor(x, y, QColor(x * 50 + y, x * 50 + y, x * 50 + y));
    // A palette image carries indexes, not colours: the loader must resolve them.
    QImage palette = rgba.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8);

    const std::pair<const char*, QImage> cases[] = {
        { "rgba-with-alpha", rgba },
        { "grey", grey },
        { "palette", palette },
    };
    test::TempDir folder;
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        const auto bytes = encoded(source, "PNG");
        const auto loaded = ZirnImage::load(
            folder.write(std::string(name) + ".png", { bytes.constData(), static_cast<std::size_t>(bytes.size()) }));
        ASSERT_TRUE(loaded.ok()) << loaded.error().what();
        const auto expected = test::toZirnImage(
            source.format() == QImage::Format_Grayscale8 ? source : source.convertToFormat(QImage::Format_RGBA8888));
        EXPECT_EQ(loaded->width, source.width());
        EXPECT_EQ(loaded->height, source.height());
        EXPECT_EQ(loaded->format, expected.format);
        ASSERT_EQ(loaded->bytesPerRow * static_cast<std::size_t>(loaded->height), loaded->pixels.size());
        for (int y = 0; y < source.height(); ++y) {
            const auto row = static_cast<std::size_t>(y);
            const auto rowBytes = loaded->bytesPerRow;
            EXPECT_TRUE(std::equal(loaded->pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                loaded->pixels.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes),
                expected.pixels.begin() + static_cast<std::ptrdiff_t>(row * expected.bytesPerRow)))
                << "row " << y;
        }
    }
}

TEST(ZirnImage, LoadsJpeg)
{
    test::ensureGuiApplication();
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(QColor(200, 100, 50));
    const auto bytes = encoded(photo, "JPEG");
    test::TempDir folder;
    const auto loaded
        = ZirnImage::load(folder.write("photo.jpg", { bytes.constData(), static_cast<std::size_t>(bytes.size()) }));
    ASSERT_TRUE(loaded.ok()) << loaded.error().what();
    EXPECT_EQ(loaded->width, 40);
    EXPECT_EQ(loaded->height, 30);
    ASSERT_EQ(loaded->format, ZirnPixelFormat::rgba8);
    // JPEG is lossy; a flat colour survives within a few levels.
    EXPECT_NEAR(loaded->pixels[0], 200, 4);
    EXPECT_NEAR(loaded->pixels[1], 100, 4);
    EXPECT_NEAR(loaded->pixels[2], 50, 4);
    EXPECT_EQ(loaded->pixels[3], 255);
}

} // namespace
} // namespace reruvaz
