#include "ReruVaz/Http/ZirnHttpClient.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/LocalHttpServer.h"

namespace reruvaz {
namespace {

using namespace std::string_literals;

using test::LocalHttpServer;
using HttpErrorKind = ZirnHttpError::Kind;

std::string allByteValues()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

ZirnHttpRequest requestTo(std::string url, std::string method = "GET")
{
    ZirnHttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    // A safety net so a broken test fails instead of hanging; no test depends on it.
    request.totalTimeout = std::chrono::seconds(60);
    return request;
}

HttpErrorKind failureKind(const Result<ZirnHttpResponse, ZirnHttpError>& result)
{
    EXPECT_FALSE(result.ok()) << "status " << (result.ok() ? result->statusCode : 0);
    return result.ok() ? HttpErrorKind::transport : result.error().kind();
}

class ZirnHttpClientTest : public ::testing::Test {
protected:
    LocalHttpServer server;
};

TEST_F(ZirnHttpClientTest, RoundTripsMethodHeadersAndBinaryBody)
{
    const auto binary = allByteValues() + "\r\n--end";
    server.addRoute({ .method = "POST",
        .path = "/upload",
        .status = 201,
        .headers = { { "Content-Type", "application/octet-stream" }, { "X-Reply", "one" } },
        .body = binary });
    auto request = requestTo(server.url("/upload?name=a%20b&x=1"), "POST");
    request.headers
        = { { "Content-Type", "application/octet-stream" }, { "X-Custom", "value: with colon" }, { "X-Empty", "" } };
    request.body = binary;

    const auto reply = ZirnHttpClient::send(request);
    ASSERT_TRUE(reply.ok()) << reply.error().what();
    EXPECT_EQ(reply->statusCode, 201);
    EXPECT_EQ(reply->body, binary);
    EXPECT_EQ(reply->header("x-reply"), "one");
    EXPECT_EQ(reply->header("X-Missing"), std::nullopt);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/upload?name=a%20b&x=1");
    EXPECT_EQ(seen[0].body, binary);
    EXPECT_EQ(seen[0].header("X-Custom"), "value: with colon");
    // curl reads "Name:" as "remove the header"; an empty value must still be sent.
    EXPECT_EQ(seen[0].header("X-Empty"), "");
}

TEST_F(ZirnHttpClientTest, SendsEachMethodWithItsBody)
{
    struct Case {
        const char* method;
        std::string body;
    };
    const Case cases[] = {
        { "GET", "" },
        { "DELETE", "" },
        { "PUT", "put body" },
        { "PATCH", "{\"a\":1}" },
        { "POST", "" },
        { "GET", "a body on a GET" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " [" + c.body + "]");
        server.reset();
        server.addRoute({ .method = c.method, .path = "/m", .status = 200, .body = "done" });
        auto request = requestTo(server.url("/m"), c.method);
        request.body = c.body;
        const auto reply = ZirnHttpClient::send(request);
        ASSERT_TRUE(reply.ok()) << reply.error().what();
        EXPECT_EQ(reply->body, "done");
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].body, c.body);
    }
}

TEST_F(ZirnHttpClientTest, ErrorStatusIsAReplyWithItsHeadersAndBody)
{
    server.addRoute({ .method = "GET",
        .path = "/busy",
        .status = 503,
        .headers = { { "Retry-After", "7" }, { "Content-Type", "application/json" } },
        .body = R"({"error":"overloaded"})" });
    const auto reply = ZirnHttpClient::send(requestTo(server.url("/busy")));
    ASSERT_TRUE(reply.ok()) << reply.error().what();
    EXPECT_EQ(reply->statusCode, 503);
    EXPECT_EQ(reply->header("RETRY-AFTER"), "7");
    EXPECT_EQ(reply->body, R"({"error":"overloaded"})");
}

TEST_F(ZirnHttpClientTest, StreamsChunksBeforeTheReplyIsComplete)
{
    // The server holds the second chunk until the test opens the gate from its body callback,
    // so the transfer only completes if the first chunk was handed over on its own, at once.
    server.addRoute({ .method = "POST",
        .path = "/stream",
        .status = 200,
        .headers = { { "Content-Type", "text/event-stream" } },
        .chunks = std::vector<LocalHttpServer::Chunk> {
            { .data = "first" }, { .data = "second", .waitFor = "go" }, { .data = "third" } } });
    std::vector<std::string> events;
    const auto result = ZirnHttpClient::stream(
        requestTo(server.url("/stream"), "POST"),
        [&](const ZirnHttpResponse& response) {
            events.push_back("response " + std::to_string(response.statusCode) + " "
                + response.header("Content-Type").value_or("?"));
        },
        [&](std::string_view chunk) {
            if (events.size() == 1)
                server.openGate("go");
            events.emplace_back(chunk);
            return true;
        });
    ASSERT_TRUE(result.ok()) << result.error().what();
    EXPECT_EQ(result->statusCode, 200);
    EXPECT_TRUE(result->body.empty());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "response 200 text/event-stream");
    EXPECT_EQ(events[1], "first");
    std::string rest;
    for (std::size_t i = 2; i < events.size(); ++i)
        rest += events[i];
    EXPECT_EQ(rest, "secondthird");
}

TEST_F(ZirnHttpClientTest, StreamWithoutBodyStillReportsTheResponse)
{
    server.addRoute({ .method = "GET", .path = "/empty", .status = 204 });
    int responses = 0;
    int chunks = 0;
    const auto result = ZirnHttpClient::stream(
        requestTo(server.url("/empty")),
        [&](const ZirnHttpResponse& response) {
            ++responses;
            EXPECT_EQ(response.statusCode, 204);
        },
        [&](std::string_view) { return ++chunks, true; });
    ASSERT_TRUE(result.ok()) << result.error().what();
    EXPECT_EQ(responses, 1);
    EXPECT_EQ(chunks, 0);
}

TEST_F(ZirnHttpClientTest, BodyCallbackRefusingEndsTheTransferAsCancelled)
{
    server.addRoute({ .method = "GET",
        .path = "/stream",
        .chunks = std::vector<LocalHttpServer::Chunk> { { .data = "one" }, { .data = "two", .waitFor = "never" } } });
    int chunks = 0;
    const auto result = ZirnHttpClient::stream(
        requestTo(server.url("/stream")), {}, [&](std::string_view) { return ++chunks, false; });
    EXPECT_EQ(failureKind(result), HttpErrorKind::cancelled);
    EXPECT_EQ(chunks, 1);
}

TEST_F(ZirnHttpClientTest, CallbackExceptionReachesTheCaller)
{
    server.addRoute({ .method = "GET", .path = "/x", .body = "data" });
    EXPECT_THROW((void)ZirnHttpClient::stream(
                     requestTo(server.url("/x")), [](const ZirnHttpResponse&) { throw std::logic_error("view gone"); },
                     [](std::string_view) { return true; }),
        std::logic_error);
}

TEST_F(ZirnHttpClientTest, TruncatedReplyIsAnErrorNotAShortBody)
{
    server.addRoute({ .method = "GET", .path = "/sized", .body = std::string(100, 'x'), .closeAfter = 10 });
    server.addRoute({ .method = "GET",
        .path = "/chunked",
        .chunks = std::vector<LocalHttpServer::Chunk> { { .data = "complete chunk" }, { .data = "cut short" } },
        .closeAfter = 25 });
    for (const auto* path : { "/sized", "/chunked" }) {
        SCOPED_TRACE(path);
        EXPECT_EQ(failureKind(ZirnHttpClient::send(requestTo(server.url(path)))), HttpErrorKind::transport);
    }
}

TEST_F(ZirnHttpClientTest, IdleLimitEndsAStalledReply)
{
    server.addRoute(
        { .method = "GET", .path = "/stall", .body = "late", .stallAfterHeaders = std::chrono::seconds(10) });
    auto request = requestTo(server.url("/stall"));
    request.idleTimeout = std::chrono::milliseconds(300);
    EXPECT_EQ(failureKind(ZirnHttpClient::send(request)), HttpErrorKind::timedOut);
}

TEST_F(ZirnHttpClientTest, IdleLimitDoesNotCutASteadyStream)
{
    std::vector<LocalHttpServer::Chunk> chunks;
    std::string expected;
    for (int i = 0; i < 8; ++i) {
        chunks.push_back({ .data = "tick" + std::to_string(i), .delay = std::chrono::milliseconds(250) });
        expected += chunks.back().data;
    }
    server.addRoute({ .method = "GET", .path = "/slow", .chunks = chunks });
    auto request = requestTo(server.url("/slow"));
    // The whole reply takes about twice the idle limit, but no gap comes near it.
    request.idleTimeout = std::chrono::milliseconds(1000);
    const auto reply = ZirnHttpClient::send(request);
    ASSERT_TRUE(reply.ok()) << reply.error().what();
    EXPECT_EQ(reply->body, expected);
}

TEST_F(ZirnHttpClientTest, TotalLimitEndsTheTransfer)
{
    server.addRoute(
        { .method = "GET", .path = "/stall", .body = "late", .stallAfterHeaders = std::chrono::seconds(10) });
    auto request = requestTo(server.url("/stall"));
    request.totalTimeout = std::chrono::milliseconds(500);
    EXPECT_EQ(failureKind(ZirnHttpClient::send(request)), HttpErrorKind::timedOut);
}

TEST_F(ZirnHttpClientTest, StopRequestFromAnotherThreadCancels)
{
    server.addRoute({ .method = "GET",
        .path = "/stream",
        .chunks = std::vector<LocalHttpServer::Chunk> { { .data = "one" }, { .data = "two", .waitFor = "never" } } });
    std::stop_source stopSource;
    std::promise<void> firstChunk;
    auto transfer = std::async(std::launch::async, [&] {
        bool signalled = false;
        return ZirnHttpClient::stream(
            requestTo(server.url("/stream")), {},
            [&](std::string_view) {
                if (!std::exchange(signalled, true))
                    firstChunk.set_value();
                return true;
            },
            stopSource.get_token());
    });
    firstChunk.get_future().wait();
    stopSource.request_stop();
    EXPECT_EQ(failureKind(transfer.get()), HttpErrorKind::cancelled);
}

TEST_F(ZirnHttpClientTest, StopRequestedBeforehandSendsNothing)
{
    server.addRoute({ .method = "GET", .path = "/x", .body = "data" });
    std::stop_source stopSource;
    stopSource.request_stop();
    EXPECT_EQ(failureKind(ZirnHttpClient::send(requestTo(server.url("/x")), stopSource.get_token())),
        HttpErrorKind::cancelled);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ZirnHttpClientTest, GatheredBodyIsBoundedAtTheLimit)
{
    const std::string body(1000, 'x');
    // With a length the bound is known from the headers; chunked, only while receiving.
    server.addRoute({ .method = "GET", .path = "/sized", .body = body });
    server.addRoute({ .method = "GET",
        .path = "/chunked",
        .chunks
        = std::vector<LocalHttpServer::Chunk> { { .data = body.substr(0, 600) }, { .data = body.substr(600) } } });
    struct Case {
        const char* path;
        std::size_t limit;
        bool fits;
    };
    const Case cases[] = {
        { "/sized", 1000, true },
        { "/sized", 999, false },
        { "/chunked", 1000, true },
        { "/chunked", 999, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        auto request = requestTo(server.url(c.path));
        request.maxResponseBytes = c.limit;
        const auto reply = ZirnHttpClient::send(request);
        if (c.fits) {
            ASSERT_TRUE(reply.ok()) << reply.error().what();
            EXPECT_EQ(reply->body, body);
        } else {
            EXPECT_EQ(failureKind(reply), HttpErrorKind::responseTooLarge);
        }
    }
}

TEST(ZirnHttpClient, LoopbackHosts)
{
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        { "127.0.0.1", true },
        { "127.255.10.2", true },
        { "localhost", true },
        { "LocalHost", true },
        { "::1", true },
        { "[::1]", true },
        { "0:0:0:0:0:0:0:1", true },
        { "128.0.0.1", false },
        { "10.0.0.1", false },
        { "localhost.example.com", false },
        { "127.0.0.1.example.com", false },
        { "::2", false },
        { "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(ZirnHttpClient::isLoopbackHost(c.host), c.loopback);
    }
    EXPECT_FALSE(ZirnHttpClient::isLoopbackHost("127.0.0.1\0.example.com"s));
}

TEST_F(ZirnHttpClientTest, SecretTravelsOverPlainHttpOnlyToLoopback)
{
    server.addRoute({ .method = "POST", .path = "/key", .body = "ok" });
    auto local = requestTo(server.url("/key"), "POST");
    local.carriesSecret = true;
    local.headers = { { "Authorization", "Bearer local-secret" } };
    const auto reply = ZirnHttpClient::send(local);
    ASSERT_TRUE(reply.ok()) << reply.error().what();
    EXPECT_EQ(reply->body, "ok");

    // Each would need a name lookup or a connection first; the refusal must come before either,
    // so none of these can reach the network or take time.
    const char* refused[] = {
        "http://api.example.invalid/v1/chat",
        "http://10.255.255.1/v1/chat",
        "http://127.0.0.1@api.example.invalid/v1/chat",
        "http://api.example.invalid#@127.0.0.1/",
        "http://127.0.0.1.example.invalid/",
    };
    for (const auto* url : refused) {
        SCOPED_TRACE(url);
        auto request = requestTo(url, "POST");
        request.carriesSecret = true;
        request.connectTimeout = std::chrono::seconds(60);
        EXPECT_EQ(failureKind(ZirnHttpClient::send(request)), HttpErrorKind::insecureTransport);
    }
}

TEST(ZirnHttpClient, RefusesAddressesThatAreNotHttp)
{
    const char* urls[]
        = { "", "not a url", "ftp://127.0.0.1/file", "file:///etc/passwd", "http://", "http://127.0.0.1/a b" };
    for (const auto* url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(failureKind(ZirnHttpClient::send(requestTo(url))), HttpErrorKind::invalidURL);
    }
    EXPECT_EQ(failureKind(ZirnHttpClient::send(requestTo("http://127.0.0.1/\0x"s))), HttpErrorKind::invalidURL);
}

TEST_F(ZirnHttpClientTest, RefusesHeaderInjectionBeforeSending)
{
    server.addRoute({ .method = "GET", .path = "/x", .body = "data" });
    const ZirnHttpHeader headers[] = {
        { "X-Note", "a\r\nX-Injected: 1" },
        { "X-Note", "a\nb" },
        { "X-Note", "a\rb" },
        { "X-Note", "a\0b"s },
        { "X-Note\r\nX-Injected", "1" },
        { "X Note", "1" },
        { "X-Note:", "1" },
        { "", "1" },
    };
    for (const auto& header : headers) {
        SCOPED_TRACE(header.name + "=" + header.value);
        auto request = requestTo(server.url("/x"));
        request.headers = { { "Accept", "*/*" }, header };
        EXPECT_EQ(failureKind(ZirnHttpClient::send(request)), HttpErrorKind::invalidHeader);
    }
    EXPECT_EQ(failureKind(ZirnHttpClient::send(requestTo(server.url("/x"), "GET /evil HTTP/1.1\r\nX:"))),
        HttpErrorKind::invalidHeader);
    EXPECT_TRUE(server.requests().empty());
}

TEST(ZirnHttpClient, ClosedPortCannotConnect)
{
    std::string url;
    {
        LocalHttpServer gone;
        url = gone.url("/x");
    }
    EXPECT_EQ(failureKind(ZirnHttpClient::send(requestTo(url))), HttpErrorKind::couldNotConnect);
}

TEST(ZirnHttpError, DescribesEachKindInEnglishAndTurkish)
{
    struct Case {
        HttpErrorKind kind;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        { HttpErrorKind::timedOut, "The request timed out.", "İstek zaman aşımına uğradı." },
        { HttpErrorKind::couldNotConnect, "Could not connect to the server.", "Sunucuya bağlanılamadı." },
        { HttpErrorKind::tlsFailure, "The server's certificate could not be verified.",
            "Sunucunun sertifikası doğrulanamadı." },
        { HttpErrorKind::insecureTransport, "A key or token can only be sent over HTTPS.",
            "Anahtar veya jeton yalnızca HTTPS üzerinden gönderilebilir." },
        { HttpErrorKind::cancelled, "The request was cancelled.", "İstek iptal edildi." },
        { HttpErrorKind::responseTooLarge, "The server's reply is too large.", "Sunucunun yanıtı çok büyük." },
        { HttpErrorKind::invalidURL, "Invalid address.", "Geçersiz adres." },
        { HttpErrorKind::invalidHeader, "Invalid request header.", "Geçersiz istek başlığı." },
        { HttpErrorKind::transport, "Network error: connection reset", "Ağ hatası: connection reset" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        const ZirnHttpError error(c.kind, "connection reset");
        EXPECT_EQ(error.description(ZirnLanguage::en), c.en);
        EXPECT_EQ(error.description(ZirnLanguage::tr), c.tr);
    }
}

} // namespace
} // namespace reruvaz
