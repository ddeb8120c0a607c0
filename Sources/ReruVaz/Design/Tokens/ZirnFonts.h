#pragma once

#include <QFont>

namespace reruvaz {

// The system's text styles at their desktop sizes, in logical pixels.
enum class ZirnTextStyle { headline, body, callout, subheadline, caption, caption2 };

// The system font at `pixelSize` logical pixels (fractions kept), in the given weight; `monospaced`
// picks the fixed-pitch family.
QFont zirnFont(qreal pixelSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);
QFont zirnFont(ZirnTextStyle style, QFont::Weight weight = QFont::Normal, bool monospaced = false);

} // namespace reruvaz
