#pragma once

class QAbstractButton;

namespace reruvaz {

// How assistive tools read a button that stands for one choice of a set: a tab among tabs, or an
// option among options. The chosen one is selected (a tab) or checked (an option), as its look
// shows it to the eye; otherwise a screen reader hears a row of push buttons and never which one
// is in force.
enum class ZirnChoiceRole { none, tab, option };

// Reads `button` as a choice of `role` from now on; call it once, right after the button is made.
void zirnReadAsChoice(QAbstractButton& button, ZirnChoiceRole role);
ZirnChoiceRole zirnChoiceRole(const QAbstractButton& button);

// Whether `button` is the chosen one; a change is told to assistive tools.
void zirnSetChosen(QAbstractButton& button, bool chosen);

} // namespace reruvaz
