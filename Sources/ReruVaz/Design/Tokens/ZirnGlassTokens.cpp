#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"

namespace reruvaz {

QColor zirnColor(std::uint32_t hex, double opacity)
{
    QColor color = QColor::fromRgbF(static_cast<float>(((hex >> 16) & 0xFF) / 255.0),
        static_cast<float>(((hex >> 8) & 0xFF) / 255.0), static_cast<float>((hex & 0xFF) / 255.0));
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

namespace ZirnGlassTokens {

QColor surface1() { return zirnColor(0xFFFFFF, 0.06); }
QColor surface2() { return zirnColor(0xFFFFFF, 0.10); }
QColor surface3() { return zirnColor(0xFFFFFF, 0.16); }
QColor borderSubtle() { return zirnColor(0xFFFFFF, 0.14); }
QColor borderStrong() { return zirnColor(0xFFFFFF, 0.28); }
QColor textPrimary() { return zirnColor(0xFFFFFF, 0.96); }
QColor textSecondary() { return zirnColor(0xFFFFFF, 0.72); }
QColor textMuted() { return zirnColor(0xFFFFFF, 0.50); }
QColor success() { return zirnColor(0x3EE6A8); }
QColor warning() { return zirnColor(0xFFB84D); }
QColor danger() { return zirnColor(0xFF647C); }
QColor accentViolet() { return zirnColor(0xA98BFF); }

} // namespace ZirnGlassTokens

} // namespace reruvaz
