#pragma once

#include <QPalette>
#include <QString>

#include <optional>

#include "ReruVaz/Files/ScratchFolder.h"

class QApplication;

namespace reruvaz {

// The desktop's own widgets in the glass look, whatever the desktop's theme: scroll bars, context
// and drop-down menus, combo-box pop-ups, check boxes, spin boxes and tooltips would otherwise be
// drawn in the desktop's colours, a light scroll bar or menu on the dark ground. An application
// style sheet made from the tokens (popups on an opaque mix of the tokens over the cobalt ground,
// since a popup has no ground behind it), on Qt's Fusion style, which draws style sheets the same
// on every desktop. Style sheets win over palettes, so a theme changed while the program runs
// changes none of it. The stock windows the style sheet does not name one by one (message boxes,
// the file dialog, a date field's calendar, the menu bar) take the same colours from an
// application palette made from the tokens, every role of it set so that nothing of the
// desktop's light palette shows through. Made once at start; the application's former style,
// palette and style sheet come back when it goes.
class ZirnStandardWidgetsLook final {
public:
    explicit ZirnStandardWidgetsLook(QApplication& application);
    ~ZirnStandardWidgetsLook();
    ZirnStandardWidgetsLook(const ZirnStandardWidgetsLook&) = delete;
    ZirnStandardWidgetsLook& operator=(const ZirnStandardWidgetsLook&) = delete;

    // The style sheet, with its check mark and arrows read from `iconFolder`.
    static QString styleSheet(const QString& iconFolder);
    // The palette of the stock windows: the cobalt ground, popup surfaces and the tokens' text.
    static QPalette palette();

private:
    QApplication& m_application;
    QString m_formerStyle;
    QString m_formerSheet;
    QPalette m_formerPalette;
    // The check mark and spin arrows, tinted from the tokens: a style sheet takes images by path.
    // Kept in the application's scratch folder, not in /tmp, so that what a killed instance
    // leaves is found and removed at the next start.
    std::optional<ScratchFolder> m_icons;
};

} // namespace reruvaz
