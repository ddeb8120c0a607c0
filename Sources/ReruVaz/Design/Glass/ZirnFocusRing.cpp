#include "ReruVaz/Design/Glass/ZirnFocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"

namespace reruvaz {

class ZirnFocusRing::Overlay final : public QWidget {
public:
    explicit Overlay(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("zirnFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    qreal radius = 7;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ZirnGlassTokens::accentViolet(), ringWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = ringWidth / 2.0;
        const qreal outer = radius + ringWidth;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), outer - inset, outer - inset);
    }
};

ZirnFocusRing::ZirnFocusRing(QApplication& application)
    : QObject(&application)
{
    // Focus events carry how the focus came; the application sees each one first.
    application.installEventFilter(this);
}

ZirnFocusRing::~ZirnFocusRing()
{
    hide();
    delete m_ring.data();
}

QWidget* ZirnFocusRing::ring() const { return m_ring; }

QWidget* ZirnFocusRing::target() const { return m_ring && m_ring->isVisible() ? m_target.data() : nullptr; }

void ZirnFocusRing::focusIn(QWidget* widget, Qt::FocusReason reason)
{
    // The keyboard only, as the desktop's own focus frames: Tab, Shift+Tab or a shortcut, a window
    // coming back whose focus last moved that way, or a window (a sheet) or a control given the
    // focus just after a key, where a person at the keyboard needs to see where typing goes.
    const bool afterKey = m_lastInputWasKey
        && (reason == Qt::ActiveWindowFocusReason || reason == Qt::OtherFocusReason || reason == Qt::PopupFocusReason);
    const bool fromKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason || afterKey
        || (reason == Qt::ActiveWindowFocusReason && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange));
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button || !fromKeyboard) {
        hide();
        return;
    }
    follow(button);
}

void ZirnFocusRing::follow(QWidget* target)
{
    hide();
    QWidget* parent = target->parentWidget();
    if (!parent)
        return;
    m_target = target;
    target->installEventFilter(this);
    // A button deleted while it has the focus takes its ring along.
    m_targetGone = connect(target, &QObject::destroyed, this, [this] { hide(); });
    if (!m_ring || m_ring->parentWidget() != parent) {
        delete m_ring.data();
        m_ring = new Overlay(parent);
    }
    bool hasRadius = false;
    const qreal radius = target->property("zirnCornerRadius").toReal(&hasRadius);
    m_ring->radius = hasRadius ? radius : 7;
    place();
    m_ring->show();
}

void ZirnFocusRing::place()
{
    if (!m_ring || !m_target)
        return;
    m_ring->setGeometry(m_target->geometry().adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth));
    m_ring->setVisible(m_target->isVisible());
    m_ring->raise();
    m_ring->update();
}

void ZirnFocusRing::hide()
{
    disconnect(m_targetGone);
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = nullptr;
    if (m_ring)
        m_ring->hide();
}

bool ZirnFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        m_lastInputWasKey = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        m_lastInputWasKey = false;
        break;
    default:
        break;
    }
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        focusIn(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
        return false;
    }
    if (event->type() == QEvent::FocusOut && watched == m_target) {
        hide();
        return false;
    }
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            place();
            break;
        case QEvent::ParentChange:
            follow(m_target);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace reruvaz
