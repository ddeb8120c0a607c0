#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "ReruVaz/Design/Emblems/ZirnAppEmblem.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkMedia.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkProductivity.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemArtworkSystemNet.h"
#include "ReruVaz/Design/Emblems/ZirnEmblemRenderer.h"
#include "ReruVaz/Design/Emblems/ZirnFlatDraw.h"
#include "ReruVaz/Design/Glass/ZirnBrandMark.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "Support/WidgetArtifacts.h"

namespace {

using namespace reruvaz;
using I = ZirnAppIdentity;

constexpr int kScale = 4; // pixels per canvas unit in the pixel checks

// The emblem on a transparent image, one canvas unit = kScale pixels, no fitting to the window.
QImage drawCanvas(I identity, const ZirnEmblemTone& tone)
{
    QImage image(100 * kScale, 100 * kScale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(kScale, kScale);
    EXPECT_TRUE(ZirnEmblemRenderer::drawFlatEmblem(identity, painter, tone));
    return image;
}

QColor at(const QImage& image, qreal x, qreal y)
{
    return QColor::fromRgba(image.pixel(static_cast<int>(x * kScale), static_cast<int>(y * kScale)));
}

const ZirnEmblemTone& flat()
{
    static const ZirnEmblemTone tone = ZirnEmblemTone::flatLight(QColor(0x1D, 0x4E, 0x89), QColor(0xFF, 0xA9, 0x5C));
    return tone;
}

struct PainterState {
    QPainter::CompositionMode mode;
    QPen pen;
    QBrush brush;
    QTransform transform;
    bool operator==(const PainterState&) const = default;
};
PainterState stateOf(const QPainter& painter)
{
    return { painter.compositionMode(), painter.pen(), painter.brush(), painter.worldTransform() };
}

TEST(ZirnEmblemTone, PaintsOfBothTones)
{
    const auto& glass = ZirnEmblemTone::whiteGlass();
    struct Row {
        qreal asked;
        qreal strength;
    };
    for (const Row row : { Row { 0.3, 0.55 }, Row { 0.6, 0.69 }, Row { 0.9, 1.0 }, Row { 1.0, 1.0 } }) {
        const auto paint = glass.cutout(row.asked);
        EXPECT_EQ(paint.kind, ZirnFlatPaint::Kind::cutout);
        EXPECT_NEAR(paint.strength, row.strength, 1e-9) << row.asked;
    }
    EXPECT_NEAR(glass.soft().color.alphaF(), 0.16, 1e-4);
    EXPECT_EQ(glass.soft().color.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(flat().soft().color.alphaF(), 0.11, 1e-4);
    EXPECT_NEAR(glass.stroke().color.alphaF(), 0.42, 1e-4);
    const auto pale = flat().cutout(0.3);
    EXPECT_EQ(pale.kind, ZirnFlatPaint::Kind::color);
    EXPECT_EQ(pale.color.rgb(), QColor(0xEE, 0xF1, 0xF7).rgb());
    EXPECT_NEAR(pale.color.alphaF(), 0.3, 1e-4);
    EXPECT_EQ(glass.onPrimaryAccent(), ZirnFlatPaint::cutout(0.86));
    EXPECT_EQ(flat().onPrimaryAccent(), flat().accent());
}

TEST(ZirnFlatDraw, RoundedRectanglesAndArcs)
{
    QPainterPath expected;
    expected.addRoundedRect(QRectF(0, 0, 5.2, 3), 1.5, 1.5);
    EXPECT_EQ(ZirnFlatDraw::roundedRect(QRectF(0, 0, 5.2, 3), 2.6), expected);
    QPainterPath plain;
    plain.addRect(QRectF(10, 10, 20, 0));
    EXPECT_EQ(ZirnFlatDraw::roundedRect(QRectF(10, 10, 20, 0), 4), plain);

    // A quarter from the right of the centre to below it: clockwise on the y-down canvas.
    const QPainterPath arc = ZirnFlatDraw::arcPath(QPointF(50, 50), 10, 0, std::numbers::pi / 2);
    EXPECT_NEAR(arc.pointAtPercent(0).x(), 60, 1e-6);
    EXPECT_NEAR(arc.pointAtPercent(0).y(), 50, 1e-6);
    EXPECT_NEAR(arc.pointAtPercent(1).x(), 50, 1e-6);
    EXPECT_NEAR(arc.pointAtPercent(1).y(), 60, 1e-6);
    EXPECT_GT(arc.pointAtPercent(0.5).y(), 50);
}

TEST(ZirnFlatDraw, EveryOperationLeavesThePainterAsItFoundIt)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(3, 4);
    painter.setPen(QPen(Qt::red, 2));
    const PainterState before = stateOf(painter);
    const auto& tone = ZirnEmblemTone::whiteGlass();
    ZirnFlatDraw::fill(painter, ZirnFlatDraw::roundedRect(QRectF(20, 20, 30, 30), 4), tone.cutout(1));
    EXPECT_EQ(stateOf(painter), before);
    ZirnFlatDraw::strokeArc(painter, QPointF(50, 50), 20, 0, 2, tone.primary(), 3);
    EXPECT_EQ(stateOf(painter), before);
    for (auto primitive : { &ZirnFlatDraw::displayFrame, &ZirnFlatDraw::foldedSheet, &ZirnFlatDraw::splitShield }) {
        primitive(painter, tone);
        EXPECT_EQ(stateOf(painter), before);
    }
    for (const auto identity : appIdentity::allCases()) {
        (void)ZirnEmblemRenderer::drawFlatEmblem(identity, painter, tone);
        (void)ZirnEmblemRenderer::drawFlatEmblem(identity, painter, flat());
        EXPECT_EQ(stateOf(painter), before) << appIdentity::toRaw(identity);
    }
}

TEST(ZirnEmblems, MailEnvelopeHasItsGapUnderWhiteGlassOnly)
{
    const QImage glass = drawCanvas(I::zeveZazi, ZirnEmblemTone::whiteGlass());
    for (const qreal x : { 32.0, 50.0, 68.0 }) {
        EXPECT_GT(at(glass, x, 28).alpha(), 100) << x; // the letter
        EXPECT_EQ(at(glass, x, 32.6).alpha(), 0) << x;
        EXPECT_EQ(at(glass, x, 33.5).alpha(), 0) << x;
    }
    EXPECT_EQ(at(glass, 50, 56).alpha(), 0); // the flap
    EXPECT_EQ(at(glass, 30, 41.8).alpha(), 0);
    EXPECT_GE(at(glass, 50, 68).alpha(), 249); // the body

    const QImage tinted = drawCanvas(I::zeveZazi, flat());
    EXPECT_EQ(at(tinted, 50, 33).rgba(), QColor(0xFF, 0xA9, 0x5C).rgba());
    EXPECT_EQ(at(tinted, 50, 56).rgba(), QColor(0xEE, 0xF1, 0xF7).rgba());
}

TEST(ZirnEmblems, CutOutsOfTheSpecifiedEmblems)
{
    const auto& glass = ZirnEmblemTone::whiteGlass();
    EXPECT_EQ(at(drawCanvas(I::rezuZive, glass), 50, 50).alpha(), 0);
    EXPECT_GT(at(drawCanvas(I::rezuZive, glass), 50, 44).alpha(), 240);

    const QImage book = drawCanvas(I::zozoVoru, glass);
    const qreal page = at(book, 25, 35).alphaF();
    EXPECT_NEAR(page, 0.98, 0.005);
    EXPECT_NEAR(1 - at(book, 35, 41.8).alphaF() / page, 0.805, 0.01);
    EXPECT_NEAR(1 - at(book, 35, 50.8).alphaF() / page, 0.6325, 0.01);
    EXPECT_NEAR(1 - at(book, 32, 59.8).alphaF() / page, 0.6325, 0.01);
    EXPECT_NEAR(at(book, 64, 35).alphaF(), 0.98 + 0.46 * 0.02, 0.005); // the ribbon over the right page
    EXPECT_NEAR(at(book, 74, 60).alphaF(), 0.46, 0.005);
    const QImage flatBook = drawCanvas(I::zozoVoru, flat());
    EXPECT_EQ(at(flatBook, 64, 35).rgb(), QColor(0xFF, 0xA9, 0x5C).rgb());

    const QImage kill = drawCanvas(I::zirnKill, glass);
    for (const QPointF p : { QPointF(50, 50), QPointF(40, 40), QPointF(60, 60), QPointF(60, 40), QPointF(40, 60) })
        EXPECT_EQ(at(kill, p.x(), p.y()).alpha(), 0) << p.x() << "," << p.y();
    EXPECT_EQ(at(drawCanvas(I::zirnKill, flat()), 50, 50).rgba(), QColor(0xEE, 0xF1, 0xF7).rgba());

    const QImage chip = drawCanvas(I::zirnRAM, glass);
    EXPECT_NEAR(at(chip, 50, 50).alphaF() / at(chip, 33, 33).alphaF(), 0.14, 0.01);
    EXPECT_NEAR(at(chip, 38, 24).alphaF(), 0.46, 0.005);

    // The same shapes in both tones: only the disc's opacity differs.
    const QImage pulseGlass = drawCanvas(I::zirnPulse, glass);
    const QImage pulseFlat = drawCanvas(
        I::zirnPulse, ZirnEmblemTone::flatLight(QColor::fromRgbF(1, 1, 1, 0.98f), QColor::fromRgbF(1, 1, 1, 0.72f)));
    EXPECT_EQ(at(pulseGlass, 37, 52).rgba(), at(pulseFlat, 37, 52).rgba());
    EXPECT_EQ(at(pulseGlass, 50, 25).rgba(), at(pulseFlat, 50, 25).rgba());
    EXPECT_NEAR(at(pulseGlass, 60, 33).alphaF(), 0.16, 0.005);
    EXPECT_NEAR(at(pulseFlat, 60, 33).alphaF(), 0.11, 0.005);
}

TEST(ZirnEmblemRenderer, PixelCountsAndTheirBounds)
{
    struct Row {
        double points;
        double scale;
        int pixels;
    };
    constexpr Row rows[]
        = { { 5, 1, 16 }, { 20, 2, 40 }, { 20, 4, 60 }, { 20, 0.5, 20 }, { 10.25, 2, 21 }, { 64, 2, 128 } };
    for (const auto& row : rows)
        EXPECT_EQ(ZirnEmblemRenderer::pixelCount(row.points, row.scale), row.pixels) << row.points << "@" << row.scale;
    EXPECT_THROW((void)ZirnEmblemRenderer::pixelCount(std::nan(""), 2), std::invalid_argument);
    EXPECT_THROW((void)ZirnEmblemRenderer::pixelCount(INFINITY, 2), std::invalid_argument);
    EXPECT_THROW((void)ZirnEmblemRenderer::pixelCount(1e9, 2), std::invalid_argument);
    EXPECT_THROW((void)ZirnEmblemRenderer::bitmap(I::zeveZazi, 0), std::invalid_argument);
    EXPECT_THROW(
        (void)ZirnEmblemRenderer::pngData(I::zeveZazi, ZirnEmblemRenderer::maxPixelSize + 1), std::invalid_argument);
}

// The emblem is drawn on a thread of Qt's global pool when one is free: the pixels must not
// depend on where it was drawn, and a caller already on the pool, or one finding every pool thread
// busy, draws it itself instead of waiting for a thread. (The busy case draws 4 pixels, too few
// spans for Qt to split a fill onto that same pool, where it would wait for a thread itself.)
TEST(ZirnEmblemRenderer, SamePixelsWhereverDrawn)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    for (const int pixels : { 128, 4 }) {
        SCOPED_TRACE(pixels);
        const QImage reference = ZirnEmblemRenderer::bitmap(I::zeveZazi, pixels);
        QImage fromPoolThread;
        QSemaphore drawn;
        pool->start([&] {
            fromPoolThread = ZirnEmblemRenderer::bitmap(I::zeveZazi, pixels);
            drawn.release();
        });
        drawn.acquire();
        EXPECT_EQ(fromPoolThread, reference);
    }

    const QImage reference = ZirnEmblemRenderer::bitmap(I::zeveZazi, 4);
    QSemaphore release;
    QSemaphore started;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            started.release();
            release.acquire();
        });
    started.acquire(threads);
    const QImage whileBusy = ZirnEmblemRenderer::bitmap(I::zeveZazi, 4);
    release.release(threads);
    pool->waitForDone();
    EXPECT_EQ(whileBusy, reference);
}

TEST(ZirnEmblemRenderer, CachesByPixelsPointSizeAndTemplateFlag)
{
    ZirnEmblemRenderer::clearCache();
    const QImage plain = ZirnEmblemRenderer::image(I::zeveZazi, 32, 2, false);
    const QImage tpl = ZirnEmblemRenderer::image(I::zeveZazi, 32, 2, true);
    EXPECT_EQ(ZirnEmblemRenderer::cachedImageCount(), 2u);
    EXPECT_EQ(plain, tpl);
    EXPECT_EQ(plain.width(), 64);
    EXPECT_DOUBLE_EQ(plain.devicePixelRatio(), 2.0);
    // 32 points at 1 and 16 points at 2 are 32 pixels both, but keep their own point size.
    const QImage big = ZirnEmblemRenderer::image(I::zeveZazi, 32, 1, false);
    const QImage small = ZirnEmblemRenderer::image(I::zeveZazi, 16, 2, false);
    EXPECT_EQ(ZirnEmblemRenderer::cachedImageCount(), 4u);
    EXPECT_DOUBLE_EQ(big.deviceIndependentSize().width(), 32);
    EXPECT_DOUBLE_EQ(small.deviceIndependentSize().width(), 16);
    (void)ZirnEmblemRenderer::image(I::zeveZazi, 32, 2, false);
    EXPECT_EQ(ZirnEmblemRenderer::cachedImageCount(), 4u);

    // The bounds hold: count and bytes.
    for (int points = 10; points < 10 + 300; ++points)
        (void)ZirnEmblemRenderer::image(I::zirnKill, points, 1, false);
    EXPECT_LE(ZirnEmblemRenderer::cachedImageCount(), ZirnEmblemRenderer::maxCachedImages);
    EXPECT_LE(ZirnEmblemRenderer::cachedBytes(), ZirnEmblemRenderer::maxCachedBytes);

    const QByteArray png = ZirnEmblemRenderer::pngData(I::zeveZazi, 12);
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "PNG");
    EXPECT_EQ(reader.read().size(), QSize(12, 12));
}

TEST(ZirnBrandMark, SuiteMarkGeometryAndSheen)
{
    test::widgetApplication();
    const auto& top = ZirnBrandMarkGeometry::allPieces()[0];
    EXPECT_EQ(ZirnBrandMarkGeometry::scaled(top, 64, 64)[0], QPointF(31.95, 3.93));
    EXPECT_EQ(ZirnBrandMarkGeometry::scaled(top, 32, 32)[0], QPointF(15.975, 1.965));
    for (const auto& piece : ZirnBrandMarkGeometry::allPieces()) {
        const auto full = ZirnBrandMarkGeometry::scaled(piece, 64, 64);
        const auto half = ZirnBrandMarkGeometry::scaled(piece, 32, 32);
        for (std::size_t i = 0; i < piece.size(); ++i) {
            EXPECT_EQ(full[i], piece[i]);
            EXPECT_EQ(half[i], piece[i] / 2);
        }
    }
    const auto render = [](bool sheen) {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ZirnBrandMarkGeometry::paintSuiteMark(painter, QRectF(0, 0, 64, 64), sheen);
        return image;
    };
    const QImage with = render(true);
    const QImage without = render(false);
    // Bottom-left (inside the left piece) and top-right (inside the top piece): no sheen.
    EXPECT_EQ(with.pixel(5, 50), without.pixel(5, 50));
    EXPECT_EQ(with.pixel(44, 15), without.pixel(44, 15));
    EXPECT_NE(with.pixel(32, 44), without.pixel(32, 44));
    EXPECT_EQ(qAlpha(with.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(with.pixel(63, 63)), 0);

    // This test program is no known application: the current-app style shows the suite mark.
    ZirnBrandMark current(32, ZirnBrandMark::Style::currentApp());
    EXPECT_FALSE(current.shownIdentity().has_value());
    ZirnBrandMark app(32, ZirnBrandMark::Style::app(I::zeveZazi));
    EXPECT_EQ(app.shownIdentity(), I::zeveZazi);
}

TEST(ZirnAppEmblem, TemplateImagesTakeTheForegroundColour)
{
    test::widgetApplication();
    ZirnAppEmblem tpl(I::zeveZazi, 32, true);
    QPalette colours = tpl.palette();
    colours.setColor(QPalette::WindowText, QColor(200, 30, 40));
    tpl.setPalette(colours);
    const QImage tinted = tpl.renderedImage().convertToFormat(QImage::Format_ARGB32);
    const QImage plain = ZirnAppEmblem(I::zeveZazi, 32, false).renderedImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(tinted.size(), QSize(64, 64));
    int opaque = 0;
    for (int y = 0; y < tinted.height(); ++y) {
        for (int x = 0; x < tinted.width(); ++x) {
            const QColor t = QColor::fromRgba(tinted.pixel(x, y));
            // The emblem's own alpha, in the foreground colour.
            EXPECT_EQ(t.alpha(), QColor::fromRgba(plain.pixel(x, y)).alpha());
            if (t.alpha() >= 240) {
                ++opaque;
                EXPECT_NEAR(t.red(), 200, 2);
                EXPECT_NEAR(t.green(), 30, 2);
                EXPECT_NEAR(t.blue(), 40, 2);
            }
        }
    }
    EXPECT_GT(opaque, 0);
}

// A sheet of every emblem with its name and position: white glass on the cobalt ground and on a
// checkerboard, the flat tone beside.
TEST(ZirnEmblems, ContactSheet)
{
    test::widgetApplication();
    constexpr int cell = 150;
    constexpr int columns = 5;
    const int rows = static_cast<int>((appIdentity::count + columns - 1) / columns);
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    ZirnGroundBackground::paint(painter, QRectF(sheet.rect()), ZirnProductPalette::deepCobalt);
    QFont label(QStringLiteral("DejaVu Sans"));
    label.setPixelSize(11);
    painter.setFont(label);
    int drawn = 0;
    for (const auto identity : appIdentity::allCases()) {
        const int position = static_cast<int>(appIdentity::position(identity));
        const QPoint origin((position % columns) * cell, (position / columns) * cell);
        for (int y = 0; y < 64; y += 8) {
            for (int x = 0; x < 64; x += 8)
                painter.fillRect(origin.x() + 76 + x, origin.y() + 4 + y, 8, 8,
                    ((x + y) / 8) % 2 ? QColor(90, 90, 90) : QColor(160, 160, 160));
        }
        const QImage glass = ZirnEmblemRenderer::bitmap(identity, 64);
        painter.drawImage(origin + QPoint(8, 4), glass);
        painter.drawImage(origin + QPoint(76, 4), glass);
        QImage tinted(64, 64, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::white);
        {
            QPainter flatPainter(&tinted);
            flatPainter.setRenderHint(QPainter::Antialiasing);
            flatPainter.translate(32, 32);
            flatPainter.scale(64 * 0.88 / 60, 64 * 0.88 / 60);
            flatPainter.translate(-50, -50);
            drawn += ZirnEmblemRenderer::drawFlatEmblem(identity, flatPainter, flat()) ? 1 : 0;
        }
        painter.drawImage(origin + QPoint(42, 70), tinted);
        painter.setPen(Qt::white);
        painter.drawText(QRect(origin.x(), origin.y() + 136, cell, 14), Qt::AlignCenter,
            QStringLiteral("%1 %2").arg(position).arg(QString::fromLatin1(
                appIdentity::toRaw(identity).data(), static_cast<int>(appIdentity::toRaw(identity).size()))));
    }
    painter.end();
    EXPECT_GT(drawn, 0);
    EXPECT_FALSE(test::saveArtifact(sheet, "ZirnEmblems-contact-sheet").empty());
}

// Each family's emblems as the renderer makes them at 128 and at 32 pixels, on the cobalt ground:
// what a look before rewriting the goldens is taken at.
TEST(ZirnEmblems, FamilySheetsAt128And32Pixels)
{
    test::widgetApplication();
    struct FamilySheet {
        const char* name;
        std::size_t first;
        std::size_t end;
    };
    constexpr int columns = 6;
    constexpr int cellWidth = 128 + 32 + 24;
    constexpr int cellHeight = 128 + 20;
    for (const FamilySheet& family : { FamilySheet { "productivity", 0, appIdentity::firstMedia },
             FamilySheet { "media", appIdentity::firstMedia, appIdentity::firstSystem },
             FamilySheet { "system", appIdentity::firstSystem, appIdentity::count } }) {
        const int count = static_cast<int>(family.end - family.first);
        QImage sheet(
            columns * cellWidth, ((count + columns - 1) / columns) * cellHeight, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&sheet);
        ZirnGroundBackground::paint(painter, QRectF(sheet.rect()), ZirnProductPalette::deepCobalt);
        QFont label(QStringLiteral("DejaVu Sans"));
        label.setPixelSize(11);
        painter.setFont(label);
        painter.setPen(Qt::white);
        for (int i = 0; i < count; ++i) {
            const auto identity = appIdentity::allCases()[family.first + static_cast<std::size_t>(i)];
            const QPoint origin((i % columns) * cellWidth, (i / columns) * cellHeight);
            painter.drawImage(origin + QPoint(8, 2), ZirnEmblemRenderer::bitmap(identity, 128));
            painter.drawImage(origin + QPoint(8 + 128 + 8, 50), ZirnEmblemRenderer::bitmap(identity, 32));
            const auto raw = appIdentity::toRaw(identity);
            painter.drawText(QRect(origin.x(), origin.y() + 130, cellWidth, 16), Qt::AlignCenter,
                QString::fromLatin1(raw.data(), static_cast<int>(raw.size())));
        }
        painter.end();
        EXPECT_FALSE(test::saveArtifact(sheet, std::string("ZirnEmblems-") + family.name + "-128-32").empty());
    }
}

} // namespace
