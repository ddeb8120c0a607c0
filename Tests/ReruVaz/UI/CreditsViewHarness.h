#pragma once

// The credits store of the AI and credits view tests: a real store and manager over a local HTTP
// server playing the credit gateway, an in-memory keyring and a recorded browser, with the main
// actor running in Qt's event loop.

#include <QTest>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Credits/CreditsFakes.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/Design/Window/QtMainActorBackend.h"
#include "ReruVaz/UI/ZirnCreditsAuthBlock.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"
#include "Support/WidgetWaits.h"

namespace reruvaz::test {

inline nlohmann::json budgetProfile()
{
    return { { "email", "ada@example.test" }, { "available_micros", 1'234'600 }, { "held_micros", 2'000 },
        { "credit_unit_micros", 1000 },
        { "current_app_budget",
            { { "app", "ZeveZazi" }, { "daily_limit_credits", 50 }, { "monthly_limit_credits", 12.5 },
                { "spent_today_credits", 40 }, { "spent_month_credits", 3 }, { "monthly_ratio", 12.5 },
                { "near_limit", true } } },
        { "budget_warnings",
            { { { "kind", "daily" }, { "severity", "CRITICAL" },
                { "message", "Daily cap <b>nearly</b> used & more" } } } } };
}

class CreditsViewHarness {
public:
    explicit CreditsViewHarness(const nlohmann::json& profile = budgetProfile())
    {
        widgetApplication();
        MainActor::install(std::make_shared<QtMainActorBackend>());
        setProfile(profile);
        gateway.addRoute(
            { .path = "/v1/ai/models", .body = R"({"credit_unit_micros":1000,"aliases":[],"providers":[]})" });
        gateway.addRoute({ .method = "PUT", .path = "/v1/app-budgets", .body = "{}" });
        gateway.addRoute({ .method = "DELETE", .path = "/v1/app-budgets/ZeveZazi", .status = 204 });
        manager = std::make_shared<ZirnCreditsAccountManager>(ZirnCreditsAccountManager::Options {
            .accountDirectory = account.path(), .gatewayURLOverride = gateway.url(""), .secrets = keyring.store() });
        ZirnCreditsAccountStore::Options options;
        options.openURL = [this](const std::string& url) {
            std::lock_guard lock(mutex);
            opened.push_back(url);
        };
        options.appName = [] { return std::string("ZeveZazi"); };
        store = std::make_unique<ZirnCreditsAccountStore>(manager, options);
        ZirnCreditsAuthBlock::setPageOpener([this](const std::string& url) {
            std::lock_guard lock(mutex);
            opened.push_back(url);
        });
    }

    ~CreditsViewHarness()
    {
        store.reset();
        ZirnCreditsAuthBlock::setPageOpener({});
        MainActor::uninstall();
    }

    void setProfile(const nlohmann::json& profile) { gateway.addRoute({ .path = "/v1/me", .body = profile.dump() }); }

    // Pastes a token and waits for the signed-in account.
    bool signIn()
    {
        bool done = false;
        store->saveManualToken("tok-test", [&](bool) { done = true; });
        return reruvaz::test::waitWithEvents([&] { return done; }) && store->isSignedIn();
    }

    std::vector<LocalHttpServer::RecordedRequest> requests(const std::string& method, const std::string& prefix)
    {
        std::vector<LocalHttpServer::RecordedRequest> found;
        for (auto& request : gateway.requests()) {
            if (request.method == method && request.path.rfind(prefix, 0) == 0)
                found.push_back(std::move(request));
        }
        return found;
    }

    std::vector<std::string> openedPages()
    {
        std::lock_guard lock(mutex);
        return opened;
    }

    LocalHttpServer gateway;
    TempDir account;
    FakeKeyring keyring;
    std::shared_ptr<ZirnCreditsAccountManager> manager;
    std::unique_ptr<ZirnCreditsAccountStore> store;

private:
    std::mutex mutex;
    std::vector<std::string> opened;
};

} // namespace reruvaz::test
