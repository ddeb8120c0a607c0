#include "ReruVaz/Design/Suite/ZirnRoundedProgressBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <utility>

namespace reruvaz {

ZirnRoundedProgressBar::ZirnRoundedProgressBar(
    double fraction, FillWidth fillWidth, Paints paints, int height, QWidget* parent)
    : QWidget(parent)
    , m_fraction(fraction)
    , m_fillWidth(fillWidth)
    , m_paints(std::move(paints))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZirnRoundedProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    painter.setBrush(m_paints.track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const double fill = m_fillWidth(m_fraction, width());
    if (fill <= 0)
        return;
    QLinearGradient gradient(0, 0, fill, 0);
    gradient.setColorAt(0, m_paints.fillStart);
    gradient.setColorAt(1, m_paints.fillEnd);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0, 0, fill, height()), radius, radius);
}

} // namespace reruvaz
