#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "CreditsFakes.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using nlohmann::json;
using test::FakeKeyring;
using test::LocalHttpServer;
using test::TempDir;
using Case = ZirnCreditsError::Case;

template <class Record> Record decoded(const json& value)
{
    auto record = Record::fromJson(value);
    EXPECT_TRUE(record.ok()) << (record.ok() ? "" : record.error().message());
    return record.ok() ? std::move(record).value() : Record {};
}

TEST(ZirnCreditsGatewayRecords, ProfileDefaultsAndFloors)
{
    const auto profile
        = decoded<ZirnCreditAccountProfile>({ { "available_micros", 2500000 }, { "held_micros", 500000 } });
    EXPECT_EQ(profile.balanceMicros, 3000000);
    EXPECT_EQ(profile.creditUnitMicros, 1000);
    EXPECT_EQ(profile.creditsAvailable(), 2500);
    EXPECT_EQ(profile.creditsHeld(), 500);
    EXPECT_EQ(profile.availableUSD(), 2.5);
    EXPECT_FALSE(profile.lowBalance);
    EXPECT_EQ(profile.portalUrl, "https://davovav.com");
    EXPECT_FALSE(profile.appBudgets || profile.currentAppBudget || profile.budgetWarnings);

    struct Row {
        const char* name;
        json reply;
        std::int64_t unit;
        std::int64_t balance;
        const char* portal;
    };
    const auto max = std::numeric_limits<std::int64_t>::max();
    const Row rows[] = {
        { "unit-zero-floors-to-one", { { "credit_unit_micros", 0 } }, 1, 0, "https://davovav.com" },
        { "unit-negative-floors-to-one", { { "credit_unit_micros", -5 } }, 1, 0, "https://davovav.com" },
        { "balance-kept-when-given", { { "balance_micros", 7 }, { "available_micros", 1 } }, 1000, 7,
            "https://davovav.com" },
        { "sum-beyond-64-bits-saturates", { { "available_micros", max }, { "held_micros", 5 } }, 1000, max,
            "https://davovav.com" },
        { "empty-portal-stays-empty", { { "portal_url", "" } }, 1000, 0, "" },
        { "null-counts-as-absent", { { "credit_unit_micros", nullptr }, { "portal_url", nullptr } }, 1000, 0,
            "https://davovav.com" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto p = decoded<ZirnCreditAccountProfile>(row.reply);
        EXPECT_EQ(p.creditUnitMicros, row.unit);
        EXPECT_EQ(p.balanceMicros, row.balance);
        EXPECT_EQ(p.portalUrl, row.portal);
    }
}

TEST(ZirnCreditsGatewayRecords, WrongTypesAndMissingRequiredMembersFailTheRecord)
{
    struct Row {
        const char* name;
        std::function<bool()> decodes;
    };
    const Row rows[] = {
        { "profile-text-for-number",
            [] {
                return ZirnCreditAccountProfile::fromJson(json { { "held_micros", "5" } }).ok();
            } },
        { "profile-number-for-boolean",
            [] {
                return ZirnCreditAccountProfile::fromJson(json { { "low_balance", 1 } }).ok();
            } },
        { "profile-bad-budget-in-list",
            [] {
                return ZirnCreditAccountProfile::fromJson(json { { "app_budgets", { { { "daily_ratio", 1 } } } } })
                    .ok();
            } },
        { "budget-without-app",
            [] {
                return ZirnAppBudgetStatus::fromJson(json { { "exceeded", true } }).ok();
            } },
        { "device-start-without-interval",
            [] {
                return ZirnDeviceSignInStart::fromJson(
                    json { { "device_code", "d" }, { "user_code", "u" }, { "verification_uri", "https://v" },
                        { "verification_uri_complete", "https://v?c" }, { "expires_in", 60 } })
                    .ok();
            } },
        { "provider-list-without-aliases",
            [] {
                return ZirnGatewayAIModelsResponse::fromJson(
                    json { { "credit_unit_micros", 1000 }, { "providers", json::array() } })
                    .ok();
            } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.decodes());
    }
}

TEST(ZirnCreditsGatewayRecords, BudgetRatiosAndWarnings)
{
    const auto bare = decoded<ZirnAppBudgetStatus>({ { "app", "Mail" } });
    EXPECT_EQ(bare.spentTodayCredits, 0);
    EXPECT_FALSE(bare.nearLimit || bare.exceeded || bare.hasAnyLimit());
    EXPECT_FALSE(bare.effectiveDailyRatio() || bare.effectiveMonthlyRatio());

    EXPECT_FALSE(decoded<ZirnAppBudgetStatus>({ { "app", "A" }, { "daily_limit_credits", 0 } }).effectiveDailyRatio());
    EXPECT_EQ(
        decoded<ZirnAppBudgetStatus>({ { "app", "A" }, { "daily_limit_credits", 200 }, { "spent_today_credits", 50 } })
            .effectiveDailyRatio(),
        0.25);
    EXPECT_EQ(decoded<ZirnAppBudgetStatus>({ { "app", "A" }, { "daily_limit_credits", 200 }, { "daily_ratio", 0.9 } })
                  .effectiveDailyRatio(),
        0.9);
    EXPECT_EQ(
        decoded<ZirnAppBudgetStatus>({ { "app", "A" }, { "monthly_limit_credits", 10 }, { "spent_month_credits", 5 } })
            .effectiveMonthlyRatio(),
        0.5);

    const auto warning
        = decoded<ZirnBudgetWarning>({ { "kind", "cap" }, { "severity", "CRITICAL" }, { "message", "m" } });
    EXPECT_EQ(warning.id(), "cap|CRITICAL||m");
    EXPECT_TRUE(warning.isCritical());
    EXPECT_FALSE(
        decoded<ZirnBudgetWarning>({ { "kind", "k" }, { "severity", "warning" }, { "message", "m" } }).isCritical());
}

TEST(ZirnCreditsGatewayRecords, UpdatingTheBalanceFromLiveFigures)
{
    ZirnCreditAccountProfile base;
    base.heldMicros = 10;
    base.lowBalance = true;
    struct Row {
        const char* name;
        std::optional<double> usd;
        std::optional<double> credits;
        std::optional<double> threshold;
        std::int64_t available;
        bool lowBalance;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto max = std::numeric_limits<std::int64_t>::max();
    const Row rows[] = {
        { "dollars-win-and-round-half-away", 0.0000025, 5, std::nullopt, 3, true },
        { "credits-below-default-threshold", std::nullopt, 1500, std::nullopt, 1500000, true },
        { "credits-above-own-threshold", std::nullopt, 1500, 1000, 1500000, false },
        { "negative-dollars-give-zero", -1, std::nullopt, std::nullopt, 0, true },
        { "dollars-not-a-number-fall-back-to-credits", nan, 3000, std::nullopt, 3000000, false },
        { "beyond-64-bits-saturates", 1e30, std::nullopt, std::nullopt, max, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto profile = base;
        profile.lowBalanceThresholdCredits = row.threshold;
        const auto updated = profile.updatingBalance(row.usd, row.credits);
        EXPECT_EQ(updated.availableMicros, row.available);
        EXPECT_EQ(updated.balanceMicros, row.available == max ? max : row.available + 10);
        EXPECT_EQ(updated.lowBalance, row.lowBalance);
    }
    EXPECT_EQ(base.updatingBalance(std::nullopt, std::nullopt), base);
    EXPECT_EQ(base.updatingBalance(nan, inf), base);
}

TEST(ZirnCreditsGatewayRecords, ErrorTextsInBothLanguages)
{
    struct Row {
        ZirnCreditsError error;
        const char* english;
        const char* turkish;
    };
    const Row rows[] = {
        { ZirnCreditsError::insufficientCredits(5),
            "Insufficient Davovav Credits. Top up at davovav.com or switch to your own API key / local Ollama.",
            "Davovav Krediniz yetersiz. davovav.com üzerinden kredi yükleyebilir veya kendi API anahtarınıza / yerel "
            "Ollama'ya geçebilirsiniz." },
        { ZirnCreditsError::serverError(0, "No HTTP response"), "HTTP 0: No HTTP response",
            "HTTP 0: No HTTP response" },
        { ZirnCreditsError::signInFailed("access_denied"), "access_denied", "access_denied" },
        { ZirnCreditsError::plain(Case::invalidGatewayURL), "Invalid Davovav API gateway URL.",
            "Geçersiz Davovav API geçit adresi." },
        { ZirnCreditsError::plain(Case::notSignedIn), "Connect your davovav.com account first to use Davovav Credits.",
            "Davovav Kredisi kullanmak için önce davovav.com hesabınızı bağlayın." },
        { ZirnCreditsError::plain(Case::unauthorized),
            "Your Davovav session expired. Please reconnect your davovav.com account.",
            "Davovav oturumunuzun süresi doldu. Lütfen davovav.com hesabınızı yeniden bağlayın." },
        { ZirnCreditsError::plain(Case::signInTimedOut), "Browser sign-in timed out. Please try connecting again.",
            "Tarayıcı bağlantısı zaman aşımına uğradı. Lütfen yeniden bağlanmayı deneyin." },
        { ZirnCreditsError::plain(Case::signInCancelled), "Sign-in was cancelled.", "Hesap bağlantısı iptal edildi." },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.english);
        EXPECT_EQ(row.error.description(ZirnLanguage::en), row.english);
        EXPECT_EQ(row.error.description(ZirnLanguage::tr), row.turkish);
        EXPECT_EQ(std::string(row.error.what()), row.english);
    }
}

class ZirnCreditsGatewayCallsTest : public ::testing::Test {
protected:
    std::unique_ptr<ZirnCreditsAccountManager> manager(std::optional<std::string> gateway = std::nullopt)
    {
        return std::make_unique<ZirnCreditsAccountManager>(ZirnCreditsAccountManager::Options {
            .accountDirectory = account.path(),
            .gatewayURLOverride = gateway.value_or(server.url("")),
            .secrets = keyring.store(),
        });
    }

    template <class Call> ZirnCreditsError creditsError(Call&& call)
    {
        try {
            call();
        } catch (const ZirnCreditsError& error) {
            return error;
        }
        ADD_FAILURE() << "no ZirnCreditsError";
        return ZirnCreditsError::plain(Case::signInCancelled);
    }

    LocalHttpServer server;
    TempDir account;
    FakeKeyring keyring;
};

TEST_F(ZirnCreditsGatewayCallsTest, RequestsCarryTheirPathsBodiesAndCredentials)
{
    const auto profileBody = json { { "available_micros", 5 } }.dump();
    server.addRoute({ .method = "POST",
        .path = "/v1/device/code",
        .body = json { { "device_code", "d" }, { "user_code", "U-1" }, { "verification_uri", "https://v" },
            { "verification_uri_complete", "https://v?c=U-1" }, { "expires_in", 600 }, { "interval", 5 } }
                    .dump() });
    server.addRoute({ .method = "GET", .path = "/v1/me", .body = profileBody });
    server.addRoute(
        { .method = "PUT", .path = "/v1/app-budgets", .body = json { { "budget", { { "app", "Mail" } } } }.dump() });
    server.addRoute({ .method = "DELETE", .path = "/v1/app-budgets/Mail%20App%2Fbeta", .status = 204 });
    server.addRoute({ .method = "GET",
        .path = "/v1/ai/models",
        .body
        = json { { "credit_unit_micros", 1000 }, { "providers", json::array() }, { "aliases", { "fast" } } }.dump() });
    server.addRoute({ .method = "POST", .path = "/v1/logout", .status = 204 });

    auto gateway = manager();
    // Signed out: no traffic at all, even towards an address that is not one.
    EXPECT_EQ(creditsError([&] { (void)manager("not a url")->fetchProfile(); }).errorCase(), Case::notSignedIn);
    EXPECT_TRUE(server.requests().empty());

    const auto start = gateway->startDeviceSignIn("Mail");
    EXPECT_EQ(start.userCode, "U-1");
    ASSERT_TRUE(gateway->saveToken("tok-1").ok());
    EXPECT_EQ(gateway->fetchProfile().availableMicros, 5);
    EXPECT_EQ(gateway->fetchProfile("override").availableMicros, 5);
    const auto saved = gateway->saveAppBudget(" Mail \n", 0, -3, std::nullopt);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->app, "Mail");
    (void)gateway->saveAppBudget("Mail", 100, 2000, 0);
    gateway->deleteAppBudget("Mail App/beta");
    EXPECT_EQ(gateway->fetchAvailableAIProviders().aliases, std::vector<std::string> { "fast" });
    gateway->signOut();
    EXPECT_FALSE(gateway->savedToken().has_value());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 8u);
    struct Expected {
        const char* method;
        const char* path;
        const char* bearer; // null: no credentials at all
        json body; // null: no body
    };
    const Expected expected[] = {
        { "POST", "/v1/device/code", nullptr, { { "client", "Mail Linux" } } },
        { "GET", "/v1/me", "Bearer tok-1", nullptr },
        { "GET", "/v1/me", "Bearer override", nullptr },
        { "PUT", "/v1/app-budgets", "Bearer tok-1",
            { { "app", "Mail" }, { "daily_limit_credits", nullptr }, { "monthly_limit_credits", nullptr } } },
        { "PUT", "/v1/app-budgets", "Bearer tok-1",
            { { "app", "Mail" }, { "daily_limit_credits", 100 }, { "monthly_limit_credits", 2000 },
                { "low_balance_threshold_credits", nullptr } } },
        { "DELETE", "/v1/app-budgets/Mail%20App%2Fbeta", "Bearer tok-1", nullptr },
        { "GET", "/v1/ai/models", "Bearer tok-1", nullptr },
        { "POST", "/v1/logout", "Bearer tok-1", nullptr },
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(requests[i].method, expected[i].method);
        EXPECT_EQ(requests[i].path, expected[i].path);
        EXPECT_EQ(requests[i].header("Authorization"),
            expected[i].bearer ? std::optional<std::string>(expected[i].bearer) : std::nullopt);
        EXPECT_EQ(requests[i].header("X-Brannick-App").has_value(), expected[i].bearer != nullptr);
        if (expected[i].bearer) {
            EXPECT_EQ(*requests[i].header("X-Brannick-App"), ZirnCreditsAccountManager::currentAppHeader());
        }
        EXPECT_FALSE(requests[i].header("Accept").has_value() && *requests[i].header("Accept") != "*/*");
        if (expected[i].body.is_null()) {
            EXPECT_TRUE(requests[i].body.empty());
        } else {
            EXPECT_EQ(json::parse(requests[i].body), expected[i].body);
            EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        }
    }
}

TEST_F(ZirnCreditsGatewayCallsTest, StatusesAndRepliesBecomeTheRightOutcome)
{
    auto gateway = manager();
    ASSERT_TRUE(gateway->saveToken("tok").ok());
    using Kind = ZirnDevicePollResult::Kind;
    struct Poll {
        const char* name;
        int status;
        std::string body;
        std::optional<Kind> kind; // none: the status error
    };
    const Poll polls[] = {
        { "pending-on-400", 400, R"({"error":"authorization_pending"})", Kind::pending },
        { "slow-down", 400, R"({"error":"slow_down"})", Kind::slowDown },
        { "denied", 403, R"({"error":"access_denied"})", Kind::denied },
        { "expired", 400, R"({"error":"expired_token"})", Kind::expired },
        { "invalid-grant-is-expired", 400, R"({"error":"invalid_grant"})", Kind::expired },
        { "empty-token-without-error", 200, R"({"access_token":""})", std::nullopt },
        { "unknown-error", 400, R"({"error":"teapot"})", std::nullopt },
        { "not-json", 500, "<html>", std::nullopt },
    };
    for (const auto& poll : polls) {
        SCOPED_TRACE(poll.name);
        server.addRoute({ .method = "POST", .path = "/v1/device/token", .status = poll.status, .body = poll.body });
        if (poll.kind) {
            EXPECT_EQ(gateway->pollDeviceSignIn("d").kind, *poll.kind);
        } else {
            const auto error = creditsError([&] { (void)gateway->pollDeviceSignIn("d"); });
            EXPECT_EQ(error.errorCase(), Case::serverError);
            EXPECT_EQ(error.status(), poll.status);
            EXPECT_EQ(error.message(), poll.body);
        }
    }
    server.addRoute({ .method = "POST", .path = "/v1/device/token", .body = R"({"access_token":"new-token"})" });
    EXPECT_EQ(gateway->pollDeviceSignIn("d"), (ZirnDevicePollResult { Kind::approved, "new-token" }));
    EXPECT_EQ(gateway->savedToken(), "new-token");

    server.addRoute({ .method = "GET", .path = "/v1/me", .status = 401 });
    EXPECT_EQ(creditsError([&] { (void)gateway->fetchProfile(); }).errorCase(), Case::unauthorized);
    server.addRoute({ .method = "GET", .path = "/v1/me", .status = 403, .body = "forbidden here" });
    const auto forbidden = creditsError([&] { (void)gateway->fetchProfile(); });
    EXPECT_EQ(forbidden, ZirnCreditsError::serverError(403, "forbidden here"));
    server.addRoute({ .method = "GET", .path = "/v1/me", .body = R"({"held_micros":"x"})" });
    EXPECT_EQ(creditsError([&] { (void)gateway->fetchProfile(); }).errorCase(), Case::invalidReply);

    server.addRoute({ .method = "POST", .path = "/v1/connect/token", .status = 401, .body = "no" });
    EXPECT_EQ(
        creditsError([&] { (void)gateway->redeemConnectCode("c", "v"); }), ZirnCreditsError::serverError(401, "no"));

    server.addRoute({ .method = "PUT", .path = "/v1/app-budgets", .body = R"({"something":"else"})" });
    EXPECT_FALSE(gateway->saveAppBudget("Mail", 1, 1, std::nullopt).has_value());
    EXPECT_EQ(creditsError([&] { (void)gateway->saveAppBudget(" \n", 1, 1, std::nullopt); }),
        ZirnCreditsError::serverError(400, "Missing app identifier."));
}

TEST_F(ZirnCreditsGatewayCallsTest, ATokenTheKeyringRefusesFailsTheSignIn)
{
    auto gateway = manager();
    keyring.failure = ZirnKeychainError(ZirnKeychainError::Case::unavailable, "no keyring");
    server.addRoute({ .method = "POST", .path = "/v1/connect/token", .body = R"({"access_token":"fresh"})" });
    EXPECT_EQ(creditsError([&] { (void)gateway->redeemConnectCode("c", "v"); }).errorCase(), Case::signInFailed);
    EXPECT_FALSE(gateway->savedToken().has_value());
}

TEST_F(ZirnCreditsGatewayCallsTest, SignOutClearsTheTokenWithTheGatewayDown)
{
    auto gateway = manager("http://127.0.0.1:1");
    ASSERT_TRUE(gateway->saveToken("tok").ok());
    gateway->signOut();
    EXPECT_FALSE(gateway->savedToken().has_value());
}

TEST_F(ZirnCreditsGatewayCallsTest, TheTokenNeverTravelsInTheClearOffThisMachine)
{
    // An override in plain http to another host is passed over for the built-in https gateway,
    // so the token can only go there.
    auto gateway = manager("http://gateway.example.test");
    EXPECT_EQ(gateway->gatewayURL(), "https://api.davovav.com");
}

} // namespace
} // namespace reruvaz
