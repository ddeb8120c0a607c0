#pragma once

#include <QColor>

namespace reruvaz {

// The suite cards' accents: violet for memory offload, cyan for the pulse monitor.
inline const QColor suiteViolet(169, 139, 255);
inline const QColor suiteCyan(56, 232, 255);

} // namespace reruvaz
