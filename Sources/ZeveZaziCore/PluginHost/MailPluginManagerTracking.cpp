#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Plugins/BuiltInMailPluginCatalog.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi {

namespace catalog = BuiltInMailPluginCatalog;

std::uint16_t MailPluginManager::configuredTrackerPort() const
{
    const auto text = configValue(catalog::openTrackerID, "localServerPort", "11442");
    const auto parsed = reruvaz::number::parseInteger(text);
    // 0 would make the system pick a new port at every start, and the pixel links written with
    // the setting would point nowhere.
    if (!parsed || *parsed <= 0 || *parsed > 65535)
        return MailOpenTrackerServer::defaultPort;
    return static_cast<std::uint16_t>(*parsed);
}

std::uint16_t MailPluginManager::startTrackerServer(std::optional<std::uint16_t> port, bool bindLocalhostOnly)
{
    installServerCallbacks();
    m_trackerServer.setEventsSecret(openTrackerSecret());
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

void MailPluginManager::syncTrackerServerWithConfig()
{
    bool wanted = false;
    bool networkListening = false;
    {
        std::lock_guard lock(m_mutex);
        const auto word = [&](const char* key, const char* fallback) {
            return reruvaz::text::lowercased(configValueLocked(catalog::openTrackerID, key, fallback));
        };
        const auto collector = word("enableLocalCollector", "true");
        wanted = isEnabledLocked(catalog::openTrackerID)
            && !(collector == "false" || collector == "0" || collector == "no" || collector == "off");
        // Listening beyond this machine is the user's explicit choice, never a default.
        const auto network = word("allowNetworkListening", "false");
        networkListening = network == "true" || network == "1" || network == "yes" || network == "on";
    }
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
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_state.trackedEmails.find(token);
        if (found == m_state.trackedEmails.end()) {
            // Debug only: anyone who can reach the beacon could otherwise fill the log.
            if (m_logger)
                m_logger->debug("Received beacon event for unknown token "
                        + reruvaz::text::graphemePrefix(token, 8) + "\u2026",
                    "plugins");
            return;
        }
        auto& record = found->second;
        for (const auto& known : record.events) {
            if (known.id == event.id)
                return;
        }
        record.events.push_back(event);
        if (event.kind == MailOpenEventKind::click)
            ++record.clickCount;
        updated = record;
        callback = m_onOpenEvent;
    }
    m_beaconEventArrived.notify_all();
    saveState();
    if (callback)
        callback(updated, event);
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

MailOpenEvent MailPluginManager::simulateOpenPing(const std::string& token)
{
    if (!trackedRecord(token))
        throw MailPluginSDKError::notFound("Tracked token '" + token + "'");
    const auto status = m_trackerServer.currentStatus();
    // The ping goes over loopback, so a beacon it has to start listens there only.
    const auto port = status.isRunning ? status.port : startTrackerServer(std::nullopt, true);
    std::size_t before = 0;
    if (const auto record = trackedRecord(token))
        before = record->events.size();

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
        return found != m_state.trackedEmails.end() && found->second.events.size() > before;
    });
    if (!arrived)
        throw MailPluginSDKError::serverError("The test open did not reach the tracked message in time.");
    return m_state.trackedEmails.at(token).events.back();
}

int MailPluginManager::pollRemoteTrackerEvents()
{
    throw MailPluginSDKError::networkError("Polling a relay is not available in this version.");
}

} // namespace zevezazi
