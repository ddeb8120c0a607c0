#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "CreditsFakes.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/Credits/ZirnLoopbackHTTP.h"
#include "ReruVaz/Desktop/ZirnWebBrowser.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "Support/CreditsGatewayPeer.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using F = ZirnCreditsAccountStore::Field;
using Health = ZirnCreditsHealthStatus;
using test::LocalHttpServer;

const std::string profileBody = json { { "email", "user@example.test" }, { "available_micros", 5'000'000 } }.dump();
const std::string modelsBody = json {
    { "credit_unit_micros", 1000 }, { "aliases", json::array() },
    { "providers",
        { { { "id", "openai" }, { "name", "OpenAI" }, { "description", "d" }, { "status", "active" },
            { "price_multiplier", 1.0 }, { "hold_usd", 0.05 }, { "models", { "m" } } } } }
}.dump();

std::string inEnglishOrTurkish(std::string_view en, std::string_view tr)
{
    return zirnText(en, tr, language::current());
}

class ZirnCreditsAccountStoreTest : public ::testing::Test {
protected:
    void SetUp() override { MainActor::install(loop); }
    void TearDown() override
    {
        store.reset();
        pool.waitUntilIdle();
        MainActor::uninstall();
        EXPECT_EQ(keyringCallsOnMainThread.load(), 0) << "the keyring was used on the main thread";
    }

    // The fake keyring, noting every use on the main thread.
    ZirnCreditsSecretStore secrets()
    {
        auto inner = keyring.store();
        const auto note = [this] {
            if (MainActor::isMainThread())
                ++keyringCallsOnMainThread;
        };
        return {
            [inner, note](const std::string& secret, const std::string& service, const std::string& account) {
                note();
                inner.save(secret, service, account);
            },
            [inner, note](const std::string& service, const std::string& account) {
                note();
                return inner.load(service, account);
            },
            [inner, note](const std::string& service, const std::string& account) {
                note();
                inner.remove(service, account);
            },
        };
    }

    std::shared_ptr<ZirnCreditsAccountManager> managerFor(const std::string& gateway)
    {
        return std::make_shared<ZirnCreditsAccountManager>(ZirnCreditsAccountManager::Options {
            .accountDirectory = account.path(), .gatewayURLOverride = gateway, .secrets = secrets() });
    }

    ZirnCreditsAccountStore& makeStore(std::shared_ptr<ZirnCreditsAccountManager> withManager = nullptr)
    {
        store.reset();
        if (withManager)
            manager = std::move(withManager);
        ZirnCreditsAccountStore::Options options;
        options.clock = &clock;
        options.pool = &pool;
        if (!desktopBrowser) {
            options.openURL = [this](const std::string& url) {
                std::lock_guard lock(mutex);
                opened.push_back(url);
                if (browseTo)
                    browseTo(url);
            };
        }
        options.appName = [] { return std::string("ZeveZazi"); };
        options.postAfter = [this](MainActor::Duration delay, MainActor::Job job) {
            sleeps.push_back({ delay, std::move(job) });
        };
        store = std::make_unique<ZirnCreditsAccountStore>(manager, options);
        log.clear();
        sleeps.clear();
        delays.clear();
        connection = store->published.connect([this](F field) { log.push_back(field); });
        return *store;
    }

    // Runs the main loop until `done` holds, at most a minute of real time.
    bool settle(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        return loop->runUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; }, 24h) && done();
    }

    // Calls `operation` with a completion and waits for it.
    template <class Operation> void runToEnd(Operation operation)
    {
        bool finished = false;
        operation([&finished](auto...) { finished = true; });
        ASSERT_TRUE(settle([&] { return finished; }));
    }

    // Ends the next device sign-in wait the way the clock would, and waits for its outcome.
    void fireSleep()
    {
        ASSERT_FALSE(sleeps.empty());
        auto [delay, job] = std::move(sleeps.front());
        sleeps.erase(sleeps.begin());
        delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(delay).count());
        clock.advance(delay);
        job();
        ASSERT_TRUE(settle([&] { return !sleeps.empty() || !store->isSigningIn(); }));
    }

    // The test's own keyring steps run on a thread of their own, as another application's would,
    // so that only the store's use of the main thread is counted.
    void saveTokenElsewhere(const std::string& token)
    {
        std::thread([&] { ASSERT_TRUE(manager->saveToken(token).ok()); }).join();
    }
    std::optional<std::string> savedToken()
    {
        std::optional<std::string> token;
        std::thread([&] { token = manager->savedToken(); }).join();
        return token;
    }

    std::size_t requestsTo(std::string_view path) const
    {
        std::size_t count = 0;
        for (const auto& request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

    LocalHttpServer server;
    test::TempDir account;
    test::FakeKeyring keyring;
    std::atomic<int> keyringCallsOnMainThread = 0;
    ManualClock clock { TimePoint(std::chrono::hours(24 * 365 * 50)) };
    std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>(clock);
    WorkerPool pool { 2 };
    std::shared_ptr<ZirnCreditsAccountManager> manager = managerFor(server.url(""));
    std::unique_ptr<ZirnCreditsAccountStore> store;
    Signal<F>::Connection connection;
    std::vector<F> log;
    std::mutex mutex;
    std::vector<std::string> opened;
    std::function<void(const std::string&)> browseTo;
    // The store opens pages as it does on a desktop, through xdg-open.
    bool desktopBrowser = false;
    std::vector<std::pair<MainActor::Duration, MainActor::Job>> sleeps;
    std::vector<std::int64_t> delays;
};

TEST_F(ZirnCreditsAccountStoreTest, PublishedWritesFollowEachOperation)
{
    const std::vector<F> cancelWrites { F::isSigningIn, F::pendingConnectURL, F::pendingDeviceSignIn };
    const std::vector<F> loadedWrites { F::isRefreshing, F::profile, F::isSignedIn, F::lastSyncedAt, F::lastError,
        F::activeAIProviders, F::isRefreshing };
    const auto joined = [](std::vector<F> a, const std::vector<F>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    using Operation = std::function<void(ZirnCreditsAccountStore&, std::function<void()>)>;
    struct Row {
        const char* name;
        bool token;
        std::vector<LocalHttpServer::Route> routes;
        Operation operation;
        std::vector<F> writes;
    };
    const LocalHttpServer::Route me { .path = "/v1/me", .body = profileBody };
    const LocalHttpServer::Route models { .path = "/v1/ai/models", .body = modelsBody };
    const Row rows[] = {
        { "refresh-no-token", false, {}, [](auto& s, auto done) { s.refresh(done); },
            { F::isRefreshing, F::isSignedIn, F::profile, F::activeAIProviders, F::lastSyncedAt, F::lastError,
                F::isRefreshing } },
        { "refresh-loaded", true, { me, models }, [](auto& s, auto done) { s.refresh(done); }, loadedWrites },
        { "refresh-unauthorized", true, { { .path = "/v1/me", .status = 401 } },
            [](auto& s, auto done) { s.refresh(done); },
            { F::isRefreshing, F::isSignedIn, F::profile, F::lastError, F::isRefreshing } },
        { "refresh-other-failure", true, { { .path = "/v1/me", .status = 500, .body = "down" } },
            [](auto& s, auto done) { s.refresh(done); }, { F::isRefreshing, F::lastError, F::isRefreshing } },
        { "refresh-provider-list-failed", true, { me, { .path = "/v1/ai/models", .status = 500 } },
            [](auto& s, auto done) { s.refresh(done); },
            { F::isRefreshing, F::profile, F::isSignedIn, F::lastSyncedAt, F::lastError, F::isRefreshing } },
        { "live-billing", false, {},
            [](auto& s, auto done) {
                s.applyLiveBillingBalance(1.5, std::nullopt);
                done();
            },
            { F::profile, F::isSignedIn, F::lastSyncedAt } },
        { "cap-save", true, { { .method = "PUT", .path = "/v1/app-budgets", .body = "{}" }, me, models },
            [](auto& s, auto done) { s.saveAppBudget(std::nullopt, 10, 100, std::nullopt, [done](bool) { done(); }); },
            joined(joined({ F::isSavingBudget, F::lastError }, loadedWrites), { F::isSavingBudget }) },
        { "cap-removal-failed", true, { { .method = "DELETE", .path = "/v1/app-budgets/ZeveZazi", .status = 500 } },
            [](auto& s, auto done) { s.deleteAppBudget(std::nullopt, [done](bool) { done(); }); },
            { F::isSavingBudget, F::lastError, F::isSavingBudget } },
        { "cancel", false, {},
            [](auto& s, auto done) {
                s.cancelPendingSignIn();
                done();
            },
            cancelWrites },
        { "manual-token-empty", false, {},
            [](auto& s, auto done) { s.saveManualToken(" \n\t", [done](bool) { done(); }); }, { F::lastError } },
        { "manual-token", false, { me, models },
            [](auto& s, auto done) { s.saveManualToken(" tok \n", [done](bool) { done(); }); },
            joined(cancelWrites, loadedWrites) },
        { "sign-out", true, { { .method = "POST", .path = "/v1/logout", .status = 204 } },
            [](auto& s, auto done) { s.signOut(done); },
            joined(cancelWrites, { F::isSignedIn, F::profile, F::activeAIProviders, F::lastSyncedAt, F::lastError }) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.reset();
        keyring.items.clear();
        if (row.token)
            saveTokenElsewhere("tok");
        for (const auto& route : row.routes)
            server.addRoute(route);
        auto& s = makeStore();
        runToEnd([&](auto done) { row.operation(s, [done] { done(); }); });
        EXPECT_EQ(log, row.writes);
    }
}

TEST_F(ZirnCreditsAccountStoreTest, RefreshOutcomes)
{
    auto& s = makeStore();
    // Without a token: signed out, stamped, and no request at all.
    runToEnd([&](auto done) { s.refresh(done); });
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(s.lastSyncedAt(), clock.now());
    EXPECT_EQ(s.healthStatus(), Health::disconnected);

    saveTokenElsewhere("tok");
    server.addRoute({ .path = "/v1/me", .body = profileBody });
    server.addRoute({ .path = "/v1/ai/models", .body = modelsBody });
    runToEnd([&](auto done) { s.refresh(done); });
    ASSERT_TRUE(s.isSignedIn());
    EXPECT_EQ(s.profile()->email, "user@example.test");
    ASSERT_EQ(s.activeAIProviders().size(), 1u);
    const auto settledAt = s.lastSyncedAt();

    // A refused token signs out but keeps the token, the provider list and the time stamp.
    clock.advance(10s);
    server.addRoute({ .path = "/v1/me", .status = 401 });
    runToEnd([&](auto done) { s.refresh(done); });
    EXPECT_FALSE(s.isSignedIn());
    EXPECT_FALSE(s.profile().has_value());
    EXPECT_EQ(
        s.lastError(), ZirnCreditsError::plain(ZirnCreditsError::Case::unauthorized).description(language::current()));
    EXPECT_EQ(s.activeAIProviders().size(), 1u);
    EXPECT_EQ(s.lastSyncedAt(), settledAt);
    EXPECT_EQ(savedToken(), "tok");

    // The profile loads while the provider list fails: signed in, old list, no error.
    server.addRoute({ .path = "/v1/me", .body = profileBody });
    server.addRoute({ .path = "/v1/ai/models", .status = 503 });
    runToEnd([&](auto done) { s.refresh(done); });
    EXPECT_TRUE(s.isSignedIn());
    EXPECT_EQ(s.activeAIProviders().size(), 1u);
    EXPECT_FALSE(s.lastError().has_value());

    // A malformed profile is a clear error, never a crash or a half-read account.
    server.addRoute({ .path = "/v1/me", .body = R"({"available_micros":"lots"})" });
    runToEnd([&](auto done) { s.refresh(done); });
    EXPECT_TRUE(s.isSignedIn());
    EXPECT_EQ(s.profile()->email, "user@example.test");
    ASSERT_TRUE(s.lastError().has_value());
    EXPECT_NE(s.lastError()->find("available_micros"), std::string::npos) << *s.lastError();
}

TEST_F(ZirnCreditsAccountStoreTest, ARefreshWhileOneRunsChangesNothing)
{
    saveTokenElsewhere("tok");
    server.addRoute({ .path = "/v1/me",
        .chunks = std::vector<LocalHttpServer::Chunk> { { .data = profileBody, .waitFor = "me" } } });
    auto& s = makeStore();
    bool first = false;
    s.refresh([&] { first = true; });
    bool second = false;
    s.refresh([&] { second = true; });
    EXPECT_TRUE(second);
    EXPECT_EQ(log, std::vector<F> { F::isRefreshing });
    server.openGate("me");
    ASSERT_TRUE(settle([&] { return first; }));
    EXPECT_EQ(requestsTo("/v1/me"), 1u);
}

TEST_F(ZirnCreditsAccountStoreTest, RefreshIfStaleFollowsAgeAndTheTokenFile)
{
    saveTokenElsewhere("tok");
    server.addRoute({ .path = "/v1/me", .body = profileBody });
    auto& s = makeStore();
    runToEnd([&](auto done) { s.refreshIfStale(300, done); }); // nothing settled yet
    EXPECT_EQ(requestsTo("/v1/me"), 1u);

    clock.advance(299s);
    runToEnd([&](auto done) { s.refreshIfStale(300, done); });
    EXPECT_EQ(requestsTo("/v1/me"), 1u);
    clock.advance(1s);
    runToEnd([&](auto done) { s.refreshIfStale(300, done); });
    EXPECT_EQ(requestsTo("/v1/me"), 2u);

    // The token removed elsewhere: fresh or not, the store follows.
    std::thread([&] { manager->clearLocalToken(); }).join();
    runToEnd([&](auto done) { s.refreshIfStale(300, done); });
    EXPECT_FALSE(s.isSignedIn());
    // A sibling application saved one while the store shows signed out.
    saveTokenElsewhere("sibling");
    runToEnd([&](auto done) { s.refreshIfStale(300, done); });
    EXPECT_TRUE(s.isSignedIn());
    EXPECT_EQ(requestsTo("/v1/me"), 3u);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sibling");
}

TEST_F(ZirnCreditsAccountStoreTest, LiveBillingFiguresWithoutAProfile)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::optional<double> usd;
        std::optional<double> credits;
        std::optional<std::int64_t> micros; // none: nothing changes
        bool lowBalance;
    };
    const Row rows[] = {
        { "dollars-below-two", 1.5, std::nullopt, 1'500'000, true },
        { "two-dollars", 2.0, std::nullopt, 2'000'000, false },
        { "credits-alone", std::nullopt, 2500, 2'500'000, false },
        { "dollars-before-credits", 3.0, 10, 3'000'000, false },
        { "not-a-number-counts-as-absent", nan, 2500, 2'500'000, false },
        { "negative", -4.0, std::nullopt, 0, true },
        { "beyond-64-bits-saturates", 1e300, std::nullopt, std::numeric_limits<std::int64_t>::max(), false },
        { "both-absent", std::nullopt, std::nullopt, std::nullopt, false },
        { "both-not-finite", inf, nan, std::nullopt, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto& s = makeStore();
        s.applyLiveBillingBalance(row.usd, row.credits);
        if (!row.micros) {
            EXPECT_TRUE(log.empty());
            EXPECT_FALSE(s.profile().has_value());
            continue;
        }
        ASSERT_TRUE(s.profile().has_value());
        EXPECT_TRUE(s.isSignedIn());
        EXPECT_EQ(s.profile()->availableMicros, *row.micros);
        EXPECT_EQ(s.profile()->balanceMicros, *row.micros);
        EXPECT_EQ(s.profile()->heldMicros, 0);
        EXPECT_EQ(s.profile()->creditUnitMicros, 1000);
        EXPECT_EQ(s.profile()->lowBalance, row.lowBalance);
        EXPECT_EQ(s.profile()->portalUrl, ZirnCreditsAccountManager::defaultPortalURL());
        EXPECT_EQ(s.lastSyncedAt(), clock.now());
    }

    // The AI client's callback runs on its own thread; the figures arrive on the main thread.
    auto& s = makeStore();
    std::thread([callback = s.billingCallback()] { callback(std::nullopt, 7000); }).join();
    ASSERT_TRUE(settle([&] { return s.isSignedIn(); }));
    EXPECT_EQ(s.profile()->availableMicros, 7'000'000);
}

TEST_F(ZirnCreditsAccountStoreTest, HealthRules)
{
    saveTokenElsewhere("tok");
    const auto budget = [](json fields) {
        if (!fields.contains("app"))
            fields["app"] = "ZeveZazi";
        return fields;
    };
    struct Row {
        const char* name;
        json profile;
        Health health;
    };
    const Row rows[] = {
        { "healthy", { { "available_micros", 5 } }, Health::healthy },
        { "nothing-left", { { "available_micros", 0 } }, Health::critical },
        { "exceeded-cap", { { "available_micros", 5 }, { "current_app_budget", budget({ { "exceeded", true } }) } },
            Health::critical },
        { "critical-in-capitals",
            { { "available_micros", 5 },
                { "budget_warnings", { { { "kind", "k" }, { "severity", "CRITICAL" }, { "message", "m" } } } } },
            Health::critical },
        { "daily-ratio-exactly-0.8",
            { { "available_micros", 5 }, { "current_app_budget", budget({ { "daily_ratio", 0.8 } }) } },
            Health::warning },
        { "spending-over-the-cap",
            { { "available_micros", 5 },
                { "current_app_budget", budget({ { "spent_today_credits", 8 }, { "daily_limit_credits", 10 } }) } },
            Health::warning },
        { "zero-cap-has-no-ratio",
            { { "available_micros", 5 },
                { "current_app_budget", budget({ { "spent_today_credits", 8 }, { "daily_limit_credits", 0 } }) } },
            Health::healthy },
        { "monthly-ratio",
            { { "available_micros", 5 }, { "current_app_budget", budget({ { "monthly_ratio", 0.95 } }) } },
            Health::warning },
        { "near-limit", { { "available_micros", 5 }, { "current_app_budget", budget({ { "near_limit", true } }) } },
            Health::warning },
        { "low-balance-with-caps",
            { { "available_micros", 5 }, { "low_balance", true }, { "current_app_budget", budget({}) } },
            Health::warning },
        { "low-balance", { { "available_micros", 5 }, { "low_balance", true } }, Health::warning },
        { "a-warning-listed",
            { { "available_micros", 5 },
                { "budget_warnings", { { { "kind", "k" }, { "severity", "info" }, { "message", "m" } } } } },
            Health::warning },
        { "caps-found-ignoring-case",
            { { "available_micros", 5 },
                { "app_budgets",
                    { budget({ { "app", "Other" } }), budget({ { "app", "zEVEzAZI" }, { "exceeded", true } }) } } },
            Health::critical },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.addRoute({ .path = "/v1/me", .body = row.profile.dump() });
        auto& s = makeStore();
        EXPECT_EQ(s.healthStatus(), Health::disconnected);
        runToEnd([&](auto done) { s.refresh(done); });
        ASSERT_TRUE(s.isSignedIn()) << s.lastError().value_or("");
        EXPECT_EQ(s.healthStatus(), row.health);
        EXPECT_EQ(s.hasWarningOrAlert(), row.health != Health::healthy);
    }
    auto& s = *store;
    EXPECT_EQ(s.currentAppBudget()->app, "zEVEzAZI");
    EXPECT_EQ(s.currentAppName(), "ZeveZazi");
}

TEST_F(ZirnCreditsAccountStoreTest, CapChangesOneAtATimeForTheCurrentApplication)
{
    saveTokenElsewhere("tok");
    server.addRoute({ .method = "PUT",
        .path = "/v1/app-budgets",
        .chunks = std::vector<LocalHttpServer::Chunk> { { .data = "{}", .waitFor = "saved" } } });
    server.addRoute({ .path = "/v1/me", .body = profileBody });
    auto& s = makeStore();
    std::optional<bool> saved;
    s.saveAppBudget(" \n", 10, std::nullopt, 50, [&](bool result) { saved = result; });
    std::optional<bool> overlapping;
    s.deleteAppBudget("Other", [&](bool result) { overlapping = result; });
    EXPECT_EQ(overlapping, false);
    EXPECT_EQ(log, std::vector<F> { F::isSavingBudget });
    server.openGate("saved");
    ASSERT_TRUE(settle([&] { return saved.has_value(); }));
    EXPECT_EQ(saved, true);
    EXPECT_FALSE(s.isSavingBudget());
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(json::parse(requests.front().body),
        (json { { "app", "ZeveZazi" }, { "daily_limit_credits", 10 }, { "monthly_limit_credits", nullptr },
            { "low_balance_threshold_credits", 50 } }));
    EXPECT_EQ(requestsTo("/v1/app-budgets/Other"), 0u);
}

TEST_F(ZirnCreditsAccountStoreTest, PastedTokens)
{
    server.addRoute({ .method = "POST",
        .path = "/v1/device/code",
        .body
        = json { { "device_code", "d" }, { "user_code", "U" }, { "verification_uri", "https://portal.example.test/d" },
            { "verification_uri_complete", "https://portal.example.test/d?c=U" }, { "expires_in", 600 },
            { "interval", 5 } }
              .dump() });
    auto& s = makeStore();
    s.startDeviceSignIn();
    ASSERT_TRUE(settle([&] { return s.pendingDeviceSignIn().has_value(); }));

    // Blanks: the invalid-token text, no keyring or gateway call, the sign-in goes on.
    std::optional<bool> result;
    const auto requestsBefore = server.requests().size();
    s.saveManualToken(" \n\t ", [&](bool saved) { result = saved; });
    EXPECT_EQ(result, false);
    EXPECT_EQ(s.lastError(),
        inEnglishOrTurkish("Please paste a valid Davovav token.", "Lütfen geçerli bir Davovav jetonu yapıştırın."));
    EXPECT_EQ(keyring.saves, 0);
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_TRUE(s.isSigningIn());

    // A keyring that refuses the token: a clear error, not a silent sign-out.
    keyring.failure = ZirnKeychainError(ZirnKeychainError::Case::unavailable, "no Secret Service");
    result.reset();
    s.saveManualToken("tok", [&](bool saved) { result = saved; });
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    EXPECT_EQ(result, false);
    EXPECT_FALSE(s.isSigningIn());
    ASSERT_TRUE(s.lastError().has_value());
    EXPECT_NE(s.lastError()->find("no Secret Service"), std::string::npos) << *s.lastError();
    EXPECT_EQ(requestsTo("/v1/me"), 0u);

    keyring.failure.reset();
    server.addRoute({ .path = "/v1/me", .body = profileBody });
    result.reset();
    s.saveManualToken("  tok\n", [&](bool saved) { result = saved; });
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    EXPECT_EQ(result, true);
    EXPECT_EQ(savedToken(), "tok");
    // The device sign-in that was running was cancelled: its wait ends without a poll.
    ASSERT_EQ(sleeps.size(), 1u);
    sleeps.front().second();
    pool.waitUntilIdle();
    EXPECT_EQ(requestsTo("/v1/device/token"), 0u);
}

class ZirnCreditsDeviceSignInTest : public ZirnCreditsAccountStoreTest {
protected:
    void startWith(json start)
    {
        server.addRoute({ .method = "POST", .path = "/v1/device/code", .body = start.dump() });
        auto& s = makeStore();
        s.startDeviceSignIn();
        ASSERT_TRUE(settle([&] { return !sleeps.empty() || !s.isSigningIn(); }));
    }
    void pollAnswers(int status, json body)
    {
        server.addRoute({ .method = "POST", .path = "/v1/device/token", .status = status, .body = body.dump() });
    }

    static json start(
        std::int64_t expiresIn, std::int64_t interval, std::string complete = "https://portal.example.test/d?c=U")
    {
        return { { "device_code", "dev-1" }, { "user_code", "U" },
            { "verification_uri", "https://portal.example.test/d" }, { "verification_uri_complete", complete },
            { "expires_in", expiresIn }, { "interval", interval } };
    }
};

TEST_F(ZirnCreditsDeviceSignInTest, PollsSlowDownAndApprove)
{
    pollAnswers(400, { { "error", "authorization_pending" } });
    startWith(start(600, 5));
    EXPECT_EQ(opened, std::vector<std::string> { "https://portal.example.test/d?c=U" });
    EXPECT_EQ(store->pendingDeviceSignIn()->userCode, "U");
    fireSleep();
    pollAnswers(400, { { "error", "slow_down" } });
    for (int i = 0; i < 6; ++i)
        fireSleep();
    pollAnswers(200, { { "access_token", "dev-token" } });
    server.addRoute({ .path = "/v1/me", .body = profileBody });
    fireSleep();
    ASSERT_TRUE(settle([&] { return !store->isSigningIn(); }));

    EXPECT_EQ(delays, (std::vector<std::int64_t> { 5, 5, 8, 11, 14, 17, 20, 20 }));
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_FALSE(store->pendingDeviceSignIn().has_value());
    EXPECT_FALSE(store->lastError().has_value());
    EXPECT_EQ(savedToken(), "dev-token");
    EXPECT_EQ(json::parse(server.requests()[1].body), (json { { "device_code", "dev-1" } }));
}

TEST_F(ZirnCreditsDeviceSignInTest, KeepsPollingEveryThreeSecondsForAMinuteAtLeast)
{
    for (const std::int64_t interval : { 0, 1, 2 }) {
        SCOPED_TRACE(interval);
        server.reset();
        sleeps.clear();
        delays.clear();
        opened.clear();
        pollAnswers(400, { { "error", "authorization_pending" } });
        startWith(start(30, interval, ""));
        EXPECT_EQ(opened, std::vector<std::string> { "https://portal.example.test/d" });
        while (store->isSigningIn() && !sleeps.empty())
            fireSleep();
        EXPECT_EQ(delays, std::vector<std::int64_t>(20, 3));
        EXPECT_EQ(requestsTo("/v1/device/token"), 20u);
        EXPECT_EQ(
            store->lastError(), inEnglishOrTurkish("Device approval code expired.", "Onay kodunun süresi doldu."));
        EXPECT_FALSE(store->isSigningIn());
        EXPECT_FALSE(store->pendingDeviceSignIn().has_value());
    }
}

TEST_F(ZirnCreditsDeviceSignInTest, EndsOnTheGatewaysAnswer)
{
    struct Row {
        const char* name;
        int status;
        json body;
        std::string error;
    };
    const Row rows[] = {
        { "denied", 403, { { "error", "access_denied" } },
            inEnglishOrTurkish("Device connection was denied.", "Cihaz bağlantısı reddedildi.") },
        { "expired", 400, { { "error", "expired_token" } },
            inEnglishOrTurkish("Device approval code expired.", "Onay kodunun süresi doldu.") },
        { "unknown", 500, { { "error", "teapot" } }, R"(HTTP 500: {"error":"teapot"})" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sleeps.clear();
        pollAnswers(row.status, row.body);
        startWith(start(600, 5, "javascript:alert(1)"));
        // Only web addresses go to the browser.
        EXPECT_EQ(opened.back(), "https://portal.example.test/d");
        fireSleep();
        EXPECT_FALSE(store->isSigningIn());
        EXPECT_EQ(store->lastError(), row.error);
        EXPECT_TRUE(sleeps.empty());
    }
    // A start the gateway refuses ends the sign-in with its error.
    server.addRoute({ .method = "POST", .path = "/v1/device/code", .status = 503, .body = "busy" });
    auto& s = makeStore();
    s.startDeviceSignIn();
    ASSERT_TRUE(settle([&] { return !s.isSigningIn(); }));
    EXPECT_EQ(s.lastError(), "HTTP 503: busy");
}

TEST_F(ZirnCreditsDeviceSignInTest, AReplacedSignInLeavesItsSuccessorAlone)
{
    pollAnswers(200, { { "access_token", "late" } });
    startWith(start(600, 5));
    auto first = std::move(sleeps.front());
    sleeps.clear();
    store->startDeviceSignIn();
    ASSERT_TRUE(settle([&] { return !sleeps.empty(); }));
    first.second(); // the replaced sign-in's wait ends
    pool.waitUntilIdle();
    loop->runPending();
    EXPECT_EQ(requestsTo("/v1/device/token"), 0u);
    EXPECT_TRUE(store->isSigningIn());
    EXPECT_TRUE(store->pendingDeviceSignIn().has_value());

    store->cancelPendingSignIn();
    sleeps.front().second();
    pool.waitUntilIdle();
    loop->runPending();
    EXPECT_EQ(requestsTo("/v1/device/token"), 0u);
    EXPECT_FALSE(savedToken().has_value());
    EXPECT_FALSE(store->lastError().has_value());
}

// The browser sign-in through the store, against the fake gateway and portal.
class ZirnCreditsStoreBrowserSignInTest : public ZirnCreditsAccountStoreTest {
protected:
    void SetUp() override
    {
        ZirnCreditsAccountStoreTest::SetUp();
        auto& s = makeStore(managerFor(gateway.url()));
        // A first connection through the manager, so that the profile names the fake portal.
        test::RedirectingBrowser first;
        std::thread([&] {
            (void)manager->startOneClickSignIn(gateway.url(), 60, [&](const std::string& url) { first.open(url); }, {});
        }).join();
        first.thread.join();
        runToEnd([&](auto done) { s.refresh(done); });
        ASSERT_EQ(s.profile()->portalUrl, gateway.url());
        snapshots = s.published.connect([this, &s](F) {
            std::string published = s.pendingConnectURL().value_or("") + "|" + s.lastError().value_or("");
            if (s.profile())
                published += "|" + s.profile()->portalUrl + "|" + s.profile()->email.value_or("");
            states.push_back(published);
        });
    }

    test::CreditsGatewayPeer gateway;
    Signal<F>::Connection snapshots;
    std::vector<std::string> states;
};

TEST_F(ZirnCreditsStoreBrowserSignInTest, ConnectsAndPublishesNoToken)
{
    test::RedirectingBrowser browser;
    browseTo = [&](const std::string& url) { browser.open(url); };
    store->startOneClickSignIn();
    EXPECT_TRUE(store->isSigningIn());
    ASSERT_TRUE(settle([&] { return !store->isSigningIn(); }));
    browser.thread.join();

    const auto tokens = gateway.control("/__control/tokens");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(savedToken(), tokens[1].get<std::string>());
    EXPECT_EQ(browser.page, ZirnLoopbackHTTP::connectedResponse(language::current()));
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_FALSE(store->lastError().has_value());
    EXPECT_FALSE(store->pendingConnectURL().has_value());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind(gateway.url("/baglan?redirect_uri=http://127.0.0.1:"), 0), 0u);
    EXPECT_NE(
        std::find_if(states.begin(), states.end(), [&](const std::string& s) { return s.rfind(opened[0], 0) == 0; }),
        states.end())
        << "the connect address was never published";
    for (const auto& token : tokens) {
        for (const auto& published : states)
            EXPECT_EQ(published.find(token.get<std::string>()), std::string::npos);
    }
}

TEST_F(ZirnCreditsStoreBrowserSignInTest, AReplacedSignInNeitherStoresATokenNorEndsItsSuccessor)
{
    std::vector<std::string> urls;
    browseTo = [&](const std::string& url) { urls.push_back(url); };
    store->startOneClickSignIn();
    ASSERT_TRUE(settle([&] { return store->pendingConnectURL().has_value(); }));
    const auto firstURL = *store->pendingConnectURL();
    store->startOneClickSignIn();
    ASSERT_TRUE(settle([&] { return store->pendingConnectURL().has_value(); }));
    const auto secondURL = *store->pendingConnectURL();
    ASSERT_NE(firstURL, secondURL);

    // The first sign-in ends at once on its cancel signal; its end reaches the main loop and
    // changes nothing. (Its port is not probed: once closed, another program may have it.)
    const auto until = std::chrono::steady_clock::now() + 500ms;
    (void)settle([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_TRUE(store->isSigningIn());
    EXPECT_EQ(store->pendingConnectURL(), secondURL);
    EXPECT_FALSE(store->lastError().has_value());

    test::RedirectingBrowser browser;
    browser.open(secondURL);
    ASSERT_TRUE(settle([&] { return !store->isSigningIn(); }));
    EXPECT_EQ(gateway.control("/__control/tokens").size(), 2u);
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_FALSE(store->lastError().has_value());
}

TEST_F(ZirnCreditsStoreBrowserSignInTest, PortalPagesAndSignOut)
{
    store->openTopUpPage(ZirnLanguage::tr);
    store->openBudgetsPage(ZirnLanguage::de);
    EXPECT_EQ(opened, (std::vector<std::string> { gateway.url("/kredi"), gateway.url("/en/usage") }));
    EXPECT_EQ(ZirnCreditsAccountManager::topUpURL("https://portal.example.test/", ZirnLanguage::de),
        "https://portal.example.test/en/credits");
    EXPECT_EQ(ZirnCreditsAccountManager::budgetsURL("javascript:alert(1)", ZirnLanguage::en), std::nullopt);

    runToEnd([&](auto done) { store->signOut(done); });
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_FALSE(savedToken().has_value());
    const auto requests = gateway.control("/__control/requests");
    EXPECT_EQ(requests.back()["path"], "/v1/logout");
}

// The sign-in address, with its state and PKCE challenge, was handed to xdg-open on its command
// line, where every local user can read it in /proc/<pid>/cmdline while the browser starts.
class ZirnCreditsStoreDesktopSignInTest : public ZirnCreditsStoreBrowserSignInTest {
protected:
    ZirnCreditsStoreDesktopSignInTest() { desktopBrowser = true; }
};

TEST_F(ZirnCreditsStoreDesktopSignInTest, TheSignInAddressStandsOnNoCommandLine)
{
    test::TempDir desktop;
    // xdg-open, found first in the program's own resource folder: it notes its command line and
    // starts the test desktop's browser, which notes its own and those above it.
    const auto config = desktop.write("browser.json",
        json { { "record", (desktop.path() / "pages.txt").string() },
            { "commandLines", (desktop.path() / "command-lines.jsonl").string() }, { "hosts", json::object() } }
            .dump());
    const auto opener = desktop.write("resources/bin/xdg-open",
        "#!/bin/sh\ncat /proc/$$/cmdline >> '" + (desktop.path() / "opener-cmdline").string()
            + "'\nexec /usr/bin/python3 " ZEVEZAZI_TEST_SUPPORT_DIR "/browser_stub.py '" + config.string()
            + "' \"$@\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const ZirnBundle before = ZirnBundle::main();
    ZirnBundle bundle;
    bundle.resourceDirectory = desktop.path() / "resources";
    ZirnBundle::setMain(bundle);
    struct Restore {
        const ZirnBundle& bundle;
        ~Restore() { ZirnBundle::setMain(bundle); }
    } restore { before };

    auto& s = *store;
    s.startOneClickSignIn();
    ASSERT_TRUE(settle([&] { return s.pendingConnectURL().has_value(); }));
    const auto address = *s.pendingConnectURL();
    ASSERT_TRUE(settle([&] { return !s.isSigningIn(); }));
    EXPECT_TRUE(s.isSignedIn()) << "the browser did not follow the page: " << s.lastError().value_or("");
    const auto parameter = [&](std::string_view name) {
        const auto at = address.find("&" + std::string(name) + "=");
        const auto start = address.find('=', at) + 1;
        return at == std::string::npos ? std::string() : address.substr(start, address.find('&', start) - start);
    };
    const auto state = parameter("state");
    const auto challenge = parameter("code_challenge");
    ASSERT_GE(state.size(), 16u) << address;
    ASSERT_GE(challenge.size(), 40u) << address;

    const auto openerLine = test::readAll(desktop.path() / "opener-cmdline");
    ASSERT_FALSE(openerLine.empty()) << "xdg-open was not started";
    std::string seen = openerLine;
    std::ifstream lines(desktop.path() / "command-lines.jsonl");
    int browsers = 0;
    for (std::string line; std::getline(lines, line); ++browsers) {
        const auto noted = json::parse(line);
        EXPECT_EQ(noted.at("pageMode"), "0o600") << "the page is readable by others";
        seen += noted.dump();
    }
    EXPECT_EQ(browsers, 1);
    EXPECT_EQ(seen.find(state), std::string::npos) << seen;
    EXPECT_EQ(seen.find(challenge), std::string::npos) << seen;
    EXPECT_EQ(seen.find("/baglan"), std::string::npos) << seen;

    // The page the browser read is gone at the next sign-in; the new one is private again.
    const auto pages = test::readAll(desktop.path() / "pages.txt");
    ASSERT_EQ(pages.rfind("file /", 0), 0u) << pages;
    const std::filesystem::path page = pages.substr(5, pages.find('\n') - 5);
    ASSERT_TRUE(ZirnWebBrowser::openWithoutCommandLine("http://127.0.0.1:9/nothing"));
    EXPECT_FALSE(std::filesystem::exists(page)) << page;
    // The browser is done with it before the desktop goes.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (test::readAll(desktop.path() / "pages.txt").find(" http://127.0.0.1:9/nothing") == std::string::npos
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
}

} // namespace
} // namespace reruvaz
