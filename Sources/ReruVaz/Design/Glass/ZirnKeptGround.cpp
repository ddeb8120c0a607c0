#include "ReruVaz/Design/Glass/ZirnKeptGround.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <cmath>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"

namespace reruvaz {

void zirnPaintKeptGround(QPainter& painter, const QWidget& widget, ZirnProductPalette palette, QPixmap& kept)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::ceil(widget.width() * ratio)), static_cast<int>(std::ceil(widget.height() * ratio)));
    if (kept.size() != pixels || kept.devicePixelRatio() != ratio) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        ZirnGroundBackground::paint(imagePainter, widget.rect(), palette);
        imagePainter.end();
        kept = QPixmap::fromImage(std::move(image));
    }
    painter.drawPixmap(0, 0, kept);
}

} // namespace reruvaz
