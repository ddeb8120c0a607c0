#include "ReruVaz/UI/ZirnCompactProgressBar.h"

#include <QPainter>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/UI/ZirnCreditsViewValues.h"

namespace reruvaz {

ZirnCompactProgressBar::ZirnCompactProgressBar(double ratio, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , m_ratio(ratio)
    , m_tint(tint)
{
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double ZirnCompactProgressBar::fillWidth() const { return ZirnCreditsViewValues::progressFillWidth(m_ratio, width()); }

void ZirnCompactProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(ZirnGlassTokens::surface2());
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const double fill = fillWidth();
    if (fill > 0) {
        painter.setBrush(m_tint);
        painter.drawRoundedRect(QRectF(0, 0, fill, height()), radius, radius);
    }
}

} // namespace reruvaz
