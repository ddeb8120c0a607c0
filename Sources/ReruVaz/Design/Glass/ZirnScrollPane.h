#pragma once

#include <Qt>

class QScrollArea;

namespace reruvaz {

// Makes `area` a pane whose controls are what Tab stops at. The pane itself draws no focus, so as
// one more Tab stop it only took the focus somewhere no one could see it: it keeps `ownFocus`
// instead (a click on its background still hands it the keys that scroll it; a strip whose keys
// belong to a field beside it takes none). A control inside that gets the focus is scrolled into
// view when the focus moves to it, also from outside the pane: Qt scrolls only for Tab moves that
// begin inside.
void zirnMakeScrollPane(QScrollArea* area, Qt::FocusPolicy ownFocus = Qt::ClickFocus);

} // namespace reruvaz
