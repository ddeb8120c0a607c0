#include "ReruVaz/Design/Glass/ZirnElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <cmath>

namespace reruvaz {

ZirnElidedLabel::ZirnElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize ZirnElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int ellipsis = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…"))));
    return { ellipsis + margins.left() + margins.right(), QLabel::minimumSizeHint().height() };
}

bool ZirnElidedLabel::isElided() const
{
    // Fractional advances: the text fits when its advance does, not its rounded-down pixels.
    return QFontMetricsF(font()).horizontalAdvance(text()) > contentsRect().width();
}

bool ZirnElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && isElided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void ZirnElidedLabel::paintEvent(QPaintEvent* event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect box = contentsRect();
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, box.width());
    style()->drawItemText(&painter, box, QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextSingleLine,
        palette(), isEnabled(), shown, foregroundRole());
}

} // namespace reruvaz
