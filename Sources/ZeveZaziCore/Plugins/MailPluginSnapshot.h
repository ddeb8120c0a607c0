#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziCore/Plugins/MailPluginConfigField.h"
#include "ZeveZaziCore/Plugins/MailPluginEnumerations.h"
#include "ZeveZaziCore/Plugins/MailPluginHealthState.h"

namespace zevezazi {

// How the memory of a confined plugin run is bounded on this computer.
enum class MailPluginRunMemoryBound {
    wholeRun, // a cgroup scope holds all of the run's processes together (MailPluginSandbox)
    perProcessWithoutCgroup, // no systemd user manager makes the run a scope of its own
    perProcessUnenforcedScope, // a scope is made, but cgroups do not limit its memory here
};

// Everything the hub shows of one plugin, built for one language. Secret values are never part
// of it: only which secret fields hold one.
struct MailPluginSnapshot {
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    MailPluginCategory category = MailPluginCategory::automation;
    std::string descriptionEN;
    std::string descriptionTR;
    std::string symbolName;
    bool isBuiltIn = false;
    bool isEnabled = false;
    MailPluginHealthState health;
    std::vector<MailPluginHook> hooks;
    std::vector<MailPluginPermission> permissions; // for external plugins, the effective ones
    std::vector<MailPluginConfigField> fields;
    std::map<std::string, std::string> values; // plain values by field id
    std::set<std::string> setSecretFieldIDs;
    bool requiresExecutionTrust = false; // always false for built-in plugins
    bool isExecutionTrusted = false; // always true for built-in plugins
    bool scriptModifiedSinceTrust = false;
    std::optional<std::string> scriptSHA256Short; // first 16 hex characters
    // All 64 hex characters of the script's SHA-256 now, the digest a person approves.
    std::optional<std::string> scriptSHA256;
    std::optional<std::string> installFolderPath;
    std::optional<std::string> lastTestedMessage;
    std::optional<std::string> homepageURL;
    // An external plugin whose runs cannot be confined on this computer (bubblewrap cannot
    // start): once approved, its script runs with all of the user's rights.
    bool runsUnconfined = false;
    // A confined external plugin that asks for the network ("network" or "localServer") where
    // user-mode networking (pasta) cannot start: its runs have no network at all.
    bool runsWithoutNetwork = false;
    // For a confined external plugin where no cgroup bounds a run as a whole (no systemd user
    // manager, or a scope whose memory limit does not hold), the reason: its memory is bounded per
    // process then (MailPluginSandbox's limits).
    MailPluginRunMemoryBound runMemoryBound = MailPluginRunMemoryBound::wholeRun;

    // The Turkish description, or the English one when the Turkish description is empty.
    std::string description(reruvaz::ZirnLanguage language) const;

    friend bool operator==(const MailPluginSnapshot&, const MailPluginSnapshot&) = default;
};

} // namespace zevezazi
