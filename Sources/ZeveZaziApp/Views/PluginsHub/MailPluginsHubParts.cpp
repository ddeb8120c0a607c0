#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubParts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include "ReruVaz/Design/Tokens/ZirnSymbols.h"
#include "ZeveZaziApp/Views/Common/MailViewText.h"

namespace zevezazi::hubparts {

QLabel* symbolImage(std::string_view symbol, const QColor& colour, int size)
{
    auto* label = new QLabel;
    label->setPixmap(reruvaz::ZirnSymbols::pixmap(symbol, colour, size, label->devicePixelRatioF()));
    label->setFixedSize(size + 2, size + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Outside text (a plugin's name, its messages) as one plain line cut to `width` pixels.
QString elided(std::string_view text, const QFont& font, int width)
{
    return QFontMetrics(font).elidedText(plainSingleLine(text), Qt::ElideRight, width);
}

QString elidedWithTip(QWidget* widget, std::string_view text, const QFont& font, int width)
{
    const QString whole = plainSingleLine(text);
    const QString shown = QFontMetrics(font).elidedText(whole, Qt::ElideRight, width);
    if (shown == whole) {
        widget->setToolTip({});
        return shown;
    }
    // A tooltip is for reading: a message of any length is cut at a size a person reads.
    widget->setToolTip(plainToolTip(text));
    return shown;
}

} // namespace zevezazi::hubparts
