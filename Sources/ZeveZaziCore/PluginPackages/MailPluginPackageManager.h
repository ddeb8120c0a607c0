#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"
#include "ZeveZaziCore/Plugins/MailPluginInstallResult.h"

namespace zevezazi {

// Install, export, uninstall and starter operations on the plugins folder. Everything handed in
// is untrusted: sources are walked and limited before anything is copied, archives are checked
// entry by entry while they are unpacked, and only a valid manifest with a free id reaches the
// plugins folder. Work happens in a hidden staging folder inside the plugins folder (so the
// final move is a rename on one filesystem), which is removed when the call ends. Refusals are
// MailPluginSDKError; file-system, network and checksum errors pass through. Knows nothing of
// enable flags, trust pins or secrets. The calls block.
struct MailPluginPackageManager {
    static constexpr std::uintmax_t downloadLimitBytes = 15'728'640;
    static const std::set<std::string, std::less<>>& reservedBuiltInIDs();

    // From a plugin folder, its "plugin.json" or a ".rureruzoridavu"/".zip" package. An existing
    // plugin of the same id is moved aside, replaced, and put back when the replacement fails.
    static MailPluginInstallResult installPlugin(
        const std::filesystem::path& source, const std::filesystem::path& pluginsFolder);
    // Downloads an https package (redirects followed to https only; stopped at 15 MiB while it
    // streams), checks the optional SHA-256 (trimmed, any letter case), then installs it.
    static MailPluginInstallResult installPlugin(std::string_view remoteURL,
        const std::optional<std::string>& expectedSHA256, const std::filesystem::path& pluginsFolder,
        std::stop_token stop = {});
    // Whether a dropped or opened file is a plugin package. Never throws.
    static bool isArchiveContainingPluginManifest(const std::filesystem::path& file);

    // Packs the plugin folder (without its data folder) into a zip archive whose single
    // top-level entry is the folder; ".rureruzoridavu" is appended to a destination without a
    // package extension. Returns the written file.
    static std::filesystem::path exportPlugin(
        const std::filesystem::path& pluginFolder, const std::filesystem::path& destination);
    // Deletes the plugin's folder; refuses ids that are not slugs and anything that resolves
    // outside the plugins folder (a linked folder included).
    static void uninstallPlugin(std::string_view id, const std::filesystem::path& pluginsFolder);
    // Writes a starter's manifest, script and read-me into plugins folder + slug.
    static std::pair<ExternalMailPluginManifest, std::filesystem::path> createStarterPlugin(
        MailPluginStarterTemplate starter, const std::optional<std::string>& name, const std::optional<std::string>& id,
        const std::filesystem::path& pluginsFolder);
};

} // namespace zevezazi
