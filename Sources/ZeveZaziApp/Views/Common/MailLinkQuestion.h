#pragma once

#include "ReruVaz/Localization/ZirnLanguage.h"

class QWidget;

namespace zevezazi {

struct MailLinkMismatch;

// Asks, over `parent`, whether a link whose text names one host and that leads to another may
// open; Cancel is the default. True when the person chose Open.
bool askToOpenMismatchedLink(QWidget* parent, const MailLinkMismatch& mismatch, reruvaz::ZirnLanguage language);

} // namespace zevezazi
