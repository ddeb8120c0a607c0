#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

namespace zevezazi {

// What the plugins hub keeps while it is open: the tab (0 installed plugins, 1 tracking
// dashboard, 2 developer tab; any other value shows the installed plugins with no pill lit), the
// category filter (none: all), the one expanded card and the unsaved settings drafts. Secret
// drafts live only here, in memory, until they are saved or the hub closes.
struct MailPluginsHubUIState {
    std::int64_t selectedTab = 0;
    std::optional<MailPluginCategory> selectedCategory;
    std::optional<std::string> expandedPluginID;
    std::map<std::string, std::map<std::string, std::string>> draftValues;
    std::map<std::string, std::map<std::string, std::string>> draftSecrets;
};

} // namespace zevezazi
