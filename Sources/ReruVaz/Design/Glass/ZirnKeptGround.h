#pragma once

#include "ReruVaz/Design/Tokens/ZirnProductPalette.h"

class QPainter;
class QPixmap;
class QWidget;

namespace reruvaz {

// Paints the ground of `palette` over the whole of `widget`, copied from `kept`: the ground drawn
// at the widget's size and scale, drawn again only when they change (empty `kept` when the
// palette changes). Small repaints (a caret, a scrolled strip) then copy pixels instead of filling
// two window-sized gradients again.
void zirnPaintKeptGround(QPainter& painter, const QWidget& widget, ZirnProductPalette palette, QPixmap& kept);

} // namespace reruvaz
