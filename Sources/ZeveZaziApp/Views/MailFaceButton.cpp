#include "ZeveZaziApp/Views/MailFaceButton.h"

#include <QLayout>
#include <QPainter>

namespace zevezazi {

MailFaceButton::MailFaceButton(QColor fill, QColor border, qreal radius, QWidget* parent)
    : QAbstractButton(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize MailFaceButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

QSize MailFaceButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

void MailFaceButton::paintEvent(QPaintEvent*)
{
    if (m_fill.alpha() == 0 && m_border.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_border.alpha() ? QPen(m_border, 1) : Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

} // namespace zevezazi
