#include "ZeveZaziApp/Views/Common/MailPopover.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"

namespace zevezazi {

namespace {

constexpr qreal cornerRadius = 10;

} // namespace

MailPopover::MailPopover(int width, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_layout(new QVBoxLayout(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setFixedWidth(width);
}

namespace {

// The controls of `content` that Tab stops at, in the order they were made.
QList<QWidget*> tabStops(QWidget* content)
{
    QList<QWidget*> stops;
    if (!content)
        return stops;
    for (QWidget* widget : content->findChildren<QWidget*>())
        if (widget->focusPolicy() & Qt::TabFocus)
            stops.append(widget);
    return stops;
}

} // namespace

void MailPopover::setContent(QWidget* content)
{
    // The content is made anew on each refresh (a label just applied): the control the keys were
    // on keeps its place in the new content, or the focus went down with the old one.
    const qsizetype focusedStop = focusWidget() ? tabStops(m_content).indexOf(focusWidget()) : -1;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_layout->addWidget(m_content);
        m_content->show();
        if (const QList<QWidget*> stops = tabStops(m_content); focusedStop >= 0 && focusedStop < stops.size())
            stops[focusedStop]->setFocus(Qt::OtherFocusReason);
    }
    adjustSize();
}

void MailPopover::openAt(QWidget* anchor)
{
    m_anchor = anchor;
    adjustSize();
    placeAt(anchor);
    // The popover takes the keys as it opens: its first control holds the focus, which it takes
    // when shown; without it the arrow keys, Space and Return went nowhere until a Tab.
    if (!focusWidget() || focusWidget() == this) {
        for (QWidget* stop : tabStops(m_content)) {
            if (stop->isEnabled() && stop->isVisibleTo(this)) {
                stop->setFocus();
                break;
            }
        }
    }
    show();
    raise();
}

void MailPopover::placeAt(QWidget* anchor)
{
    move(anchor ? placement(*anchor, size(), anchor->mapToGlobal(QPoint()).x()) : QPoint());
}

QPoint MailPopover::placement(const QWidget& anchor, QSize size, int left)
{
    const QPoint anchorTop = anchor.mapToGlobal(QPoint());
    QPoint position(left, anchorTop.y() + anchor.height() + 4);
    const auto within = [&position, &size](const QRect& area) {
        position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    };
    // A pop-up wider than the room beside its control (the sidebar's, at the window's edge) stays
    // over the window rather than hang past its edge.
    if (const QWidget* window = anchor.window(); window && window->isWindow() && size.width() <= window->width())
        within(QRect(window->mapToGlobal(QPoint()), window->size()));
    if (const auto* screen = anchor.screen()) {
        const QRect area = screen->availableGeometry();
        if (position.y() + size.height() > area.bottom())
            position.setY(anchorTop.y() - size.height() - 4);
        within(area);
    }
    return position;
}

bool MailPopover::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    // Content whose height changes once shown (rows that wrap by width take their arrangement
    // at their first real width, a list that grows): the popover follows it, so that it never
    // holds a blank band nor cuts a row off.
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        const int wanted = std::clamp(sizeHint().height(), minimumHeight(), maximumHeight());
        if (wanted != height()) {
            resize(width(), wanted);
            placeAt(m_anchor);
        }
    }
    return handled;
}

void MailPopover::paintCard(QPainter& painter, const QRect& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
    painter.setClipPath(shape);
    reruvaz::ZirnGroundBackground::paint(painter, QRectF(rect), reruvaz::ZirnProductPalette::deepCobalt);
    painter.setClipping(false);
    painter.setPen(QPen(reruvaz::ZirnGlassTokens::borderSubtle(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void MailPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintCard(painter, rect());
}

void MailPopover::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    reruvaz::zirnCutCornersWithoutCompositor(this, cornerRadius);
}

void MailPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    if (onClosed)
        onClosed();
}

} // namespace zevezazi

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_MailPopover.cpp"
