#pragma once

// Values the analysis engines need that are ours to choose (hosts, markers, lists), kept in one
// place so they can be reviewed and updated together. Each engine keeps its own block.

#include <array>
#include <string_view>

namespace zevezazi::engineconstants {

// --- Split-inbox classification and codes/invoices -------------------------------------------

// --- Privacy shield ------------------------------------------------------------------------------

// --- Threads, rules and search ---------------------------------------------------------------------

// --- Contact harvester and markdown ----------------------------------------------------------------

} // namespace zevezazi::engineconstants
