#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Plugins/MailPluginConfigField.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

namespace zevezazi {

// The fixed description of a plugin that ships inside the application.
struct BuiltInMailPluginEntry {
    std::string id;
    std::string nameEN;
    std::string nameTR;
    std::string version;
    std::string author;
    MailPluginCategory category = MailPluginCategory::automation;
    std::string descriptionEN;
    std::string descriptionTR;
    std::string symbolName;
    bool defaultEnabled = false; // while the user has never switched the plugin
    std::vector<MailPluginHook> hooks;
    std::vector<MailPluginPermission> permissions;
    std::vector<MailPluginConfigField> fields; // in form order

    std::string name(reruvaz::ZirnLanguage language) const;

    friend bool operator==(const BuiltInMailPluginEntry&, const BuiltInMailPluginEntry&) = default;
};

// The four built-in plugins, known only by their fixed ids.
namespace BuiltInMailPluginCatalog {

inline constexpr std::string_view openTrackerID = "mail-open-tracker";
inline constexpr std::string_view safetyGuardID = "send-safety-guard";
inline constexpr std::string_view webhookBridgeID = "mail-webhook-bridge";
inline constexpr std::string_view htmlSignatureID = "html-signature-card";

// Tracker, safety guard, webhook bridge, signature card; built once, never changed.
std::span<const BuiltInMailPluginEntry> allSpecs();
// The entry whose id equals `id` exactly (letter case counts, no trimming).
const BuiltInMailPluginEntry* entry(std::string_view id);
bool isBuiltInID(std::string_view id);

} // namespace BuiltInMailPluginCatalog

} // namespace zevezazi
