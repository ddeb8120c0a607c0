#include "ReruVaz/UI/ZirnToneColor.h"

#include "ReruVaz/Design/Tokens/ZirnGlassTokens.h"

namespace reruvaz::ZirnViewParts {

QColor toneColor(ZirnCreditsViewValues::Tone tone)
{
    using ZirnCreditsViewValues::Tone;
    switch (tone) {
    case Tone::textMuted:
        return ZirnGlassTokens::textMuted();
    case Tone::borderSubtle:
        return ZirnGlassTokens::borderSubtle();
    case Tone::success:
        return ZirnGlassTokens::success();
    case Tone::warning:
        return ZirnGlassTokens::warning();
    case Tone::danger:
        return ZirnGlassTokens::danger();
    }
    return ZirnGlassTokens::textMuted();
}

} // namespace reruvaz::ZirnViewParts
