#pragma once

#include <QColor>

#include "ReruVaz/UI/ZirnCreditsViewValues.h"

namespace reruvaz::ZirnViewParts {

// The colour token a credits value's tone is drawn in.
QColor toneColor(ZirnCreditsViewValues::Tone tone);

} // namespace reruvaz::ZirnViewParts
