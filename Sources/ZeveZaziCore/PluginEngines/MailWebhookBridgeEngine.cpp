#include "ZeveZaziCore/PluginEngines/MailWebhookBridgeEngine.h"

#include <nlohmann/json.hpp>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Iso8601.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

namespace zevezazi::MailWebhookBridgeEngine {

std::string requestBody(std::string_view eventName, std::string_view summaryText,
    const std::map<std::string, std::string>& data, reruvaz::TimePoint now)
{
    const nlohmann::json document = {
        { "app", "ZeveZazi" },
        { "event", eventName },
        { "timestamp", reruvaz::formatIso8601(now) },
        { "text", summaryText },
        { "content", summaryText },
        { "data", data },
    };
    return reruvaz::writeJson(document, reruvaz::JsonStyle::compact);
}

void sendEvent(std::string_view webhookURL, const std::optional<std::string>& bearerToken, std::string_view eventName,
    std::string_view summaryText, const std::map<std::string, std::string>& data, const reruvaz::Clock& clock)
{
    const auto url = reruvaz::text::trimWhitespaceAndNewlines(webhookURL);
    const auto origin = reruvaz::ZirnURLOrigin::parse(url);
    if (!origin || !origin->isHTTP())
        throw MailPluginSDKError::networkError("Invalid webhook URL.");

    reruvaz::ZirnHttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = requestBody(eventName, summaryText, data, clock.now());
    request.headers = {
        { "Content-Type", "application/json; charset=utf-8" },
        { "User-Agent", std::string(userAgent) },
    };
    const auto token = bearerToken ? reruvaz::text::trimWhitespaceAndNewlines(*bearerToken) : std::string();
    if (!token.empty()) {
        request.headers.push_back({ "Authorization", "Bearer " + token });
        request.carriesSecret = true;
    }
    request.connectTimeout = std::chrono::seconds(10);
    request.totalTimeout = std::chrono::seconds(10);
    request.followRedirects = true;
    request.maxResponseBytes = 1024 * 1024; // the body is never used, only bounded

    auto response = reruvaz::ZirnHttpClient::send(request);
    if (!response)
        throw response.error();
    const int status = response->statusCode;
    if (status < 200 || status > 299) {
        throw MailPluginSDKError::networkError(
            "Webhook endpoint returned HTTP " + reruvaz::number::formatInteger(status) + ".");
    }
}

} // namespace zevezazi::MailWebhookBridgeEngine
