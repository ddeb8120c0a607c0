#include "ReruVaz/Design/Window/ZirnUnifiedTitlebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Files/ZirnDefaults.h"

namespace reruvaz {

namespace {

constexpr std::string_view kDoubleClickKey = "AppleActionOnDoubleClick";
constexpr char kWindowManagerSchema[] = "org.gnome.desktop.wm.preferences";

// A text value of a GNOME setting, when its schema is installed.
std::optional<std::string> gnomeSetting(const char* key)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kWindowManagerSchema, TRUE);
    if (!schema)
        return std::nullopt;
    const bool hasKey = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!hasKey)
        return std::nullopt;
    GSettings* settings = g_settings_new(kWindowManagerSchema);
    gchar* value = g_settings_get_string(settings, key);
    std::optional<std::string> result;
    if (value)
        result = value;
    g_free(value);
    g_object_unref(settings);
    return result;
}

enum class Glyph { close, minimize, zoom };

class WindowButton final : public QAbstractButton {
public:
    WindowButton(Glyph glyph, QWidget* parent)
        : QAbstractButton(parent)
        , m_glyph(glyph)
    {
        setFixedSize(14, 14);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isDown() ? 0.78 : 1.0);
        painter.setPen(QPen(ZirnGlassTokens::borderSubtle(), 1));
        painter.setBrush(underMouse() ? ZirnGlassTokens::surface3() : ZirnGlassTokens::surface2());
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(QPen(ZirnGlassTokens::textSecondary(), 1.3, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = QRectF(rect()).center();
        switch (m_glyph) {
        case Glyph::close:
            painter.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
            painter.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
            break;
        case Glyph::minimize:
            painter.drawLine(c + QPointF(-3.5, 0), c + QPointF(3.5, 0));
            break;
        case Glyph::zoom:
            painter.drawLine(c + QPointF(-3.5, 0), c + QPointF(3.5, 0));
            painter.drawLine(c + QPointF(0, -3.5), c + QPointF(0, 3.5));
            break;
        }
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    Glyph m_glyph;
};

void zoom(QWidget* window)
{
    if (window->isMaximized())
        window->showNormal();
    else
        window->showMaximized();
}

} // namespace

ZirnUnifiedTitlebarMetrics ZirnUnifiedTitlebarMetrics::calculate(qreal trafficLightMaxX, qreal trafficLightCenterY,
    qreal trafficLightBottomY, bool isFullScreen, qreal fullscreenLeading, qreal gap, qreal sidebarVerticalGap)
{
    if (isFullScreen)
        return { fullscreenLeading, 26, 0, fullscreenLeading, true };
    ZirnUnifiedTitlebarMetrics metrics;
    metrics.leadingClearance = trafficLightMaxX > 0 ? std::ceil(trafficLightMaxX + gap) : fallbackLeadingClearance;
    metrics.trafficLightCenterY = trafficLightCenterY > 0 ? trafficLightCenterY : 26;
    metrics.trafficLightBottomY = trafficLightBottomY > 0 ? trafficLightBottomY : 23;
    metrics.sidebarTopClearance = std::ceil(metrics.trafficLightBottomY + sidebarVerticalGap);
    metrics.isFullScreen = false;
    return metrics;
}

std::optional<ZirnTitlebarSide> zirnTitlebarSideFromButtonLayout(std::string_view layout)
{
    const auto colon = layout.find(':');
    const auto close = layout.find("close");
    if (close == std::string_view::npos)
        return std::nullopt;
    return colon != std::string_view::npos && close < colon ? ZirnTitlebarSide::leading : ZirnTitlebarSide::trailing;
}

ZirnTitlebarDoubleClick zirnTitlebarDoubleClick(
    std::optional<std::string_view> storedAction, std::optional<std::string_view> desktopAction)
{
    if (storedAction) {
        if (*storedAction == "Minimize")
            return ZirnTitlebarDoubleClick::minimize;
        if (*storedAction == "None")
            return ZirnTitlebarDoubleClick::none;
        return ZirnTitlebarDoubleClick::zoom;
    }
    if (desktopAction) {
        if (*desktopAction == "minimize")
            return ZirnTitlebarDoubleClick::minimize;
        if (*desktopAction == "none" || *desktopAction == "lower" || *desktopAction == "menu")
            return ZirnTitlebarDoubleClick::none;
    }
    return ZirnTitlebarDoubleClick::zoom;
}

namespace {

ZirnTitlebarSide readDesktopTitlebarSide()
{
    if (const auto layout = gnomeSetting("button-layout")) {
        if (const auto side = zirnTitlebarSideFromButtonLayout(*layout))
            return *side;
    }
    return ZirnTitlebarSide::trailing;
}

// A side read ahead, taken once and only while fresh: a window made later (a start in the tray
// alone) reads what the desktop says then.
struct SideReadAhead {
    std::mutex lock;
    std::optional<ZirnTitlebarSide> side;
    std::chrono::steady_clock::time_point readAt;
};

SideReadAhead& sideReadAhead()
{
    static auto* ahead = new SideReadAhead();
    return *ahead;
}

constexpr std::chrono::seconds kSideReadAheadFreshFor { 10 };

} // namespace

ZirnTitlebarSide zirnDesktopTitlebarSide()
{
    {
        SideReadAhead& ahead = sideReadAhead();
        const std::lock_guard held(ahead.lock);
        if (const auto side = std::exchange(ahead.side, std::nullopt);
            side && std::chrono::steady_clock::now() - ahead.readAt < kSideReadAheadFreshFor)
            return *side;
    }
    return readDesktopTitlebarSide();
}

void zirnReadDesktopTitlebarSideAhead()
{
    const ZirnTitlebarSide side = readDesktopTitlebarSide();
    SideReadAhead& ahead = sideReadAhead();
    const std::lock_guard held(ahead.lock);
    ahead.side = side;
    ahead.readAt = std::chrono::steady_clock::now();
}

ZirnTitlebarDoubleClick zirnDesktopTitlebarDoubleClick()
{
    const auto stored = ZirnDefaults::standard().string(kDoubleClickKey);
    const auto desktop = stored ? std::nullopt : gnomeSetting("action-double-click-titlebar");
    return zirnTitlebarDoubleClick(stored ? std::optional<std::string_view>(*stored) : std::nullopt,
        desktop ? std::optional<std::string_view>(*desktop) : std::nullopt);
}

bool zirnHasCompositor()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QStringLiteral("wayland")))
        return true;
    if (platform != QStringLiteral("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    return owned;
}

void zirnCutCornersWithoutCompositor(QWidget* window, qreal radius)
{
    if (zirnHasCompositor()) {
        window->clearMask();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(window->rect()), radius, radius);
    window->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

Qt::Edges zirnResizeEdges(const QPoint& position, const QSize& size, int border)
{
    Qt::Edges edges;
    if (position.x() < border)
        edges |= Qt::LeftEdge;
    if (position.x() >= size.width() - border)
        edges |= Qt::RightEdge;
    if (position.y() < border)
        edges |= Qt::TopEdge;
    if (position.y() >= size.height() - border)
        edges |= Qt::BottomEdge;
    return edges;
}

namespace {

constexpr int kResizeBorder = 6;

Qt::CursorShape resizeCursor(Qt::Edges edges)
{
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

// Sees the frameless window's mouse events before its widgets do, and turns presses on the
// border into window-manager resizes.
class EdgeResizer final : public QObject {
public:
    EdgeResizer(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* handle = qobject_cast<QWindow*>(watched);
        if (!handle || m_window->isMaximized() || m_window->isFullScreen())
            return false;
        if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = zirnResizeEdges(mouse->position().toPoint(), handle->size(), kResizeBorder);
        if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
            if (edges) {
                handle->setCursor(resizeCursor(edges));
                m_cursorSet = true;
            } else if (m_cursorSet) {
                handle->unsetCursor();
                m_cursorSet = false;
            }
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges)
            return handle->startSystemResize(edges);
        return false;
    }

private:
    QWidget* m_window;
    bool m_cursorSet = false;
};

} // namespace

void zirnConfigureUnifiedTitlebar(QWidget* window, ZirnUnifiedTitlebarMode)
{
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setAttribute(Qt::WA_TranslucentBackground, zirnHasCompositor());
    window->setMouseTracking(true);
    // The native window exists from here on, so the resizer can watch it.
    (void)window->winId();
    if (QWindow* handle = window->windowHandle())
        handle->installEventFilter(new EdgeResizer(window));
}

ZirnWindowControls::ZirnWindowControls(ZirnTitlebarSide side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_buttons { new WindowButton(Glyph::close, this), new WindowButton(Glyph::minimize, this),
        new WindowButton(Glyph::zoom, this) }
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Close is nearest to the window's edge on either side.
    if (side == ZirnTitlebarSide::leading) {
        for (auto* button : m_buttons)
            row->addWidget(button);
    } else {
        for (int i = 2; i >= 0; --i)
            row->addWidget(m_buttons[i]);
    }
    m_buttons[0]->setAccessibleName(QStringLiteral("Close"));
    m_buttons[1]->setAccessibleName(QStringLiteral("Minimize"));
    m_buttons[2]->setAccessibleName(QStringLiteral("Zoom"));
    connect(m_buttons[0], &QAbstractButton::clicked, this, [this] { window()->close(); });
    connect(m_buttons[1], &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_buttons[2], &QAbstractButton::clicked, this, [this] { zoom(window()); });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ZirnUnifiedTitlebarMetrics zirnMeasureTitlebarMetrics(
    const QWidget* window, const ZirnWindowControls* controls, qreal fullscreenLeading, qreal gap)
{
    if (window->isFullScreen())
        return ZirnUnifiedTitlebarMetrics::calculate(
            0, 0, 0, true, fullscreenLeading, gap, ZirnUnifiedTitlebarMetrics::sidebarTrafficLightVerticalGap);
    qreal maxX = 0;
    qreal bottom = 0;
    qreal centre = 0;
    if (controls && controls->isVisibleTo(window)) {
        for (const QAbstractButton* button :
            { controls->closeButton(), controls->minimizeButton(), controls->zoomButton() }) {
            if (!button->isVisibleTo(window) || button->width() <= 0 || button->height() <= 0)
                continue;
            const QRect rect(button->mapTo(window, QPoint(0, 0)), button->size());
            // The trailing side is measured from the right edge, as if mirrored.
            const qreal farEdge
                = controls->side() == ZirnTitlebarSide::leading ? rect.x() + rect.width() : window->width() - rect.x();
            maxX = std::max(maxX, farEdge);
            centre = (rect.top() + rect.top() + rect.height()) / 2.0;
            bottom = std::max<qreal>(bottom, rect.top() + rect.height());
        }
    }
    return ZirnUnifiedTitlebarMetrics::calculate(maxX, centre, bottom, false, fullscreenLeading, gap,
        ZirnUnifiedTitlebarMetrics::sidebarTrafficLightVerticalGap);
}

ZirnTitlebarObserver::ZirnTitlebarObserver(
    QWidget* window, const ZirnWindowControls* controls, Report onMetricsChange, qreal fullscreenLeading, qreal gap)
    : QObject(window)
    , m_window(window)
    , m_controls(controls)
    , m_report(std::move(onMetricsChange))
    , m_fullscreenLeading(fullscreenLeading)
    , m_gap(gap)
{
    window->installEventFilter(this);
    if (controls)
        const_cast<ZirnWindowControls*>(controls)->installEventFilter(this);
    if (window->isVisible())
        reportCurrentMetrics();
}

void ZirnTitlebarObserver::reportCurrentMetrics()
{
    const auto measured = zirnMeasureTitlebarMetrics(m_window, m_controls, m_fullscreenLeading, m_gap);
    if (m_last == measured)
        return;
    m_last = measured;
    if (m_report)
        m_report(measured);
}

bool ZirnTitlebarObserver::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::LayoutRequest:
        if (m_window->isVisible())
            reportCurrentMetrics();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

ZirnWindowDragArea::ZirnWindowDragArea(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

ZirnTitlebarDoubleClick ZirnWindowDragArea::doubleClickAction() const
{
    return m_action.value_or(zirnDesktopTitlebarDoubleClick());
}

void ZirnWindowDragArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressAt = event->globalPosition().toPoint();
}

void ZirnWindowDragArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_pressAt) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint now = event->globalPosition().toPoint();
    if (m_dragOffset) {
        window()->move(now - *m_dragOffset);
        return;
    }
    if ((now - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // The window manager moves the window; without one (or where it refuses) we move it ourselves.
    QWindow* handle = window()->windowHandle();
    if (handle && handle->startSystemMove()) {
        m_pressAt.reset();
        return;
    }
    m_dragOffset = *m_pressAt - window()->frameGeometry().topLeft();
    window()->move(now - *m_dragOffset);
}

void ZirnWindowDragArea::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressAt.reset();
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

void ZirnWindowDragArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt.reset();
    m_dragOffset.reset();
    switch (doubleClickAction()) {
    case ZirnTitlebarDoubleClick::zoom:
        zoom(window());
        break;
    case ZirnTitlebarDoubleClick::minimize:
        window()->showMinimized();
        break;
    case ZirnTitlebarDoubleClick::none:
        break;
    }
}

} // namespace reruvaz
