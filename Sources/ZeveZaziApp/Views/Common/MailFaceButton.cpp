#include "ZeveZaziApp/Views/Common/MailFaceButton.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPainter>

namespace zevezazi {

MailFaceButton::MailFaceButton(QColor fill, QColor border, qreal radius, QWidget* parent)
    : QAbstractButton(parent)
    , m_fill(fill)
    , m_border(border)
    , m_radius(radius)
{
    // The keyboard's focus ring follows this corner (ZirnFocusRing).
    setProperty("zirnCornerRadius", radius);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The face's labels take the window roles, so they draw in their own text colour rather than
    // in the button text role.
    setBackgroundRole(QPalette::Window);
}

void MailFaceButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange)
        return;
    // A face that cannot be pressed is drawn faded.
    if (isEnabled()) {
        setGraphicsEffect(nullptr);
    } else {
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(0.45);
        setGraphicsEffect(faded);
    }
}

void MailFaceButton::setFace(QColor fill, QColor border)
{
    if (fill == m_fill && border == m_border)
        return;
    m_fill = fill;
    m_border = border;
    update();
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

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailFaceButton.cpp"
