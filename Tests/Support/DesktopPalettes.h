#pragma once

// A light and a dark desktop palette, for widget tests that keep a PNG under each: the sheets
// paint their own ground, so both pictures must look alike.

#include <QPalette>

namespace reruvaz::test {

inline QPalette desktopPalette(bool dark)
{
    QPalette palette;
    const QColor window = dark ? QColor(0x20, 0x20, 0x24) : QColor(0xF4, 0xF4, 0xF6);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, dark ? QColor(0x2A, 0x2A, 0x2E) : Qt::white);
    palette.setColor(QPalette::Button, window);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(role, dark ? Qt::white : Qt::black);
    return palette;
}

} // namespace reruvaz::test
