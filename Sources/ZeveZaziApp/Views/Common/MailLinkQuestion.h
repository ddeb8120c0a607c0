#pragma once

#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"

class QWidget;

namespace zevezazi {

struct MailLinkMismatch;

// Asks, over `parent`, a warning question whose answers are Open and Cancel, Cancel the default;
// the texts are shown as plain text, never as markup. True when the person chose Open.
bool askBeforeOpening(QWidget* parent, const std::string& title, const std::string& text);

// Asks, over `parent`, whether a link whose text names one host and that leads to another may
// open; Cancel is the default. True when the person chose Open.
bool askToOpenMismatchedLink(QWidget* parent, const MailLinkMismatch& mismatch, reruvaz::ZirnLanguage language);

} // namespace zevezazi
