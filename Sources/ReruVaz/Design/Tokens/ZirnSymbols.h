#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <optional>
#include <string_view>

namespace reruvaz::ZirnSymbols {

// The bundled icon file (without ".svg") drawn for a symbol name such as "xmark.circle.fill";
// none for a name the table does not know.
std::optional<std::string_view> iconFile(std::string_view symbolName);

// The symbol in one colour, `logicalSize` points square at the device pixel ratio. An unknown
// name draws a neutral dashed circle, so a missing row never leaves a hole in a layout.
QPixmap pixmap(std::string_view symbolName, const QColor& color, int logicalSize, qreal devicePixelRatio = 1.0);
// The same as an icon whose normal and disabled forms are tinted `color`.
QIcon icon(std::string_view symbolName, const QColor& color, int logicalSize = 16);

// Parses every bundled file not parsed yet, on the calling thread (any thread), for the GUI thread
// to draw from: a window's first frame then need not parse the symbols it draws. A symbol drawn
// meanwhile is parsed where it is drawn; nothing waits for this.
void parseAhead();

} // namespace reruvaz::ZirnSymbols
