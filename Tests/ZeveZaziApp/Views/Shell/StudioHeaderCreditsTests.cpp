#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ReruVaz/Credits/CreditsFakes.h"
#include "ReruVaz/Credits/ZirnCreditsAccountManager.h"
#include "ReruVaz/Credits/ZirnCreditsAccountStore.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadge.h"
#include "ReruVaz/Design/Sheets/ZirnVersionBadgeButton.h"
#include "ReruVaz/UI/ZirnCreditsHeaderPill.h"
#include "ReruVaz/UI/ZirnCreditsWalletPopover.h"
#include "Support/BuildVersion.h"
#include "Support/LocalHttpServer.h"
#include "Support/ViewModelHarness.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/Views/Shell/StudioHeaderBar.h"

namespace {

using namespace zevezazi;
using json = nlohmann::json;
using reruvaz::ZirnLanguage;
using reruvaz::test::LocalHttpServer;

const bool headerShowsBuildVersion = test::installBuildVersion();

// The credit gateway as the header meets it: the account's profile, its AI models, and a chat
// reply that carries the balance left after the call was billed.
struct CreditGateway {
    LocalHttpServer server;
    CreditGateway()
    {
        const auto jsonRoute = [this](const char* method, const char* path, std::string body) {
            server.addRoute({ .method = method,
                .path = path,
                .status = 200,
                .headers = { { "Content-Type", "application/json" } },
                .body = std::move(body) });
        };
        jsonRoute("GET", "/v1/me", json { { "email", "ada@example.test" }, { "available_micros", 5'000'000 } }.dump());
        jsonRoute("GET", "/v1/ai/models",
            json { { "credit_unit_micros", 1000 }, { "aliases", json::array() }, { "providers", json::array() } }
                .dump());
        jsonRoute("POST", "/v1/ai/chat/completions",
            R"({"choices":[{"message":{"role":"assistant","content":"- Agreed"}}],"davovav_billing":{"available_usd":"3.25"}})");
    }
};

class StudioHeaderCredits : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reruvaz::test::widgetApplication(); }

    CreditGateway gateway;
    test::ViewModelHarness harness;
    reruvaz::test::FakeKeyring keyring;
    std::shared_ptr<reruvaz::ZirnCreditsAccountManager> account = std::make_shared<reruvaz::ZirnCreditsAccountManager>(
        reruvaz::ZirnCreditsAccountManager::Options { .accountDirectory = harness.dir().path() / "credits",
            .gatewayURLOverride = gateway.server.url(""),
            .secrets = keyring.store() });
    std::unique_ptr<reruvaz::ZirnCreditsAccountStore> store = [this] {
        reruvaz::ZirnCreditsAccountStore::Options options;
        options.appName = [] { return std::string("ZeveZazi"); };
        return std::make_unique<reruvaz::ZirnCreditsAccountStore>(account, options);
    }();
};

// The pill in the header shows the account's balance, follows it after an AI call the gateway
// billed, and opens the wallet.
TEST_F(StudioHeaderCredits, ThePillShowsTheBalanceLeftAfterABilledAICall)
{
    ASSERT_TRUE(account->saveToken("gateway-token"));
    harness.customize = [this](DuruVuvezoViewModel::Dependencies& dependencies) {
        dependencies.creditsAccount = account;
        dependencies.creditsStore = store.get();
    };
    auto& model = harness.open();
    model.settings.modify([&](MailSettings& settings) {
        settings.aiConfig = reruvaz::ZirnAIConfig { reruvaz::ZirnAIProvider::davovavCredits,
            gateway.server.url("/v1/ai/chat/completions"), "m" };
    });
    ASSERT_TRUE(model.selectedThread().has_value());

    StudioHeaderBar header(harness.logger.get(), ZirnLanguage::en, nullptr, store.get());
    header.resize(1320, 52);
    header.show();
    reruvaz::ZirnCreditsHeaderPill* pill = header.creditsPill();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isVisible());
    // Shown, the pill asks for the account once.
    ASSERT_TRUE(harness.settle([&] { return store->isSignedIn() && !store->isRefreshing(); }));
    const std::string before = pill->pillLabel();
    EXPECT_EQ(pill->text().toStdString(), before);

    model.summarizeSelectedThread();
    ASSERT_TRUE(harness.settle([&] { return !*model.isGeneratingAI; }));
    EXPECT_FALSE(*model.toastIsError) << model.toastMessage->value_or("");
    ASSERT_TRUE(harness.settle([&] { return store->profile() && store->profile()->availableMicros == 3'250'000; }));
    EXPECT_NE(pill->pillLabel(), before);
    EXPECT_EQ(pill->text().toStdString(), pill->pillLabel());
    const auto chat = gateway.server.requests().back();
    EXPECT_EQ(chat.header("Authorization"), "Bearer gateway-token");
    // The badge names the build's own version, as in the running program.
    const auto built = applicationBundle();
    EXPECT_EQ(header.versionBadge()->badge()->text().toStdString(),
        "v" + built.infoString("CFBundleShortVersionString").value_or("?"));
    reruvaz::test::saveArtifact(header, "studio-header-credits-en");

    pill->click();
    ASSERT_NE(pill->popover(), nullptr);
    EXPECT_TRUE(pill->popover()->isVisible());
    reruvaz::test::saveArtifact(*pill->popover(), "studio-header-wallet-en");
    pill->popover()->hide();

    header.setLanguage(ZirnLanguage::tr);
    EXPECT_EQ(pill->language(), ZirnLanguage::tr);
    EXPECT_EQ(pill->text().toStdString(), pill->pillLabel());
    reruvaz::test::saveArtifact(header, "studio-header-credits-tr");
    pill->click();
    ASSERT_NE(pill->popover(), nullptr);
    reruvaz::test::saveArtifact(*pill->popover(), "studio-header-wallet-tr");
    pill->popover()->hide();
}

} // namespace
