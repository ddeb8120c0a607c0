#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string_view>

class QAbstractButton;

namespace reruvaz {

// Where the window's own close, minimise and zoom buttons sit, and how much room they take, so
// that a header can start beside them and a sidebar below them. Distances are logical pixels
// from the window's top edge and from the edge the buttons are on.
struct ZirnUnifiedTitlebarMetrics {
    static constexpr qreal standardHeight = 52;
    static constexpr qreal fallbackLeadingClearance = 93;
    static constexpr qreal fullscreenLeadingMargin = 16;
    static constexpr qreal trafficLightGap = 14;
    static constexpr qreal sidebarTrafficLightVerticalGap = 14;

    qreal leadingClearance = 93;
    qreal trafficLightCenterY = 26;
    qreal trafficLightBottomY = 33;
    qreal sidebarTopClearance = 37;
    bool isFullScreen = false;

    // Before anything was measured: (93, 26, 33, 37, not full screen).
    static ZirnUnifiedTitlebarMetrics defaultMetrics() { return {}; }

    // Full screen: (fullscreenLeading, 26, 0, fullscreenLeading). Otherwise the clearance is the
    // buttons' far edge plus the gap rounded up (93 when nothing was measured), the centre and
    // bottom fall back to 26 and 23, and the sidebar clearance is the bottom plus the vertical gap
    // rounded up.
    static ZirnUnifiedTitlebarMetrics calculate(qreal trafficLightMaxX, qreal trafficLightCenterY,
        qreal trafficLightBottomY, bool isFullScreen, qreal fullscreenLeading, qreal gap, qreal sidebarVerticalGap);

    friend bool operator==(const ZirnUnifiedTitlebarMetrics&, const ZirnUnifiedTitlebarMetrics&) = default;
};

// The side of the header the window buttons go on.
enum class ZirnTitlebarSide { leading, trailing };

// GNOME's "button-layout" ("close,minimize,maximize:" or ":minimize,maximize,close"): buttons
// before the colon sit on the leading side. None when the text names no close button.
std::optional<ZirnTitlebarSide> zirnTitlebarSideFromButtonLayout(std::string_view layout);

// What a double-click on the header does.
enum class ZirnTitlebarDoubleClick { zoom, minimize, none };

// The key "AppleActionOnDoubleClick" ("Maximize", "Minimize", "None"; anything else zooms) wins;
// else GNOME's "action-double-click-titlebar" ("toggle-maximize…", "minimize", "none"; others zoom);
// else zoom.
ZirnTitlebarDoubleClick zirnTitlebarDoubleClick(
    std::optional<std::string_view> storedAction, std::optional<std::string_view> desktopAction);

// The desktop's settings as far as they can be read (GNOME's, through GSettings).
ZirnTitlebarSide zirnDesktopTitlebarSide();
// Reads the side on the calling thread (any thread) for the next zirnDesktopTitlebarSide() of the
// following seconds to take instead of reading it: GSettings' first use loads its modules and
// schemas (about a millisecond) where the window's header is being made.
void zirnReadDesktopTitlebarSideAhead();
ZirnTitlebarDoubleClick zirnDesktopTitlebarDoubleClick();
// Whether windows can be translucent: Wayland, or an X11 compositing manager owning _NET_WM_CM_Sn.
bool zirnHasCompositor();
// For a translucent pop-up with rounded corners: without a compositor its see-through corners
// show black, so they are cut off by a mask of the rounded shape instead (hard-edged, where the
// compositor's are smooth). Call it whenever the window's size changes.
void zirnCutCornersWithoutCompositor(QWidget* window, qreal radius);

// Whether the window keeps an (empty) toolbar under its header or lets a sidebar run to the top.
// Frameless windows here have no toolbar of their own, so both modes configure the same window.
enum class ZirnUnifiedTitlebarMode { unifiedHeader, fullHeightSidebar };

// Makes a window frameless; with a compositor it is translucent so its ground can be rounded and
// shadowed, without one it stays solid and square. A press within a few pixels of the window's
// edge resizes it through the window manager, as a frame would.
void zirnConfigureUnifiedTitlebar(
    QWidget* window, ZirnUnifiedTitlebarMode mode = ZirnUnifiedTitlebarMode::unifiedHeader);

// The edges a point lies on, within `border` pixels of a window of `size`.
Qt::Edges zirnResizeEdges(const QPoint& position, const QSize& size, int border);

// The header's own window buttons. Close, minimise and zoom act on the window they are in.
class ZirnWindowControls final : public QWidget {
    Q_OBJECT

public:
    explicit ZirnWindowControls(ZirnTitlebarSide side, QWidget* parent = nullptr);
    ZirnTitlebarSide side() const { return m_side; }
    QAbstractButton* closeButton() const { return m_buttons[0]; }
    QAbstractButton* minimizeButton() const { return m_buttons[1]; }
    QAbstractButton* zoomButton() const { return m_buttons[2]; }

private:
    ZirnTitlebarSide m_side;
    QAbstractButton* m_buttons[3];
};

// Measures where the visible window buttons are in `window`, mirrored for the trailing side.
ZirnUnifiedTitlebarMetrics zirnMeasureTitlebarMetrics(
    const QWidget* window, const ZirnWindowControls* controls, qreal fullscreenLeading, qreal gap);

// Watches a window and reports its titlebar metrics whenever they change (resizes, full screen,
// showing), never the same value twice in a row.
class ZirnTitlebarObserver final : public QObject {
    Q_OBJECT

public:
    using Report = std::function<void(const ZirnUnifiedTitlebarMetrics&)>;

    ZirnTitlebarObserver(QWidget* window, const ZirnWindowControls* controls, Report onMetricsChange,
        qreal fullscreenLeading = ZirnUnifiedTitlebarMetrics::fullscreenLeadingMargin,
        qreal gap = ZirnUnifiedTitlebarMetrics::trafficLightGap);

    // The last reported metrics, or the default ones before the first report.
    ZirnUnifiedTitlebarMetrics metrics() const { return m_last.value_or(ZirnUnifiedTitlebarMetrics::defaultMetrics()); }
    void reportCurrentMetrics();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    const ZirnWindowControls* m_controls;
    Report m_report;
    qreal m_fullscreenLeading;
    qreal m_gap;
    std::optional<ZirnUnifiedTitlebarMetrics> m_last;
};

// The part of a header that behaves like a titlebar: dragging moves the window (through the
// window manager, or by hand where none runs), a double-click zooms, minimises or does nothing as
// the desktop says. Put it behind the header's controls so that they stay clickable.
class ZirnWindowDragArea final : public QWidget {
    Q_OBJECT

public:
    explicit ZirnWindowDragArea(QWidget* parent = nullptr);
    // Overrides what the desktop says, for tests and hosts with their own setting.
    void setDoubleClickAction(std::optional<ZirnTitlebarDoubleClick> action) { m_action = action; }
    ZirnTitlebarDoubleClick doubleClickAction() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::optional<ZirnTitlebarDoubleClick> m_action;
    // Where the press was; a drag starts only once the pointer has moved from there, so that the
    // second click of a double-click still reaches us.
    std::optional<QPoint> m_pressAt;
    std::optional<QPoint> m_dragOffset;
};

} // namespace reruvaz
