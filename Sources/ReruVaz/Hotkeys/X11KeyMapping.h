#pragma once

#include <cstdint>
#include <optional>

// Translation of stored Carbon shortcuts into X11 terms. Kept free of X headers so that callers and
// tests need only this file; the values are the X protocol's own keysyms and modifier masks.
namespace reruvaz::x11 {

// The keysym on the unshifted level of the key that sits where the Carbon virtual key code sits on
// an ANSI keyboard: letters, digits, punctuation, return, tab, space, delete (BackSpace), forward
// delete, escape, F1 to F12, the arrows and the home, end and page keys. None for any other code,
// so that a shortcut the table does not know is refused rather than bound to some other key.
std::optional<std::uint32_t> keysymForCarbonKeyCode(std::uint32_t keyCode);

// On Linux desktops Ctrl plays the part of the command key (menus read "Ctrl+" where the Mac shows
// "⌘"), so command maps to Control; control then takes the remaining platform key, Super (Mod4);
// option maps to Alt (Mod1) and shift to Shift. None when the mask holds any other bit (caps lock,
// the right-hand variants): grabbing without them would claim a broader shortcut than was asked for.
std::optional<std::uint16_t> modifiersForCarbonMask(std::uint32_t carbonModifiers);

} // namespace reruvaz::x11
