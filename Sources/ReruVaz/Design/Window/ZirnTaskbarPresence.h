#pragma once

class QWidget;

namespace reruvaz {

// Keeps a top-level window out of the desktop's taskbar, or lets it back in. On X11 this is the
// window's _NET_WM_STATE_SKIP_TASKBAR state: written as the property while the window is not
// mapped, asked of the window manager once it is, and written again whenever the window is shown
// (a window manager drops the state of a withdrawn window). Wayland has no such request: there
// the call does nothing.
void zirnSetSkipsTaskbar(QWidget* window, bool skips);

} // namespace reruvaz
