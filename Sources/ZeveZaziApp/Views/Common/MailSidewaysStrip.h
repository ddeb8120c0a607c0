#pragma once

// A row of pills or tabs that scrolls sideways, without a scroll bar, where it is wider than its
// place. Cut at an edge, it says so: the row fades out there and an arrow button beside it scrolls
// that way (the arrow toward an end already reached is dimmed). The wheel, up-down or sideways,
// and a drag with the pointer scroll it too; a drag does not click the pill it started on.

#include <QMargins>
#include <QWidget>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QGraphicsOpacityEffect;
class QScrollArea;
class QToolButton;

namespace zevezazi {

class MailSidewaysStrip final : public QWidget {
public:
    // Takes `row` (the pills in a row layout) into its scroll area; as tall as the row and the
    // `margins` around the strip.
    MailSidewaysStrip(QWidget* row, reruvaz::ZirnLanguage language, QMargins margins = {}, QWidget* parent = nullptr);

    QScrollArea* area() const { return m_area; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    // The arrows' names for assistive tools and their tooltips.
    void setLanguage(reruvaz::ZirnLanguage language);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void watchRowParts(QObject* part);
    // Arrows, their dimming and the fades, from the row's width and the scroll position.
    void refresh();
    void scrollBy(int pixels);

    QScrollArea* m_area = nullptr;
    QWidget* m_row = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
    // A press on the row, and whether it became a drag.
    int m_pressX = 0;
    int m_pressValue = 0;
    bool m_pressed = false;
    bool m_dragging = false;
};

} // namespace zevezazi
