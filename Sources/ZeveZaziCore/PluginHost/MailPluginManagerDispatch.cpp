#include <algorithm>
#include <exception>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"
#include "ZeveZaziCore/PluginEngines/HTMLSignatureCardEngine.h"
#include "ZeveZaziCore/PluginEngines/SendSafetyGuardEngine.h"
#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace catalog = BuiltInMailPluginCatalog;

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

} // namespace

std::vector<std::string> MailPluginManager::externalIDs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    for (const auto& [id, plugin] : m_externalPlugins)
        ids.push_back(id); // ascending: the map is ordered
    return ids;
}

std::optional<MailPluginManager::PreparedPlugin> MailPluginManager::preparePlugin(
    const std::string& id, std::optional<MailPluginHook> requiredHook, bool requireEnabled) const
{
    PreparedPlugin prepared;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_externalPlugins.find(id);
        if (found == m_externalPlugins.end() || (requireEnabled && !isEnabledLocked(id)))
            return std::nullopt;
        const auto& hooks = found->second.manifest.hooks;
        if (requiredHook && std::find(hooks.begin(), hooks.end(), *requiredHook) == hooks.end())
            return std::nullopt;
        prepared.plugin = found->second;
        if (const auto pin = m_state.trustedScriptSHA256s.find(id); pin != m_state.trustedScriptSHA256s.end())
            prepared.trustedSHA256 = pin->second;
        prepared.config = effectiveConfigLocked(id);
    }
    prepared.secrets = loadAllSecrets(id); // the keyring is asked outside the lock
    prepared.sandbox = m_sandbox();
    // Only a running beacon's port is forwarded: with the beacon off, whatever program holds its
    // port would be handed the plugin's requests.
    if (mailPluginNeedsBeacon(prepared.plugin.manifest)) {
        if (const auto status = trackerServerStatus(); status.isRunning)
            prepared.beaconPort = status.port;
    }
    return prepared;
}

MailPluginBeforeSendResult MailPluginManager::runBeforeSend(
    const MailDraft& draft, const MailAddress& sender, reruvaz::ZirnLanguage language)
{
    std::string document
        = draft.overrideHTMLBody ? *draft.overrideHTMLBody : MarkdownHTMLComposer::renderEmailHTML(draft.bodyText);
    bool replaced = false;
    std::vector<std::string> reasons;
    std::vector<std::string> appended;
    MailPluginBeforeSendResult result;
    result.extraHeaders = draft.extraHeaders;

    if (isEnabled(catalog::safetyGuardID) && !draft.bypassPluginWarnings) {
        const auto guard
            = SendSafetyGuardEngine::inspect(draft, effectiveConfigValues(catalog::safetyGuardID), language);
        if (guard.blockSendReason)
            reasons.push_back(*guard.blockSendReason);
    }
    if (isEnabled(catalog::htmlSignatureID)) {
        if (auto card = HTMLSignatureCardEngine::buildSignatureHTML(effectiveConfigValues(catalog::htmlSignatureID))) {
            appended.push_back(std::move(*card));
            result.badges.push_back(
                { std::string(catalog::htmlSignatureID), reruvaz::zirnText("Signature Card", "HTML İmza", language),
                    "person.text.rectangle.fill", MailPluginTone::neutral, "HTML Card Signature" });
        }
    }
    if (isEnabled(catalog::openTrackerID) && draft.trackOpens) {
        auto tracked = ViveDozevEngine::runBeforeSend(
            draft, sender.email, document, effectiveConfigValues(catalog::openTrackerID), language);
        if (tracked.replaceHTML) {
            document = std::move(*tracked.replaceHTML);
            replaced = true;
        }
        if (tracked.appendHTML)
            appended.push_back(std::move(*tracked.appendHTML));
        for (auto& [name, value] : tracked.extraHeaders)
            result.extraHeaders.insert_or_assign(name, std::move(value));
        result.badges.insert(result.badges.end(), tracked.badges.begin(), tracked.badges.end());
        result.trackingToken = std::move(tracked.trackingToken);
        result.trackingPixelURL = std::move(tracked.trackingPixelURL);
    }

    for (const auto& id : externalIDs()) {
        auto prepared = preparePlugin(id, MailPluginHook::beforeSend);
        if (!prepared)
            continue;
        try {
            const auto invocation = prepared->invocation();
            auto answer = MailPluginScriptRunner::runBeforeSend(invocation, draft, sender, document);
            if (answer.blockSendReason && !draft.bypassPluginWarnings)
                reasons.push_back("[" + prepared->plugin.manifest.name + "] " + *answer.blockSendReason);
            if (answer.replaceHTML) {
                document = std::move(*answer.replaceHTML);
                replaced = true;
            }
            if (answer.appendHTML)
                appended.push_back(std::move(*answer.appendHTML));
            for (auto& [name, value] : answer.extraHeaders)
                result.extraHeaders.insert_or_assign(name, std::move(value));
            result.badges.insert(result.badges.end(), answer.badges.begin(), answer.badges.end());
            if (!result.trackingToken && answer.trackingToken) {
                result.trackingToken = std::move(answer.trackingToken);
                result.trackingPixelURL = std::move(answer.trackingPixelURL);
            }
        } catch (const std::exception& error) {
            log(1, "plugins", "External beforeSend '" + id + "' skipped/failed: " + describeFailure(error));
        }
    }

    if (!appended.empty())
        result.appendHTML = joined(appended, "\n");
    if (replaced)
        result.replaceHTML = std::move(document);
    if (!reasons.empty())
        result.blockSendReason = joined(reasons, "\n\n");
    return result;
}

void MailPluginManager::runAfterSend(const MailMessage& message, const std::optional<std::string>& trackingToken,
    const std::optional<std::string>& trackingPixelURL, reruvaz::ZirnLanguage)
{
    if (trackingToken && !trackingToken->empty()) {
        const auto pixel = trackingPixelURL
            ? *trackingPixelURL
            : ViveDozevEngine::normalizedBaseURL(effectiveConfigValues(catalog::openTrackerID)) + "/t/" + *trackingToken
                + ".gif";
        recordTrackedEmail({ *trackingToken, message.messageIDHeader, message.subject,
            message.to.empty() ? "\u2014" : message.to.front().displayFormatted(), message.date, {}, 0, pixel });
    }
    std::vector<std::string> recipients;
    for (const auto& address : message.to)
        recipients.push_back(address.email);
    const auto to = joined(recipients, ", ");
    triggerWebhookIfConfigured("mail_sent", "triggerOnSent", "Sent '" + message.subject + "' to " + to,
        { { "subject", message.subject }, { "to", to }, { "messageID", message.messageIDHeader },
            { "trackingToken", trackingToken.value_or("") } });

    for (const auto& id : externalIDs()) {
        auto prepared = preparePlugin(id, MailPluginHook::afterSend);
        if (!prepared)
            continue;
        try {
            const auto invocation = prepared->invocation();
            MailPluginScriptRunner::runAfterSend(invocation, message, trackingToken);
        } catch (const std::exception& error) {
            log(1, "plugins", "External afterSend '" + id + "' failed: " + describeFailure(error));
        }
    }
}

MailPluginReceiveResult MailPluginManager::runOnReceive(const MailMessage& message, bool isVIP, reruvaz::ZirnLanguage)
{
    if (isVIP) {
        triggerWebhookIfConfigured("vip_mail_received", "triggerOnVIPReceive",
            "VIP mail from " + message.from.displayFormatted() + ": " + message.subject,
            { { "from", message.from.email }, { "subject", message.subject }, { "snippet", message.snippet } });
    }
    MailPluginReceiveResult merged;
    for (const auto& id : externalIDs()) {
        auto prepared = preparePlugin(id, MailPluginHook::onReceive);
        if (!prepared)
            continue;
        try {
            const auto invocation = prepared->invocation();
            const auto answer = MailPluginScriptRunner::runOnReceive(invocation, message, isVIP);
            merged.badges.insert(merged.badges.end(), answer.badges.begin(), answer.badges.end());
            merged.addLabels.insert(merged.addLabels.end(), answer.addLabels.begin(), answer.addLabels.end());
            merged.markStarred = merged.markStarred || answer.markStarred;
            merged.markRead = merged.markRead || answer.markRead;
            merged.autoArchive = merged.autoArchive || answer.autoArchive;
        } catch (const std::exception& error) {
            log(1, "plugins", "External onReceive '" + id + "' skipped/failed: " + describeFailure(error));
        }
    }
    return merged;
}

std::optional<MailTrackedEmailRecord> MailPluginManager::trackedRecordOf(const MailMessage& message) const
{
    if (message.trackingToken) {
        if (auto record = trackedRecord(*message.trackingToken))
            return record;
    }
    return trackedRecordForMessageID(message.messageIDHeader);
}

std::vector<MailPluginCard> MailPluginManager::runOnMessageOpen(
    const MailMessage& message, reruvaz::ZirnLanguage language)
{
    std::vector<MailPluginCard> cards;
    const auto record = trackedRecordOf(message);
    if (record && isEnabled(catalog::openTrackerID))
        // Its dates in the interface language, as the reader's own.
        cards.push_back(ViveDozevEngine::buildReaderCard(*record, language, { reruvaz::locale(language), {} }));
    for (const auto& id : externalIDs()) {
        auto prepared = preparePlugin(id, MailPluginHook::onMessageOpen);
        if (!prepared)
            continue;
        try {
            const auto invocation = prepared->invocation();
            auto more = MailPluginScriptRunner::runOnMessageOpen(invocation, message, record);
            cards.insert(cards.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        } catch (const std::exception& error) {
            log(1, "plugins", "External onMessageOpen '" + id + "' skipped/failed: " + describeFailure(error));
        }
    }
    return cards;
}

MailPluginActionResult MailPluginManager::runTrackerAction(
    const std::string& actionKey, const MailMessage& message, reruvaz::ZirnLanguage language)
{
    using reruvaz::zirnText;
    try {
        if (actionKey == "simulate_open_ping") {
            const auto record = trackedRecordOf(message);
            if (!record) {
                return { false,
                    zirnText("No tracking token associated with this email.",
                        "Bu e-posta için takip belirteci bulunamadı.", language),
                    false };
            }
            const auto event = simulateOpenPing(record->token);
            return { true,
                zirnText("Live open ping recorded (" + event.clientName + ")",
                    "Canlı açılma pingi kaydedildi (" + event.clientName + ")", language),
                true };
        }
        if (actionKey == "refresh_open_status") {
            const auto base = ViveDozevEngine::normalizedBaseURL(effectiveConfigValues(catalog::openTrackerID));
            if (base.find("127.0.0.1") != std::string::npos || base.find("localhost") != std::string::npos)
                return { true, zirnText("Tracking status refreshed", "Takip durumu yenilendi", language), true };
            const auto added = pollRemoteTrackerEvents();
            if (added < 1)
                return { true, zirnText("Status is up to date", "Takip durumu güncel", language), true };
            const auto count = reruvaz::number::formatInteger(added);
            return { true,
                zirnText("Synced " + count + " new open event(s)", count + " yeni açılma olayı alındı", language),
                true };
        }
    } catch (const std::exception& error) {
        return { false, describeFailure(error), false };
    }
    return { false, "Unknown ViveDozev action '" + actionKey + "'", false };
}

MailPluginActionResult MailPluginManager::runAction(const std::string& pluginID, const std::string& actionKey,
    const MailMessage& message, reruvaz::ZirnLanguage language)
{
    if (pluginID == catalog::openTrackerID)
        return runTrackerAction(actionKey, message, language);
    // Only a plugin the user switched on, and that asked for card actions, is started.
    const auto prepared = preparePlugin(pluginID, MailPluginHook::onAction);
    if (!prepared)
        return { false, MailPluginSDKError::notFound(pluginID).description(language), false };
    try {
        const auto invocation = prepared->invocation();
        return MailPluginScriptRunner::runOnAction(invocation, actionKey, message);
    } catch (const std::exception& error) {
        return { false, describeFailure(error), false };
    }
}

} // namespace zevezazi
