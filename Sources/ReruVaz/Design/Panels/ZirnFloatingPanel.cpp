#include "ReruVaz/Design/Panels/ZirnFloatingPanel.h"

#include <QAbstractSlider>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace reruvaz {

namespace {

bool isWayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

qreal distance(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// X11: puts the window on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF), as the property before it
// is mapped and as a request to the window manager once it is.
void showOnAllDesktops(QWidget* window)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const char name[] = "_NET_WM_DESKTOP";
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!reply)
        return;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::uint32_t all = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, XCB_ATOM_CARDINAL, 32, 1, &all);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen && window->isVisible()) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = atom;
        message.data.data32[0] = all;
        message.data.data32[1] = 1; // from a normal application
        xcb_send_event(connection, 0, screen->root,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
    }
    xcb_flush(connection);
}

} // namespace

QPointF zirnCenteredPanelTopLeft(const QRectF& visible, const QSizeF& size)
{
    const qreal x = visible.center().x() - size.width() / 2;
    qreal top = std::min(visible.center().y() - size.height() / 2 - 40, visible.bottom() - 24 - size.height());
    // A panel taller than the area keeps its top (and its controls) on screen.
    top = std::max(top, visible.top());
    return { x, top };
}

// ---- Floating panel ----------------------------------------------------------------------------

ZirnFloatingPanelController::ZirnFloatingPanelController(
    QSizeF size, bool dismissOnResignKey, std::function<void()> onDismiss, QObject* parent)
    : QObject(parent)
    , m_size(size)
    , m_dismissOnResignKey(dismissOnResignKey)
    , m_onDismiss(std::move(onDismiss))
{
}

ZirnFloatingPanelController::~ZirnFloatingPanelController()
{
    if (m_panel) {
        m_panel->removeEventFilter(this);
        delete m_panel;
    }
}

bool ZirnFloatingPanelController::isVisible() const { return m_panel && m_panel->isVisible(); }

QWidget* ZirnFloatingPanelController::ensurePanel()
{
    if (m_panel)
        return m_panel;
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    panel->setObjectName(QStringLiteral("zirnFloatingPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { hide(); });
    panel->installEventFilter(this);
    m_panel = panel;
    return panel;
}

void ZirnFloatingPanelController::show(
    bool centeredOnActiveScreen, std::optional<QRectF> anchorFrame, const std::function<QWidget*()>& content)
{
    QWidget* panel = ensurePanel();
    auto* layout = panel->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (content)
        if (QWidget* made = content())
            layout->addWidget(made);
    panel->resize(m_size.toSize());
    if (anchorFrame) {
        panel->move(anchorFrame->topLeft().toPoint());
    } else if (centeredOnActiveScreen) {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen && !QGuiApplication::screens().isEmpty())
            screen = QGuiApplication::screens().first();
        if (screen)
            panel->move(zirnCenteredPanelTopLeft(QRectF(screen->availableGeometry()), m_size).toPoint());
    }
    showOnAllDesktops(panel);
    panel->show();
    showOnAllDesktops(panel);
    panel->raise();
    panel->activateWindow();
}

void ZirnFloatingPanelController::toggle(
    bool centeredOnActiveScreen, std::optional<QRectF> anchorFrame, const std::function<QWidget*()>& content)
{
    if (isVisible())
        hide();
    else
        show(centeredOnActiveScreen, std::move(anchorFrame), content);
}

void ZirnFloatingPanelController::hide()
{
    // Hiding deactivates the panel, which may ask to hide again: the owner hears of it once.
    const bool wasVisible = isVisible();
    if (m_panel)
        m_panel->hide();
    if (wasVisible && m_onDismiss)
        m_onDismiss();
}

bool ZirnFloatingPanelController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::WindowDeactivate && m_dismissOnResignKey)
        hide();
    return QObject::eventFilter(watched, event);
}

// ---- Draggable panel ---------------------------------------------------------------------------

ZirnDraggablePanelBehaviour::ZirnDraggablePanelBehaviour(QWidget* panel)
    : QObject(panel)
    , m_panel(panel)
{
    watch(panel);
}

ZirnDraggablePanelBehaviour::~ZirnDraggablePanelBehaviour()
{
    if (m_cursorPushed)
        QGuiApplication::restoreOverrideCursor();
}

void ZirnDraggablePanelBehaviour::watch(QObject* object)
{
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType())
            watch(child);
}

bool ZirnDraggablePanelBehaviour::tracksOwnDrag(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
            || qobject_cast<QAbstractSlider*>(w) || w->property(zirnTracksOwnDragProperty).toBool())
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

void ZirnDraggablePanelBehaviour::reset(bool notifyCancelled)
{
    const bool wasDragging = m_dragging;
    m_tracking = false;
    m_dragging = false;
    if (m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
    if (notifyCancelled && wasDragging && onDragCancelled)
        onDragCancelled();
}

bool ZirnDraggablePanelBehaviour::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            watch(child);
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The widget under the pointer decides, also when a press it ignored reaches its parents.
        reset(false);
        QWidget* under = m_panel->childAt(m_panel->mapFromGlobal(mouse->globalPosition()).toPoint());
        if (tracksOwnDrag(under ? under : m_panel))
            break;
        m_tracking = true;
        m_startGlobal = mouse->globalPosition();
        m_startOrigin = m_panel->pos();
        break;
    }
    case QEvent::MouseMove: {
        if (!m_tracking)
            break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF delta = mouse->globalPosition() - m_startGlobal;
        if (m_dragging) {
            if (!isWayland())
                m_panel->move(m_startOrigin + delta.toPoint());
            if (onDragMoved)
                onDragMoved(m_panel->frameGeometry());
            return true;
        }
        if (std::hypot(delta.x(), delta.y()) < 4)
            break;
        m_dragging = true;
        if (!m_cursorPushed) {
            QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
            m_cursorPushed = true;
        }
        if (isWayland() && m_panel->windowHandle())
            m_panel->windowHandle()->startSystemMove();
        else
            m_panel->move(m_startOrigin + delta.toPoint());
        if (onDragBegan)
            onDragBegan(m_panel->frameGeometry());
        if (onDragMoved)
            onDragMoved(m_panel->frameGeometry());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || mouse->globalPosition() == QPointF(-10000, -10000))
            break;
        if (!m_dragging) {
            m_tracking = false;
            break;
        }
        const QPoint origin = m_panel->pos();
        reset(false);
        // The control under the pointer sees its press end far away, so no click comes of the drag.
        QMouseEvent away(QEvent::MouseButtonRelease, QPointF(-10000, -10000), QPointF(-10000, -10000), Qt::LeftButton,
            Qt::NoButton, mouse->modifiers());
        QCoreApplication::sendEvent(watched, &away);
        if (onDragEnded)
            onDragEnded(origin);
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && watched == QGuiApplication::focusObject()) {
            reset(true);
            if (onEscapePressed)
                onEscapePressed();
            return true;
        }
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        if (watched == m_panel)
            reset(true);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- Tear-off region ---------------------------------------------------------------------------

ZirnTearOffDragRegion::ZirnTearOffDragRegion(
    std::function<void(bool)> onTearOffStateChanged, std::function<void(QPointF)> onTearOffDropped, QWidget* parent)
    : QWidget(parent)
    , m_onStateChanged(std::move(onTearOffStateChanged))
    , m_onDropped(std::move(onTearOffDropped))
{
    setCursor(Qt::OpenHandCursor);
    setProperty(zirnTracksOwnDragProperty, true);
}

void ZirnTearOffDragRegion::setCallbacks(
    std::function<void(bool)> onTearOffStateChanged, std::function<void(QPointF)> onTearOffDropped)
{
    m_onStateChanged = std::move(onTearOffStateChanged);
    m_onDropped = std::move(onTearOffDropped);
}

void ZirnTearOffDragRegion::mousePressEvent(QMouseEvent* event)
{
    m_tracking = true;
    m_outside = false;
    m_start = event->globalPosition();
    event->accept();
}

void ZirnTearOffDragRegion::mouseMoveEvent(QMouseEvent* event)
{
    // Under Wayland no client learns where the pointer is outside its windows: tearing off is inert.
    if (!m_tracking || !window() || isWayland())
        return;
    const QPointF point = event->globalPosition();
    if (distance(m_start, point) < 8)
        return;
    if (!m_cursorPushed) {
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        m_cursorPushed = true;
    }
    const bool outside = !QRectF(window()->frameGeometry()).adjusted(-4, -4, 4, 4).contains(point);
    if (outside != m_outside) {
        m_outside = outside;
        if (m_onStateChanged)
            m_onStateChanged(outside);
    }
}

void ZirnTearOffDragRegion::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_tracking)
        return;
    const bool wasOutside = m_outside;
    const QPointF point = event->globalPosition();
    cleanup();
    if (wasOutside && m_onDropped)
        m_onDropped(point);
}

void ZirnTearOffDragRegion::cleanup()
{
    m_tracking = false;
    if (m_outside) {
        m_outside = false;
        if (m_onStateChanged)
            m_onStateChanged(false);
    }
    if (m_cursorPushed) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorPushed = false;
    }
}

} // namespace reruvaz
