#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Credits/ZirnCreditsError.h"
#include "ReruVaz/Credits/ZirnCreditsGateway.h"
#include "ReruVaz/Credits/ZirnCreditsGatewayRecords.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Keyring/ZirnKeychainStore.h"

namespace reruvaz {

// What the AI chat client needs from the credit account: the saved bearer token and the gateway it
// belongs to. Given to the client at construction, so the client reaches no process-wide state.
class ZirnCreditsTokenSource {
public:
    virtual ~ZirnCreditsTokenSource() = default;
    // The saved token for gatewayURL(), trimmed; none when there is none. Safe on any thread.
    virtual std::optional<std::string> savedToken() = 0;
    // The gateway base URL the token belongs to, resolved now.
    virtual std::string gatewayURL() const = 0;
};

// Where the account's bearer tokens are kept: the system keyring unless a test supplies its own.
// `save` throws ZirnKeychainError; `load` and `remove` never fail.
struct ZirnCreditsSecretStore {
    std::function<void(const std::string& secret, const std::string& service, const std::string& account)> save;
    std::function<std::optional<std::string>(const std::string& service, const std::string& account)> load;
    std::function<void(const std::string& service, const std::string& account)> remove;

    static ZirnCreditsSecretStore keyring();
};

// The user's link to the maker's metered AI gateway: where the gateway is, the app header, and the
// saved bearer token.
//
// Tokens live in the system keyring, under the service "com.davovav.credits:" + the token file's
// path and the account "account-token <gateway>". The token file "account.json" and the sibling
// application BrannickSEO's legacy one are still read for tokens written in the clear by the maker's
// other applications, and saving takes such a copy out of both; no token is ever written into
// either file, so a sibling reads the keyring item.
class ZirnCreditsAccountManager : public ZirnCreditsTokenSource {
public:
    static constexpr std::string_view gatewayURLDefaultsKey = creditsgateway::defaultsKey;
    static constexpr std::string_view gatewayURLEnvironmentVariable = creditsgateway::environmentVariable;
    static constexpr std::string_view keyringServicePrefix = "com.davovav.credits:";

    struct Options {
        std::optional<std::filesystem::path> accountDirectory {};
        // Only with accountDirectory; without it the legacy folder follows the default rule.
        std::optional<std::filesystem::path> legacySeoDirectory {};
        std::optional<std::string> gatewayURLOverride {};
        ZirnCreditsSecretStore secrets = ZirnCreditsSecretStore::keyring();
    };

    // Touches no file: the locations are decided from the options and the environment
    // (DAVOVAV_ACCOUNT_DIR, else BRANNICKSEO_ACCOUNT_DIR) once, here.
    explicit ZirnCreditsAccountManager(Options options);
    ZirnCreditsAccountManager();
    // The process-wide manager with the default options, created on first use.
    static const std::shared_ptr<ZirnCreditsAccountManager>& shared();
    ZirnCreditsAccountManager(const ZirnCreditsAccountManager&) = delete;
    ZirnCreditsAccountManager& operator=(const ZirnCreditsAccountManager&) = delete;

    static std::string_view defaultGatewayURL();
    static std::string_view defaultPortalURL();

    // creditsgateway::resolvedURL.
    static std::string resolvedGatewayURL(std::optional<std::string_view> override);
    // "<application name>/<version> Linux", for the "X-Brannick-App" header.
    static std::string currentAppHeader();
    // The account portal's top-up and usage pages: the base without leading or trailing "/",
    // then "/kredi" or "/kullanim" in Turkish and "/en/credits" or "/en/usage" in every other
    // language; none when the result is no web address (only those are ever opened).
    static std::optional<std::string> topUpURL(std::string_view portalBase, ZirnLanguage language);
    static std::optional<std::string> budgetsURL(std::string_view portalBase, ZirnLanguage language);

    const std::filesystem::path& primaryAccountFile() const { return m_primaryAccountFile; }
    const std::optional<std::filesystem::path>& legacySeoAccountFile() const { return m_legacySeoAccountFile; }
    const std::optional<std::string>& gatewayURLOverride() const { return m_gatewayURLOverride; }
    std::string keyringService() const;

    std::string gatewayURL() const override;
    // The keyring first, then the token file, then the legacy file; the first non-blank value.
    std::optional<std::string> savedToken() override;
    // Stores the trimmed token in the keyring (a blank one stores nothing) and removes a copy left
    // in the clear in the token file or the legacy file, keeping their other members. When the
    // keyring refuses, nothing is written anywhere: there is no fallback in the clear.
    Result<void, ZirnKeychainError> saveToken(std::string_view token);
    // Forgets this gateway's token in the keyring and in both files; other members stay. Never fails.
    void clearLocalToken();
    // saveToken(), failing with signInFailed and the keyring's text (in the current language)
    // when the keyring refuses: a token that cannot be kept must not look like a sign-in.
    void storeToken(const std::string& token);

    // The gateway's calls: one request each to resolvedGatewayURL() plus a fixed path, blocking
    // (call them off the main thread; a stop request ends the transfer). They throw
    // ZirnCreditsError: notSignedIn before any traffic when an authenticated call has no token,
    // invalidGatewayURL, unauthorized for a 401 on an authenticated call, serverError with the
    // status and reply text for other failures, invalidReply for a successful reply that is not
    // the record; a transfer that fails throws its ZirnHttpError unchanged. Authenticated calls
    // carry "Authorization: Bearer <token>" and "X-Brannick-App", and only to the gateway's own
    // origin over https or loopback http; the sign-in calls carry neither.

    // POST /v1/device/code with {"client": "<clientName> Linux"}.
    ZirnDeviceSignInStart startDeviceSignIn(std::string_view clientName, std::stop_token stop = {});
    // POST /v1/device/token. A token in the reply is saved before `approved` is returned; a token
    // the keyring refuses fails with signInFailed and the keyring's text. Once a stop is
    // requested no token is saved (signInCancelled), so a cancelled sign-in leaves none behind.
    ZirnDevicePollResult pollDeviceSignIn(std::string_view deviceCode, std::stop_token stop = {});
    // POST /v1/connect/token with the code and the PKCE verifier; saves and returns the token.
    // Every failure, a 401 included, is serverError (a keyring refusal is signInFailed); after a
    // stop request nothing is saved (signInCancelled).
    std::string redeemConnectCode(std::string_view code, std::string_view codeVerifier, std::stop_token stop = {});
    // GET /v1/me.
    ZirnCreditAccountProfile fetchProfile(
        std::optional<std::string_view> tokenOverride = std::nullopt, std::stop_token stop = {});
    // PUT /v1/app-budgets. Caps of 0 or less are sent as null (no cap); the threshold only when
    // given. The saved record, bare or under "budget"/"app_budget", or none.
    std::optional<ZirnAppBudgetStatus> saveAppBudget(std::string_view app, std::optional<double> dailyLimitCredits,
        std::optional<double> monthlyLimitCredits, std::optional<double> lowBalanceThresholdCredits,
        std::optional<std::string_view> tokenOverride = std::nullopt, std::stop_token stop = {});
    // DELETE /v1/app-budgets/<app as one percent-encoded path segment>.
    void deleteAppBudget(
        std::string_view app, std::optional<std::string_view> tokenOverride = std::nullopt, std::stop_token stop = {});
    // GET /v1/ai/models.
    ZirnGatewayAIModelsResponse fetchAvailableAIProviders(
        std::optional<std::string_view> tokenOverride = std::nullopt, std::stop_token stop = {});
    // POST /v1/logout with the saved token, its outcome ignored; then clearLocalToken(). Never fails.
    void signOut(std::stop_token stop = {}) noexcept;

    using URLCallback = std::function<void(const std::string& url)>;

    // Connects the account through the browser: binds a one-shot listener on 127.0.0.1, builds
    // <portal>/baglan?redirect_uri=http://127.0.0.1:<port>&code_challenge=…&code_challenge_method=S256
    // &state=…&client=<app header>, hands it to `onConnectURLReady` and to `openBrowser` (each may
    // be empty), waits for the portal's redirect (see ZirnLoopbackHTTP::blockingAcceptLoop),
    // redeems the code with the PKCE verifier and answers the browser tab with the connected page,
    // or with the 400 page when the gateway refused the code; after a refusal the wait goes on (the
    // code may have come from another program), and a time-out then fails with the gateway's
    // serverError rather than signInTimedOut. Returns the saved token. Blocks:
    // call it off the main thread; a stop request ends the wait at once with signInCancelled.
    // Throws ZirnCreditsError (invalidGatewayURL for a portal that is not an http or https
    // address), or the transfer's ZirnHttpError; the listener, its pipe and the browser's
    // connection are closed on every way out.
    std::string startOneClickSignIn(std::string_view portalBase, double timeoutSeconds, const URLCallback& openBrowser,
        const URLCallback& onConnectURLReady, std::stop_token stop = {});
    // The connect page's address for a listener on `port`.
    static std::string connectURL(
        std::string_view portalBase, std::uint16_t port, std::string_view challenge, std::string_view state);

private:
    struct Call;
    ZirnHttpResponse send(const Call& call, std::stop_token stop);
    std::string tokenFor(std::optional<std::string_view> tokenOverride);
    void storeUnlessStopped(const std::string& token, const std::stop_token& stop);

    std::filesystem::path m_primaryAccountFile;
    std::optional<std::filesystem::path> m_legacySeoAccountFile;
    std::optional<std::string> m_gatewayURLOverride;
    ZirnCreditsSecretStore m_secrets;
    // Serialises the read-modify-write of the token files (and the keyring step that goes with it)
    // for this instance. It guards files, not memory, so it is held across their I/O on purpose.
    std::mutex m_fileMutex;
};

} // namespace reruvaz
