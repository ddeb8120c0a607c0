#pragma once

#include <memory>

#include "ZeveZaziCore/Models/MailThread.h"

namespace zevezazi {

// A thread as the view model's lists hold it: never edited once made (an edit makes a new one), so
// two lists and any copy of either share it, and moving it in a list moves a pointer, not the
// conversation's fields.
using SharedMailThread = std::shared_ptr<const MailThread>;

} // namespace zevezazi
