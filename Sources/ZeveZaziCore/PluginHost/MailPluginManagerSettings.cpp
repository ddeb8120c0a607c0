#include <exception>

#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/PluginEngines/MailWebhookBridgeEngine.h"
#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace catalog = BuiltInMailPluginCatalog;

namespace {

std::string memoryKey(std::string_view pluginID, std::string_view fieldID)
{
    return std::string(pluginID) + "::" + std::string(fieldID);
}

// The tracker's toggles are on unless switched off by a false word.
bool onUnlessFalse(const std::string& value)
{
    const auto word = reruvaz::text::lowercased(value);
    return !(word == "false" || word == "0" || word == "no" || word == "off");
}

// The webhook flags are on only when switched on by a true word.
bool onOnlyIfTrue(const std::string& value)
{
    const auto word = reruvaz::text::lowercased(value);
    return word == "true" || word == "1" || word == "yes" || word == "on";
}

const std::vector<MailPluginHook>& hooksOf(const BuiltInMailPluginEntry& entry) { return entry.hooks; }

bool hasHook(const std::vector<MailPluginHook>& hooks, MailPluginHook hook)
{
    return std::find(hooks.begin(), hooks.end(), hook) != hooks.end();
}

} // namespace

std::string MailPluginManager::secretService(std::string_view pluginID)
{
    return "com.davovav.zevezazi.plugin." + std::string(pluginID);
}

bool MailPluginManager::isEnabledLocked(std::string_view id) const
{
    if (const auto found = m_state.enabledIDs.find(std::string(id)); found != m_state.enabledIDs.end())
        return found->second;
    if (const auto* entry = catalog::entry(id))
        return entry->defaultEnabled;
    return false;
}

bool MailPluginManager::isEnabled(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    return isEnabledLocked(id);
}

void MailPluginManager::setPluginEnabled(const std::string& id, bool enabled)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.enabledIDs.insert_or_assign(id, enabled);
    }
    saveStateOrThrow();
    log(0, "plugins", "Mail plugin '" + id + "' " + (enabled ? "enabled" : "disabled"));
    if (id == catalog::openTrackerID)
        syncTrackerServerWithConfig();
}

std::vector<MailPluginConfigField> MailPluginManager::fieldsLocked(std::string_view id) const
{
    if (const auto* entry = catalog::entry(id))
        return entry->fields;
    if (const auto found = m_externalPlugins.find(std::string(id)); found != m_externalPlugins.end())
        return found->second.manifest.fields.value_or(std::vector<MailPluginConfigField> {});
    return {};
}

std::vector<MailPluginConfigField> MailPluginManager::fieldsForPlugin(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    return fieldsLocked(id);
}

void MailPluginManager::updatePluginConfig(const std::string& id, const std::map<std::string, std::string>& values,
    const std::map<std::string, std::string>& secrets)
{
    {
        std::lock_guard lock(m_mutex);
        std::set<std::string> secretIDs;
        for (const auto& field : fieldsLocked(id)) {
            if (field.kind == MailPluginFieldKind::secret)
                secretIDs.insert(field.id);
        }
        auto& stored = m_state.configValues[id];
        for (const auto& [key, value] : values) {
            if (!secretIDs.contains(key))
                stored.insert_or_assign(key, value);
        }
    }
    // Everything is attempted; the first failure then reaches the caller.
    std::exception_ptr failure;
    try {
        saveStateOrThrow();
    } catch (...) {
        failure = std::current_exception();
    }
    for (const auto& [fieldID, value] : secrets) {
        const auto trimmed = reruvaz::text::trimWhitespaceAndNewlines(value);
        try {
            if (trimmed.empty())
                deleteSecret(id, fieldID);
            else
                saveSecret(trimmed, id, fieldID);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    log(0, "plugins", "Updated config for mail plugin '" + id + "'");
    if (id == catalog::openTrackerID)
        syncTrackerServerWithConfig();
    if (failure)
        std::rethrow_exception(failure);
}

std::map<std::string, std::string> MailPluginManager::effectiveConfigLocked(std::string_view id) const
{
    std::map<std::string, std::string> values;
    for (const auto& field : fieldsLocked(id)) {
        if (field.kind != MailPluginFieldKind::secret)
            values.insert_or_assign(field.id, field.defaultValue);
    }
    if (const auto found = m_state.configValues.find(std::string(id)); found != m_state.configValues.end()) {
        for (const auto& [key, value] : found->second)
            values.insert_or_assign(key, value);
    }
    return values;
}

std::map<std::string, std::string> MailPluginManager::effectiveConfigValues(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    return effectiveConfigLocked(id);
}

std::string MailPluginManager::configValueLocked(
    std::string_view pluginID, std::string_view key, std::string_view fallback) const
{
    const auto values = effectiveConfigLocked(pluginID);
    const auto found = values.find(std::string(key));
    const auto trimmed
        = found == values.end() ? std::string() : reruvaz::text::trimWhitespaceAndNewlines(found->second);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

std::string MailPluginManager::configValue(
    std::string_view pluginID, std::string_view key, std::string_view fallback) const
{
    std::lock_guard lock(m_mutex);
    return configValueLocked(pluginID, key, fallback);
}

void MailPluginManager::saveSecret(const std::string& value, const std::string& pluginID, const std::string& fieldID)
{
    if (!m_useKeychain) {
        std::lock_guard lock(m_mutex);
        m_memorySecrets.insert_or_assign(memoryKey(pluginID, fieldID), value);
        return;
    }
    try {
        reruvaz::ZirnKeychainStore::save(value, secretService(pluginID), fieldID);
    } catch (const std::exception& error) {
        log(2, "keychain", "Plugin keyring save failed (" + pluginID + "." + fieldID + "): " + error.what());
        throw;
    }
}

void MailPluginManager::deleteSecret(const std::string& pluginID, const std::string& fieldID)
{
    if (!m_useKeychain) {
        std::lock_guard lock(m_mutex);
        m_memorySecrets.erase(memoryKey(pluginID, fieldID));
        return;
    }
    reruvaz::ZirnKeychainStore::remove(secretService(pluginID), fieldID);
}

std::optional<std::string> MailPluginManager::loadSecret(std::string_view pluginID, std::string_view fieldID) const
{
    if (!m_useKeychain) {
        std::lock_guard lock(m_mutex);
        const auto found = m_memorySecrets.find(memoryKey(pluginID, fieldID));
        if (found == m_memorySecrets.end())
            return std::nullopt;
        return found->second;
    }
    return reruvaz::ZirnKeychainStore::load(secretService(pluginID), std::string(fieldID));
}

std::set<std::string> MailPluginManager::setSecretFieldIDs(
    std::string_view id, const std::vector<MailPluginConfigField>& fields) const
{
    std::set<std::string> ids;
    for (const auto& field : fields) {
        if (field.kind != MailPluginFieldKind::secret)
            continue;
        const auto value = loadSecret(id, field.id);
        if (value && !value->empty())
            ids.insert(field.id);
    }
    return ids;
}

std::map<std::string, std::string> MailPluginManager::loadAllSecrets(std::string_view id) const
{
    std::map<std::string, std::string> secrets;
    for (const auto& field : fieldsForPlugin(id)) {
        if (field.kind != MailPluginFieldKind::secret)
            continue;
        if (auto value = loadSecret(id, field.id); value && !value->empty())
            secrets.emplace(field.id, std::move(*value));
    }
    return secrets;
}

int MailPluginManager::activePluginCount() const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const auto& entry : catalog::allSpecs())
        count += isEnabledLocked(entry.id) ? 1 : 0;
    for (const auto& [id, plugin] : m_externalPlugins)
        count += isEnabledLocked(id) ? 1 : 0;
    return count;
}

int MailPluginManager::activeOutgoingPluginCount() const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const auto& entry : catalog::allSpecs())
        count += isEnabledLocked(entry.id) && hasHook(hooksOf(entry), MailPluginHook::beforeSend) ? 1 : 0;
    for (const auto& [id, plugin] : m_externalPlugins)
        count += isEnabledLocked(id) && hasHook(plugin.manifest.hooks, MailPluginHook::beforeSend) ? 1 : 0;
    return count;
}

bool MailPluginManager::isOpenTrackerEnabled() const { return isEnabled(catalog::openTrackerID); }

bool MailPluginManager::defaultTrackNewEmails() const
{
    std::lock_guard lock(m_mutex);
    return isEnabledLocked(catalog::openTrackerID)
        && onUnlessFalse(configValueLocked(catalog::openTrackerID, "defaultTrackNewEmails", "true"));
}

bool MailPluginManager::canReportOpens() const
{
    return ViveDozevEngine::canReportOpens(effectiveConfigValues(catalog::openTrackerID));
}

bool MailPluginManager::shouldNotifyOnOpen() const
{
    std::lock_guard lock(m_mutex);
    return isEnabledLocked(catalog::openTrackerID)
        && onUnlessFalse(configValueLocked(catalog::openTrackerID, "notifyOnOpen", "true"));
}

std::string MailPluginManager::openTrackerPublicBaseURL() const
{
    return ViveDozevEngine::normalizedBaseURL(effectiveConfigValues(catalog::openTrackerID));
}

std::string MailPluginManager::openTrackerSecret() const
{
    return loadSecret(catalog::openTrackerID, "apiSecret").value_or("");
}

void MailPluginManager::triggerWebhookIfConfigured(const std::string& eventName, const std::string& flagKey,
    const std::string& summary, const std::map<std::string, std::string>& data)
{
    std::string url;
    {
        std::lock_guard lock(m_mutex);
        if (!isEnabledLocked(catalog::webhookBridgeID)
            || !onOnlyIfTrue(configValueLocked(catalog::webhookBridgeID, flagKey, "false")))
            return;
        url = configValueLocked(catalog::webhookBridgeID, "webhookURL", "");
    }
    if (url.empty())
        return;
    const auto bearer = loadSecret(catalog::webhookBridgeID, "authBearer");
    try {
        MailWebhookBridgeEngine::sendEvent(url, bearer, eventName, summary, data, *m_clock);
    } catch (const std::exception& error) {
        log(1, "plugins", std::string("Webhook bridge dispatch failed: ") + error.what());
    }
}

} // namespace zevezazi
