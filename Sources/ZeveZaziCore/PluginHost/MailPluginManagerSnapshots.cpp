#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"

namespace zevezazi {

namespace catalog = BuiltInMailPluginCatalog;

std::vector<MailPluginSnapshot> MailPluginManager::snapshots(reruvaz::ZirnLanguage language) const
{
    std::vector<ExternalPlugin> externals;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, plugin] : m_externalPlugins)
            externals.push_back(plugin); // the map keeps ids in ascending order
    }
    std::vector<MailPluginSnapshot> rows;
    for (const auto& entry : catalog::allSpecs())
        rows.push_back(builtInSnapshot(entry, language));
    for (const auto& plugin : externals)
        rows.push_back(externalSnapshot(plugin, language));
    return rows;
}

void MailPluginManager::fillSettings(MailPluginSnapshot& row) const
{
    {
        std::lock_guard lock(m_mutex);
        row.isEnabled = isEnabledLocked(row.id);
        row.values = effectiveConfigLocked(row.id);
        if (const auto found = m_lastTestResults.find(row.id); found != m_lastTestResults.end())
            row.lastTestedMessage = found->second.summary;
    }
    // The keyring is asked outside the lock.
    row.setSecretFieldIDs = setSecretFieldIDs(row.id, row.fields);
}

MailPluginSnapshot MailPluginManager::builtInSnapshot(
    const BuiltInMailPluginEntry& entry, reruvaz::ZirnLanguage language) const
{
    using reruvaz::zirnText;
    MailPluginSnapshot row;
    row.id = entry.id;
    row.name = entry.name(language);
    row.version = entry.version;
    row.author = entry.author;
    row.category = entry.category;
    row.descriptionEN = entry.descriptionEN;
    row.descriptionTR = entry.descriptionTR;
    row.symbolName = entry.symbolName;
    row.isBuiltIn = true;
    row.hooks = entry.hooks;
    row.permissions = entry.permissions;
    row.fields = entry.fields;
    row.isExecutionTrusted = true;
    fillSettings(row);

    const auto valueOf = [&](const char* key) {
        const auto found = row.values.find(key);
        return found == row.values.end() ? std::string() : found->second;
    };
    if (!row.isEnabled) {
        row.health = MailPluginHealthState::disabled();
    } else if (entry.id == catalog::openTrackerID) {
        const auto status = m_trackerServer.currentStatus(language);
        if (status.errorMessage)
            row.health = MailPluginHealthState::warning(*status.errorMessage);
        else if (status.isRunning)
            row.health = MailPluginHealthState::active(
                zirnText("Listening :", "Dinliyor :", language) + reruvaz::number::formatInteger(status.port));
        else
            row.health = MailPluginHealthState::active(zirnText("Remote Mode", "Uzak Mod", language));
    } else if (entry.id == catalog::webhookBridgeID && valueOf("webhookURL").empty()) {
        row.health = MailPluginHealthState::warning(zirnText("URL missing", "URL eksik", language));
    } else if (entry.id == catalog::htmlSignatureID && valueOf("fullName").empty() && valueOf("company").empty()) {
        row.health = MailPluginHealthState::warning(zirnText("Configure name", "İsim girin", language));
    } else {
        row.health = MailPluginHealthState::active(zirnText("Active", "Aktif", language));
    }
    return row;
}

MailPluginSnapshot MailPluginManager::externalSnapshot(
    const ExternalPlugin& plugin, reruvaz::ZirnLanguage language) const
{
    using reruvaz::zirnText;
    const auto& manifest = plugin.manifest;
    MailPluginSnapshot row;
    row.id = manifest.id;
    row.name = manifest.name;
    row.version = manifest.version;
    row.author = manifest.author;
    row.category = manifest.category;
    row.descriptionEN = manifest.descriptionEN;
    row.descriptionTR = manifest.descriptionTR;
    row.symbolName = manifest.symbolName;
    row.hooks = manifest.hooks;
    row.permissions = manifest.effectivePermissions();
    row.fields = manifest.fields.value_or(std::vector<MailPluginConfigField> {});
    row.requiresExecutionTrust = manifest.requiresExecutionTrust();
    row.installFolderPath = plugin.folder.string();
    row.homepageURL = manifest.homepageURL;
    const auto sandbox = m_sandbox();
    row.runsUnconfined = !sandbox;
    row.runsWithoutNetwork = sandbox && !sandbox->pasta && mailPluginNeedsNetwork(manifest);
    if (sandbox && !sandbox->systemdRun)
        row.runMemoryBound = MailPluginRunMemoryBound::perProcessWithoutCgroup;
    else if (sandbox && !sandbox->scopeLimitsMemory)
        row.runMemoryBound = MailPluginRunMemoryBound::perProcessUnenforcedScope;
    fillSettings(row);
    // The digest is taken afresh (outside the lock): a folder edited since its approval shows at once.
    std::optional<std::string> current;
    try {
        current = MailPluginScriptRunner::scriptSHA256(manifest, plugin.folder);
    } catch (const std::exception&) {
    }
    std::optional<std::string> pinned;
    {
        std::lock_guard lock(m_mutex);
        if (const auto found = m_state.trustedScriptSHA256s.find(manifest.id);
            found != m_state.trustedScriptSHA256s.end())
            pinned = found->second;
    }
    row.isExecutionTrusted = current && pinned && *current == *pinned;
    row.scriptModifiedSinceTrust = current && pinned && *current != *pinned;
    if (current) {
        row.scriptSHA256Short = current->substr(0, 16);
        row.scriptSHA256 = *current;
    }
    if (row.scriptModifiedSinceTrust)
        row.health = MailPluginHealthState::warning(
            zirnText("Script modified — re-approve", "Betik değişti — yeniden onayla", language));
    else if (row.requiresExecutionTrust && !row.isExecutionTrusted)
        row.health = MailPluginHealthState::warning(
            zirnText("Awaiting SHA-256 trust", "SHA-256 güven onayı bekliyor", language));
    else if (row.isEnabled)
        row.health = MailPluginHealthState::active(zirnText("Trusted & Active", "Güvenli & Aktif", language));
    else
        row.health = MailPluginHealthState::disabled();
    return row;
}

} // namespace zevezazi
