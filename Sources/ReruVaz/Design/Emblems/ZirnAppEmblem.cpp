#include "ReruVaz/Design/Emblems/ZirnAppEmblem.h"

#include <QPainter>

#include <cmath>

#include "ReruVaz/Design/Emblems/ZirnEmblemRenderer.h"

namespace reruvaz {

ZirnAppEmblem::ZirnAppEmblem(ZirnAppIdentity app, qreal size, bool asTemplate, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_size(size)
    , m_asTemplate(asTemplate)
{
    setFixedSize(sizeHint());
}

QSize ZirnAppEmblem::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(m_size));
    return { side, side };
}

QImage ZirnAppEmblem::renderedImage() const
{
    QImage image = ZirnEmblemRenderer::image(m_app, m_size, 2, m_asTemplate);
    if (m_asTemplate) {
        const qreal ratio = image.devicePixelRatio();
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), palette().color(QPalette::WindowText));
        tint.end();
        image.setDevicePixelRatio(ratio);
    }
    return image;
}

void ZirnAppEmblem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image = renderedImage();
    const qreal side = std::min(width(), height());
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawImage(target, image);
}

} // namespace reruvaz
