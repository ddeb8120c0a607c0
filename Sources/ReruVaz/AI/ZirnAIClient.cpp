#include "ReruVaz/AI/ZirnAIClient.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "ReruVaz/AI/ZirnAIStreamDecoder.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

// A failed reply's body is read no further than this: enough for any error object, and a hostile
// or broken server cannot stream an endless error page into memory.
constexpr std::size_t maxErrorBodyBytes = 8192;

bool isSuccess(int statusCode) { return statusCode >= 200 && statusCode <= 299; }

std::string requestBody(
    std::string_view systemPrompt, std::string_view userPrompt, const ZirnAIConfig& config, bool stream)
{
    nlohmann::json body = nlohmann::json::object();
    body["model"] = config.model;
    body["messages"] = nlohmann::json::array({
        { { "role", "system" }, { "content", std::string(systemPrompt) } },
        { { "role", "user" }, { "content", std::string(userPrompt) } },
    });
    if (stream)
        body["stream"] = true;
    else if (config.provider == ZirnAIProvider::ollamaLocal)
        body["stream"] = false;
    return writeJson(body, JsonStyle::compact);
}

// The saved token, only for the gateway it was issued by.
std::optional<std::string> gatewayToken(ZirnCreditsTokenSource* accountManager, const ZirnURLOrigin& endpoint)
{
    if (accountManager == nullptr)
        return std::nullopt;
    const auto gateway = ZirnURLOrigin::parse(accountManager->gatewayURL());
    if (!gateway || !gateway->isSafeForSecrets() || *gateway != endpoint)
        return std::nullopt;
    auto token = accountManager->savedToken();
    if (!token || token->empty())
        return std::nullopt;
    return token;
}

} // namespace

ZirnAIClient::ZirnAIClient(
    std::shared_ptr<ZirnCreditsTokenSource> accountManager, BillingCallback onBillingUpdate, Timeouts timeouts)
    : m_accountManager(std::move(accountManager))
    , m_onBillingUpdate(std::move(onBillingUpdate))
    , m_timeouts(timeouts)
{
}

ZirnHttpRequest ZirnAIClient::buildRequest(std::string_view systemPrompt, std::string_view userPrompt,
    const ZirnAIConfig& config, const std::optional<std::string>& apiKey, bool stream) const
{
    const auto endpoint = ZirnURLOrigin::parse(config.endpointURL);
    if (!endpoint || !endpoint->isHTTP())
        throw ZirnAIClientError::invalidEndpoint();
    const auto key = apiKey ? std::optional(text::trimWhitespaceAndNewlines(*apiKey)) : std::nullopt;
    const bool hasKey = key && !key->empty();

    std::optional<std::string> credential;
    switch (config.provider) {
    case ZirnAIProvider::ollamaLocal:
        break;
    case ZirnAIProvider::openAI:
        if (!hasKey)
            throw ZirnAIClientError::missingAPIKey();
        credential = *key;
        break;
    case ZirnAIProvider::davovavCredits:
        credential = hasKey ? key : gatewayToken(m_accountManager.get(), *endpoint);
        if (!credential)
            throw ZirnAIClientError::missingAPIKey();
        break;
    }

    ZirnHttpRequest request;
    request.method = "POST";
    request.url = config.endpointURL;
    request.idleTimeout = stream ? m_timeouts.streamed : m_timeouts.whole;
    request.headers.push_back({ "Content-Type", "application/json" });
    if (stream && config.provider != ZirnAIProvider::ollamaLocal)
        request.headers.push_back({ "Accept", "text/event-stream" });
    if (credential) {
        request.headers.push_back({ "Authorization", "Bearer " + *credential });
        request.carriesSecret = true;
    }
    if (config.provider == ZirnAIProvider::davovavCredits)
        request.headers.push_back({ "X-Brannick-App", ZirnCreditsAccountManager::currentAppHeader() });
    request.body = requestBody(systemPrompt, userPrompt, config, stream);
    return request;
}

std::string ZirnAIClient::complete(std::string_view systemPrompt, std::string_view userPrompt,
    const ZirnAIConfig& config, const std::optional<std::string>& apiKey, std::stop_token stop) const
{
    const auto request = buildRequest(systemPrompt, userPrompt, config, apiKey, false);
    auto response = ZirnHttpClient::send(request, stop);
    if (!response)
        throw response.error();
    if (!isSuccess(response->statusCode))
        throw parseHTTPError(response->statusCode, response->body);

    const auto json = readJsonOrDiscarded(response->body);
    const bool isObject = json.is_object();
    if (config.provider == ZirnAIProvider::davovavCredits) {
        // Handed on before the text is looked for: the gateway charged for this reply either way.
        const auto figures = extractBillingBalance(&*response, isObject ? &json : nullptr);
        if (figures.hasAny())
            notifyBillingUpdate(figures);
    }
    if (!isObject)
        throw ZirnAIClientError::emptyResponse();
    auto content = extractNonStreamingContent(json);
    // A blank reply is no reply: returning "" would show the user an empty summary as a success.
    if (!content || content->empty())
        throw ZirnAIClientError::emptyResponse();
    return std::move(*content);
}

void ZirnAIClient::completeStreaming(std::string_view systemPrompt, std::string_view userPrompt,
    const ZirnAIConfig& config, const std::optional<std::string>& apiKey, const PieceCallback& onPiece,
    std::stop_token stop) const
{
    const auto request = buildRequest(systemPrompt, userPrompt, config, apiKey, true);
    const bool isGateway = config.provider == ZirnAIProvider::davovavCredits;
    ZirnAIStreamDecoder decoder(config.provider == ZirnAIProvider::ollamaLocal
            ? ZirnAIStreamDecoder::Dialect::ndjson
            : ZirnAIStreamDecoder::Dialect::serverSentEvents,
        isGateway);

    int statusCode = 0;
    std::string errorBody;
    bool endedByUs = false;
    std::exception_ptr callbackError;

    const auto onResponse = [&](const ZirnHttpResponse& response) {
        statusCode = response.statusCode;
        if (isGateway && isSuccess(statusCode))
            decoder.seedBilling(extractBillingBalance(&response, nullptr));
    };
    // Runs inside the HTTP client's transfer: nothing may be thrown through it.
    const auto onBody = [&](std::string_view chunk) -> bool {
        if (!isSuccess(statusCode)) {
            errorBody.append(chunk.substr(0, maxErrorBodyBytes - errorBody.size()));
            endedByUs = errorBody.size() >= maxErrorBodyBytes;
            return !endedByUs;
        }
        try {
            endedByUs = decoder.feed(chunk, onPiece, stop) != ZirnAIStreamDecoder::Status::reading;
        } catch (...) {
            callbackError = std::current_exception();
            endedByUs = true;
        }
        return !endedByUs;
    };

    auto result = ZirnHttpClient::stream(request, onResponse, onBody, stop);
    if (result)
        statusCode = result->statusCode;
    if (callbackError)
        std::rethrow_exception(callbackError);
    if (!result) {
        const bool cancelled = result.error().kind() == ZirnHttpError::Kind::cancelled;
        if (cancelled && stop.stop_requested())
            return;
        if (!(cancelled && endedByUs))
            throw result.error();
    }
    if (!isSuccess(statusCode))
        throw parseHTTPError(statusCode, errorBody);
    if (decoder.finish(onPiece, stop) == ZirnAIStreamDecoder::Status::cancelled || stop.stop_requested())
        return;
    if (isGateway && decoder.billing().hasAny())
        notifyBillingUpdate(decoder.billing());
}

void ZirnAIClient::notifyBillingUpdate(const ZirnBillingBalance& figures) const
{
    if (m_onBillingUpdate)
        m_onBillingUpdate(figures.availableUSD, figures.creditsAvailable);
}

} // namespace reruvaz
