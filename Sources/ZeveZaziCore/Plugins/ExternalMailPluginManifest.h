#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/Plugins/MailPluginConfigField.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

namespace zevezazi {

// The folder inside a plugin's folder that its script writes for itself. The trust digest leaves
// it out, so nothing in it may ever be what runs.
inline constexpr std::string_view pluginDataFolderName = "data";

// An external plugin's "plugin.json": its identity, the hooks it takes part in, what it declares
// it touches, how its script starts and its settings form. A manifest that decodes is not yet
// usable: every reader calls validate() before it accepts the plugin.
struct ExternalMailPluginManifest {
    std::optional<std::int64_t> apiVersion; // absent or 1
    std::string id; // lower-case slug; the key of the plugin's state and secrets, and its folder name
    std::string name;
    std::string version;
    std::string author = "Community";
    MailPluginCategory category = MailPluginCategory::automation;
    std::string descriptionEN;
    std::string descriptionTR;
    std::string symbolName = "puzzlepiece.extension.fill";
    std::vector<MailPluginHook> hooks;
    std::vector<MailPluginPermission> permissions { MailPluginPermission::execute };
    std::optional<MailPluginRuntimeKind> runtime; // absent runs as "auto"
    std::optional<std::string> scriptFile; // relative to the plugin's folder
    std::optional<std::int64_t> timeoutSeconds;
    std::optional<std::string> homepageURL;
    std::optional<std::vector<MailPluginConfigField>> fields;

    // The ten non-optional keys always, the optional ones only when present.
    nlohmann::json toJSON() const;
    // Reads one manifest object: "id", "name", "version" and "descriptionEN" are required, the
    // other keys take the defaults above when missing or null; a wrong type or an unknown
    // enumeration text fails the whole manifest. Throws MailDecodingError.
    static ExternalMailPluginManifest fromJSON(const nlohmann::json& json);
    // Parses "plugin.json" text with the kit's strict reader, then fromJSON. Throws
    // MailDecodingError naming what failed.
    static ExternalMailPluginManifest fromJSONText(std::string_view text);
    // The file's bytes: pretty-printed, keys sorted at every depth.
    std::string fileText() const;

    // Throws MailPluginSDKError::invalidManifest with the first rule the manifest breaks.
    void validate() const;

    // A script file that still holds a character once trimmed.
    bool requiresExecutionTrust() const;
    // The declared permissions widened by what the hooks, the script and secret fields imply,
    // in the order of MailPluginPermission, each once.
    std::vector<MailPluginPermission> effectivePermissions() const;

    friend bool operator==(const ExternalMailPluginManifest&, const ExternalMailPluginManifest&) = default;
};

// Whether `id` is a plugin slug: a lower-case ASCII letter or digit, then 1 to 47 lower-case
// letters, digits or hyphens.
bool isValidPluginSlug(std::string_view id);

// Whether `scriptFile` (trimmed) names the data folder or something in it: its first step, once
// empty and "." steps are dropped, is "data", in that letter case (names on Linux are
// case-sensitive, so "DATA" is another folder).
bool isInPluginDataFolder(std::string_view scriptFile);

} // namespace zevezazi
