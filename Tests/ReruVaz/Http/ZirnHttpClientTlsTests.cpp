#include "ReruVaz/Http/ZirnHttpClient.h"

#include <gtest/gtest.h>

#include "Support/LocalHttpServer.h"
#include "Support/TempDir.h"

namespace reruvaz {
namespace {

using test::LocalHttpServer;

ZirnHttpRequest requestTo(std::string url)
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
        auto request = requestTo(server.url("/secure"));
        request.carriesSecret = true;
        const auto reply = ZirnHttpClient::send(request);
        ASSERT_TRUE(reply.ok()) << reply.error().what();
        EXPECT_EQ(reply->body, "over tls");
    }
    test::ScopedEnv noExtraTrust("SSL_CERT_FILE", nullptr);
    const auto untrusted = ZirnHttpClient::send(requestTo(server.url("/secure")));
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

    auto request = requestTo(server.url("/to-https"));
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

} // namespace
} // namespace reruvaz
