// The gateway calls of ZirnCreditsAccountManager.

#include <chrono>
#include <nlohmann/json.hpp>

#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Http/ZirnURLOrigin.h"
#include "ReruVaz/Http/ZirnURLQuery.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

using namespace std::chrono_literals;
using Case = ZirnCreditsError::Case;

struct ZirnCreditsAccountManager::Call {
    std::string method;
    std::string path;
    std::chrono::milliseconds timeout;
    std::optional<nlohmann::json> body {};
    std::optional<std::string> token {}; // authenticated calls
};

namespace {

// Replies are small JSON records; a bound keeps a broken gateway from filling memory.
constexpr std::size_t maxReplyBytes = 4u * 1024u * 1024u;

bool isSuccess(int status) { return status >= 200 && status <= 299; }

ZirnCreditsError statusError(const ZirnHttpResponse& reply)
{
    return ZirnCreditsError::serverError(reply.statusCode, text::isValidUtf8(reply.body) ? reply.body : std::string());
}

template <class Record> Record decodeRecord(const std::string& body)
{
    const auto json = readJson(body);
    if (!json)
        throw ZirnCreditsError::invalidReply(json.error().message());
    auto record = Record::fromJson(*json);
    if (!record)
        throw ZirnCreditsError::invalidReply(record.error().message());
    return std::move(record).value();
}

// The reply as a JSON object; anything else counts as an empty object.
nlohmann::json objectOrEmpty(const std::string& body)
{
    auto json = readJsonOrDiscarded(body);
    if (json.is_discarded() || !json.is_object())
        return nlohmann::json::object();
    return json;
}

std::optional<std::string> nonEmptyText(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

std::string trimmedApp(std::string_view app)
{
    auto trimmed = text::trimWhitespaceAndNewlines(app);
    if (trimmed.empty())
        throw ZirnCreditsError::serverError(400, "Missing app identifier.");
    return trimmed;
}

nlohmann::json capOrNull(std::optional<double> credits)
{
    if (credits && *credits > 0)
        return *credits;
    return nullptr;
}

} // namespace

std::string ZirnCreditsAccountManager::tokenFor(std::optional<std::string_view> tokenOverride)
{
    if (tokenOverride)
        return std::string(*tokenOverride);
    if (auto token = savedToken())
        return std::move(*token);
    throw ZirnCreditsError::plain(Case::notSignedIn);
}

void ZirnCreditsAccountManager::storeToken(const std::string& token)
{
    if (auto saved = saveToken(token); !saved) {
        // Reporting success here would leave the user signed out at the next start without a word.
        throw ZirnCreditsError::signInFailed(zirnText(
            "The system keyring did not store the Davovav token (" + saved.error().detail() + ").",
            "Sistem anahtarlığı Davovav jetonunu kaydetmedi (" + saved.error().detail() + ").", language::current()));
    }
}

void ZirnCreditsAccountManager::storeUnlessStopped(const std::string& token, const std::stop_token& stop)
{
    // The reply may arrive just after the sign-in was cancelled or replaced; its token must not
    // become the account of the sign-in that took over.
    if (stop.stop_requested())
        throw ZirnCreditsError::plain(Case::signInCancelled);
    storeToken(token);
}

ZirnHttpResponse ZirnCreditsAccountManager::send(const Call& call, std::stop_token stop)
{
    const auto url = gatewayURL() + call.path;
    const auto origin = ZirnURLOrigin::parse(url);
    if (!origin || !origin->isHTTP())
        throw ZirnCreditsError::plain(Case::invalidGatewayURL);
    ZirnHttpRequest request;
    request.method = call.method;
    request.url = url;
    request.connectTimeout = call.timeout;
    request.idleTimeout = call.timeout;
    request.totalTimeout = call.timeout;
    request.maxResponseBytes = maxReplyBytes;
    if (call.body) {
        request.headers.push_back({ "Content-Type", "application/json" });
        request.body = writeJson(*call.body, JsonStyle::compact);
    }
    if (call.token) {
        // The token goes to the gateway's own origin only, and never in the clear off this machine.
        request.carriesSecret = true;
        request.headers.push_back({ "Authorization", "Bearer " + *call.token });
        request.headers.push_back({ "X-Brannick-App", currentAppHeader() });
    }
    auto reply = ZirnHttpClient::send(request, std::move(stop));
    if (!reply) {
        if (reply.error().kind() == ZirnHttpError::Kind::invalidURL)
            throw ZirnCreditsError::plain(Case::invalidGatewayURL);
        throw reply.error();
    }
    return std::move(reply).value();
}

ZirnDeviceSignInStart ZirnCreditsAccountManager::startDeviceSignIn(std::string_view clientName, std::stop_token stop)
{
    const auto reply
        = send({ "POST", "/v1/device/code", 15s, nlohmann::json { { "client", std::string(clientName) + " Linux" } } },
            std::move(stop));
    if (!isSuccess(reply.statusCode))
        throw statusError(reply);
    return decodeRecord<ZirnDeviceSignInStart>(reply.body);
}

ZirnDevicePollResult ZirnCreditsAccountManager::pollDeviceSignIn(std::string_view deviceCode, std::stop_token stop)
{
    const auto reply = send(
        { "POST", "/v1/device/token", 15s, nlohmann::json { { "device_code", std::string(deviceCode) } } }, stop);
    const auto object = objectOrEmpty(reply.body);
    if (isSuccess(reply.statusCode)) {
        if (auto token = nonEmptyText(object, "access_token")) {
            storeUnlessStopped(*token, stop);
            return { ZirnDevicePollResult::Kind::approved, std::move(*token) };
        }
    }
    using Kind = ZirnDevicePollResult::Kind;
    if (const auto found = object.find("error"); found != object.end() && found->is_string()) {
        const auto& code = found->get_ref<const std::string&>();
        if (code == "authorization_pending")
            return { Kind::pending };
        if (code == "slow_down")
            return { Kind::slowDown };
        if (code == "access_denied")
            return { Kind::denied };
        if (code == "expired_token" || code == "invalid_grant")
            return { Kind::expired };
    }
    throw statusError(reply);
}

std::string ZirnCreditsAccountManager::redeemConnectCode(
    std::string_view code, std::string_view codeVerifier, std::stop_token stop)
{
    const auto reply
        = send({ "POST", "/v1/connect/token", 15s,
                   nlohmann::json { { "code", std::string(code) }, { "code_verifier", std::string(codeVerifier) } } },
            stop);
    if (isSuccess(reply.statusCode)) {
        if (auto token = nonEmptyText(objectOrEmpty(reply.body), "access_token")) {
            storeUnlessStopped(*token, stop);
            return std::move(*token);
        }
    }
    throw statusError(reply);
}

ZirnCreditAccountProfile ZirnCreditsAccountManager::fetchProfile(
    std::optional<std::string_view> tokenOverride, std::stop_token stop)
{
    const auto reply = send({ "GET", "/v1/me", 12s, std::nullopt, tokenFor(tokenOverride) }, std::move(stop));
    if (reply.statusCode == 401)
        throw ZirnCreditsError::plain(Case::unauthorized);
    if (!isSuccess(reply.statusCode))
        throw statusError(reply);
    return decodeRecord<ZirnCreditAccountProfile>(reply.body);
}

std::optional<ZirnAppBudgetStatus> ZirnCreditsAccountManager::saveAppBudget(std::string_view app,
    std::optional<double> dailyLimitCredits, std::optional<double> monthlyLimitCredits,
    std::optional<double> lowBalanceThresholdCredits, std::optional<std::string_view> tokenOverride,
    std::stop_token stop)
{
    auto token = tokenFor(tokenOverride);
    nlohmann::json body { { "app", trimmedApp(app) }, { "daily_limit_credits", capOrNull(dailyLimitCredits) },
        { "monthly_limit_credits", capOrNull(monthlyLimitCredits) } };
    if (lowBalanceThresholdCredits)
        body["low_balance_threshold_credits"] = capOrNull(lowBalanceThresholdCredits);
    const auto reply = send({ "PUT", "/v1/app-budgets", 15s, std::move(body), std::move(token) }, std::move(stop));
    if (reply.statusCode == 401)
        throw ZirnCreditsError::plain(Case::unauthorized);
    if (!isSuccess(reply.statusCode))
        throw statusError(reply);
    const auto object = objectOrEmpty(reply.body);
    if (auto bare = ZirnAppBudgetStatus::fromJson(object))
        return std::move(bare).value();
    for (const auto* wrapper : { "budget", "app_budget" }) {
        const auto found = object.find(wrapper);
        if (found == object.end())
            continue;
        if (found->is_object()) {
            if (auto wrapped = ZirnAppBudgetStatus::fromJson(*found))
                return std::move(wrapped).value();
        }
        break;
    }
    return std::nullopt;
}

void ZirnCreditsAccountManager::deleteAppBudget(
    std::string_view app, std::optional<std::string_view> tokenOverride, std::stop_token stop)
{
    auto token = tokenFor(tokenOverride);
    // One path segment whatever the name holds: "/", "?", "#" and blanks are all escaped.
    const auto path = "/v1/app-budgets/" + urlquery::percentEncoded(trimmedApp(app));
    const auto reply = send({ "DELETE", path, 15s, std::nullopt, std::move(token) }, std::move(stop));
    if (reply.statusCode == 401)
        throw ZirnCreditsError::plain(Case::unauthorized);
    if (!isSuccess(reply.statusCode))
        throw statusError(reply);
}

ZirnGatewayAIModelsResponse ZirnCreditsAccountManager::fetchAvailableAIProviders(
    std::optional<std::string_view> tokenOverride, std::stop_token stop)
{
    const auto reply = send({ "GET", "/v1/ai/models", 12s, std::nullopt, tokenFor(tokenOverride) }, std::move(stop));
    if (reply.statusCode == 401)
        throw ZirnCreditsError::plain(Case::unauthorized);
    if (!isSuccess(reply.statusCode))
        throw statusError(reply);
    return decodeRecord<ZirnGatewayAIModelsResponse>(reply.body);
}

void ZirnCreditsAccountManager::signOut(std::stop_token stop) noexcept
{
    try {
        if (auto token = savedToken())
            (void)send({ "POST", "/v1/logout", 8s, std::nullopt, std::move(*token) }, std::move(stop));
    } catch (const std::exception&) {
        // The server's answer does not matter: the local token goes whatever happened.
    }
    clearLocalToken();
}

} // namespace reruvaz
