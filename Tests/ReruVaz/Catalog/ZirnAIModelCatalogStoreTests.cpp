#include <gtest/gtest.h>

#include "CatalogFixtures.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogStore.h"
#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/LocalHttpServer.h"
#include "Support/NginxServer.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using Field = ZirnAIModelCatalogStore::Field;
using test::LocalHttpServer;
using test::NginxServer;
using test::TempDir;

class ZirnAIModelCatalogStoreTest : public ::testing::Test {
protected:
    void SetUp() override { MainActor::install(loop); }
    void TearDown() override { MainActor::uninstall(); }

    std::shared_ptr<ZirnAIModelRegistry> registryFor(const std::string& url)
    {
        ZirnAIModelRegistry::Options options;
        options.cacheDirectory = cache.path() / "AI";
        options.remoteURLOverride = url;
        options.discoveryTimeout = 1s;
        return std::make_shared<ZirnAIModelRegistry>(options);
    }

    // Runs the main loop until the refresh in progress has ended.
    void finish(ZirnAIModelCatalogStore& store)
    {
        ASSERT_TRUE(loop->runUntil([&] { return !store.isSyncing(); }, 60s));
    }

    std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>();
    TempDir cache;
};

TEST_F(ZirnAIModelCatalogStoreTest, StartsWithTheBuiltInCatalogAndAddressWhateverTheOverride)
{
    test::ScopedEnv env("DAVOVAV_AI_MODELS_URL", "https://mirror.example.test/models.json");
    ZirnAIModelCatalogStore store(registryFor("https://other.example.test/models.json"));
    EXPECT_EQ(store.document(), ZirnAIModelRegistry::loadBundledFallback());
    EXPECT_EQ(store.meta().origin, ZirnAICatalogOrigin::bundled);
    EXPECT_EQ(store.meta().sourceUrl, ZirnAIModelRegistry::defaultCatalogURL);
    EXPECT_FALSE(store.meta().catalogVersion.has_value());
    EXPECT_FALSE(store.isSyncing());
    EXPECT_TRUE(store.discoveredLocalModels().empty());
}

// An update the person asked for that brought no catalog said nothing: the list looked the same
// as before. The store keeps why, and the next good check clears it.
TEST_F(ZirnAIModelCatalogStoreTest, AForcedUpdateThatBringsNoCatalogKeepsWhy)
{
    std::uint16_t closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    LocalHttpServer server;
    struct Case {
        const char* name;
        std::string url;
        int status;
        std::string body;
        std::optional<int> statusCode;
        bool notACatalog;
        bool transport;
    };
    const Case cases[] = {
        { "server-error", server.url("/models.json"), 503, "busy", 503, false, false },
        { "html-page", server.url("/models.json"), 200, "<html>Sign in</html>", std::nullopt, true, false },
        { "nothing-listens", "http://127.0.0.1:" + std::to_string(closedPort) + "/models.json", 0, "", std::nullopt,
            false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status != 0)
            server.addRoute({ .path = "/models.json", .status = c.status, .body = c.body });
        ZirnAIModelCatalogStore store(
            registryFor(c.url), { .ollamaBaseURL = "http://127.0.0.1:1", .lmStudioBaseURL = "http://127.0.0.1:1/v1" });
        store.refresh(true, false);
        finish(store);
        ASSERT_TRUE(store.updateFailure().has_value());
        EXPECT_EQ(store.updateFailure()->host, "127.0.0.1");
        EXPECT_EQ(store.updateFailure()->statusCode, c.statusCode);
        EXPECT_EQ(store.updateFailure()->notACatalog, c.notACatalog);
        EXPECT_EQ(!store.updateFailure()->transportEN.empty(), c.transport);
        EXPECT_EQ(store.document(), ZirnAIModelRegistry::loadBundledFallback());
    }

    // A refresh the person did not ask for fails quietly; the next good check clears the failure.
    server.addRoute({ .path = "/models.json", .status = 503, .body = "busy" });
    ZirnAIModelCatalogStore store(registryFor(server.url("/models.json")),
        { .ollamaBaseURL = "http://127.0.0.1:1", .lmStudioBaseURL = "http://127.0.0.1:1/v1" });
    store.refresh(false, false);
    finish(store);
    EXPECT_FALSE(store.updateFailure().has_value());
    store.refresh(true, false);
    finish(store);
    ASSERT_TRUE(store.updateFailure().has_value());
    EXPECT_EQ(store.updateFailure()->description(ZirnLanguage::en),
        "The catalog could not be updated from 127.0.0.1 (the server answered HTTP 503). The list shows the catalog in "
        "use; try again later.");
    EXPECT_EQ(store.updateFailure()->description(ZirnLanguage::tr),
        "Katalog 127.0.0.1 adresinden güncellenemedi (sunucu HTTP 503 yanıtı verdi). Liste kullanımdaki kataloğu "
        "gösteriyor; daha sonra yeniden deneyin.");
    server.addRoute({ .path = "/models.json", .body = test::catalogText("served") });
    store.refresh(false, false);
    finish(store);
    EXPECT_FALSE(store.updateFailure().has_value());
    EXPECT_EQ(store.document().catalogVersion(), "served");
}

TEST_F(ZirnAIModelCatalogStoreTest, RefreshPublishesInOrderAndDropsAnOverlappingOne)
{
    NginxServer nginx;
    nginx.writeFile("models.json", test::catalogText("served"));
    LocalHttpServer ollama;
    ollama.addRoute({ .path = "/api/tags", .body = R"({"models":[{"name":"m1"}]})" });
    ZirnAIModelCatalogStore store(registryFor(nginx.url("/models.json")),
        { .ollamaBaseURL = ollama.url(""), .lmStudioBaseURL = "http://127.0.0.1:1/v1" });

    std::vector<Field> log;
    int willChange = 0;
    auto willConnection = store.objectWillChange.connect([&] { ++willChange; });
    auto connection = store.published.connect([&](Field field) { log.push_back(field); });

    store.refresh(false, true);
    EXPECT_TRUE(store.isSyncing());
    // A forced refresh while one runs is dropped: no second download reaches nginx.
    store.refresh(true, true);
    finish(store);

    EXPECT_EQ(nginx.accessLog(1).size(), 1u);
    const std::vector<Field> expected { Field::isSyncing, Field::document, Field::meta, Field::document, Field::meta,
        Field::discoveredLocalModels, Field::isSyncing };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(willChange, static_cast<int>(expected.size()));
    EXPECT_EQ(store.document().catalogVersion(), "served");
    EXPECT_EQ(store.meta().origin, ZirnAICatalogOrigin::remote);
    ASSERT_EQ(store.discoveredLocalModels().size(), 1u);
    EXPECT_EQ(store.discoveredLocalModels()[0].displayName, "Model m1");

    // While the catalog is fresh, a refresh publishes the same values again without a download,
    // and without discovery the found models stay.
    log.clear();
    store.refresh(false, false);
    finish(store);
    EXPECT_EQ(nginx.accessLog().size(), 1u);
    EXPECT_EQ(log,
        (std::vector<Field> {
            Field::isSyncing, Field::document, Field::meta, Field::document, Field::meta, Field::isSyncing }));
    EXPECT_EQ(store.discoveredLocalModels().size(), 1u);

    // With both local servers down the list empties.
    ZirnAIModelCatalogStore down(registryFor(nginx.url("/models.json")),
        { .ollamaBaseURL = "http://127.0.0.1:1", .lmStudioBaseURL = "http://127.0.0.1:1/v1" });
    down.refresh(false, true);
    finish(down);
    EXPECT_TRUE(down.discoveredLocalModels().empty());
}

} // namespace
} // namespace reruvaz
