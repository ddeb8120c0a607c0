#pragma once

#include <filesystem>

#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"

namespace zevezazi {

// The outcome of installing a plugin package.
struct MailPluginInstallResult {
    ExternalMailPluginManifest manifest;
    std::filesystem::path installedFolder; // the plugin's folder inside the plugins folder
    bool wasUpgrade = false; // a folder with the same id existed and has been replaced
    bool requiresTrustApproval = false; // the script's SHA-256 must be approved before it runs

    friend bool operator==(const MailPluginInstallResult&, const MailPluginInstallResult&) = default;
};

} // namespace zevezazi
