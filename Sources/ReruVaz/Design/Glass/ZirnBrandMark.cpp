#include "ReruVaz/Design/Glass/ZirnBrandMark.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ReruVaz/Design/Emblems/ZirnEmblemRenderer.h"

namespace reruvaz {

namespace ZirnBrandMarkGeometry {

const std::array<Piece, 3>& allPieces()
{
    static const std::array<Piece, 3> pieces { {
        { { { 31.95, 3.93 }, { 46.21, 12.7 }, { 46.21, 28.72 }, { 60.73, 37.39 }, { 49.34, 43.59 }, { 34.02, 34.57 },
            { 34.07, 18.85 }, { 20.96, 10.63 } } },
        { { { 17.69, 12.39 }, { 29.83, 19.8 }, { 29.83, 34.67 }, { 13.65, 44.25 }, { 13.71, 59.01 }, { 1.81, 51.66 },
            { 1.86, 38.05 }, { 17.69, 28.47 } } },
        { { { 31.95, 38.1 }, { 48.48, 47.98 }, { 62.19, 40.27 }, { 62.19, 51.66 }, { 48.08, 60.07 }, { 31.9, 50.8 },
            { 16.28, 59.62 }, { 16.33, 47.27 } } },
    } };
    return pieces;
}

std::array<QPointF, 8> scaled(const Piece& piece, qreal width, qreal height)
{
    std::array<QPointF, 8> points;
    for (std::size_t i = 0; i < piece.size(); ++i)
        points[i] = QPointF(piece[i].x() * width / viewBoxSize, piece[i].y() * height / viewBoxSize);
    return points;
}

void paintSuiteMark(QPainter& painter, const QRectF& rect, bool sheen)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    const qreal w = rect.width();
    const qreal h = rect.height();
    QLinearGradient base(0, 0, w, h);
    base.setColorAt(0, QColor(255, 255, 255));
    base.setColorAt(0.55, QColor(0xEE, 0xF1, 0xF6));
    base.setColorAt(1, QColor(0xC3, 0xCA, 0xD8));
    QLinearGradient band(0, h, w, 0);
    band.setColorAt(0, QColor(255, 255, 255, 0));
    band.setColorAt(0.3, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.55f));
    band.setColorAt(0.7, QColor(255, 255, 255, 0));
    band.setColorAt(1, QColor(255, 255, 255, 0));
    for (const Piece& piece : allPieces()) {
        const auto points = scaled(piece, w, h);
        QPainterPath path;
        path.moveTo(points[0]);
        for (std::size_t i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        path.closeSubpath();
        path.setFillRule(Qt::WindingFill);
        painter.fillPath(path, base);
        if (sheen)
            painter.fillPath(path, band);
    }
    painter.restore();
}

} // namespace ZirnBrandMarkGeometry

ZirnBrandMark::ZirnBrandMark(qreal size, Style style, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_style(style)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize ZirnBrandMark::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return { side, side };
}

std::optional<ZirnAppIdentity> ZirnBrandMark::shownIdentity() const
{
    switch (m_style.kind) {
    case Style::Kind::app:
        return m_style.identity;
    case Style::Kind::currentApp:
        return appIdentity::current();
    case Style::Kind::brannickSuite:
        return std::nullopt;
    }
    return std::nullopt;
}

void ZirnBrandMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    if (const auto identity = shownIdentity()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(square, ZirnEmblemRenderer::image(*identity, m_size, 2, false));
    } else {
        ZirnBrandMarkGeometry::paintSuiteMark(painter, square);
    }
}

} // namespace reruvaz
