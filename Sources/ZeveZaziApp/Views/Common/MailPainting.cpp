#include "ZeveZaziApp/Views/Common/MailPainting.h"

#include <QPainter>
#include <QPainterPath>

namespace zevezazi {

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
}

} // namespace zevezazi
