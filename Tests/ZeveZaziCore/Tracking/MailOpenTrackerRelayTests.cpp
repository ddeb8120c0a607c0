// The relay script run by Node.js behind a small harness that plays the edge platform (node:http
// calling the module's `fetch(request, env)`, with or without an in-memory key-value binding), and
// the events client against it, the beacon and a LocalHttpServer playing hostile relays.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ReruVaz/Http/ZirnHttpClient.h"
#include "ReruVaz/Text/Iso8601.h"
#include "Support/LocalHttpServer.h"
#include "Support/PeerProcess.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"
#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

using namespace zevezazi;
using reruvaz::test::LocalHttpServer;

namespace {

// Serves the worker module given as argv[2] on a free loopback port; argv[3] "kv" binds an
// in-memory VIVEDOZEV_KV that records every put. GET /__puts lists them; the script's own
// SHARED_SECRET is printed as JSON at start.
constexpr std::string_view kHarness = R"JS(
import http from 'node:http';
import { pathToFileURL } from 'node:url';
const [, , scriptPath, mode] = process.argv;
const module = await import(pathToFileURL(scriptPath).href);
const puts = [];
const store = new Map();
const env = mode === 'kv' ? { VIVEDOZEV_KV: {
  async get(key) { return store.has(key) ? store.get(key) : null; },
  async put(key, value, options) { store.set(key, value); puts.push({ key, ttl: options && options.expirationTtl }); },
} } : {};
const server = http.createServer(async (req, res) => {
  if (req.url === '/__puts') { res.end(JSON.stringify(puts)); return; }
  const headers = new Headers();
  for (const [name, value] of Object.entries(req.headers)) if (name !== 'host') headers.set(name, String(value));
  try {
    const response = await module.default.fetch(new Request('http://relay.test' + req.url, { method: req.method, headers }), env);
    res.writeHead(response.status, Object.fromEntries(response.headers));
    res.end(Buffer.from(await response.arrayBuffer()));
  } catch (error) {
    res.writeHead(500); res.end(String(error));
  }
});
server.listen(0, '127.0.0.1', () => console.log('SECRET ' + JSON.stringify(module.SHARED_SECRET) + '\nPORT ' + server.address().port));
)JS";

class Relay {
public:
    Relay(const reruvaz::test::TempDir& dir, std::string_view secret, bool withKV)
    {
        // Exported only here, so the harness can show what the constant holds.
        dir.write(
            "worker.mjs", MailOpenTrackerServer::cloudflareWorkerTemplate(secret) + "export { SHARED_SECRET };\n");
        dir.write("harness.mjs", kHarness);
        m_peer = std::make_unique<reruvaz::test::PeerProcess>("/usr/bin/env",
            std::vector<std::string> { "node", (dir.path() / "harness.mjs").string(),
                (dir.path() / "worker.mjs").string(), withKV ? "kv" : "memory" });
        m_peer->waitUntilStarted("relay harness",
            [](std::string_view output) { return reruvaz::test::announcedPort(output, "PORT").has_value(); });
        m_port = *reruvaz::test::announcedPort(m_peer->output(), "PORT");
        const auto output = m_peer->output();
        const auto start = output.find("SECRET ") + 7;
        m_secret = nlohmann::json::parse(output.substr(start, output.find('\n', start) - start)).get<std::string>();
    }

    std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    reruvaz::ZirnHttpResponse get(std::string_view path, std::vector<reruvaz::ZirnHttpHeader> headers = {}) const
    {
        reruvaz::ZirnHttpRequest request;
        request.url = url(path);
        request.headers = std::move(headers);
        auto answer = reruvaz::ZirnHttpClient::send(request);
        if (!answer)
            throw answer.error();
        return *answer;
    }
    const std::string& secretConstant() const { return m_secret; }

private:
    std::unique_ptr<reruvaz::test::PeerProcess> m_peer;
    std::uint16_t m_port = 0;
    std::string m_secret;
};

std::string sdkDetail(const std::function<void()>& call)
{
    try {
        call();
    } catch (const MailPluginSDKError& error) {
        return error.errorDescription();
    } catch (const reruvaz::ZirnHttpError& error) {
        return error.what();
    }
    return "no error";
}

const reruvaz::ManualClock kPollClock(reruvaz::TimePoint(std::chrono::seconds(1'777'627'800)));

} // namespace

TEST(MailOpenTrackerRelay, SecretsAreSplicedIntoAScriptThatLoads)
{
    const char* secrets[] = { "it's a \\ secret", "two\nlines\r\nand 'quotes' \\\\", "" };
    for (const auto* secret : secrets) {
        SCOPED_TRACE(secret);
        reruvaz::test::TempDir dir;
        Relay relay(dir, secret, false);
        EXPECT_EQ(relay.secretConstant(), secret);
        EXPECT_EQ(relay.get("/health").body, R"({"ok":true,"service":"zevezazi-track-worker"})");
    }
    const auto script = MailOpenTrackerServer::cloudflareWorkerTemplate("a'b\\c");
    EXPECT_NE(script.find("const SHARED_SECRET = 'a\\'b\\\\c';"), std::string::npos);
}

TEST(MailOpenTrackerRelay, RoutesStorageAndTheEventsAPI)
{
    reruvaz::test::TempDir dir;
    const std::string secret = "s3'cr\\et";
    Relay relay(dir, secret, true);
    const auto pixel = relay.get(
        "/t/tok123.gif", { { "User-Agent", "Mozilla/5.0 Thunderbird/115" }, { "CF-Connecting-IP", "203.0.113.9" } });
    EXPECT_EQ(pixel.statusCode, 200);
    EXPECT_EQ(pixel.body.size(), 42u);
    EXPECT_EQ(pixel.header("content-type"), "image/gif");
    EXPECT_EQ(pixel.header("cache-control"), "no-store, max-age=0");

    const struct {
        const char* path;
        int status;
        const char* body;
    } rows[] = {
        { "/open/tok123", 200, nullptr },
        { "/t/abc.gif", 404, "Not Found" }, // three characters: no token
        { "/t/tok123.gif.gif", 404, "Not Found" },
        { "/c/tok123?u=ftp%3A%2F%2Fexample.com", 400, "Invalid URL" },
        { "/c/tok123", 400, "Invalid URL" },
        { "/c/tok123?u=HTTPS%3A%2F%2Fexample.com%2Fa", 302, "" },
        { "/elsewhere", 404, "Not Found" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const auto answer = relay.get(row.path);
        EXPECT_EQ(answer.statusCode, row.status);
        if (row.body) {
            EXPECT_EQ(answer.body, row.body);
        }
    }
    EXPECT_EQ(relay.get("/c/tok123?u=HTTPS%3A%2F%2Fexample.com%2Fa").header("location"), "HTTPS://example.com/a");

    const std::string events = "/api/events?tokens=tok123,,other1";
    EXPECT_EQ(relay.get(events).statusCode, 401);
    EXPECT_EQ(relay.get(events, { { "Authorization", "Bearer wrong" } }).body, "Unauthorized");
    const auto listed = relay.get(events, { { "Authorization", "Bearer " + secret } });
    ASSERT_EQ(listed.statusCode, 200);
    const auto document = nlohmann::json::parse(listed.body);
    EXPECT_EQ(document["byToken"]["other1"], nlohmann::json::array());
    const auto& stored = document["byToken"]["tok123"];
    ASSERT_EQ(stored.size(), 4u); // pixel, open and two clicks
    EXPECT_EQ(stored[0]["remoteAddress"], "203.0.113.9");
    EXPECT_EQ(stored[1]["remoteAddress"], "edge");
    EXPECT_EQ(stored[2]["kind"], "click");
    EXPECT_EQ(stored[2]["clickedURL"], "HTTPS://example.com/a");
    EXPECT_FALSE(stored[0].contains("clientName"));
    EXPECT_TRUE(reruvaz::parseIso8601Fractional(stored[0]["timestamp"].get<std::string>()));

    // The binding keeps the last 50 per token, each write with the 30-day expiry.
    for (int i = 0; i < 50; ++i)
        relay.get("/t/tok123");
    const auto kept = nlohmann::json::parse(relay.get(events, { { "Authorization", "Bearer " + secret } }).body);
    EXPECT_EQ(kept["byToken"]["tok123"].size(), 50u);
    const auto puts = nlohmann::json::parse(relay.get("/__puts").body);
    ASSERT_EQ(puts.size(), 54u);
    for (const auto& put : puts) {
        EXPECT_EQ(put["key"], "ev:tok123");
        EXPECT_EQ(put["ttl"], 2'592'000);
    }

    // The client reads the relay's answer and names the client from the stored user agent.
    const auto polled = MailOpenTrackerServer::pollRemoteBeaconEvents(relay.url("/"), secret, { "tok123", "other1" });
    ASSERT_EQ(polled.at("tok123").size(), 50u);
    EXPECT_TRUE(polled.at("other1").empty());
    EXPECT_EQ(sdkDetail([&] { MailOpenTrackerServer::pollRemoteBeaconEvents(relay.url(""), "nope", { "tok123" }); }),
        "Plugin network error: Remote tracker returned HTTP 401.");
}

TEST(MailOpenTrackerRelay, AnEmptySecretNeverOpensTheEventsAPI)
{
    reruvaz::test::TempDir dir;
    Relay relay(dir, "", false);
    EXPECT_EQ(relay.get("/t/tok123").statusCode, 200);
    for (const char* authorization : { "", "Bearer ", "Bearer" }) {
        SCOPED_TRACE(authorization);
        EXPECT_EQ(relay.get("/api/events?tokens=tok123", { { "Authorization", authorization } }).statusCode, 401);
    }
}

TEST(MailOpenTrackerRelay, ReadsEventsLeniently)
{
    LocalHttpServer server;
    server.addRoute({ .path = "/r/api/events",
        .body
        = R"({"ok":true,"byToken":{"tok123":[)"
          R"J({"id":"0b8f6a8e-2b7c-4d3e-9f10-1a2b3c4d5e6f","timestamp":"2025-03-01T09:30:00.123Z","kind":"open","userAgent":"Mozilla/5.0 (iPhone)","remoteAddress":"edge"},)J"
          R"({"id":"nope","timestamp":"yesterday","kind":"CLICK","userAgent":7,"clientName":"","clickedURL":"https://a.example"},)"
          R"({"timestamp":"2025-03-01T09:30:00Z","kind":"click","clientName":"Named"}]}})" });
    server.addRoute({ .path = "/flat/api/events",
        .body
        = R"({"ok":true,"count":3,"events":[{"token":"tok123","kind":"open"},{"kind":"open"},{"token":"t2","kind":"click"}]})" });
    server.addRoute({ .path = "/neither/api/events", .body = R"({"ok":true,"byToken":{"tok123":[1]}})" });
    server.addRoute({ .path = "/array/api/events", .body = "[]" });
    server.addRoute({ .path = "/text/api/events", .body = "<html>" });

    const auto polled
        = MailOpenTrackerServer::pollRemoteBeaconEvents("  " + server.url("/r") + "//\n", "", { "tok123" }, kPollClock);
    const auto& events = polled.at("tok123");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id.string(), "0B8F6A8E-2B7C-4D3E-9F10-1A2B3C4D5E6F");
    EXPECT_EQ(reruvaz::formatIso8601Fractional(events[0].timestamp), "2025-03-01T09:30:00.123Z");
    EXPECT_EQ(events[0].clientName, "iPhone / iOS Mail");
    EXPECT_EQ(events[1].timestamp, kPollClock.now());
    EXPECT_EQ(events[1].kind, MailOpenEventKind::open); // "click" exactly, nothing else
    EXPECT_EQ(events[1].clientName, "Unknown Client");
    EXPECT_EQ(events[1].remoteAddress, "remote");
    EXPECT_EQ(events[1].clickedURL, "https://a.example");
    EXPECT_NE(events[1].id, events[2].id);
    EXPECT_EQ(events[2].kind, MailOpenEventKind::click);
    EXPECT_EQ(events[2].clientName, "Named");
    EXPECT_EQ(server.requests()[0].path, "/r/api/events?tokens=tok123");

    const auto flat = MailOpenTrackerServer::pollRemoteBeaconEvents(server.url("/flat"), "", { "tok123" });
    EXPECT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat.at("t2").at(0).kind, MailOpenEventKind::click);
    EXPECT_TRUE(MailOpenTrackerServer::pollRemoteBeaconEvents(server.url("/neither"), "", { "tok123" }).empty());

    const struct {
        std::string base;
        std::string detail;
    } failures[] = {
        { "ftp://192.0.2.10", "Plugin network error: Invalid tracking base URL: 'ftp://192.0.2.10'." },
        { " relay.example.com ", "Plugin network error: Invalid tracking base URL: ' relay.example.com '." },
        { server.url("/array"), "Invalid JSON output from plugin: Expected JSON object from remote tracker." },
        { server.url("/text"), "Invalid JSON output from plugin: The remote tracker's answer is not JSON." },
        { server.url("/missing"), "Plugin network error: Remote tracker returned HTTP 404." },
        { "https://relay.example.com/" + std::string(8200, 'a'),
            "Plugin network error: Could not build remote events URL." },
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.base.substr(0, 40));
        EXPECT_EQ(
            sdkDetail([&] { MailOpenTrackerServer::pollRemoteBeaconEvents(row.base, "", { "tok123" }); }), row.detail);
    }
}

TEST(MailOpenTrackerRelay, SecretsTokensAndRedirects)
{
    LocalHttpServer server;
    LocalHttpServer elsewhere;
    server.addRoute({ .path = "/api/events", .body = R"({"ok":true,"byToken":{}})" });

    // The secret rides only on https or to this machine: off loopback over http nothing is sent.
    const auto refused = sdkDetail(
        [] { MailOpenTrackerServer::pollRemoteBeaconEvents("http://relay.example.com", "s3cret", { "tok123" }); });
    EXPECT_TRUE(refused.starts_with("insecureTransport")) << refused;
    MailOpenTrackerServer::pollRemoteBeaconEvents(server.url(""), "s3cret", { "tok123" });
    MailOpenTrackerServer::pollRemoteBeaconEvents(server.url(""), "", {});
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer s3cret");
    EXPECT_EQ(seen[0].header("X-ViveDozev-Secret"), "s3cret");
    EXPECT_EQ(seen[0].header("User-Agent"), "ZeveZazi/1.2");
    EXPECT_EQ(seen[1].path, "/api/events");
    EXPECT_FALSE(seen[1].header("Authorization"));
    EXPECT_FALSE(seen[1].header("X-ViveDozev-Secret"));

    // A thousand long tokens are spread over requests that each stay within 8 KiB, none lost.
    server.reset();
    server.addRoute({ .path = "/api/events", .body = R"({"ok":true,"byToken":{}})" });
    std::vector<std::string> tokens;
    for (int i = 0; i < 1000; ++i)
        tokens.push_back("tok-" + std::to_string(1000 + i) + std::string(36, 'x'));
    MailOpenTrackerServer::pollRemoteBeaconEvents(server.url(""), "", tokens);
    seen = server.requests();
    EXPECT_GT(seen.size(), 5u);
    std::vector<std::string> asked;
    for (const auto& request : seen) {
        EXPECT_LE(server.url(request.path).size(), MailOpenTrackerServer::maxEventsURLBytes);
        const auto list = request.path.substr(request.path.find("tokens=") + 7);
        for (std::size_t start = 0; start <= list.size();) {
            const auto end = std::min(list.find(',', start), list.size());
            asked.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    EXPECT_EQ(asked, tokens);

    // Redirects: followed on the same origin (with the secret), never to another one.
    server.reset();
    server.addRoute(
        { .path = "/old/api/events", .status = 301, .headers = { { "Location", "/new/api/events?tokens=tok123" } } });
    server.addRoute({ .path = "/new/api/events", .body = R"({"ok":true,"byToken":{"tok123":[{"kind":"open"}]}})" });
    server.addRoute({ .path = "/away/api/events",
        .status = 302,
        .headers = { { "Location", elsewhere.url("/api/events?tokens=tok123") } } });
    EXPECT_EQ(
        MailOpenTrackerServer::pollRemoteBeaconEvents(server.url("/old"), "s3cret", { "tok123" }).at("tok123").size(),
        1u);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer s3cret");
    EXPECT_EQ(
        sdkDetail([&] { MailOpenTrackerServer::pollRemoteBeaconEvents(server.url("/away"), "s3cret", { "tok123" }); }),
        "Plugin network error: Remote tracker returned HTTP 302.");
    EXPECT_TRUE(elsewhere.requests().empty());
}
