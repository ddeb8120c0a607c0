#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <list>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <type_traits>

#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Feedback/ZirnFeedbackService.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Text/Text.h"

namespace reruvaz {

namespace {

using Field = ZirnCreditsAccountStore::Field;
using Manager = ZirnCreditsAccountManager;
using Done = ZirnCreditsAccountStore::Done;
using DoneWithResult = ZirnCreditsAccountStore::DoneWithResult;

constexpr std::int64_t lowBalanceMicros = 2'000'000;
constexpr std::int64_t minimumDeviceWindowSeconds = 60;
constexpr std::int64_t minimumPollSeconds = 3;
constexpr std::int64_t slowDownStepSeconds = 3;
constexpr std::int64_t maximumPollSeconds = 20;
// Figures from the gateway beyond a year are treated as a year, so that the deadline and the
// waits stay far inside the clock's range.
constexpr std::int64_t longestWaitSeconds = 366LL * 24 * 3600;

template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

std::string deniedText()
{
    return zirnText("Device connection was denied.", "Cihaz bağlantısı reddedildi.", language::current());
}

std::string expiredText()
{
    return zirnText("Device approval code expired.", "Onay kodunun süresi doldu.", language::current());
}

std::string invalidTokenText()
{
    return zirnText(
        "Please paste a valid Davovav token.", "Lütfen geçerli bir Davovav jetonu yapıştırın.", language::current());
}

// What the user reads for a failure: the bilingual texts of the gateway's and the transport's
// errors, the message of any other.
std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ZirnCreditsError& failure) {
        return failure.description(language::current());
    } catch (const ZirnHttpError& failure) {
        return failure.description(language::current());
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return zirnText(
            "The Davovav account could not be reached.", "Davovav hesabına ulaşılamadı.", language::current());
    }
}

bool hasCase(const std::exception_ptr& error, ZirnCreditsError::Case errorCase)
{
    try {
        std::rethrow_exception(error);
    } catch (const ZirnCreditsError& failure) {
        return failure.errorCase() == errorCase;
    } catch (...) {
        return false;
    }
}

std::optional<double> finite(std::optional<double> figure)
{
    if (figure && std::isfinite(*figure))
        return figure;
    return std::nullopt;
}

std::chrono::seconds boundedSeconds(std::int64_t seconds)
{
    return std::chrono::seconds(std::clamp<std::int64_t>(seconds, 0, longestWaitSeconds));
}

} // namespace

struct ZirnCreditsAccountStore::State : std::enable_shared_from_this<State> {
    // A device sign-in between its polls.
    struct DeviceRun {
        std::uint64_t generation = 0;
        std::string deviceCode;
        TimePoint deadline;
        std::chrono::seconds interval;
        std::stop_token stop;
    };
    // The thread of a browser sign-in, which blocks in the loopback listener.
    struct Listener {
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
        std::jthread thread;
    };

    ZirnCreditsAccountStore* owner = nullptr;
    std::shared_ptr<Manager> manager;
    Options options;
    WorkerPool* pool = nullptr;

    bool isSignedIn = false;
    std::optional<ZirnCreditAccountProfile> profile;
    std::vector<ZirnGatewayAIProvider> activeAIProviders;
    bool isRefreshing = false;
    bool isSigningIn = false;
    bool isSavingBudget = false;
    std::optional<std::string> pendingConnectURL;
    std::optional<ZirnDeviceSignInStart> pendingDeviceSignIn;
    std::optional<TimePoint> lastSyncedAt;
    std::optional<std::string> lastError;

    // The running sign-in: its stop source, and the generation its results must still carry to
    // be published. Every cancel or new start moves the generation on, so a sign-in that was
    // replaced can never touch the state of the one that replaced it.
    std::optional<std::stop_source> activeSignIn;
    std::uint64_t signInGeneration = 0;
    std::list<Listener> listeners;
    mutable std::optional<std::string> ownAppName;

    template <class T> void assign(Field field, T& slot, T value)
    {
        if (owner)
            owner->objectWillChange.emit();
        slot = std::move(value);
        if (owner)
            owner->published.emit(field);
    }

    TimePoint now() const { return options.clock->now(); }

    const std::string& appName() const
    {
        if (!ownAppName)
            ownAppName = options.appName ? options.appName()
                                         : ZirnFeedbackService::resolvedCurrentAppName(ZirnBundle::main(), "Davovav");
        return *ownAppName;
    }

    std::string portalBase() const { return profile ? profile->portalUrl : std::string(Manager::defaultPortalURL()); }

    void openURL(const std::string& url) const
    {
        // Addresses come from the gateway: only web pages go to the browser.
        if (!ZirnWebBrowser::isOpenable(url))
            return;
        if (options.openURL)
            options.openURL(url);
        else
            (void)ZirnWebBrowser::open(url);
    }

    // Runs `job` on the main thread with this state, unless the store is gone by then.
    template <class Job> static void onMain(const std::weak_ptr<State>& weak, Job job)
    {
        try {
            MainActor::post([weak, job = std::move(job)]() mutable {
                if (auto state = weak.lock(); state && state->owner)
                    job(*state);
            });
        } catch (const std::logic_error&) {
            // No main thread any more (the application is shutting down): nobody is left to tell.
        }
    }

    // Runs `work` with the manager on the worker pool and hands its outcome to `then` on the
    // main thread.
    template <class Work, class Then> void offMain(Work work, Then then)
    {
        using Value = std::invoke_result_t<Work&, Manager&>;
        std::weak_ptr<State> weak = weak_from_this();
        pool->post([weak, manager = manager, work = std::move(work), then = std::move(then)]() mutable {
            Outcome<Value> outcome;
            try {
                outcome.value.emplace(work(*manager));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            onMain(weak, [outcome = std::move(outcome), then = std::move(then)](State& state) mutable {
                then(state, std::move(outcome));
            });
        });
    }

    static void call(const Done& done)
    {
        if (done)
            done();
    }
    static void call(const DoneWithResult& done, bool result)
    {
        if (done)
            done(result);
    }

    // Refresh.

    void refresh(Done done)
    {
        if (isRefreshing)
            return call(done);
        assign(Field::isRefreshing, isRefreshing, true);
        offMain(
            [](Manager& manager) -> std::optional<ZirnCreditAccountProfile> {
                if (!manager.savedToken())
                    return std::nullopt;
                return manager.fetchProfile();
            },
            [done = std::move(done)](State& state, Outcome<std::optional<ZirnCreditAccountProfile>> outcome) mutable {
                state.profileLoaded(std::move(outcome), std::move(done));
            });
    }

    void profileLoaded(Outcome<std::optional<ZirnCreditAccountProfile>> outcome, Done done)
    {
        if (outcome.error) {
            if (hasCase(outcome.error, ZirnCreditsError::Case::unauthorized)) {
                assign(Field::isSignedIn, isSignedIn, false);
                assign(Field::profile, profile, {});
            }
            assign(Field::lastError, lastError, std::optional(describe(outcome.error)));
            assign(Field::isRefreshing, isRefreshing, false);
            return call(done);
        }
        if (!*outcome.value) {
            publishSignedOut();
            assign(Field::isRefreshing, isRefreshing, false);
            return call(done);
        }
        assign(Field::profile, profile, std::move(*outcome.value));
        assign(Field::isSignedIn, isSignedIn, true);
        assign(Field::lastSyncedAt, lastSyncedAt, std::optional(now()));
        assign(Field::lastError, lastError, {});
        offMain([](Manager& manager) { return manager.fetchAvailableAIProviders(); },
            [done = std::move(done)](State& state, Outcome<ZirnGatewayAIModelsResponse> outcome) {
                // A provider list that did not load keeps the one shown; it is no account failure.
                if (outcome.value)
                    state.assign(
                        Field::activeAIProviders, state.activeAIProviders, std::move(outcome.value->providers));
                state.assign(Field::isRefreshing, state.isRefreshing, false);
                call(done);
            });
    }

    void publishSignedOut()
    {
        assign(Field::isSignedIn, isSignedIn, false);
        assign(Field::profile, profile, {});
        assign(Field::activeAIProviders, activeAIProviders, {});
        assign(Field::lastSyncedAt, lastSyncedAt, std::optional(now()));
        assign(Field::lastError, lastError, {});
    }

    void refreshIfStale(double maxAgeSeconds, Done done)
    {
        if (isRefreshing)
            return call(done);
        if (!lastSyncedAt || std::chrono::duration<double>(now() - *lastSyncedAt).count() >= maxAgeSeconds)
            return refresh(std::move(done));
        offMain([](Manager& manager) { return manager.savedToken().has_value(); },
            [done = std::move(done)](State& state, Outcome<bool> outcome) mutable {
                const bool hasToken = outcome.value.value_or(false);
                if (hasToken == state.isSignedIn)
                    return call(done);
                state.refresh(std::move(done));
            });
    }

    void applyLiveBillingBalance(std::optional<double> availableUSD, std::optional<double> creditsAvailable)
    {
        availableUSD = finite(availableUSD);
        creditsAvailable = finite(creditsAvailable);
        if (!availableUSD && !creditsAvailable)
            return;
        ZirnCreditAccountProfile next;
        if (profile) {
            next = profile->updatingBalance(availableUSD, creditsAvailable);
        } else {
            const auto amount = availableUSD ? microsFromFigure(*availableUSD, 1'000'000.0)
                                             : microsFromFigure(*creditsAvailable, 1000.0);
            next.balanceMicros = amount;
            next.availableMicros = amount;
            next.heldMicros = 0;
            next.creditUnitMicros = 1000;
            next.lowBalance = amount < lowBalanceMicros;
            next.portalUrl = std::string(Manager::defaultPortalURL());
        }
        assign(Field::profile, profile, std::optional(std::move(next)));
        assign(Field::isSignedIn, isSignedIn, true);
        assign(Field::lastSyncedAt, lastSyncedAt, std::optional(now()));
    }

    // Spending caps.

    template <class Work> void changeBudget(Work work, DoneWithResult done)
    {
        if (isSavingBudget)
            return call(done, false);
        assign(Field::isSavingBudget, isSavingBudget, true);
        offMain(std::move(work), [done = std::move(done)](State& state, Outcome<bool> outcome) mutable {
            if (outcome.error) {
                state.assign(Field::lastError, state.lastError, std::optional(describe(outcome.error)));
                state.assign(Field::isSavingBudget, state.isSavingBudget, false);
                return call(done, false);
            }
            state.assign(Field::lastError, state.lastError, {});
            state.refresh([&state, done = std::move(done)] {
                state.assign(Field::isSavingBudget, state.isSavingBudget, false);
                call(done, true);
            });
        });
    }

    std::string budgetApp(const std::optional<std::string>& app) const
    {
        auto trimmed = app ? text::trimWhitespaceAndNewlines(*app) : std::string();
        return trimmed.empty() ? currentAppName() : trimmed;
    }

    std::string currentAppName() const
    {
        if (profile && profile->currentAppBudget && !profile->currentAppBudget->app.empty())
            return profile->currentAppBudget->app;
        return appName();
    }

    // Sign-ins.

    void cancelPendingSignIn()
    {
        ++signInGeneration;
        if (activeSignIn) {
            activeSignIn->request_stop();
            activeSignIn.reset();
        }
        assign(Field::isSigningIn, isSigningIn, false);
        assign(Field::pendingConnectURL, pendingConnectURL, {});
        assign(Field::pendingDeviceSignIn, pendingDeviceSignIn, {});
    }

    // Cancels the running sign-in and starts the next generation; returns it.
    std::uint64_t beginSignIn(std::stop_source stop)
    {
        cancelPendingSignIn();
        assign(Field::isSigningIn, isSigningIn, true);
        assign(Field::lastError, lastError, {});
        activeSignIn = std::move(stop);
        return signInGeneration;
    }

    bool isCurrent(std::uint64_t generation) const
    {
        return generation == signInGeneration && activeSignIn.has_value();
    }

    void startOneClickSignIn()
    {
        listeners.remove_if([](const Listener& listener) { return listener.finished->load(); });
        auto& listener = listeners.emplace_back();
        const auto generation = beginSignIn({});
        const auto portal = portalBase();
        std::weak_ptr<State> weak = weak_from_this();
        const Manager::URLCallback openBrowser = [opener = options.openURL](const std::string& url) {
            // The manager hands over only web addresses. This one carries the sign-in's state and
            // PKCE challenge: it must not stand on a command line any local user can read.
            if (opener)
                opener(url);
            else
                (void)ZirnWebBrowser::openWithoutCommandLine(url);
        };
        const Manager::URLCallback onConnectURLReady = [weak, generation](const std::string& url) {
            onMain(weak, [generation, url](State& state) {
                if (state.isCurrent(generation))
                    state.assign(Field::pendingConnectURL, state.pendingConnectURL, std::optional(url));
            });
        };
        listener.thread
            = std::jthread([weak, manager = manager, portal, timeout = options.browserSignInTimeoutSeconds, openBrowser,
                               onConnectURLReady, generation, finished = listener.finished](std::stop_token stop) {
                  Outcome<bool> outcome;
                  try {
                      // The token is saved by the manager and never comes up here.
                      (void)manager->startOneClickSignIn(portal, timeout, openBrowser, onConnectURLReady, stop);
                      outcome.value = true;
                  } catch (...) {
                      outcome.error = std::current_exception();
                  }
                  onMain(weak, [generation, outcome = std::move(outcome)](State& state) {
                      state.browserSignInEnded(generation, outcome);
                  });
                  finished->store(true);
              });
        activeSignIn = listener.thread.get_stop_source();
    }

    void browserSignInEnded(std::uint64_t generation, const Outcome<bool>& outcome)
    {
        if (!isCurrent(generation))
            return;
        const auto end = [this, generation] {
            if (!isCurrent(generation))
                return;
            assign(Field::isSigningIn, isSigningIn, false);
            assign(Field::pendingConnectURL, pendingConnectURL, {});
            activeSignIn.reset();
        };
        if (outcome.error) {
            if (!hasCase(outcome.error, ZirnCreditsError::Case::signInCancelled))
                assign(Field::lastError, lastError, std::optional(describe(outcome.error)));
            return end();
        }
        refresh(end);
    }

    void startDeviceSignIn()
    {
        std::stop_source stop;
        const auto token = stop.get_token();
        const auto generation = beginSignIn(std::move(stop));
        offMain(
            [clientName = appName(), token](Manager& manager) { return manager.startDeviceSignIn(clientName, token); },
            [generation, token](State& state, Outcome<ZirnDeviceSignInStart> outcome) {
                state.deviceSignInStarted(generation, token, std::move(outcome));
            });
    }

    void deviceSignInStarted(std::uint64_t generation, std::stop_token stop, Outcome<ZirnDeviceSignInStart> outcome)
    {
        if (!isCurrent(generation))
            return;
        if (outcome.error)
            return deviceSignInFailed(generation, outcome.error);
        const auto start = std::move(*outcome.value);
        assign(Field::pendingDeviceSignIn, pendingDeviceSignIn, std::optional(start));
        if (ZirnWebBrowser::isOpenable(start.verificationURIComplete))
            openURL(start.verificationURIComplete);
        else
            openURL(start.verificationURI);
        DeviceRun run {
            .generation = generation,
            .deviceCode = start.deviceCode,
            .deadline = now() + boundedSeconds(std::max(start.expiresIn, minimumDeviceWindowSeconds)),
            .interval = boundedSeconds(std::max(start.interval, minimumPollSeconds)),
            .stop = std::move(stop),
        };
        waitForNextPoll(std::move(run));
    }

    // The deadline is looked at before each wait, so the first poll comes one interval after the
    // browser opened.
    void waitForNextPoll(DeviceRun run)
    {
        if (!isCurrent(run.generation))
            return;
        if (now() >= run.deadline) {
            assign(Field::lastError, lastError, std::optional(expiredText()));
            return deviceSignInEnded(run.generation);
        }
        const auto delay = std::chrono::duration_cast<MainActor::Duration>(run.interval);
        MainActor::Job job = [weak = weak_from_this(), run]() mutable {
            if (auto state = weak.lock(); state && state->owner)
                state->poll(std::move(run));
        };
        if (options.postAfter)
            options.postAfter(delay, std::move(job));
        else
            MainActor::postAfter(delay, std::move(job));
    }

    void poll(DeviceRun run)
    {
        if (!isCurrent(run.generation))
            return;
        // Taken before `run` moves into the continuation.
        auto deviceCode = run.deviceCode;
        auto stop = run.stop;
        offMain([deviceCode = std::move(deviceCode), stop = std::move(stop)](
                    Manager& manager) { return manager.pollDeviceSignIn(deviceCode, stop); },
            [run = std::move(run)](State& state, Outcome<ZirnDevicePollResult> outcome) mutable {
                state.polled(std::move(run), std::move(outcome));
            });
    }

    void polled(DeviceRun run, Outcome<ZirnDevicePollResult> outcome)
    {
        if (!isCurrent(run.generation))
            return;
        if (outcome.error)
            return deviceSignInFailed(run.generation, outcome.error);
        using Kind = ZirnDevicePollResult::Kind;
        switch (outcome.value->kind) {
        case Kind::pending:
            return waitForNextPoll(std::move(run));
        case Kind::slowDown:
            run.interval = std::min(
                run.interval + std::chrono::seconds(slowDownStepSeconds), std::chrono::seconds(maximumPollSeconds));
            return waitForNextPoll(std::move(run));
        case Kind::denied:
            assign(Field::lastError, lastError, std::optional(deniedText()));
            return deviceSignInEnded(run.generation);
        case Kind::expired:
            assign(Field::lastError, lastError, std::optional(expiredText()));
            return deviceSignInEnded(run.generation);
        case Kind::approved:
            assign(Field::pendingDeviceSignIn, pendingDeviceSignIn, {});
            return refresh([this, generation = run.generation] { deviceSignInEnded(generation); });
        }
    }

    void deviceSignInFailed(std::uint64_t generation, const std::exception_ptr& error)
    {
        if (!hasCase(error, ZirnCreditsError::Case::signInCancelled))
            assign(Field::lastError, lastError, std::optional(describe(error)));
        deviceSignInEnded(generation);
    }

    void deviceSignInEnded(std::uint64_t generation)
    {
        if (!isCurrent(generation))
            return;
        assign(Field::isSigningIn, isSigningIn, false);
        assign(Field::pendingDeviceSignIn, pendingDeviceSignIn, {});
        activeSignIn.reset();
    }

    void saveManualToken(const std::string& pasted, DoneWithResult done)
    {
        auto token = text::trimWhitespaceAndNewlines(pasted);
        if (token.empty()) {
            assign(Field::lastError, lastError, std::optional(invalidTokenText()));
            return call(done, false);
        }
        cancelPendingSignIn();
        offMain(
            [token = std::move(token)](Manager& manager) {
                manager.storeToken(token);
                return true;
            },
            [done = std::move(done)](State& state, Outcome<bool> outcome) mutable {
                // A token the keyring would not keep is no sign-in: say so rather than show the
                // account signed out for no visible reason.
                if (outcome.error) {
                    state.assign(Field::lastError, state.lastError, std::optional(describe(outcome.error)));
                    return call(done, false);
                }
                state.refresh([&state, done = std::move(done)] { call(done, state.isSignedIn); });
            });
    }

    void signOut(Done done)
    {
        cancelPendingSignIn();
        offMain(
            [](Manager& manager) {
                manager.signOut();
                return true;
            },
            [done = std::move(done)](State& state, Outcome<bool>) mutable {
                state.publishSignedOut();
                call(done);
            });
    }
};

ZirnCreditsAccountStore::ZirnCreditsAccountStore(std::shared_ptr<ZirnCreditsAccountManager> manager)
    : ZirnCreditsAccountStore(std::move(manager), Options {})
{
}

ZirnCreditsAccountStore::ZirnCreditsAccountStore(std::shared_ptr<ZirnCreditsAccountManager> manager, Options options)
    : m_state(std::make_shared<State>())
{
    if (!manager)
        throw std::invalid_argument("ZirnCreditsAccountStore needs a manager");
    if (!options.clock)
        options.clock = &Clock::system();
    m_state->owner = this;
    m_state->manager = std::move(manager);
    m_state->pool = options.pool ? options.pool : &WorkerPool::shared();
    m_state->options = std::move(options);
}

ZirnCreditsAccountStore::~ZirnCreditsAccountStore()
{
    m_state->owner = nullptr;
    if (m_state->activeSignIn)
        m_state->activeSignIn->request_stop();
    // The listener threads end at once on their stop request and are joined with the state.
    m_state.reset();
}

ZirnCreditsAccountStore& ZirnCreditsAccountStore::shared()
{
    static ZirnCreditsAccountStore store(ZirnCreditsAccountManager::shared());
    return store;
}

bool ZirnCreditsAccountStore::isSignedIn() const { return m_state->isSignedIn; }
const std::optional<ZirnCreditAccountProfile>& ZirnCreditsAccountStore::profile() const { return m_state->profile; }
const std::vector<ZirnGatewayAIProvider>& ZirnCreditsAccountStore::activeAIProviders() const
{
    return m_state->activeAIProviders;
}
bool ZirnCreditsAccountStore::isRefreshing() const { return m_state->isRefreshing; }
bool ZirnCreditsAccountStore::isSigningIn() const { return m_state->isSigningIn; }
bool ZirnCreditsAccountStore::isSavingBudget() const { return m_state->isSavingBudget; }
const std::optional<std::string>& ZirnCreditsAccountStore::pendingConnectURL() const
{
    return m_state->pendingConnectURL;
}
const std::optional<ZirnDeviceSignInStart>& ZirnCreditsAccountStore::pendingDeviceSignIn() const
{
    return m_state->pendingDeviceSignIn;
}
const std::optional<TimePoint>& ZirnCreditsAccountStore::lastSyncedAt() const { return m_state->lastSyncedAt; }
const std::optional<std::string>& ZirnCreditsAccountStore::lastError() const { return m_state->lastError; }

std::string ZirnCreditsAccountStore::currentAppName() const { return m_state->currentAppName(); }

std::optional<ZirnAppBudgetStatus> ZirnCreditsAccountStore::currentAppBudget() const
{
    const auto& profile = m_state->profile;
    if (!profile)
        return std::nullopt;
    if (profile->currentAppBudget)
        return profile->currentAppBudget;
    if (!profile->appBudgets)
        return std::nullopt;
    const auto& name = m_state->appName();
    const auto found = std::find_if(profile->appBudgets->begin(), profile->appBudgets->end(),
        [&name](const ZirnAppBudgetStatus& budget) { return text::equalsIgnoringCase(budget.app, name); });
    if (found == profile->appBudgets->end())
        return std::nullopt;
    return *found;
}

std::vector<ZirnBudgetWarning> ZirnCreditsAccountStore::budgetWarnings() const
{
    const auto& profile = m_state->profile;
    if (!profile || !profile->budgetWarnings)
        return {};
    return *profile->budgetWarnings;
}

ZirnCreditsHealthStatus ZirnCreditsAccountStore::healthStatus() const
{
    using Health = ZirnCreditsHealthStatus;
    const auto& profile = m_state->profile;
    if (!m_state->isSignedIn || !profile)
        return Health::disconnected;
    if (profile->availableMicros <= 0)
        return Health::critical;
    const auto budget = currentAppBudget();
    if (budget && budget->exceeded)
        return Health::critical;
    const auto warnings = budgetWarnings();
    if (std::any_of(
            warnings.begin(), warnings.end(), [](const ZirnBudgetWarning& warning) { return warning.isCritical(); }))
        return Health::critical;
    if (budget) {
        const auto nearCap = [](std::optional<double> ratio) { return ratio && *ratio >= 0.8; };
        if (nearCap(budget->effectiveDailyRatio()) || budget->nearLimit || profile->lowBalance
            || nearCap(budget->effectiveMonthlyRatio()))
            return Health::warning;
    } else if (profile->lowBalance) {
        return Health::warning;
    }
    return warnings.empty() ? Health::healthy : Health::warning;
}

bool ZirnCreditsAccountStore::hasWarningOrAlert() const
{
    const auto health = healthStatus();
    return health == ZirnCreditsHealthStatus::warning || health == ZirnCreditsHealthStatus::critical;
}

void ZirnCreditsAccountStore::refresh(Done done) { m_state->refresh(std::move(done)); }

void ZirnCreditsAccountStore::refreshIfStale(double maxAgeSeconds, Done done)
{
    m_state->refreshIfStale(maxAgeSeconds, std::move(done));
}

void ZirnCreditsAccountStore::applyLiveBillingBalance(
    std::optional<double> availableUSD, std::optional<double> creditsAvailable)
{
    m_state->applyLiveBillingBalance(availableUSD, creditsAvailable);
}

std::function<void(std::optional<double>, std::optional<double>)> ZirnCreditsAccountStore::billingCallback()
{
    return [weak = std::weak_ptr<State>(m_state)](
               std::optional<double> availableUSD, std::optional<double> creditsAvailable) {
        State::onMain(weak, [availableUSD, creditsAvailable](State& state) {
            state.applyLiveBillingBalance(availableUSD, creditsAvailable);
        });
    };
}

void ZirnCreditsAccountStore::saveAppBudget(std::optional<std::string> app, std::optional<double> dailyLimitCredits,
    std::optional<double> monthlyLimitCredits, std::optional<double> lowBalanceThresholdCredits, DoneWithResult done)
{
    m_state->changeBudget(
        [name = m_state->budgetApp(app), dailyLimitCredits, monthlyLimitCredits, lowBalanceThresholdCredits](
            Manager& manager) {
            (void)manager.saveAppBudget(name, dailyLimitCredits, monthlyLimitCredits, lowBalanceThresholdCredits);
            return true;
        },
        std::move(done));
}

void ZirnCreditsAccountStore::deleteAppBudget(std::optional<std::string> app, DoneWithResult done)
{
    m_state->changeBudget(
        [name = m_state->budgetApp(app)](Manager& manager) {
            manager.deleteAppBudget(name);
            return true;
        },
        std::move(done));
}

void ZirnCreditsAccountStore::startOneClickSignIn() { m_state->startOneClickSignIn(); }
void ZirnCreditsAccountStore::startDeviceSignIn() { m_state->startDeviceSignIn(); }
void ZirnCreditsAccountStore::cancelPendingSignIn() { m_state->cancelPendingSignIn(); }

void ZirnCreditsAccountStore::saveManualToken(std::string token, DoneWithResult done)
{
    m_state->saveManualToken(token, std::move(done));
}

void ZirnCreditsAccountStore::signOut(Done done) { m_state->signOut(std::move(done)); }

void ZirnCreditsAccountStore::openBudgetsPage(ZirnLanguage language)
{
    if (const auto url = ZirnCreditsAccountManager::budgetsURL(m_state->portalBase(), language))
        m_state->openURL(*url);
}

void ZirnCreditsAccountStore::openTopUpPage(ZirnLanguage language)
{
    if (const auto url = ZirnCreditsAccountManager::topUpURL(m_state->portalBase(), language))
        m_state->openURL(*url);
}

} // namespace reruvaz
