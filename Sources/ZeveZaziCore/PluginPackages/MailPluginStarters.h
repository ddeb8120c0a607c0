#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZeveZaziCore/Plugins/ExternalMailPluginManifest.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"

// The four example plugins of the developer tab: a manifest, a script speaking protocol version 1
// and a read-me each.
namespace zevezazi::MailPluginStarters {

struct StarterSpec {
    ExternalMailPluginManifest manifest;
    std::string scriptFilename;
    std::string scriptSource;
};

// Lower-case ASCII letters and digits kept, each run of blanks, "-" and "_" one hyphen (never at
// the start), everything else dropped, hyphens trimmed at both ends, cut to 48 characters; a
// result of one character or none gives `fallback`.
std::string sanitizeSlug(const std::optional<std::string>& text, std::string_view fallback);

// The starter for `slug`; a custom name that is blank once trimmed gives the template's name.
StarterSpec starterSpec(
    MailPluginStarterTemplate starter, std::string_view slug, const std::optional<std::string>& customName);

// The read-me: fourteen lines joined by line feeds, without one at the end.
std::string starterReadme(const ExternalMailPluginManifest& manifest, std::string_view scriptFilename);

} // namespace zevezazi::MailPluginStarters
