#pragma once

#include <QFrame>
#include <QPixmap>
#include <QWidget>

#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"

class QLineEdit;
class QPainter;
class QVBoxLayout;

namespace reruvaz {

// The full-window ground of a palette: the three stops from the top-left to the bottom-right
// corner under a soft white glow in the top-left corner. Takes no click itself: one on the bare
// ground goes on to the widget that holds it. What is put inside it gets its clicks as usual.
class ZirnGroundBackground final : public QWidget {
    Q_OBJECT

public:
    explicit ZirnGroundBackground(ZirnProductPalette palette, QWidget* parent = nullptr);

    ZirnProductPalette palette() const { return m_palette; }
    void setPalette(ZirnProductPalette palette);

    // For windows that paint the ground themselves.
    static void paint(QPainter& painter, const QRectF& rect, ZirnProductPalette palette);
    // For a window that paints the ground under its own children and is repainted in parts: a
    // whole repaint is drawn straight onto `widget`, a part is copied from `drawn`, the ground at
    // the widget's size that the caller keeps (made again when the size or scale changes).
    static void paintRegion(QWidget& widget, const QPaintEvent& event, ZirnProductPalette palette, QPixmap& drawn);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZirnProductPalette m_palette;
    // The ground at the widget's size, drawn again only when the size, scale or palette changes.
    QPixmap m_drawn;
};

// A rounded glass card: the faintest surface with a hairline border inside its edge, and the
// content `padding` away from it. No shadow, no clipping.
class ZirnGlassCard final : public QFrame {
    Q_OBJECT

public:
    ZirnGlassCard(qreal padding, qreal cornerRadius, QWidget* parent = nullptr);
    // A card tinted with its own fill and border (a warning box, say) in the same shape.
    ZirnGlassCard(qreal padding, qreal cornerRadius, QColor fill, QColor border, QWidget* parent = nullptr);
    // Where the card's content goes.
    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
    QColor m_fill;
    QColor m_border;
    QVBoxLayout* m_layout;
};

// A rounded fill without a border behind its children (a row, a chip, a banner).
class ZirnRoundedFill final : public QWidget {
    Q_OBJECT

public:
    ZirnRoundedFill(QColor fill, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    qreal m_radius;
};

// Paints a rounded rectangle filled with `fill` and a 1-pixel border inside its edge.
void zirnPaintGlassShape(
    QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& fill, const QColor& border);

// Dresses a line edit as a glass input: no bezel, 12.5 px text in textPrimary, the paddings, a
// surface2 fill and a borderSubtle hairline in a rounded rectangle; focused, the hairline is the
// focus ring's accent at the ring's width.
void zirnGlassInputField(QLineEdit* field, qreal cornerRadius, qreal horizontalPadding, qreal verticalPadding);

} // namespace reruvaz
