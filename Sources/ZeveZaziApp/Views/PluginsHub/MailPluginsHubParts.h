#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

class QLabel;
class QWidget;

// Small pieces the plugins hub's tabs draw alike.
namespace zevezazi::hubparts {

// A symbol picture of `size` points in `colour`, centred in a label two points larger.
QLabel* symbolImage(std::string_view symbol, const QColor& colour, int size);

// Outside text (a plugin's name, its messages) as one plain line cut to `width` pixels.
QString elided(std::string_view text, const QFont& font, int width);

// The same cut line, for `widget` to show; when the line is cut, the whole text (up to a few
// hundred characters, as written, markup and all) becomes its tooltip.
QString elidedWithTip(QWidget* widget, std::string_view text, const QFont& font, int width);

} // namespace zevezazi::hubparts
