#include "ReruVaz/Design/Emblems/ZirnEmblemTone.h"

#include <algorithm>

namespace reruvaz {

namespace {

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace

const ZirnEmblemTone& ZirnEmblemTone::whiteGlass()
{
    static const ZirnEmblemTone tone { QColor::fromRgbF(1, 1, 1, 0.98f), QColor::fromRgbF(1, 1, 1, 0.72f), true };
    return tone;
}

ZirnFlatPaint ZirnEmblemTone::primaryAlpha(qreal opacity) const
{
    return ZirnFlatPaint::solid(withOpacity(primaryColor, opacity));
}

ZirnFlatPaint ZirnEmblemTone::accentAlpha(qreal opacity) const
{
    return ZirnFlatPaint::solid(withOpacity(accentColor, opacity));
}

ZirnFlatPaint ZirnEmblemTone::cutout(qreal opacity) const
{
    if (isWhiteGlass)
        return ZirnFlatPaint::cutout(std::min<qreal>(std::max<qreal>(opacity * 1.15, 0.55), 1.0));
    return ZirnFlatPaint::solid(
        QColor::fromRgbF(238 / 255.0f, 241 / 255.0f, 247 / 255.0f, static_cast<float>(opacity)));
}

} // namespace reruvaz
