#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <set>
#include <string>

#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/App/ApplicationIcon.h"

namespace zevezazi {
namespace {

double luminance(const QColor& colour)
{
    return 0.2126 * colour.redF() + 0.7152 * colour.greenF() + 0.0722 * colour.blueF();
}

// The icon laid on a panel of `panel`'s colour, as a launcher or taskbar shows it.
QImage onPanel(const QImage& icon, const QColor& panel)
{
    QImage shown(icon.size(), QImage::Format_ARGB32);
    shown.fill(panel);
    QPainter painter(&shown);
    painter.drawImage(0, 0, icon);
    painter.end();
    return shown;
}

// The icon stands out from a light panel as from a dark one: a good part of its square differs
// clearly from the panel. The white emblem it was before all but vanished on a light panel.
TEST(ApplicationIcon, ReadsOnLightAndDarkPanels)
{
    reruvaz::test::widgetApplication();
    const std::pair<const char*, QColor> panels[] = {
        { "light", QColor(0xF4, 0xF4, 0xF6) },
        { "white", Qt::white },
        { "dark", QColor(0x20, 0x20, 0x24) },
        { "black", Qt::black },
    };
    for (const int size : { 16, 24, 32, 48, 256 }) {
        const QImage icon = ApplicationIcon::picture(size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        for (const auto& [name, panel] : panels) {
            SCOPED_TRACE(std::to_string(size) + " px on a " + name + " panel");
            const QImage shown = onPanel(icon, panel);
            int distinct = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    distinct += std::abs(luminance(shown.pixelColor(x, y)) - luminance(panel)) > 0.25;
            EXPECT_GT(distinct, size * size * 3 / 10);
            if (size <= 32) {
                const auto saved = reruvaz::test::saveArtifact(
                    shown.scaled(size * 8, size * 8), "ApplicationIcon-" + std::to_string(size) + "-" + name);
                EXPECT_FALSE(saved.empty());
            }
        }
    }
}

// The small sizes sit on the pixel grid: across the letter and across the envelope every pixel is
// wholly the plate, the letter or the envelope, or wholly clear; none is a blend of two, which is
// the blur a drawing scaled down to 16 pixels shows.
TEST(ApplicationIcon, SmallSizesAreSharp)
{
    reruvaz::test::widgetApplication();
    for (const int size : { 16, 24, 32 }) {
        SCOPED_TRACE(size);
        const QImage icon = ApplicationIcon::picture(size).convertToFormat(QImage::Format_ARGB32);
        for (const int y : { size / 4, size / 2 }) {
            SCOPED_TRACE("row " + std::to_string(y));
            std::set<QRgb> colours;
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = icon.pixel(x, y);
                EXPECT_TRUE(qAlpha(pixel) == 0 || qAlpha(pixel) == 255) << "column " << x;
                if (qAlpha(pixel) == 255)
                    colours.insert(pixel);
            }
            EXPECT_EQ(colours.size(), 2u);
        }
    }
}

// The scalable copy is the same drawing: rendered at 64 pixels it matches the 64-pixel picture.
TEST(ApplicationIcon, TheScalableCopyIsTheSameMark)
{
    reruvaz::test::widgetApplication();
    QSvgRenderer renderer(ApplicationIcon::svg().toUtf8());
    ASSERT_TRUE(renderer.isValid()) << ApplicationIcon::svg().toStdString();
    QImage rendered(64, 64, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    renderer.render(&painter);
    painter.end();
    const QImage drawn = ApplicationIcon::picture(64).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double difference = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QColor a = rendered.pixelColor(x, y);
            const QColor b = drawn.pixelColor(x, y);
            difference += std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF())
                + std::abs(a.blueF() - b.blueF()) + std::abs(a.alphaF() - b.alphaF());
        }
    EXPECT_LT(difference / (64 * 64), 0.03);
}

} // namespace
} // namespace zevezazi
