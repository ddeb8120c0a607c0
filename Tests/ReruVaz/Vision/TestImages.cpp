#include "TestImages.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace reruvaz::test {

void ensureGuiApplication()
{
    if (QGuiApplication::instance() != nullptr)
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "ReruVazVisionTests";
    static char* argv[] = { name, nullptr };
    // Never destroyed: tearing Qt down during static destruction races its own global objects.
    new QGuiApplication(argc, argv);
}

ZirnImage toZirnImage(const QImage& source)
{
    const bool grey = source.format() == QImage::Format_Grayscale8;
    const QImage image = grey ? source : source.convertToFormat(QImage::Format_RGBA8888);
    ZirnImage result;
    result.width = image.width();
    result.height = image.height();
    result.format = grey ? ZirnPixelFormat::grey8 : ZirnPixelFormat::rgba8;
    result.bytesPerRow = static_cast<std::size_t>(image.bytesPerLine());
    result.pixels.resize(result.bytesPerRow * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(result.pixels.data() + static_cast<std::size_t>(y) * result.bytesPerRow, image.constScanLine(y),
            result.bytesPerRow);
    return result;
}

QImage renderText(int width, int height, const std::vector<TextRun>& runs, int pixelSize, QColor background)
{
    ensureGuiApplication();
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(background);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (const auto& run : runs)
        painter.drawText(run.baseline, run.text);
    return image;
}

QImage renderScene(int width, int height)
{
    ensureGuiApplication();
    QImage image(width, height, QImage::Format_RGBA8888);
    QLinearGradient shading(0, 0, width, height);
    shading.setColorAt(0, QColor(250, 250, 240));
    shading.setColorAt(1, QColor(170, 190, 210));
    QPainter painter(&image);
    painter.fillRect(image.rect(), shading);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 40, 40));
    painter.drawEllipse(QRect(width / 8, height / 6, width / 4, height / 3));
    painter.setBrush(QColor(30, 90, 160));
    painter.drawRect(QRect(width / 2, height / 2, width / 3, height / 4));
    painter.setBrush(QColor(40, 140, 60));
    painter.drawPolygon(QPolygon({ QPoint(width * 3 / 4, height / 10), QPoint(width * 9 / 10, height * 2 / 5),
        QPoint(width * 3 / 5, height * 2 / 5) }));
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(8, height / 12));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(width / 10, height * 9 / 10), "Quarterly report");
    return image;
}

QImage shifted(const QImage& image, int dx, int dy)
{
    QImage moved(image.size(), image.format());
    moved.fill(Qt::white);
    QPainter painter(&moved);
    painter.drawImage(QPoint(dx, dy), image);
    return moved;
}

} // namespace reruvaz::test
