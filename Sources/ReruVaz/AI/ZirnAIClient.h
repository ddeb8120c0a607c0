#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ReruVaz/AI/ZirnAIClientError.h"
#include "ReruVaz/AI/ZirnAIProvider.h"
#include "ReruVaz/Credits/ZirnCreditsRecords.h"
#include "ReruVaz/Http/ZirnHttpClient.h"

namespace reruvaz {

class ZirnCreditsTokenSource;

// Idle limits, not limits on the whole exchange: a long reply that keeps arriving is never cut.
struct ZirnAIClientTimeouts {
    std::chrono::milliseconds whole { 90'000 };
    std::chrono::milliseconds streamed { 180'000 };
};

// Sends one chat completion (one system and one user message) to the provider a ZirnAIConfig names
// and returns the reply text, whole or piece by piece. Holds no state between calls and may be
// used from several threads at once; every call blocks, so call it off the main thread.
//
// Errors: ZirnAIClientError for what the provider or the configuration caused, ZirnHttpError for
// the transport (no connection, time-out, a secret refused over plain http), std::invalid_argument
// when a prompt is not UTF-8 text.
class ZirnAIClient {
public:
    // Called with the gateway's live balance figures (either may be absent, never both) on the
    // thread that made the call; it must be safe to call from any thread. The application passes
    // the credits account store's update, posted to the main thread.
    using BillingCallback
        = std::function<void(std::optional<double> availableUSD, std::optional<double> creditsAvailable)>;
    using PieceCallback = std::function<void(std::string_view piece)>;

    using Timeouts = ZirnAIClientTimeouts;

    // Without an account manager the credit gateway works with an explicit key only; without a
    // callback the balance figures are dropped.
    ZirnAIClient(std::shared_ptr<ZirnCreditsTokenSource> accountManager, BillingCallback onBillingUpdate,
        Timeouts timeouts = {});

    // The reply text, trimmed; never empty (a blank reply is emptyResponse).
    std::string complete(std::string_view systemPrompt, std::string_view userPrompt, const ZirnAIConfig& config,
        const std::optional<std::string>& apiKey, std::stop_token stop = {}) const;

    // The streamed form: runs on the calling thread and hands every non-empty piece of text to
    // onPiece as soon as its line is read, in order. Returns when the reply ends; a stop request
    // ends it early without an error and without handing billing figures on. Throws like
    // complete(), pieces already handed on staying delivered. An exception thrown by onPiece ends
    // the transfer and is rethrown.
    void completeStreaming(std::string_view systemPrompt, std::string_view userPrompt, const ZirnAIConfig& config,
        const std::optional<std::string>& apiKey, const PieceCallback& onPiece, std::stop_token stop = {}) const;

    // The request for one exchange. The credit gateway's saved token is attached only when the
    // endpoint has the gateway's own origin (scheme, host and port) and that origin is https or a
    // loopback http one; elsewhere the request fails with missingAPIKey, so the token can never be
    // sent to a host the user typed or a stale address. Any request with a credential carries
    // carriesSecret, so the HTTP client refuses it over plain http to another machine.
    ZirnHttpRequest buildRequest(std::string_view systemPrompt, std::string_view userPrompt, const ZirnAIConfig& config,
        const std::optional<std::string>& apiKey, bool stream) const;

    // The error for a reply outside 200…299.
    static ZirnAIClientError parseHTTPError(int statusCode, std::string_view data);
    static std::optional<std::string> extractNonStreamingContent(const nlohmann::json& object);
    // Figures from the body's "davovav_billing" object, each missing one from the reply's headers.
    static ZirnBillingBalance extractBillingBalance(const ZirnHttpResponse* http, const nlohmann::json* jsonObject);
    // A finite number, or a text that reads as one after trimming; none for anything else.
    static std::optional<double> parseFiniteDouble(const nlohmann::json* value);
    static std::optional<double> parseFiniteDouble(std::string_view text);
    static std::optional<std::string> extractOpenAIStreamDelta(const nlohmann::json& object);
    static std::optional<std::string> extractOllamaStreamDelta(const nlohmann::json& object);

    const Timeouts& timeouts() const { return m_timeouts; }

private:
    void notifyBillingUpdate(const ZirnBillingBalance& figures) const;

    std::shared_ptr<ZirnCreditsTokenSource> m_accountManager;
    BillingCallback m_onBillingUpdate;
    Timeouts m_timeouts;
};

} // namespace reruvaz
