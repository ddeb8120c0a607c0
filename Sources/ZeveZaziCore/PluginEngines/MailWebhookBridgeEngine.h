#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ReruVaz/Concurrency/Clock.h"

// The built-in webhook bridge: one JSON document describing a mail event, posted to the user's
// endpoint. Blocking; call it off the main thread and without holding a lock.
namespace zevezazi::MailWebhookBridgeEngine {

inline constexpr std::string_view userAgent = "ZeveZazi/1.2 WebhookBridge";

// {"app", "content", "data", "event", "text", "timestamp"}, compact and sorted.
std::string requestBody(std::string_view eventName, std::string_view summaryText,
    const std::map<std::string, std::string>& data, reruvaz::TimePoint now);

// Posts the event. A bearer token that is not blank after trimming is sent as
// "Authorization: Bearer <token>", and then only over https or to a loopback host. Redirects are
// followed to https targets only. Throws MailPluginSDKError::networkError for an address that is
// not http(s) ("Invalid webhook URL.") and for a status outside 200 to 299 ("Webhook endpoint
// returned HTTP <status>."), and reruvaz::ZirnHttpError for transport failures (including a
// token refused over plain http).
void sendEvent(std::string_view webhookURL, const std::optional<std::string>& bearerToken, std::string_view eventName,
    std::string_view summaryText, const std::map<std::string, std::string>& data,
    const reruvaz::Clock& clock = reruvaz::Clock::system());

} // namespace zevezazi::MailWebhookBridgeEngine
