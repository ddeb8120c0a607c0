#include <algorithm>
#include <utility>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/PluginEngines/ViveDozevEngine.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace catalog = BuiltInMailPluginCatalog;

std::uint16_t MailPluginManager::configuredTrackerPort() const
{
    return ViveDozevEngine::localServerPort(effectiveConfigValues(catalog::openTrackerID));
}

void MailPluginManager::applyTrustedRelayAddress()
{
    const auto relay = configValue(catalog::openTrackerID, "trustedRelayAddress", "");
    if (!m_trackerServer.setTrustedRelayAddress(relay))
        log(1, "plugins",
            "The trusted relay address \u201c" + reruvaz::text::graphemePrefix(relay, 64)
                + "\u201d is not an IP address; the beacon believes no forwarding header. Enter the relay\u2019s "
                  "IPv4 or IPv6 address in ViveDozev\u2019s settings.");
}

std::uint16_t MailPluginManager::startTrackerServer(std::optional<std::uint16_t> port, bool bindLocalhostOnly)
{
    installServerCallbacks();
    m_trackerServer.setEventsSecret(openTrackerSecret());
    applyTrustedRelayAddress();
    const auto requested = port ? *port : (m_beaconPortOverride ? *m_beaconPortOverride : configuredTrackerPort());
    const auto bound = m_trackerServer.start(requested, bindLocalhostOnly);
    log(0, "plugins", "ViveDozev HTTP beacon server listening on port " + reruvaz::number::formatInteger(bound));
    return bound;
}

void MailPluginManager::stopTrackerServer()
{
    m_trackerServer.stop();
    log(0, "plugins", "ViveDozev HTTP beacon server stopped");
}

bool MailPluginManager::allowsNetworkListening() const
{
    // Listening beyond this machine is the user's explicit choice, never a default.
    const auto network
        = reruvaz::text::lowercased(configValue(catalog::openTrackerID, "allowNetworkListening", "false"));
    return network == "true" || network == "1" || network == "yes" || network == "on";
}

void MailPluginManager::syncTrackerServerWithConfig()
{
    applyTrustedRelayAddress();
    bool wanted = false;
    {
        std::lock_guard lock(m_mutex);
        const auto collector
            = reruvaz::text::lowercased(configValueLocked(catalog::openTrackerID, "enableLocalCollector", "true"));
        wanted = isEnabledLocked(catalog::openTrackerID)
            && !(collector == "false" || collector == "0" || collector == "no" || collector == "off");
    }
    const bool networkListening = allowsNetworkListening();
    const auto status = m_trackerServer.currentStatus();
    const auto host = networkListening ? "0.0.0.0" : "127.0.0.1";
    if (wanted) {
        const auto port = m_beaconPortOverride ? *m_beaconPortOverride : configuredTrackerPort();
        if (status.isRunning && (port == 0 || status.port == port) && status.bindHost == host)
            return;
        try {
            startTrackerServer(port, !networkListening);
        } catch (const std::exception& error) {
            log(1, "plugins",
                "Could not start ViveDozev beacon server on :" + reruvaz::number::formatInteger(port) + ": "
                    + describeFailure(error));
        }
    } else if (status.isRunning) {
        stopTrackerServer();
    }
}

void MailPluginManager::handleIncomingBeaconEvent(const std::string& token, const MailOpenEvent& event)
{
    MailTrackedEmailRecord updated;
    OpenEventHandler callback;
    bool saveHere = false;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_state.trackedEmails.find(token);
        if (found == m_state.trackedEmails.end()) {
            // Debug only: anyone who can reach the beacon could otherwise fill the log.
            if (m_logger)
                m_logger->debug(
                    "Received beacon event for unknown token " + reruvaz::text::graphemePrefix(token, 8) + "\u2026",
                    "plugins");
            return;
        }
        auto& record = found->second;
        if (!record.addEvent(event))
            return;
        updated = record;
        trimTrackedEventsLocked();
        callback = m_onOpenEvent;
        // Under a burst of hits one save runs at a time and the next takes in every event that
        // arrived meanwhile: a save per event would queue work without bound once the file is
        // large, while this keeps each event on disk within about two saves' time.
        saveHere = !m_beaconSaveRunning;
        m_beaconSaveRunning = true;
        m_beaconSavePending = !saveHere;
    }
    m_beaconEventArrived.notify_all();
    // The open is announced before it is written: with thousands of tracked e-mails a save takes
    // far longer than the hit, and the dashboard should not wait for the disk.
    if (callback)
        callback(updated, event);
    while (saveHere) {
        saveState();
        std::lock_guard lock(m_mutex);
        saveHere = std::exchange(m_beaconSavePending, false);
        m_beaconSaveRunning = saveHere;
    }
    const bool click = event.kind == MailOpenEventKind::click;
    triggerWebhookIfConfigured(click ? "mail_link_clicked" : "mail_opened", "triggerOnMailOpened",
        updated.recipient + (click ? " clicked a link in '" : " opened '") + updated.subject + "' (" + event.clientName
            + ")",
        {
            { "token", updated.token },
            { "subject", updated.subject },
            { "recipient", updated.recipient },
            { "client", event.clientName },
            { "remoteAddress", event.remoteAddress },
            { "openCount", reruvaz::number::formatInteger(updated.openCount()) },
            { "clickCount", reruvaz::number::formatInteger(updated.clickCount) },
        });
}

void MailPluginManager::trimTrackedEventsLocked()
{
    std::size_t kept = 0;
    for (const auto& [token, record] : m_state.trackedEmails)
        kept += record.events.size();
    while (kept > maxKeptEventsInAll) {
        auto busiest = std::max_element(m_state.trackedEmails.begin(), m_state.trackedEmails.end(),
            [](const auto& a, const auto& b) { return a.second.events.size() < b.second.events.size(); });
        busiest->second.dropOldestEvent();
        --kept;
    }
}

MailOpenEvent MailPluginManager::simulateOpenPing(const std::string& token)
{
    if (!trackedRecord(token))
        throw MailPluginSDKError::notFound("Tracked token '" + token + "'");
    const auto status = m_trackerServer.currentStatus();
    // The ping goes over loopback, so a beacon it has to start listens there only.
    const auto port = status.isRunning ? status.port : startTrackerServer(std::nullopt, true);
    // Counted by hits: a record that keeps its most events already keeps no more of them.
    std::int64_t before = 0;
    if (const auto record = trackedRecord(token))
        before = record->hitCount();

    reruvaz::ZirnHttpRequest request;
    request.url = "http://127.0.0.1:" + reruvaz::number::formatInteger(port) + "/t/" + token + ".gif";
    request.headers = { { "User-Agent", "ZeveZazi/1.2 TestPing" }, { "Cache-Control", "no-cache" } };
    request.connectTimeout = std::chrono::seconds(5);
    request.totalTimeout = std::chrono::seconds(5);
    request.maxResponseBytes = 64 * 1024;
    auto answer = reruvaz::ZirnHttpClient::send(request);
    if (!answer)
        throw answer.error();
    if (answer->statusCode != 200) {
        throw MailPluginSDKError::serverError(
            "Beacon ping returned HTTP " + reruvaz::number::formatInteger(answer->statusCode) + ".");
    }
    if (answer->body.size() != MailOpenTrackerServer::transparentPixelGIF.size()) {
        throw MailPluginSDKError::serverError("Unexpected GIF payload size ("
            + reruvaz::number::formatInteger(static_cast<std::int64_t>(answer->body.size())) + " bytes).");
    }
    // The open reaches the record through the beacon's callback on a worker; wait for it. An open
    // that never arrives is reported as such: inventing one would record an open that did not happen.
    std::unique_lock lock(m_mutex);
    const auto arrived = m_beaconEventArrived.wait_for(lock, m_pingEventWait, [&] {
        const auto found = m_state.trackedEmails.find(token);
        return found != m_state.trackedEmails.end() && found->second.hitCount() > before;
    });
    if (!arrived)
        throw MailPluginSDKError::serverError("The test open did not reach the tracked message in time.");
    return m_state.trackedEmails.at(token).events.back();
}

int MailPluginManager::pollRemoteTrackerEvents()
{
    const auto baseURL = openTrackerPublicBaseURL();
    auto secret = openTrackerSecret();
    // Without a relay secret, this program's own beacon (the default base) answers it by the token
    // it made for it; that token goes nowhere else.
    if (const auto origin = reruvaz::ZirnURLOrigin::parse(baseURL);
        secret.empty() && origin && reruvaz::ZirnHttpClient::isLoopbackHost(origin->host))
        secret = m_trackerServer.localEventsToken();
    std::vector<std::string> tokens;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, record] : m_state.trackedEmails)
            tokens.push_back(token);
    }
    if (tokens.empty())
        return 0;
    // The request runs without the lock: beacon events and other calls go on meanwhile.
    const auto polled = MailOpenTrackerServer::pollRemoteBeaconEvents(baseURL, secret, tokens, *m_clock);

    std::vector<std::pair<MailTrackedEmailRecord, MailOpenEvent>> added;
    OpenEventHandler callback;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, events] : polled) {
            const auto found = m_state.trackedEmails.find(token);
            if (found == m_state.trackedEmails.end())
                continue;
            auto& record = found->second;
            for (const auto& event : events) {
                if (!record.mayBeDropped(event) && record.addEvent(event))
                    added.emplace_back(record, event);
            }
        }
        trimTrackedEventsLocked();
        callback = m_onOpenEvent;
    }
    if (added.empty())
        return 0;
    m_beaconEventArrived.notify_all();
    saveState();
    if (callback) {
        for (const auto& [record, event] : added)
            callback(record, event);
    }
    return static_cast<int>(added.size());
}

} // namespace zevezazi
