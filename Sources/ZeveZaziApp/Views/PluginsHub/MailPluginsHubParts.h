#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

class QLabel;

// Small pieces the plugins hub's tabs draw alike.
namespace zevezazi::hubparts {

// A symbol picture of `size` points in `colour`, centred in a label two points larger.
QLabel* symbolImage(std::string_view symbol, const QColor& colour, int size);

// Outside text (a plugin's name, its messages) as one plain line cut to `width` pixels.
QString elided(std::string_view text, const QFont& font, int width);

} // namespace zevezazi::hubparts
