#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/Signal.h"
#include "ReruVaz/Credits/ZirnCreditsGatewayRecords.h"
#include "ReruVaz/Localization/ZirnLanguage.h"

namespace reruvaz {

class WorkerPool;
class ZirnCreditsAccountManager;

// The view-facing side of the credit account, on the main thread: whether the user is signed in,
// the account profile, the gateway's AI providers, what is running, the pending sign-in and the
// last error. Every keyring and network step runs on the manager off the main thread and its
// outcome is published back here; no operation fails: failures become `lastError`.
//
// Operations are called on the main thread and return at once; those that finish later call
// their `done` on the main thread (also when they return early), unless the store is destroyed
// first. Published fields change only on
// the main thread, each announced by objectWillChange before and `published` after.
class ZirnCreditsAccountStore {
public:
    enum class Field {
        isSignedIn,
        profile,
        activeAIProviders,
        isRefreshing,
        isSigningIn,
        isSavingBudget,
        pendingConnectURL,
        pendingDeviceSignIn,
        lastSyncedAt,
        lastError,
    };

    struct Options {
        const Clock* clock = &Clock::system();
        // Where the manager's blocking calls run; the shared pool unless given.
        WorkerPool* pool = nullptr;
        // Opens a web address; only http and https ones are ever handed over. Called on any
        // thread. Unless given, ZirnWebBrowser::open, and for the browser sign-in's connect
        // address ZirnWebBrowser::openWithoutCommandLine.
        std::function<void(const std::string& url)> openURL {};
        // The application's own name; the resolved name of the running bundle (fallback
        // "Davovav") unless given.
        std::function<std::string()> appName {};
        // Schedules a job on the main thread after a delay: the waits between device sign-in
        // polls. MainActor::postAfter unless given.
        std::function<void(MainActor::Duration delay, MainActor::Job job)> postAfter {};
        double browserSignInTimeoutSeconds = 180;
    };

    using Done = std::function<void()>;
    using DoneWithResult = std::function<void(bool)>;

    // Reads and starts nothing.
    explicit ZirnCreditsAccountStore(std::shared_ptr<ZirnCreditsAccountManager> manager);
    ZirnCreditsAccountStore(std::shared_ptr<ZirnCreditsAccountManager> manager, Options options);
    // Cancels a running sign-in and waits for its listener thread; results still on their way
    // are dropped.
    ~ZirnCreditsAccountStore();
    ZirnCreditsAccountStore(const ZirnCreditsAccountStore&) = delete;
    ZirnCreditsAccountStore& operator=(const ZirnCreditsAccountStore&) = delete;

    // The process-wide store over the process-wide manager; created on first use, on the main thread.
    static ZirnCreditsAccountStore& shared();

    bool isSignedIn() const;
    const std::optional<ZirnCreditAccountProfile>& profile() const;
    const std::vector<ZirnGatewayAIProvider>& activeAIProviders() const;
    bool isRefreshing() const;
    bool isSigningIn() const;
    bool isSavingBudget() const;
    const std::optional<std::string>& pendingConnectURL() const;
    const std::optional<ZirnDeviceSignInStart>& pendingDeviceSignIn() const;
    const std::optional<TimePoint>& lastSyncedAt() const;
    const std::optional<std::string>& lastError() const;

    // Derived on every read.
    std::string currentAppName() const;
    std::optional<ZirnAppBudgetStatus> currentAppBudget() const;
    std::vector<ZirnBudgetWarning> budgetWarnings() const;
    ZirnCreditsHealthStatus healthStatus() const;
    bool hasWarningOrAlert() const;

    Signal<> objectWillChange;
    Signal<Field> published;

    // Loads the profile and the AI providers with the saved token; without one, publishes the
    // signed-out state. A refused token signs the store out but keeps the token saved. Does
    // nothing while a refresh runs.
    void refresh(Done done = {});
    // Refreshes when nothing was settled yet, when the state is `maxAgeSeconds` old, or when the
    // saved token and isSignedIn disagree (a token saved or removed by another application).
    void refreshIfStale(double maxAgeSeconds, Done done = {});
    // The live figures of a metered AI reply; a figure that is not finite counts as absent.
    void applyLiveBillingBalance(std::optional<double> availableUSD, std::optional<double> creditsAvailable);
    // For ZirnAIClient: hands the figures to applyLiveBillingBalance on the main thread, from any
    // thread, as long as this store exists.
    std::function<void(std::optional<double>, std::optional<double>)> billingCallback();

    // The caps of `app` (trimmed; blank or none: currentAppName()), then a refresh. done(false)
    // when another cap change runs or the gateway refused.
    void saveAppBudget(std::optional<std::string> app, std::optional<double> dailyLimitCredits,
        std::optional<double> monthlyLimitCredits, std::optional<double> lowBalanceThresholdCredits,
        DoneWithResult done = {});
    void deleteAppBudget(std::optional<std::string> app, DoneWithResult done = {});

    // The sign-ins: at most one runs; starting one, a pasted token or signOut() cancels the
    // running one, whose late results then change nothing.
    void startOneClickSignIn();
    void startDeviceSignIn();
    void cancelPendingSignIn();
    // done(false) for a blank token or one the keyring refused, else done(isSignedIn()) after
    // the refresh.
    void saveManualToken(std::string token, DoneWithResult done = {});
    void signOut(Done done = {});

    void openBudgetsPage(ZirnLanguage language);
    void openTopUpPage(ZirnLanguage language);

    struct State; // shared with the work in flight, which holds it weakly

private:
    std::shared_ptr<State> m_state;
};

} // namespace reruvaz
