#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CatalogFixtures.h"
#include "ReruVaz/Catalog/ZirnAIModelRegistry.h"
#include "ReruVaz/Files/ZirnDefaults.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/Iso8601.h"
#include "Support/LocalHttpServer.h"
#include "Support/NginxServer.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using namespace std::chrono_literals;
using test::catalogText;
using test::LocalHttpServer;
using test::NginxServer;
using test::readAll;
using test::ScopedEnv;
using test::TempDir;

constexpr std::string_view catalogPath = "/api/v1/ai/models.json";

TimePoint startTime() { return *parseIso8601("2026-01-31T09:15:02Z"); }

ZirnAIModelRegistry::Options optionsFor(const TempDir& cache, const std::string& url, const Clock& clock)
{
    ZirnAIModelRegistry::Options options;
    options.cacheDirectory = cache.path() / "AI";
    options.remoteURLOverride = url;
    options.clock = &clock;
    return options;
}

std::string expectedMeta(const std::string& etag, const std::string& syncedAt, const std::string& checkedAt,
    const std::string& url, const std::string& version)
{
    std::string escapedUrl;
    for (const char c : url) {
        if (c == '/')
            escapedUrl += '\\';
        escapedUrl += c;
    }
    std::string escapedTag;
    for (const char c : etag) {
        if (c == '"')
            escapedTag += '\\';
        escapedTag += c;
    }
    return "{\n  \"catalogVersion\" : \"" + version + "\",\n  \"etag\" : \"" + escapedTag
        + "\",\n  \"lastCheckedAt\" : \"" + checkedAt + "\",\n  \"lastSyncedAt\" : \"" + syncedAt
        + "\",\n  \"origin\" : \"remote\",\n  \"sourceUrl\" : \"" + escapedUrl + "\"\n}";
}

TEST(ZirnAIModelRegistry, ConditionalDownloadsAgainstNginx)
{
    NginxServer nginx;
    const auto served = catalogText("v1", 60);
    nginx.writeFile("api/v1/ai/models.json", served);
    TempDir cache;
    ManualClock clock(startTime());
    const auto url = nginx.url(catalogPath);
    ZirnAIModelRegistry registry(optionsFor(cache, url, clock));

    // Before any download: the built-in catalog, and the first sync goes to the network.
    EXPECT_EQ(registry.loadCurrent().meta.origin, ZirnAICatalogOrigin::bundled);
    const auto first = registry.syncIfNeeded(false);
    ASSERT_TRUE(first.updated);
    EXPECT_EQ(first.document.catalogVersion(), "v1");
    EXPECT_EQ(readAll(registry.modelsFileURL()), served);
    ASSERT_TRUE(first.meta.etag.has_value());
    EXPECT_EQ(readAll(registry.metaFileURL()),
        expectedMeta(*first.meta.etag, "2026-01-31T09:15:02Z", "2026-01-31T09:15:02Z", url, "v1"));
    ASSERT_EQ(nginx.accessLog(1).size(), 1u);
    EXPECT_EQ(nginx.accessLog().at(0).userAgent, "ReruVaz-AICatalog/1.0");
    EXPECT_EQ(nginx.accessLog().at(0).accept, "application/json");

    // Inside the five-minute floor nothing reaches the server.
    clock.advance(299s);
    EXPECT_FALSE(registry.syncIfNeeded(false).updated);
    EXPECT_EQ(nginx.accessLog().size(), 1u);

    // At 300 s the stored tag goes back, and the 304 only moves lastCheckedAt.
    clock.advance(1s);
    const auto checked = registry.syncIfNeeded(false);
    EXPECT_FALSE(checked.updated);
    auto hits = nginx.accessLog(2);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].ifNoneMatch, *first.meta.etag);
    EXPECT_EQ(hits[1].status, 304);
    EXPECT_EQ(checked.meta.lastCheckedAt, "2026-01-31T09:20:02Z");
    EXPECT_EQ(checked.meta.lastSyncedAt, first.meta.lastSyncedAt);
    EXPECT_EQ(checked.meta.etag, first.meta.etag);
    EXPECT_EQ(checked.meta.origin, ZirnAICatalogOrigin::remote);
    EXPECT_EQ(checked.document, first.document);
    EXPECT_EQ(readAll(registry.modelsFileURL()), served);
    EXPECT_EQ(readAll(registry.metaFileURL()),
        expectedMeta(*first.meta.etag, "2026-01-31T09:15:02Z", "2026-01-31T09:20:02Z", url, "v1"));

    // A forced sync sends no tag and downloads in full.
    const auto forced = registry.syncIfNeeded(true);
    hits = nginx.accessLog(3);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[2].ifNoneMatch, "");
    EXPECT_EQ(hits[2].status, 200);
    EXPECT_TRUE(forced.updated);

    // A changed file (new size and time) has a new tag and is adopted.
    const auto changed = catalogText("v2-longer", 60);
    nginx.writeFile("api/v1/ai/models.json", changed);
    std::filesystem::last_write_time(
        nginx.root() / "api/v1/ai/models.json", std::filesystem::file_time_type::clock::now() + 10s);
    clock.advance(300s);
    const auto adopted = registry.syncIfNeeded(false);
    EXPECT_TRUE(adopted.updated);
    EXPECT_EQ(adopted.document.catalogVersion(), "v2-longer");
    EXPECT_NE(adopted.meta.etag, first.meta.etag);
    EXPECT_EQ(readAll(registry.modelsFileURL()), changed);

    // A new registry on the same folder reads what was stored, with its origin.
    ZirnAIModelRegistry restarted(optionsFor(cache, url, clock));
    const auto reloaded = restarted.loadCurrent();
    EXPECT_EQ(reloaded.document, adopted.document);
    EXPECT_EQ(reloaded.meta, adopted.meta);
}

TEST(ZirnAIModelRegistry, DownloadsOverHttpsWithTheTestAuthority)
{
    TempDir certificates;
    const auto tls = LocalHttpServer::makeTestCertificate(certificates);
    ScopedEnv trust("SSL_CERT_FILE", tls.caCertificate.c_str());
    NginxServer nginx(tls);
    nginx.writeFile("api/v1/ai/models.json", catalogText("tls"));
    TempDir cache;
    ManualClock clock(startTime());
    ZirnAIModelRegistry registry(optionsFor(cache, nginx.url(catalogPath), clock));
    const auto outcome = registry.syncIfNeeded(false);
    EXPECT_TRUE(outcome.updated);
    EXPECT_EQ(outcome.document.catalogVersion(), "tls");
}

// Writes a cache that an earlier run adopted from `url`, checked `age` before the clock's time.
void writeCache(const TempDir& cache, const std::string& url, std::chrono::seconds age, std::int64_t ttl,
    const std::string& etag = "\"stored\"")
{
    const auto checked = formatIso8601(startTime() - age);
    cache.write("AI/models.json", catalogText("cached", ttl));
    cache.write("AI/sync-meta.json",
        nlohmann::json { { "etag", etag }, { "lastSyncedAt", checked }, { "lastCheckedAt", checked },
            { "sourceUrl", url }, { "catalogVersion", "cached" }, { "origin", "remote" } }
            .dump());
}

TEST(ZirnAIModelRegistry, FreshnessUsesTheLongerOfTheCatalogLifetimeAndFiveMinutes)
{
    LocalHttpServer server;
    server.addRoute({ .path = std::string(catalogPath), .status = 304 });
    struct Case {
        const char* name;
        std::int64_t ttl;
        std::chrono::seconds age;
        bool asks;
    };
    const Case cases[] = {
        { "short-lifetime-299", 60, 299s, false },
        { "short-lifetime-300", 60, 300s, true },
        { "day-lifetime-10-hours", 86400, 10h, false },
        { "day-lifetime-24-hours", 86400, 24h, true },
        { "checked-in-the-future", 60, -3600s, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        server.addRoute({ .path = std::string(catalogPath), .status = 304 });
        TempDir cache;
        writeCache(cache, server.url(catalogPath), c.age, c.ttl);
        ManualClock clock(startTime());
        ZirnAIModelRegistry registry(optionsFor(cache, server.url(catalogPath), clock));
        (void)registry.syncIfNeeded(false);
        EXPECT_EQ(server.requests().size(), c.asks ? 1u : 0u);
    }

    // An unreadable time stamp counts as never checked.
    server.reset();
    TempDir cache;
    writeCache(cache, server.url(catalogPath), 0s, 86400);
    auto meta = nlohmann::json::parse(readAll(cache.path() / "AI/sync-meta.json"));
    meta["lastCheckedAt"] = "";
    cache.write("AI/sync-meta.json", meta.dump());
    ManualClock clock(startTime());
    ZirnAIModelRegistry registry(optionsFor(cache, server.url(catalogPath), clock));
    (void)registry.syncIfNeeded(false);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ZirnAIModelRegistry, TheEntityTagGoesOnlyToTheAddressItCameFrom)
{
    LocalHttpServer server;
    server.addRoute({ .path = std::string(catalogPath), .status = 304 });
    for (const bool sameAddress : { true, false }) {
        SCOPED_TRACE(sameAddress ? "same address" : "address changed");
        server.reset();
        server.addRoute({ .path = std::string(catalogPath), .status = 304 });
        TempDir cache;
        writeCache(cache, sameAddress ? server.url(catalogPath) : "https://old.example.test/models.json", 1h, 60);
        ManualClock clock(startTime());
        ZirnAIModelRegistry registry(optionsFor(cache, server.url(catalogPath), clock));
        const auto outcome = registry.syncIfNeeded(false);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header("If-None-Match").has_value(), sameAddress);
        // The 304 records the address in effect either way.
        EXPECT_EQ(outcome.meta.sourceUrl, server.url(catalogPath));
    }
}

// A port nothing listens on: bound, never listened, then closed.
std::string refusedURL()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + std::string(catalogPath);
}

TEST(ZirnAIModelRegistry, NothingBadIsAdopted)
{
    LocalHttpServer server;
    const auto good = catalogText("good");
    auto badRow = test::catalogJson("bad", { test::modelRow("m1") });
    badRow["models"][0].erase("tags");
    struct Case {
        const char* name;
        LocalHttpServer::Route route;
        bool refused = false;
    };
    const std::string path(catalogPath);
    const Case cases[] = {
        { "not-found", { .path = path, .status = 404, .body = good } },
        { "server-error", { .path = path, .status = 500, .body = good } },
        { "truncated", { .path = path, .body = good, .closeAfter = good.size() / 2 } },
        { "invalid-json", { .path = path, .body = good.substr(0, good.size() - 1) } },
        { "empty-model-list", { .path = path, .body = test::catalogJson("empty", {}).dump() } },
        { "bad-row", { .path = path, .body = badRow.dump() } },
        { "over-16-mib", { .path = path, .body = good + std::string(16u * 1024u * 1024u, ' ') } },
        { "stalled", { .path = path, .body = good, .stallAfterHeaders = 3s } },
        { "refused", {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        server.addRoute(c.route);
        const auto url = c.refused ? refusedURL() : server.url(catalogPath);
        TempDir cache;
        writeCache(cache, url, 1h, 60);
        const auto modelsBefore = readAll(cache.path() / "AI/models.json");
        const auto metaBefore = readAll(cache.path() / "AI/sync-meta.json");
        ManualClock clock(startTime());
        auto options = optionsFor(cache, url, clock);
        options.requestTimeout = 500ms; // the stall outlasts it
        ZirnAIModelRegistry registry(options);
        const auto before = registry.loadCurrent();
        const auto outcome = registry.syncIfNeeded(true);
        EXPECT_FALSE(outcome.updated);
        EXPECT_EQ(outcome.document, before.document);
        EXPECT_EQ(outcome.meta, before.meta);
        EXPECT_EQ(registry.loadCurrent().meta.lastCheckedAt, before.meta.lastCheckedAt);
        EXPECT_EQ(readAll(cache.path() / "AI/models.json"), modelsBefore);
        EXPECT_EQ(readAll(cache.path() / "AI/sync-meta.json"), metaBefore);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache.path() / "AI"), {}), 2);
    }
}

TEST(ZirnAIModelRegistry, CorruptCacheFilesAreKeptAsideAndFallenBackFrom)
{
    LocalHttpServer server;
    const auto url = server.url(catalogPath);
    ManualClock clock(startTime());
    {
        SCOPED_TRACE("corrupt catalog");
        TempDir cache;
        writeCache(cache, url, 1h, 60);
        cache.write("AI/models.json", "{\"schemaVersion\":");
        ZirnAIModelRegistry registry(optionsFor(cache, url, clock));
        const auto current = registry.loadCurrent();
        EXPECT_EQ(current.meta.origin, ZirnAICatalogOrigin::bundled);
        EXPECT_EQ(current.document, ZirnAIModelRegistry::loadBundledFallback());
        EXPECT_FALSE(std::filesystem::exists(cache.path() / "AI/models.json"));
        EXPECT_TRUE(std::filesystem::exists(cache.path() / "AI/models.json.corrupt-20260131T091502Z"));
        // The next good download replaces the default.
        server.addRoute({ .path = std::string(catalogPath), .body = catalogText("good") });
        const auto outcome = registry.syncIfNeeded(false);
        EXPECT_TRUE(outcome.updated);
        EXPECT_EQ(outcome.meta.origin, ZirnAICatalogOrigin::remote);
    }
    {
        SCOPED_TRACE("corrupt sync record");
        TempDir cache;
        writeCache(cache, url, 1h, 60);
        cache.write("AI/sync-meta.json", "{\"origin\":\"elsewhere\",\"sourceUrl\":\"x\"}");
        ZirnAIModelRegistry registry(optionsFor(cache, url, clock));
        const auto current = registry.loadCurrent();
        EXPECT_EQ(current.meta.origin, ZirnAICatalogOrigin::localCache);
        EXPECT_EQ(current.meta.catalogVersion, "cached");
        EXPECT_EQ(current.meta.sourceUrl, url);
        EXPECT_FALSE(current.meta.lastCheckedAt.has_value());
        EXPECT_TRUE(std::filesystem::exists(cache.path() / "AI/sync-meta.json.corrupt-20260131T091502Z"));
    }
    {
        SCOPED_TRACE("valid catalog without models");
        TempDir cache;
        writeCache(cache, url, 1h, 60);
        cache.write("AI/models.json", test::catalogJson("empty", {}).dump());
        ZirnAIModelRegistry registry(optionsFor(cache, url, clock));
        EXPECT_EQ(registry.loadCurrent().meta.origin, ZirnAICatalogOrigin::bundled);
        EXPECT_TRUE(std::filesystem::exists(cache.path() / "AI/models.json"));
    }
}

TEST(ZirnAIModelRegistry, CatalogAddressOverridesMustBeSafe)
{
    TempDir logs;
    ZirnAppLogger logger("CatalogTests", logs.path(), ZirnAppLogger::defaultMaxFileBytes, 1, {});
    const auto logText = [&] {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(logs.path()))
            text += readAll(entry.path());
        return text;
    };
    const std::string fallback(ZirnAIModelRegistry::defaultCatalogURL);
    {
        ScopedEnv env("DAVOVAV_AI_MODELS_URL", "  http://127.0.0.1:9/models.json \n");
        EXPECT_EQ(ZirnAIModelRegistry::resolvedCatalogURL("  ", &logger), "http://127.0.0.1:9/models.json");
        EXPECT_EQ(ZirnAIModelRegistry::resolvedCatalogURL("https://mirror.example.test/m.json", &logger),
            "https://mirror.example.test/m.json");
    }
    {
        ScopedEnv env("DAVOVAV_AI_MODELS_URL", "http://catalog.example.test/models.json");
        EXPECT_EQ(ZirnAIModelRegistry::resolvedCatalogURL(std::nullopt, &logger), fallback);
        EXPECT_EQ(ZirnAIModelRegistry::resolvedCatalogURL("ftp://example.test/m.json", &logger), fallback);
        ASSERT_FALSE(ZirnDefaults::standard().setString(
            ZirnAIModelRegistry::catalogURLDefaultsKey, "https://defaults.example.test/m.json"));
        EXPECT_EQ(
            ZirnAIModelRegistry::resolvedCatalogURL(std::nullopt, &logger), "https://defaults.example.test/m.json");
        ASSERT_FALSE(ZirnDefaults::standard().remove(ZirnAIModelRegistry::catalogURLDefaultsKey));
    }
    const auto text = logText();
    // Log lines are JSON, where "/" is written "\/".
    EXPECT_NE(
        text.find(
            "Ignored AI model catalog URL http:\\/\\/catalog.example.test\\/models.json from DAVOVAV_AI_MODELS_URL"),
        std::string::npos);
    EXPECT_NE(
        text.find("Ignored AI model catalog URL ftp:\\/\\/example.test\\/m.json from the caller"), std::string::npos);
    EXPECT_NE(text.find("AI model catalog URL overridden by the user defaults"), std::string::npos);
}

} // namespace
} // namespace reruvaz
