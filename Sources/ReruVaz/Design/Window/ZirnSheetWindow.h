#pragma once

#include <QRect>

class QWidget;

namespace reruvaz {

// Makes `sheet`, a dialog with a parent that draws its own title and close button, a sheet window:
// undecorated (no window-manager title bar above its own), transient for its parent's window so
// that the window manager keeps it over that window, centred over that window each time it shows
// and kept there while that window moves or changes size, and holding the keyboard focus once
// shown (a modal sheet also after a click on that window). Call once, before the first show.
//
// The place is set before the window is mapped, as an explicit position: a window manager
// honours it (openbox places a dialog without one by itself, and Qt then believes the place it
// asked for rather than the one the manager chose), so Qt's geometry and the real one agree. On
// Wayland the position is ignored and the compositor places the transient window itself.
void zirnMakeSheetWindow(QWidget* sheet);

// Where a sheet of `sheetSize` goes over a window whose area is `over`: centred on it, then moved
// the least that keeps it inside `screen` (its top-left corner when it is larger than `screen`).
QRect zirnSheetPlace(const QRect& over, const QSize& sheetSize, const QRect& screen);

} // namespace reruvaz
