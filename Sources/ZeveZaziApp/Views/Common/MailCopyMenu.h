#pragma once

#include <functional>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QLabel;

namespace zevezazi {

// Gives a label whose text can be selected with the mouse the menu a person expects on a right
// click: Copy (the selection; greyed without one) and Select All, in the language of the moment.
// Qt's own menu for a selectable plain-text label never opens here.
void giveCopyMenu(QLabel* label, std::function<reruvaz::ZirnLanguage()> language);

} // namespace zevezazi
