#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include "ReruVaz/Design/Tokens/ZirnPngFile.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"

namespace {

using namespace reruvaz;

// Every pixel with its alpha, compared without premultiplication (which loses the colour of
// nearly transparent pixels).
QImage straight(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// A picture whose rows and columns all differ, with every alpha from clear to opaque.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 7) & 0xFF, (y * 13) & 0xFF, (x ^ y) & 0xFF, (x + y) & 0xFF));
    return image;
}

// Read back by Qt's own reader (libpng, which checks each chunk's CRC and the zlib stream's
// checksum), the pixels are those written, tints and soft edges included.
TEST(ZirnPngFile, ReadsBackAsTheSamePixels)
{
    test::widgetApplication();
    struct Case {
        const char* name;
        QImage image;
    };
    QImage onePixel(1, 1, QImage::Format_ARGB32);
    onePixel.fill(qRgba(10, 20, 30, 40));
    const Case cases[] = {
        { "one-pixel", onePixel },
        { "tinted-symbol-with-soft-edges", ZirnSymbols::pixmap("checkmark", QColor(0, 0, 0, 230), 32).toImage() },
        { "premultiplied-source", gradient(40, 30).convertToFormat(QImage::Format_ARGB32_Premultiplied) },
        // Rows enough that the compressed stream is split into several blocks.
        { "large-gradient", gradient(300, 200) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = ZirnPngFile::encode(c.image);
        QImage read;
        ASSERT_TRUE(read.loadFromData(bytes, "PNG"));
        EXPECT_EQ(read.size(), c.image.size());
        EXPECT_EQ(straight(read), straight(c.image));
    }
}

TEST(ZirnPngFile, WritesTheFileOrSaysItCouldNot)
{
    test::widgetApplication();
    test::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "check.png").string());
    const QImage image = gradient(16, 16);
    ASSERT_TRUE(ZirnPngFile::write(image, path));
    EXPECT_EQ(straight(QImage(path)), image);
    EXPECT_FALSE(ZirnPngFile::write(image, QString::fromStdString((dir.path() / "missing" / "up.png").string())));
    EXPECT_FALSE(ZirnPngFile::write(QImage(), path));
    EXPECT_TRUE(ZirnPngFile::encode(QImage()).isEmpty());
}

} // namespace
