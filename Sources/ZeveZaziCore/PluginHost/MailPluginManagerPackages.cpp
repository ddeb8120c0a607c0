#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/PluginPackages/MailPluginPackageManager.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

// Package operations and execution trust: the package manager and the script runner do the
// file work; these keep the state and the list of external plugins in step with the folder.
namespace zevezazi {

std::optional<MailPluginManager::ExternalPlugin> MailPluginManager::externalPlugin(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_externalPlugins.find(std::string(id));
    if (found == m_externalPlugins.end())
        return std::nullopt;
    return found->second;
}

MailPluginManager::ReloadHandler MailPluginManager::rescanExternalPlugins()
{
    auto scanned = scanExternalPlugins(m_pluginsDirectory);
    std::lock_guard lock(m_mutex);
    m_externalPlugins = std::move(scanned);
    return m_onPluginsReloaded;
}

MailPluginInstallResult MailPluginManager::installPlugin(const std::filesystem::path& source)
{
    auto result = MailPluginPackageManager::installPlugin(source, m_pluginsDirectory);
    applyPostInstall(result);
    return result;
}

MailPluginInstallResult MailPluginManager::installPlugin(
    std::string_view remoteURL, const std::optional<std::string>& expectedSHA256, std::stop_token stop)
{
    auto result = MailPluginPackageManager::installPlugin(remoteURL, expectedSHA256, m_pluginsDirectory, stop);
    applyPostInstall(result);
    return result;
}

void MailPluginManager::applyPostInstall(const MailPluginInstallResult& result)
{
    const auto callback = rescanExternalPlugins();
    {
        std::lock_guard lock(m_mutex);
        const std::string& id = result.manifest.id;
        if (result.requiresTrustApproval)
            m_state.trustedScriptSHA256s.erase(id);
        // Installing never enables a plugin; an upgrade keeps the earlier choice.
        if (!result.wasUpgrade)
            m_state.enabledIDs.insert_or_assign(id, false);
        m_lastTestResults.erase(id);
    }
    saveState();
    if (callback)
        callback();
}

std::filesystem::path MailPluginManager::exportPlugin(std::string_view id, const std::filesystem::path& destination)
{
    const auto plugin = externalPlugin(id);
    if (!plugin)
        throw MailPluginSDKError::notFound(std::string(id));
    return MailPluginPackageManager::exportPlugin(plugin->folder, destination);
}

void MailPluginManager::uninstallPlugin(std::string_view id)
{
    const auto plugin = externalPlugin(id);
    if (!plugin)
        throw MailPluginSDKError::notFound(std::string(id));
    // The folder goes first: when it cannot be removed the plugin stays whole, its secrets too.
    MailPluginPackageManager::uninstallPlugin(id, m_pluginsDirectory);
    const std::string key(id);
    for (const auto& field : plugin->manifest.fields.value_or(std::vector<MailPluginConfigField> {})) {
        if (field.kind == MailPluginFieldKind::secret)
            deleteSecret(key, field.id);
    }
    {
        std::lock_guard lock(m_mutex);
        m_state.enabledIDs.erase(key);
        m_state.configValues.erase(key);
        m_state.trustedScriptSHA256s.erase(key);
        m_lastTestResults.erase(key);
    }
    saveState();
    const auto callback = rescanExternalPlugins();
    if (callback)
        callback();
    log(0, "plugins", "Uninstalled external mail plugin '" + key + "'");
}

std::pair<ExternalMailPluginManifest, std::filesystem::path> MailPluginManager::createStarterPlugin(
    MailPluginStarterTemplate starter, const std::optional<std::string>& name, const std::optional<std::string>& id)
{
    auto created = MailPluginPackageManager::createStarterPlugin(starter, name, id, m_pluginsDirectory);
    const auto callback = rescanExternalPlugins();
    if (callback)
        callback();
    log(0, "plugins", "Generated starter mail plugin '" + created.first.id + "' (" + std::string(toRaw(starter)) + ")");
    return created;
}

MailPluginTrustReview MailPluginManager::trustReview(std::string_view id) const
{
    const auto plugin = externalPlugin(id);
    if (!plugin)
        throw MailPluginSDKError::notFound(std::string(id));
    return { plugin->manifest, MailPluginScriptRunner::scriptSHA256(plugin->manifest, plugin->folder) };
}

void MailPluginManager::trustPluginExecution(
    std::string_view id, bool trusted, const std::optional<std::string>& reviewedSHA256)
{
    const auto plugin = externalPlugin(id);
    if (!plugin)
        throw MailPluginSDKError::notFound(std::string(id));
    const std::string key(id);
    if (trusted) {
        // Hashed outside the lock; an error leaves the earlier pin as it was.
        const std::string digest = MailPluginScriptRunner::scriptSHA256(plugin->manifest, plugin->folder);
        // What the person approved is what gets pinned: a script swapped after the review is not.
        if (reviewedSHA256 && *reviewedSHA256 != digest)
            throw MailPluginSDKError::scriptModifiedSinceTrust(key);
        {
            std::lock_guard lock(m_mutex);
            m_state.trustedScriptSHA256s.insert_or_assign(key, digest);
        }
        log(0, "security", "Pinned SHA-256 trust for '" + key + "' (" + digest.substr(0, 12) + "…)");
    } else {
        {
            std::lock_guard lock(m_mutex);
            m_state.trustedScriptSHA256s.erase(key);
        }
        log(0, "security", "Revoked execution trust for '" + key + "'");
    }
    saveState();
}

} // namespace zevezazi
