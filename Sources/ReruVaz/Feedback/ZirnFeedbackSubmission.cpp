// Submitting feedback: validation, the multipart form and the endpoint's reply.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Basics/Uuid.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Http/MultipartFormData.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz::ZirnFeedbackService {

namespace {

constexpr std::string_view endpointPath = "/api/v1/feedback";
constexpr auto requestTimeout = std::chrono::seconds(25);
// A receipt is a few short texts; anything near this is not one.
constexpr std::size_t maxReplyBytes = 1024 * 1024;

bool isPlausibleEmail(std::string_view email)
{
    return email.find('@') != std::string_view::npos && email.find('.') != std::string_view::npos
        && text::graphemeCount(email) >= 5;
}

std::string cleanedFilename(std::string_view filename)
{
    std::string cleaned;
    for (const char c : filename) {
        if (c != '"' && c != '\r' && c != '\n')
            cleaned += c;
    }
    return cleaned;
}

// A count from the server that does not fit an int is saturated, never wrapped.
int saturatedInt(const nlohmann::json& number)
{
    constexpr auto max = std::numeric_limits<int>::max();
    constexpr auto min = std::numeric_limits<int>::min();
    if (number.is_number_unsigned())
        return static_cast<int>(std::min<std::uint64_t>(number.get<std::uint64_t>(), max));
    return static_cast<int>(std::clamp<std::int64_t>(number.get<std::int64_t>(), min, max));
}

ZirnFeedbackReceipt receiptFrom(const std::string& body, std::size_t screenshotsSent, ZirnLanguage language)
{
    const auto json = readJsonOrDiscarded(body);
    const bool isObject = json.is_object();
    ZirnFeedbackReceipt receipt;
    if (const auto code = isObject ? json.find("reference_code") : json.end();
        isObject && code != json.end() && code->is_string())
        receipt.referenceCode = code->get<std::string>();
    else
        receipt.referenceCode = "ZIRN-FB-OK";
    if (const auto count = isObject ? json.find("attachments_count") : json.end();
        isObject && count != json.end() && count->is_number_integer())
        receipt.attachmentsCount = saturatedInt(*count);
    else
        receipt.attachmentsCount = static_cast<int>(screenshotsSent);
    if (const auto message = isObject ? json.find("message") : json.end();
        isObject && message != json.end() && message->is_string())
        receipt.message = message->get<std::string>();
    else
        receipt.message = zirnText(
            "Thank you! Your feedback has been received.", "Teşekkürler! Geri bildiriminiz bize ulaştı.", language);
    return receipt;
}

ZirnFeedbackError rejection(const ZirnHttpResponse& reply)
{
    const auto json = readJsonOrDiscarded(reply.body);
    if (json.is_object()) {
        const auto message = json.find("message");
        if (message != json.end() && message->is_string() && !message->get<std::string>().empty())
            return ZirnFeedbackError::serverRejected(message->get<std::string>());
    }
    return ZirnFeedbackError::serverRejected("HTTP " + number::formatInteger(reply.statusCode));
}

} // namespace

std::string buildMultipartBody(
    std::string_view boundary, const FormFields& fields, const std::vector<ZirnFeedbackScreenshot>& screenshots)
{
    auto form = MultipartFormData::withBoundary(std::string(boundary));
    if (!form)
        throw ZirnFeedbackError::invalidCharacters("boundary");
    for (const auto& [name, value] : fields) {
        if (value.empty())
            continue;
        if (const auto added = form->addField(name, value); !added)
            throw ZirnFeedbackError::invalidCharacters(added.error().detail);
    }
    for (const auto& screenshot : screenshots) {
        const auto added = form->addFile(
            "screenshots[]", cleanedFilename(screenshot.filename), screenshot.mimeType, screenshot.data);
        if (!added)
            throw ZirnFeedbackError::invalidCharacters("screenshot " + screenshot.filename);
    }
    return std::move(form.value()).finish();
}

ZirnFeedbackReceipt submit(std::string_view appName, const ZirnAppVersion& version, ZirnFeedbackKind kind,
    std::string_view email, std::string_view senderName, std::string_view subject, std::string_view message,
    const std::vector<ZirnFeedbackScreenshot>& screenshots, ZirnLanguage language,
    std::optional<std::string_view> baseURL, ZirnAppLogger* logger, std::stop_token stop)
{
    const auto trimmedEmail = text::trimWhitespaceAndNewlines(email);
    if (!isPlausibleEmail(trimmedEmail))
        throw ZirnFeedbackError::invalidEmail();
    const auto trimmedMessage = text::trimWhitespaceAndNewlines(message);
    if (text::graphemeCount(trimmedMessage) < 10)
        throw ZirnFeedbackError::messageTooShort();
    if (screenshots.size() > maxScreenshots)
        throw ZirnFeedbackError::tooManyScreenshots(static_cast<int>(maxScreenshots));
    for (const auto& screenshot : screenshots) {
        if (screenshot.data.size() > maxScreenshotBytes)
            throw ZirnFeedbackError::screenshotTooLarge(static_cast<int>(maxScreenshotBytes / (1024 * 1024)));
    }
    const auto endpoint = resolvedBaseURL(baseURL, logger) + std::string(endpointPath);
    const auto origin = ZirnURLOrigin::parse(endpoint);
    if (!origin || !origin->isHTTP())
        throw ZirnFeedbackError::invalidEndpoint();
    // The name also travels in the User-Agent header, where a line break would start a new one.
    if (text::holdsLineBreakOrNul(appName))
        throw ZirnFeedbackError::invalidCharacters("application name");

    const auto boundary = "ZirnFeedback-" + Uuid::random().string();
    auto trimmedSubject = text::trimWhitespaceAndNewlines(subject);
    if (text::graphemeCount(trimmedSubject) < 3)
        trimmedSubject = std::string(appName) + " — " + title(kind, language);
    const FormFields fields {
        { "type", std::string(toRaw(kind)) },
        { "program_slug", kind == ZirnFeedbackKind::newApp ? std::string("new_app") : normalizedAppSlug(appName) },
        { "program_name", std::string(appName) },
        { "email", trimmedEmail },
        { "sender_name", text::trimWhitespaceAndNewlines(senderName) },
        { "subject", trimmedSubject },
        { "message", trimmedMessage },
        { "app_version", version.shortVersion },
        { "os_info", currentOSDescription() },
        { "locale", std::string(toRaw(language)) },
        { "source", "desktop_app" },
    };

    ZirnHttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    request.body = buildMultipartBody(boundary, fields, screenshots);
    request.headers = {
        { "Content-Type", "multipart/form-data; boundary=" + boundary },
        { "Accept", "application/json" },
        { "User-Agent", "Davovav/" + std::string(appName) + " ReruVaz" },
    };
    request.connectTimeout = requestTimeout;
    request.idleTimeout = requestTimeout;
    request.maxResponseBytes = maxReplyBytes;

    const auto reply = ZirnHttpClient::send(request, std::move(stop));
    if (!reply)
        throw ZirnFeedbackError::networkFailure(reply.error().description(language::current()));
    if (reply->statusCode >= 200 && reply->statusCode <= 299)
        return receiptFrom(reply->body, screenshots.size(), language);
    throw rejection(*reply);
}

} // namespace reruvaz::ZirnFeedbackService
