#include "ReruVaz/Design/Glass/ZirnToastBanner.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>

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

// More than kMaxLines lines of the narrowest characters at kMaxLineWidth: the rest of a longer
// message is never laid out, only marked as cut.
constexpr qsizetype laidOutLength = 2048;

// The message: a plain-text label that lays its text out in lines of its own and draws no more
// than kMaxLines of them, the last ending in "…" when more follows. QLabel's own word wrap grows
// with the text, and breaks no word longer than the line.
class ToastMessageLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // The message on one line up to kMaxLineWidth.
    int oneLineWidth() const
    {
        const QString shown = flattened(laidOutText());
        return std::min(fontMetrics().horizontalAdvance(shown) + 1, ZirnToastBanner::kMaxLineWidth);
    }

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int width = oneLineWidth() + margins.left() + margins.right();
        return { width, heightForWidth(width) };
    }

    QSize minimumSizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return { std::min(oneLineWidth(), fontMetrics().averageCharWidth() * 12) + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom() };
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        const auto lines = static_cast<int>(shownLines(width - margins.left() - margins.right()).size());
        return std::max(lines, 1) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
    }

    // The lines drawn at `width`: at most kMaxLines.
    QStringList shownLines(int width) const
    {
        const QString text = laidOutText();
        if (text.isEmpty())
            return {};
        const bool cut = text.size() < this->text().size();
        width = std::max(width, 1);
        QTextLayout layout(text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const qsizetype end = line.textStart() + line.textLength();
            if (lines.size() == ZirnToastBanner::kMaxLines - 1 && (end < text.size() || cut)) {
                lines.append(fontMetrics().elidedText(
                    flattened(text.mid(line.textStart())) + QChar(0x2026), Qt::ElideRight, width));
                break;
            }
            lines.append(flattened(text.mid(line.textStart(), line.textLength())));
        }
        layout.endLayout();
        return lines;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        const QStringList lines = shownLines(area.width());
        const int lineHeight = fontMetrics().lineSpacing();
        int top = area.top() + (area.height() - static_cast<int>(lines.size()) * lineHeight) / 2;
        for (const QString& line : lines) {
            painter.drawText(QRect(area.left(), top, area.width(), lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            top += lineHeight;
        }
    }

private:
    // The text as far as it is laid out, its line breaks as the layout reads them, never
    // ending in half a surrogate pair.
    QString laidOutText() const
    {
        QString text = this->text();
        if (text.size() > laidOutLength)
            text.truncate(text.at(laidOutLength - 1).isHighSurrogate() ? laidOutLength - 1 : laidOutLength);
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        return text;
    }

    static QString flattened(QString text)
    {
        text.replace(QChar::LineSeparator, QLatin1Char(' '));
        return text;
    }
};

// The banner's row, whose height is never asked at more than its hint's width: a layout that
// centres the banner asks it at the layout's whole width and then gives the banner only its hint's
// width, where the text needs more lines than that height holds.
class ToastRow final : public QHBoxLayout {
public:
    using QHBoxLayout::QHBoxLayout;

    int heightForWidth(int width) const override
    {
        return QHBoxLayout::heightForWidth(std::min(width, sizeHint().width()));
    }
};

} // namespace

ZirnToastBanner::ZirnToastBanner(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_message(new ToastMessageLabel(this))
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(toastAccessible);
        return true;
    }();
    (void)factoryInstalled;
    auto* row = new ToastRow(this);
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

QStringList ZirnToastBanner::shownLines() const
{
    return static_cast<const ToastMessageLabel*>(m_message)->shownLines(m_message->contentsRect().width());
}

QSize ZirnToastBanner::sizeHint() const
{
    // The label's own hint wraps any sentence wider than about 20 characters into a narrow block,
    // which it then needs more lines for than the hint gives: the toast cut its text.
    const QMargins margins = layout()->contentsMargins();
    int width = margins.left() + margins.right() + m_icon->width();
    if (!m_message->text().isEmpty())
        width += layout()->spacing() + static_cast<const ToastMessageLabel*>(m_message)->oneLineWidth();
    return { width, hasHeightForWidth() ? heightForWidth(width) : QWidget::sizeHint().height() };
}

void ZirnToastBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal radius = height() / 2.0;
    zirnPaintGlassShape(painter, rect(), radius, zirnColor(0x000000, 0.84), ZirnGlassTokens::borderSubtle());
}

} // namespace reruvaz
