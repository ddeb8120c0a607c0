#include "ZeveZaziCore/PluginEngines/MailWebhookBridgeEngine.h"

#include <gtest/gtest.h>

#include "ReruVaz/Http/ZirnHttpClient.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Plugins/MailPluginSDKError.h"

using namespace zevezazi;
using reruvaz::test::LocalHttpServer;
namespace webhook = zevezazi::MailWebhookBridgeEngine;

namespace {

const reruvaz::ManualClock kClock(reruvaz::TimePoint(std::chrono::seconds(1'777'627'800))); // 2026-05-01T09:30:00Z

std::string failureOf(const std::function<void()>& send)
{
    try {
        send();
    } catch (const MailPluginSDKError& error) {
        return error.detail();
    } catch (const reruvaz::ZirnHttpError& error) {
        return "http:" + std::to_string(static_cast<int>(error.kind()));
    }
    return "";
}

} // namespace

TEST(MailWebhookBridgeEngine, PostsSortedDocumentWithBearer)
{
    LocalHttpServer server;
    server.addRoute({ .method = "POST", .path = "/hook", .status = 204 });
    webhook::sendEvent(" " + server.url("/hook") + "\n", std::string(" tok "), "mail_sent", "Sent 'Hi' to a@b",
        { { "to", "a@b" }, { "subject", "Hi" } }, kClock);
    webhook::sendEvent(server.url("/hook"), std::string("   "), "zevezazi_test", "t", {}, kClock);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body,
        R"({"app":"ZeveZazi","content":"Sent 'Hi' to a@b","data":{"subject":"Hi","to":"a@b"},)"
        R"("event":"mail_sent","text":"Sent 'Hi' to a@b","timestamp":"2026-05-01T09:30:00Z"})");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[0].header("User-Agent"), "ZeveZazi/1.2 WebhookBridge");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
}

TEST(MailWebhookBridgeEngine, FailuresCarryTheirReason)
{
    LocalHttpServer server;
    server.addRoute({ .method = "POST", .path = "/401", .status = 401 });
    server.addRoute({ .method = "POST", .path = "/500", .status = 500, .body = "secret details" });
    // Redirects are followed to https targets only: a plain http target fails the send.
    server.addRoute(
        { .method = "POST", .path = "/moved", .status = 307, .headers = { { "Location", server.url("/ok") } } });
    server.addRoute({ .method = "POST", .path = "/ok", .status = 200 });
    const auto send = [&](std::string url, std::optional<std::string> token = std::nullopt) {
        return failureOf([&] { webhook::sendEvent(url, token, "e", "s", {}, kClock); });
    };
    EXPECT_EQ(send(server.url("/401")), "Webhook endpoint returned HTTP 401.");
    EXPECT_EQ(send(server.url("/500")), "Webhook endpoint returned HTTP 500.");
    EXPECT_EQ(send(server.url("/moved")),
        "http:" + std::to_string(static_cast<int>(reruvaz::ZirnHttpError::Kind::invalidURL)));
    EXPECT_EQ(send("ftp://127.0.0.1/hook"), "Invalid webhook URL.");
    EXPECT_EQ(send("hooks.example.com/x"), "Invalid webhook URL.");
    EXPECT_EQ(send("HTTP://127.0.0.1:" + std::to_string(server.port()) + "/ok"), "");
    // A token never travels over plain http off loopback; nothing is sent.
    EXPECT_EQ(send("http://192.0.2.1/hook", "tok"),
        "http:" + std::to_string(static_cast<int>(reruvaz::ZirnHttpError::Kind::insecureTransport)));
}

TEST(MailWebhookBridgeEngine, PostsOverTLS)
{
    reruvaz::test::TempDir folder;
    const auto certificate = LocalHttpServer::makeTestCertificate(folder);
    LocalHttpServer server({ .tls = certificate });
    reruvaz::test::ScopedEnv trust("SSL_CERT_FILE", certificate.caCertificate.c_str());
    server.addRoute({ .method = "POST", .path = "/hook", .status = 200 });
    webhook::sendEvent(server.url("/hook"), std::string("tok"), "mail_opened", "s", {}, kClock);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer tok");
}
