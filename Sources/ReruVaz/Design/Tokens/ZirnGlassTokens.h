#pragma once

#include <QColor>

#include <cstdint>

namespace reruvaz {

// A colour from 0xRRGGBB in sRGB; bits 24 to 31 are ignored and the opacity is passed on as it is.
QColor zirnColor(std::uint32_t hex, double opacity = 1.0);

// `colour` with its opacity multiplied by `opacity`.
QColor withOpacity(QColor colour, double opacity);

// The fixed colours of the glass look: white at low opacities for surfaces and borders, white at
// high opacities for text, and four saturated status colours.
namespace ZirnGlassTokens {

QColor surface1();
QColor surface2();
QColor surface3();
QColor borderSubtle();
QColor borderStrong();
QColor textPrimary();
QColor textSecondary();
QColor textMuted();
QColor success();
QColor warning();
QColor danger();
QColor accentViolet();

} // namespace ZirnGlassTokens

} // namespace reruvaz
