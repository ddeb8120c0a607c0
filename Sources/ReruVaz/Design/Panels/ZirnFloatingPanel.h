#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace reruvaz {

// Where a floating panel of `size` opens on a screen whose available area is `visible` (y grows
// downwards): centred across, 40 above the middle, at least 24 above the bottom, and never with
// its top above the area.
QPointF zirnCenteredPanelTopLeft(const QRectF& visible, const QSizeF& size);

// A floating panel: a frameless tool window above the others, on every desktop (X11), taking the
// keyboard focus. It closes on Escape and, when asked, when it loses the focus; onDismiss runs
// once per panel that was on screen. Under Wayland the compositor places it.
class ZirnFloatingPanelController final : public QObject {
    Q_OBJECT

public:
    ZirnFloatingPanelController(
        QSizeF size, bool dismissOnResignKey, std::function<void()> onDismiss, QObject* parent = nullptr);
    ~ZirnFloatingPanelController() override;

    bool isVisible() const;
    // A new content widget on every show. With an anchor (global coordinates) the panel opens at
    // its top-left corner; else, when centring, on the screen under the pointer.
    void show(bool centeredOnActiveScreen, std::optional<QRectF> anchorFrame, const std::function<QWidget*()>& content);
    void toggle(
        bool centeredOnActiveScreen, std::optional<QRectF> anchorFrame, const std::function<QWidget*()>& content);
    void hide();
    QWidget* panel() const { return m_panel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* ensurePanel();

    QSizeF m_size;
    bool m_dismissOnResignKey;
    std::function<void()> m_onDismiss;
    QPointer<QWidget> m_panel;
};

// A widget that marks a region which tracks its own drags: a press on it or inside it never
// moves a draggable panel.
inline constexpr const char* zirnTracksOwnDragProperty = "zirnTracksOwnDrag";

// Makes a top-level widget movable by dragging anywhere in it. Text fields, text views, sliders,
// scroll bars and marked widgets keep their drags; a press that moves less than 4 pixels stays a
// click; after a drag the release reaches no control. Escape, losing the focus or hiding cancels
// a drag. Under Wayland the move is handed to the compositor.
class ZirnDraggablePanelBehaviour final : public QObject {
    Q_OBJECT

public:
    explicit ZirnDraggablePanelBehaviour(QWidget* panel);
    ~ZirnDraggablePanelBehaviour() override;

    std::function<void(QRect)> onDragBegan;
    std::function<void(QRect)> onDragMoved;
    std::function<void(QPoint)> onDragEnded;
    std::function<void()> onDragCancelled;
    std::function<void()> onEscapePressed;

    bool isDragging() const { return m_dragging; }
    static bool tracksOwnDrag(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    void reset(bool notifyCancelled);

    QWidget* m_panel;
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_cursorPushed = false;
    QPointF m_startGlobal;
    QPoint m_startOrigin;
};

// A drag handle for tearing something off its window: once the pointer is 8 pixels or more from
// the press it reports whether it is outside the host window's frame grown by 4 on every side,
// and a release outside reports "inside" again and then the release point.
class ZirnTearOffDragRegion final : public QWidget {
    Q_OBJECT

public:
    ZirnTearOffDragRegion(std::function<void(bool)> onTearOffStateChanged,
        std::function<void(QPointF)> onTearOffDropped, QWidget* parent = nullptr);

    void setCallbacks(std::function<void(bool)> onTearOffStateChanged, std::function<void(QPointF)> onTearOffDropped);
    bool isOutsideHost() const { return m_outside; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void cleanup();

    std::function<void(bool)> m_onStateChanged;
    std::function<void(QPointF)> m_onDropped;
    bool m_tracking = false;
    bool m_outside = false;
    bool m_cursorPushed = false;
    QPointF m_start;
};

} // namespace reruvaz
