#include "ReruVaz/Design/Glass/ZirnToastBanner.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ReruVaz/Design/Glass/ZirnGlassSurfaces.h"
#include "ReruVaz/Design/Tokens/ZirnFonts.h"
#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"
#include "ReruVaz/Design/Tokens/ZirnSymbols.h"

namespace reruvaz {

namespace {

// A toast is a notification to assistive tools: a screen reader speaks one as it shows (the
// showing state turning on), where a plain panel would be passed over in silence and a person
// who cannot see it would never learn what their action did.
QAccessibleInterface* toastAccessible(const QString&, QObject* object)
{
    if (auto* banner = qobject_cast<ZirnToastBanner*>(object))
        return new QAccessibleWidget(banner, QAccessible::Notification);
    return nullptr;
}

} // namespace

ZirnToastBanner::ZirnToastBanner(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_message(new QLabel(this))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(toastAccessible);
        return true;
    }();
    (void)factoryInstalled;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_message, 1, Qt::AlignVCenter);

    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(zirnFont(ZirnTextStyle::callout, QFont::Medium));
    QPalette colours = m_message->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    m_message->setPalette(colours);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(zirnColor(0x000000, 0.35));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    setMessage(message, isError);
}

void ZirnToastBanner::setMessage(const QString& message, bool isError)
{
    m_isError = isError;
    const bool replaced = m_message->text() != message;
    m_message->setText(message);
    const int side = QFontMetrics(m_message->font()).height();
    m_icon->setPixmap(ZirnSymbols::pixmap(isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
        isError ? ZirnGlassTokens::warning() : ZirnGlassTokens::success(), side, devicePixelRatioF()));
    m_icon->setFixedSize(side, side);
    m_message->setVisible(!message.isEmpty());
    setAccessibleName(message);
    // A toast replaced while it shows is told as shown again, so that the new message is spoken.
    if (replaced && isVisible() && !message.isEmpty()) {
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
    // The label's new size reaches this banner's own layout at once, but the layout holding the
    // banner keeps the size it had until the banner says so: a shown toast replaced by a longer
    // one kept the shorter one's width and cut its text.
    updateGeometry();
}

QString ZirnToastBanner::message() const { return m_message->text(); }

QSize ZirnToastBanner::sizeHint() const
{
    // The label's own hint wraps any sentence wider than about 20 characters into a narrow block,
    // which it then needs more lines for than the hint gives: the toast cut its text.
    const QMargins margins = layout()->contentsMargins();
    int width = margins.left() + margins.right() + m_icon->width();
    if (!m_message->text().isEmpty()) {
        const int line = m_message->fontMetrics().horizontalAdvance(m_message->text()) + 1;
        width += layout()->spacing() + std::min(line, kMaxLineWidth);
    }
    return { width, hasHeightForWidth() ? heightForWidth(width) : QWidget::sizeHint().height() };
}

void ZirnToastBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal radius = height() / 2.0;
    zirnPaintGlassShape(painter, rect(), radius, zirnColor(0x000000, 0.84), ZirnGlassTokens::borderSubtle());
}

} // namespace reruvaz
