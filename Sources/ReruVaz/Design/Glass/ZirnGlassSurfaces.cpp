#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"

#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <cmath>

#include "ReruVaz/Design/Glass/ZirnFocusRing.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"

namespace reruvaz {

ZirnGroundBackground::ZirnGroundBackground(ZirnProductPalette palette, QWidget* parent)
    : QWidget(parent)
    , m_palette(palette)
{
    // Not transparent for the mouse: Qt hides a widget's children from the pointer with it, and
    // sheets and popovers lay their whole content inside their ground. A click on the bare ground
    // is ignored here and so passes on to the parent.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZirnGroundBackground::setPalette(ZirnProductPalette palette)
{
    m_palette = palette;
    m_drawn = QPixmap();
    update();
}

void ZirnGroundBackground::paint(QPainter& painter, const QRectF& rect, ZirnProductPalette palette)
{
    const auto stops = palette::groundStops(palette);
    QLinearGradient ground(rect.topLeft(), rect.bottomRight());
    ground.setColorAt(0, stops.topLeft);
    ground.setColorAt(0.5, stops.middle);
    ground.setColorAt(1, stops.bottomRight);
    painter.fillRect(rect, ground);

    // Start radius 20, end radius 520, both about the top-left corner.
    QRadialGradient glow(rect.topLeft(), 520, rect.topLeft(), 20);
    glow.setColorAt(0, zirnColor(0xFFFFFF, 0.09));
    glow.setColorAt(1, zirnColor(0xFFFFFF, 0));
    painter.fillRect(rect, glow);
}

void ZirnGroundBackground::paintEvent(QPaintEvent* event) { paintRegion(*this, *event, m_palette, m_drawn); }

void ZirnGroundBackground::paintRegion(
    QWidget& widget, const QPaintEvent& event, ZirnProductPalette palette, QPixmap& drawn)
{
    // A window's first frame, and each one after a resize, covers the whole ground: it is drawn
    // straight onto the window then, instead of into a window-sized image that is filled, drawn
    // and copied while the window waits for that frame (a fifth of the composer's first frame).
    const QRect rect = widget.rect();
    if (event.region().contains(rect)) {
        QPainter painter(&widget);
        paint(painter, rect, palette);
        return;
    }
    // Small regions are repainted all the time (a caret, a list refilled on each keystroke): they
    // copy from the ground drawn once, instead of filling two window-sized gradients again.
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels(
        static_cast<int>(std::ceil(rect.width() * ratio)), static_cast<int>(std::ceil(rect.height() * ratio)));
    if (drawn.size() != pixels || drawn.devicePixelRatio() != ratio) {
        // An opaque ground is kept without alpha: copied onto an opaque window it is a plain copy
        // of its rows, where one with alpha is blended pixel by pixel (a few ms for a whole pane).
        const auto stops = palette::groundStops(palette);
        const bool opaque
            = stops.topLeft.alpha() == 255 && stops.middle.alpha() == 255 && stops.bottomRight.alpha() == 255;
        QImage image(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        paint(imagePainter, rect, palette);
        imagePainter.end();
        drawn = QPixmap::fromImage(std::move(image));
    }
    QPainter painter(&widget);
    painter.drawPixmap(0, 0, drawn);
}

void zirnPaintGlassShape(
    QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& fill, const QColor& border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    // A 1-pixel stroke inside the edge: the shape inset by half the line width.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal innerRadius = std::max<qreal>(0, cornerRadius - 0.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
    painter.restore();
}

ZirnGlassCard::ZirnGlassCard(qreal padding, qreal cornerRadius, QWidget* parent)
    : ZirnGlassCard(padding, cornerRadius, ZirnGlassTokens::surface1(), ZirnGlassTokens::borderSubtle(), parent)
{
}

ZirnGlassCard::ZirnGlassCard(qreal padding, qreal cornerRadius, QColor fill, QColor border, QWidget* parent)
    : QFrame(parent)
    , m_cornerRadius(cornerRadius)
    , m_fill(fill)
    , m_border(border)
    , m_layout(new QVBoxLayout(this))
{
    const int margin = static_cast<int>(std::lround(padding));
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_layout->setSpacing(0);
}

void ZirnGlassCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    zirnPaintGlassShape(painter, rect(), m_cornerRadius, m_fill, m_border);
}

ZirnRoundedFill::ZirnRoundedFill(QColor fill, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
{
}

void ZirnRoundedFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

void zirnGlassInputField(QLineEdit* field, qreal cornerRadius, qreal horizontalPadding, qreal verticalPadding)
{
    field->setFrame(false);
    field->setFont(zirnFont(12.5));
    const auto rgba = [](const QColor& color) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
    };
    // The border sits inside the field's edge, the padding inside the border.
    const int vertical = static_cast<int>(std::lround(std::max<qreal>(0, verticalPadding - 1)));
    const int horizontal = static_cast<int>(std::lround(std::max<qreal>(0, horizontalPadding - 1)));
    // With the keyboard focus the hairline becomes the focus ring's accent, as wide as the ring the
    // buttons get, and the padding gives up what the border takes, so the text does not move.
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; "
                                        "border-radius: %4px; padding: %5px %6px; }"
                                        "QLineEdit:focus { border: %7px solid %8; padding: %9px %10px; }")
                             .arg(rgba(ZirnGlassTokens::textPrimary()), rgba(ZirnGlassTokens::surface2()),
                                 rgba(ZirnGlassTokens::borderSubtle()))
                             .arg(static_cast<int>(std::lround(cornerRadius)))
                             .arg(vertical)
                             .arg(horizontal)
                             .arg(ZirnFocusRing::ringWidth)
                             .arg(rgba(ZirnGlassTokens::accentViolet()))
                             .arg(std::max(0, vertical + 1 - ZirnFocusRing::ringWidth))
                             .arg(std::max(0, horizontal + 1 - ZirnFocusRing::ringWidth)));
}

} // namespace reruvaz
