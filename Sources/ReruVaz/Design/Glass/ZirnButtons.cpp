#include "ReruVaz/Design/Glass/ZirnButtons.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "ReruVaz/Design/Glass/ZirnChoiceAccessible.h"
#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"

namespace reruvaz {

namespace {

constexpr qreal kGlassPaddingX = 11;
constexpr qreal kGlassPaddingY = 6;
constexpr qreal kGlassRadius = 8;
constexpr qreal kSymbolGap = 5;
constexpr int kSpinMilliseconds = 900; // one turn of the busy arc
constexpr qreal kPrimaryPaddingX = 14;
constexpr qreal kPrimaryPaddingY = 7;
constexpr qreal kPrimaryRadius = 9;

bool insideRoundedRect(const QRectF& rect, qreal radius, const QPoint& position)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path.contains(QPointF(position) + QPointF(0.5, 0.5));
}

int ceilToInt(qreal value) { return static_cast<int>(std::ceil(value - 1e-9)); }

} // namespace

QString zirnEscapedMnemonic(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

bool zirnShowDisabledReason(QWidget& button, QEvent& event, const QString& reason)
{
    if (event.type() != QEvent::ToolTip || button.isEnabled() || reason.isEmpty())
        return false;
    QToolTip::showText(static_cast<QHelpEvent&>(event).globalPos(), reason, &button);
    return true;
}

ZirnLabelledButton::ZirnLabelledButton(const QString& label, const QFont& font, qreal cornerRadius, QWidget* parent)
    : QAbstractButton(parent)
    , m_font(font)
    , m_cornerRadius(cornerRadius)
{
    // The keyboard's focus ring follows this corner (ZirnFocusRing).
    setProperty("zirnCornerRadius", cornerRadius);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setLabel(label);
}

void ZirnLabelledButton::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    setText(zirnEscapedMnemonic(label));
    updateGeometry();
    update();
}

void ZirnLabelledButton::setSymbol(std::string symbolName)
{
    if (symbolName == m_symbol)
        return;
    m_symbol = std::move(symbolName);
    updateGeometry();
    update();
}

void ZirnLabelledButton::setLabelFont(const QFont& font)
{
    m_font = font;
    updateGeometry();
    update();
}

void ZirnLabelledButton::setDisabledReason(const QString& reason) { m_disabledReason = reason; }

bool ZirnLabelledButton::event(QEvent* event)
{
    return zirnShowDisabledReason(*this, *event, m_disabledReason) || QAbstractButton::event(event);
}

bool ZirnLabelledButton::hitButton(const QPoint& position) const
{
    return insideRoundedRect(rect(), m_cornerRadius, position);
}

ZirnGlassButton::ZirnGlassButton(const QString& label, QWidget* parent)
    : ZirnLabelledButton(label, zirnFont(12.5, QFont::Medium), kGlassRadius, parent)
{
    setCursor(Qt::ArrowCursor);
}

void ZirnGlassButton::setChoiceRole(ZirnChoiceRole role) { zirnReadAsChoice(*this, role); }

ZirnChoiceRole ZirnGlassButton::choiceRole() const { return zirnChoiceRole(*this); }

void ZirnGlassButton::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    zirnSetChosen(*this, active);
    update();
}

void ZirnGlassButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy && !m_spin) {
        m_spin = new QVariantAnimation(this);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(kSpinMilliseconds);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_spinDegrees = value.toDouble();
            update();
        });
    }
    if (busy)
        m_spin->start();
    else if (m_spin)
        m_spin->stop();
    updateGeometry();
    update();
}

bool ZirnGlassButton::event(QEvent* event)
{
    // A button that shows only its symbol and was given no help of its own says its accessible
    // name on hover: a sheet's close mark was otherwise a bare "x" to anyone resting the pointer
    // on it.
    if (event->type() == QEvent::ToolTip && (isEnabled() || disabledReason().isEmpty()) && label().isEmpty()
        && toolTip().isEmpty() && !accessibleName().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), accessibleName(), this);
        return true;
    }
    return ZirnLabelledButton::event(event);
}

qreal ZirnGlassButton::drawnOpacity() const { return isDown() ? 0.78 : 1.0; }

QSize ZirnGlassButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // One pixel of slack: advances are fractional and text drawn in a rect one short is elided.
    qreal width = label().isEmpty() ? 0 : metrics.horizontalAdvance(label()) + 1;
    const qreal symbolSide = std::lround(metrics.height());
    if (!symbol().empty() || m_busy)
        width += symbolSide + (label().isEmpty() ? 0 : kSymbolGap);
    return { ceilToInt(width + 2 * kGlassPaddingX), ceilToInt(metrics.height() + 2 * kGlassPaddingY) };
}

QSize ZirnGlassButton::minimumSizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    const qreal symbolWidth = symbol().empty() && !m_busy ? 0 : std::lround(metrics.height()) + kSymbolGap;
    // Never more than the whole label needs: a symbol alone has no text to cut short.
    const QSize whole = sizeHint();
    return { std::min(whole.width(),
                 ceilToInt(2 * kGlassPaddingX + symbolWidth + metrics.horizontalAdvance(QStringLiteral("…")))),
        whole.height() };
}

void ZirnGlassButton::setContentColour(const QColor& colour)
{
    m_contentColour = colour;
    update();
}

QColor ZirnGlassButton::contentColour() const
{
    if (!isEnabled())
        return ZirnGlassTokens::textMuted();
    return m_contentColour.value_or(ZirnGlassTokens::textPrimary());
}

void ZirnGlassButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(drawnOpacity());
    const bool active = m_active && isEnabled();
    zirnPaintGlassShape(painter, rect(), kGlassRadius,
        !isEnabled() ? ZirnGlassTokens::surface1()
            : active ? ZirnGlassTokens::surface3()
                     : ZirnGlassTokens::surface2(),
        active ? ZirnGlassTokens::borderStrong() : ZirnGlassTokens::borderSubtle());

    const QRectF content = QRectF(rect()).adjusted(kGlassPaddingX, kGlassPaddingY, -kGlassPaddingX, -kGlassPaddingY);
    const QFontMetricsF metrics(labelFont());
    qreal x = content.left();
    if (m_busy) {
        // Three quarters of a ring, turning; about the size of the mini progress indicator.
        const int side = static_cast<int>(std::lround(metrics.height()));
        const qreal inset = side * 0.18;
        const QRectF ring(x + inset, content.center().y() - side / 2.0 + inset, side - 2 * inset, side - 2 * inset);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(contentColour(), std::max<qreal>(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, static_cast<int>(-m_spinDegrees * 16), 270 * 16);
        painter.restore();
        x += side + kSymbolGap;
    } else if (!symbol().empty()) {
        const int side = static_cast<int>(std::lround(metrics.height()));
        const QPixmap picture = ZirnSymbols::pixmap(symbol(), contentColour(), side, devicePixelRatioF());
        const qreal top = content.center().y() - side / 2.0;
        painter.drawPixmap(QPointF(x, top), picture);
        x += side + kSymbolGap;
    }
    const QRectF textRect(x, content.top(), std::max<qreal>(0, content.right() - x), content.height());
    painter.setFont(labelFont());
    painter.setPen(contentColour());
    const QString shown = metrics.elidedText(label(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

ZirnPrimaryButton::ZirnPrimaryButton(const QString& label, QWidget* parent)
    : ZirnLabelledButton(label, zirnFont(13, QFont::DemiBold), kPrimaryRadius, parent)
    , m_animation(new QVariantAnimation(this))
{
    // Ease-out as a cubic Bézier curve through (0.58, 1).
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_animation->setEasingCurve(easeOut);
    m_animation->setDuration(pressAnimationMilliseconds);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { animateTo(1); });
    connect(this, &QAbstractButton::released, this, [this] { animateTo(0); });
}

qreal ZirnPrimaryButton::symbolWidth() const
{
    if (symbol().empty())
        return 0;
    return std::lround(QFontMetricsF(labelFont()).height()) + (label().isEmpty() ? 0 : kSymbolGap);
}

QColor ZirnPrimaryButton::drawnFill() const
{
    return isEnabled() ? zirnColor(0xFFFFFF, 0.96 - 0.14 * m_progress) : ZirnGlassTokens::surface2();
}

void ZirnPrimaryButton::animateTo(qreal target)
{
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

QSize ZirnPrimaryButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // One pixel of slack beside a symbol: advances are fractional and the text is placed after it.
    const qreal text = label().isEmpty() ? 0 : metrics.horizontalAdvance(label()) + (symbol().empty() ? 0 : 1);
    return { ceilToInt(symbolWidth() + text + 2 * kPrimaryPaddingX),
        ceilToInt(metrics.height() + 2 * kPrimaryPaddingY) };
}

QSize ZirnPrimaryButton::minimumSizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    const QSize whole = sizeHint();
    return { std::min(whole.width(),
                 ceilToInt(symbolWidth() + metrics.horizontalAdvance(QStringLiteral("…")) + 2 * kPrimaryPaddingX)),
        whole.height() };
}

void ZirnPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(drawnScale(), drawnScale());
    painter.translate(-centre);
    if (isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(drawnFill());
        painter.drawRoundedRect(rect(), kPrimaryRadius, kPrimaryRadius);
    } else {
        zirnPaintGlassShape(painter, rect(), kPrimaryRadius, drawnFill(), ZirnGlassTokens::borderSubtle());
    }

    const QRectF content
        = QRectF(rect()).adjusted(kPrimaryPaddingX, kPrimaryPaddingY, -kPrimaryPaddingX, -kPrimaryPaddingY);
    const QColor ink = isEnabled() ? zirnColor(0x000000, 0.9) : ZirnGlassTokens::textMuted();
    const QFontMetricsF metrics(labelFont());
    QRectF textRect = content;
    if (!symbol().empty()) {
        // Symbol and text centred together as one line.
        const int side = static_cast<int>(std::lround(metrics.height()));
        const qreal room = std::max<qreal>(0, content.width() - symbolWidth());
        const qreal textWidth = label().isEmpty() ? 0 : std::min(room, metrics.horizontalAdvance(label()) + 1);
        const qreal left = content.left() + std::max<qreal>(0, (content.width() - symbolWidth() - textWidth) / 2);
        painter.drawPixmap(QPointF(left, content.center().y() - side / 2.0),
            ZirnSymbols::pixmap(symbol(), ink, side, devicePixelRatioF()));
        textRect = QRectF(left + symbolWidth(), content.top(), textWidth, content.height());
    }
    painter.setFont(labelFont());
    painter.setPen(ink);
    const QString shown = metrics.elidedText(label(), Qt::ElideRight, textRect.width());
    painter.drawText(
        textRect, (symbol().empty() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

ZirnSymbolButton::ZirnSymbolButton(std::string_view symbol, const QColor& colour, int side, QWidget* parent)
    : QAbstractButton(parent)
    , m_pixmap(ZirnSymbols::pixmap(symbol, colour, side, 2.0))
    , m_side(side)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ZirnSymbolButton::sizeHint() const { return { m_side, m_side }; }

void ZirnSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isDown())
        painter.setOpacity(0.7);
    painter.drawPixmap(QRectF(0, 0, m_side, m_side), m_pixmap, QRectF(m_pixmap.rect()));
}

} // namespace reruvaz
