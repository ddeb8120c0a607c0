#pragma once

#include "ReruVaz/Files/ZirnBundle.h"

namespace zevezazi {

// What ZeveZazi tells the kit about itself: its names, version and build, and where its
// read-only resources lie. Installed as the kit's main bundle at start-up.
reruvaz::ZirnBundle applicationBundle();

} // namespace zevezazi
