#include "ReruVaz/Design/Glass/ZirnLabels.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

#include <algorithm>

#include "ReruVaz/Design/Tokens/ZirnSymbols.h"

namespace reruvaz {

QLabel* zirnPlainLabel(const QString& text, const QFont& font, const QColor& colour, bool wrap)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    // Inside a button a label inherits the button's text role, the desktop's button text: under a
    // dark desktop palette that is white, and the label vanished on a light button. The colour
    // given is the colour shown, whatever holds the label.
    label->setForegroundRole(QPalette::WindowText);
    label->setWordWrap(wrap);
    return label;
}

QWidget* zirnSymbolLabel(const QString& text, std::string_view symbol, const QFont& font, const QColor& colour)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel;
    const int side = QFontMetrics(font).height();
    icon->setPixmap(ZirnSymbols::pixmap(symbol, colour, side, box->devicePixelRatioF()));
    row->addWidget(icon);
    auto* caption = zirnPlainLabel(text, font, colour);
    caption->setMinimumWidth(std::min(caption->sizeHint().width(), 60));
    row->addWidget(caption, 1);
    box->setMinimumWidth(0);
    return box;
}

} // namespace reruvaz
