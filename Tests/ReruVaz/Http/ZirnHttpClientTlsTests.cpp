#include "ReruVaz/Http/ZirnHttpClient.h"

#include <gtest/gtest.h>

#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using test::LocalHttpServer;

ZirnHttpRequest tlsRequestTo(std::string url)
{
    ZirnHttpRequest request;
    request.url = std::move(url);
    request.totalTimeout = std::chrono::seconds(60); // a safety net; no test depends on it
    return request;
}

class ZirnHttpClientTlsTest : public ::testing::Test {
protected:
    test::TempDir folder;
    test::TestCertificate certificate = LocalHttpServer::makeTestCertificate(folder);
    LocalHttpServer server { { .tls = certificate } };
};

TEST_F(ZirnHttpClientTlsTest, TrustsTheTestAuthorityOnlyWhenAdded)
{
    server.addRoute({ .method = "GET", .path = "/secure", .body = "over tls" });
    {
        test::ScopedEnv trust("SSL_CERT_FILE", certificate.caCertificate.c_str());
        auto request = tlsRequestTo(server.url("/secure"));
        request.carriesSecret = true;
        const auto reply = ZirnHttpClient::send(request);
        ASSERT_TRUE(reply.ok()) << reply.error().what();
        EXPECT_EQ(reply->body, "over tls");
    }
    test::ScopedEnv noExtraTrust("SSL_CERT_FILE", nullptr);
    const auto untrusted = ZirnHttpClient::send(tlsRequestTo(server.url("/secure")));
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error().kind(), ZirnHttpError::Kind::tlsFailure) << untrusted.error().what();
}

TEST_F(ZirnHttpClientTlsTest, FollowsRedirectsToHttpsOnlyAndKeepsTheFinalHeaders)
{
    test::ScopedEnv trust("SSL_CERT_FILE", certificate.caCertificate.c_str());
    LocalHttpServer plain;
    plain.addRoute({ .method = "GET", .path = "/final", .body = "plain" });
    server.addRoute({ .method = "GET", .path = "/final", .headers = { { "X-Stage", "final" } }, .body = "arrived" });
    server.addRoute({ .method = "GET",
        .path = "/to-https",
        .status = 302,
        .headers = { { "Location", server.url("/final") }, { "X-Stage", "redirect" } } });
    server.addRoute(
        { .method = "GET", .path = "/to-http", .status = 302, .headers = { { "Location", plain.url("/final") } } });

    auto request = tlsRequestTo(server.url("/to-https"));
    request.followRedirects = true;
    const auto reply = ZirnHttpClient::send(request);
    ASSERT_TRUE(reply.ok()) << reply.error().what();
    EXPECT_EQ(reply->statusCode, 200);
    EXPECT_EQ(reply->body, "arrived");
    EXPECT_EQ(reply->header("X-Stage"), "final");
    EXPECT_EQ(reply->header("Location"), std::nullopt);

    request.url = server.url("/to-http");
    EXPECT_FALSE(ZirnHttpClient::send(request).ok());
    EXPECT_TRUE(plain.requests().empty());

    request.followRedirects = false;
    const auto unfollowed = ZirnHttpClient::send(request);
    ASSERT_TRUE(unfollowed.ok()) << unfollowed.error().what();
    EXPECT_EQ(unfollowed->statusCode, 302);
}

// curl forwards every header the caller set to wherever a redirect points; only harmless ones
// may leave the origin the request was meant for.
TEST_F(ZirnHttpClientTlsTest, SecretHeadersStayWithTheirOriginAcrossRedirects)
{
    test::ScopedEnv trust("SSL_CERT_FILE", certificate.caCertificate.c_str());
    LocalHttpServer other { { .tls = certificate } }; // another port: another origin
    other.addRoute({ .method = "GET", .path = "/landing", .body = "elsewhere" });
    other.addRoute(
        { .method = "GET", .path = "/back", .status = 302, .headers = { { "Location", server.url("/final") } } });
    server.addRoute({ .method = "GET", .path = "/final", .body = "home" });
    server.addRoute({ .method = "GET", .path = "/same", .status = 301, .headers = { { "Location", "/final" } } });
    server.addRoute(
        { .method = "GET", .path = "/away", .status = 302, .headers = { { "Location", other.url("/landing") } } });
    server.addRoute({ .method = "GET",
        .path = "/away-and-back",
        .status = 307,
        .headers = { { "Location", other.url("/back") } } });
    server.addRoute(
        { .method = "POST", .path = "/submit", .status = 303, .headers = { { "Location", other.url("/landing") } } });

    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* body;
        std::size_t serverRequests; // arriving at the first origin, the first included
        std::size_t otherRequests;
        bool secretsAtLastServerRequest; // the first request has them in every row
    };
    const Case cases[] = {
        { "same origin keeps them", "GET", "/same", "home", 2, 0, true },
        { "another origin gets none", "GET", "/away", "elsewhere", 1, 1, true },
        { "back at the first origin, still none", "GET", "/away-and-back", "home", 2, 1, false },
        { "303 turns a POST into a bodiless GET", "POST", "/submit", "elsewhere", 1, 1, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto serverBefore = static_cast<std::ptrdiff_t>(server.requests().size());
        const auto otherBefore = static_cast<std::ptrdiff_t>(other.requests().size());
        auto request = tlsRequestTo(server.url(c.path));
        request.method = c.method;
        if (request.method == "POST")
            request.body = R"({"draft":1})";
        request.carriesSecret = true;
        request.followRedirects = true;
        request.headers = { { "Authorization", "Bearer first-origin-token" }, { "X-Api-Key", "k-123" },
            { "Cookie", "session=abc" }, { "Accept", "application/json" }, { "Content-Type", "application/json" } };
        const auto reply = ZirnHttpClient::send(request);
        ASSERT_TRUE(reply.ok()) << reply.error().what();
        EXPECT_EQ(reply->body, c.body);

        auto atServer = server.requests();
        auto atOther = other.requests();
        atServer.erase(atServer.begin(), atServer.begin() + serverBefore);
        atOther.erase(atOther.begin(), atOther.begin() + otherBefore);
        ASSERT_EQ(atServer.size(), c.serverRequests);
        ASSERT_EQ(atOther.size(), c.otherRequests);
        EXPECT_EQ(atServer.front().header("X-Api-Key"), "k-123");
        for (const auto& seen : atOther) {
            EXPECT_EQ(seen.method, "GET");
            EXPECT_EQ(seen.body, "");
            EXPECT_EQ(seen.header("Authorization"), std::nullopt);
            EXPECT_EQ(seen.header("X-Api-Key"), std::nullopt);
            EXPECT_EQ(seen.header("Cookie"), std::nullopt);
            EXPECT_EQ(seen.header("Accept"), "application/json");
        }
        const auto& last = atServer.back();
        EXPECT_EQ(last.header("X-Api-Key").has_value(), c.secretsAtLastServerRequest);
        EXPECT_EQ(last.header("Authorization").has_value(), c.secretsAtLastServerRequest);
    }
}

TEST_F(ZirnHttpClientTlsTest, StopsAfterFiveRedirects)
{
    test::ScopedEnv trust("SSL_CERT_FILE", certificate.caCertificate.c_str());
    server.addRoute({ .method = "GET", .path = "/loop", .status = 302, .headers = { { "Location", "/loop" } } });
    auto request = tlsRequestTo(server.url("/loop"));
    request.followRedirects = true;
    const auto reply = ZirnHttpClient::send(request);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().kind(), ZirnHttpError::Kind::transport) << reply.error().what();
    EXPECT_EQ(server.requests().size(), 6u);
}

} // namespace
} // namespace reruvaz
