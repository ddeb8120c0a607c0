#pragma once

// A popover of the mail screens: a frameless pop-up on the deep cobalt ground next to the control
// that opened it, closed by a click outside or Escape. Its content can be replaced while it is
// open, so that it redraws from changed state without closing.

#include <QFrame>
#include <QPointer>

#include <functional>

class QPainter;
class QVBoxLayout;

namespace zevezazi {

class MailPopover final : public QFrame {
    Q_OBJECT

public:
    explicit MailPopover(int width, QWidget* parent = nullptr);

    // Runs whenever the popover closes (click outside, Escape, close()).
    std::function<void()> onClosed;

    // The old content goes (later, since one of its buttons may have asked for this).
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Opens below `anchor` (or above it when the screen has no room below).
    void openAt(QWidget* anchor);
    // Where a pop-up of `size` opens beside `anchor`, its left edge at `left` (global): below the
    // anchor, or above it when the screen has no room below; moved sideways into the anchor's
    // window where it fits there, and into the screen.
    static QPoint placement(const QWidget& anchor, QSize size, int left);
    // A popover's card over `rect`: the cobalt ground in a rounded outline. Pop-ups drawn inside
    // a window (the composer's suggestions) wear it too.
    static void paintCard(QPainter& painter, const QRect& rect);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeAt(QWidget* anchor);

    QVBoxLayout* m_layout;
    QPointer<QWidget> m_anchor;
    QWidget* m_content = nullptr;
};

} // namespace zevezazi
