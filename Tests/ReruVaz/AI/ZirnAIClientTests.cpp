#include "ReruVaz/AI/ZirnAIClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "AIClientFakes.h"
#include "ReruVaz/Localization/ZirnLanguage.h"
#include "Support/LocalHttpServer.h"

namespace reruvaz {
namespace {

using test::BillingRecorder;
using test::FakeTokenSource;
using test::LocalHttpServer;
using Case = ZirnAIClientError::Case;

constexpr const char* kGateway = "https://api.davovav.com";
constexpr const char* kGatewayChat = "https://api.davovav.com/v1/ai/chat/completions";

template <class Body> ZirnAIClientError thrownBy(Body&& body)
{
    try {
        body();
    } catch (const ZirnAIClientError& error) {
        return error;
    }
    ADD_FAILURE() << "no ZirnAIClientError was thrown";
    return ZirnAIClientError::emptyResponse();
}

std::optional<std::string> headerOf(const ZirnHttpRequest& request, std::string_view name)
{
    for (const auto& header : request.headers) {
        if (header.name == name)
            return header.value;
    }
    return std::nullopt;
}

// ---- Reading replies ----

TEST(ZirnAIClientReplies, ExtractsTheWholeReplyText)
{
    struct Row {
        const char* name;
        const char* json;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        { "choice-content-trimmed", R"({"choices":[{"message":{"content":"  Hello\n"}}]})", "Hello" },
        { "choice-content-parts-joined-by-line-break",
            R"({"choices":[{"message":{"content":[{"text":"One"},{"type":"image"},{"text":"Two"}]}}]})", "One\nTwo" },
        { "empty-parts-fall-through-to-response",
            R"({"choices":[{"message":{"content":[{"type":"image"}]}}],"response":"r"})", "r" },
        { "ollama-message", R"({"message":{"role":"assistant","content":"Hi there"}})", "Hi there" },
        { "response-only", R"({"response":" generated "})", "generated" },
        { "text-in-choice-is-not-read", R"({"choices":[{"text":"legacy"}]})", std::nullopt },
        { "choices-not-all-objects", R"({"choices":[{"message":{"content":"a"}},3],"response":"b"})", "b" },
        { "blank-content", R"({"choices":[{"message":{"content":"  \n"}}]})", "" },
        { "nothing", R"({"id":"x"})", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ZirnAIClient::extractNonStreamingContent(nlohmann::json::parse(row.json)), row.expected);
    }
}

TEST(ZirnAIClientReplies, ReadsBillingFiguresBodyBeforeHeaders)
{
    ZirnHttpResponse headers;
    headers.headers = { { "x-brannick-available-usd", "9.5" }, { "X-Brannick-Credits-Available", " 42 " } };
    ZirnHttpResponse badHeaders;
    badHeaders.headers = { { "X-Brannick-Available-Usd", "inf" }, { "X-Brannick-Credits-Available", "nan" } };
    struct Row {
        const char* name;
        const char* json; // null: no JSON object
        const ZirnHttpResponse* http;
        ZirnBillingBalance expected;
    };
    const Row rows[] = {
        { "micros-when-no-dollars", R"({"davovav_billing":{"available_micros":2500000}})", nullptr, { 2.5, {} } },
        { "dollars-text-trimmed", R"({"davovav_billing":{"available_usd":" 1.25 ","credits_available":3}})", nullptr,
            { 1.25, 3.0 } },
        { "body-dollars-beat-header", R"({"davovav_billing":{"available_usd":0.5}})", &headers, { 0.5, 42.0 } },
        { "headers-alone-any-case", nullptr, &headers, { 9.5, 42.0 } },
        { "billing-not-an-object", R"({"davovav_billing":"1"})", &headers, { 9.5, 42.0 } },
        { "non-finite-is-missing", R"({"davovav_billing":{"available_usd":"Infinity","credits_available":"x"}})",
            &badHeaders, { {}, {} } },
        { "bool-is-not-a-number", R"({"davovav_billing":{"available_usd":true}})", nullptr, { {}, {} } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto json = row.json ? nlohmann::json::parse(row.json) : nlohmann::json();
        EXPECT_EQ(ZirnAIClient::extractBillingBalance(row.http, row.json ? &json : nullptr), row.expected);
    }
    EXPECT_EQ(ZirnAIClient::parseFiniteDouble(std::string_view("1e400")), std::nullopt);
}

// ---- Building requests ----

struct BuildCase {
    const char* name;
    ZirnAIConfig config;
    std::optional<std::string> key;
    bool stream;
};

TEST(ZirnAIClientRequests, CredentialHeadersAndBodyPerProvider)
{
    auto account = std::make_shared<FakeTokenSource>(kGateway, "saved-token");
    const ZirnAIClient client(account, {});
    const auto openAI = ZirnAIConfig::make(ZirnAIProvider::openAI, "https://ai.test/v1/chat/completions", "m");
    const auto ollama = ZirnAIConfig::make(ZirnAIProvider::ollamaLocal, std::nullopt, "llama");
    const auto credits = ZirnAIConfig::make(ZirnAIProvider::davovavCredits, kGatewayChat, "auto");
    struct Row {
        BuildCase in;
        std::optional<std::string> authorization;
        bool appHeader;
        std::optional<std::string> accept;
        std::optional<bool> streamMember;
        std::chrono::milliseconds idle;
    };
    const Row rows[] = {
        { { "openai-key-trimmed", openAI, " \tsk-1\n", false }, "Bearer sk-1", false, {}, {},
            std::chrono::seconds(90) },
        { { "openai-streamed", openAI, "sk-1", true }, "Bearer sk-1", false, "text/event-stream", true,
            std::chrono::seconds(180) },
        { { "ollama-ignores-key", ollama, "sk-1", false }, {}, false, {}, false, std::chrono::seconds(90) },
        { { "ollama-streamed-no-accept", ollama, {}, true }, {}, false, {}, true, std::chrono::seconds(180) },
        { { "credits-saved-token", credits, {}, false }, "Bearer saved-token", true, {}, {}, std::chrono::seconds(90) },
        { { "credits-own-key-wins", credits, " own ", true }, "Bearer own", true, "text/event-stream", true,
            std::chrono::seconds(180) },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in.name);
        const auto request = client.buildRequest("sys", "user", row.in.config, row.in.key, row.in.stream);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, row.in.config.endpointURL);
        EXPECT_EQ(headerOf(request, "Content-Type"), "application/json");
        EXPECT_EQ(headerOf(request, "Authorization"), row.authorization);
        EXPECT_EQ(request.carriesSecret, row.authorization.has_value());
        EXPECT_EQ(headerOf(request, "X-Brannick-App").has_value(), row.appHeader);
        EXPECT_EQ(headerOf(request, "Accept"), row.accept);
        EXPECT_EQ(request.idleTimeout, row.idle);
        EXPECT_EQ(request.totalTimeout, std::nullopt);

        const auto body = nlohmann::json::parse(request.body);
        EXPECT_EQ(body["model"], row.in.config.model);
        EXPECT_EQ(body["messages"], nlohmann::json::parse(R"([{"role":"system","content":"sys"},
            {"role":"user","content":"user"}])"));
        if (row.streamMember)
            EXPECT_EQ(body.value("stream", !*row.streamMember), *row.streamMember);
        else
            EXPECT_FALSE(body.contains("stream"));
    }
}

TEST(ZirnAIClientRequests, RefusesBeforeSending)
{
    const auto openAI
        = [](std::string endpoint) { return ZirnAIConfig::make(ZirnAIProvider::openAI, std::move(endpoint), "m"); };
    const auto credits = [](std::string endpoint) {
        return ZirnAIConfig::make(ZirnAIProvider::davovavCredits, std::move(endpoint), "m");
    };
    struct Row {
        BuildCase in;
        Case expected;
    };
    const Row rows[] = {
        { { "empty-endpoint", openAI(""), "k", false }, Case::invalidEndpoint },
        { { "not-a-url", openAI("chat completions"), "k", false }, Case::invalidEndpoint },
        { { "not-http", openAI("ftp://ai.test/chat"), "k", false }, Case::invalidEndpoint },
        { { "openai-no-key", openAI("https://ai.test/v1"), std::nullopt, false }, Case::missingAPIKey },
        { { "openai-blank-key", openAI("https://ai.test/v1"), " \n\t", false }, Case::missingAPIKey },
        { { "invalid-endpoint-before-key", openAI(""), std::nullopt, false }, Case::invalidEndpoint },
    };
    const ZirnAIClient client(std::make_shared<FakeTokenSource>(kGateway, "t"), {});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in.name);
        EXPECT_EQ(thrownBy([&] {
            (void)client.buildRequest("s", "u", row.in.config, row.in.key, row.in.stream);
        }).errorCase(),
            row.expected);
    }

    // No saved token, or no account at all: the gateway needs a key.
    const ZirnAIClient signedOut(std::make_shared<FakeTokenSource>(kGateway, std::nullopt), {});
    const ZirnAIClient noAccount(nullptr, {});
    for (const auto* c : { &signedOut, &noAccount }) {
        EXPECT_EQ(thrownBy([&] { (void)c->buildRequest("s", "u", credits(kGatewayChat), " ", false); }).errorCase(),
            Case::missingAPIKey);
    }
}

TEST(ZirnAIClientRequests, SavedTokenGoesOnlyToTheGatewaysOrigin)
{
    struct Row {
        const char* name;
        const char* gateway;
        const char* endpoint;
        bool attached;
    };
    const Row rows[] = {
        { "same-origin", kGateway, kGatewayChat, true },
        { "host-case-and-default-port", kGateway, "https://API.Davovav.com:443/v1/ai/chat/completions", true },
        { "loopback-http-gateway", "http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/ai/chat/completions", true },
        { "other-host", kGateway, "https://ai.example.com/v1/ai/chat/completions", false },
        { "lookalike-suffix", kGateway, "https://api.davovav.com.example.com/v1", false },
        { "userinfo-trick", kGateway, "https://api.davovav.com@example.com/v1", false },
        { "other-port", kGateway, "https://api.davovav.com:8443/v1", false },
        { "plain-http-same-host", kGateway, "http://api.davovav.com/v1", false },
        { "other-loopback-port", "http://127.0.0.1:8080", "http://127.0.0.1:8081/v1", false },
        // An insecure gateway address cannot make its own origin acceptable.
        { "plain-http-gateway", "http://gateway.example.com", "http://gateway.example.com/v1", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto account = std::make_shared<FakeTokenSource>(row.gateway, "tok");
        const ZirnAIClient client(account, {});
        const auto config = ZirnAIConfig::make(ZirnAIProvider::davovavCredits, row.endpoint, "m");
        if (row.attached) {
            const auto request = client.buildRequest("s", "u", config, std::nullopt, false);
            EXPECT_EQ(headerOf(request, "Authorization"), "Bearer tok");
        } else {
            EXPECT_EQ(thrownBy([&] { (void)client.buildRequest("s", "u", config, std::nullopt, false); }).errorCase(),
                Case::missingAPIKey);
            EXPECT_EQ(account->reads(), 0);
        }
    }
}

// ---- Whole replies against a local server ----

class ZirnAIClientServerTest : public ::testing::Test {
protected:
    ZirnAIConfig config(ZirnAIProvider provider, std::string_view path)
    {
        return ZirnAIConfig::make(provider, server.url(path), "model-x");
    }
    std::shared_ptr<FakeTokenSource> account(std::optional<std::string> token)
    {
        return std::make_shared<FakeTokenSource>(server.url(""), std::move(token));
    }
    void reply(std::string_view path, int status, std::string body, std::vector<ZirnHttpHeader> headers = {})
    {
        server.addRoute({ .method = "POST",
            .path = std::string(path),
            .status = status,
            .headers = std::move(headers),
            .body = std::move(body) });
    }

    LocalHttpServer server;
    BillingRecorder billing;
};

TEST_F(ZirnAIClientServerTest, WholeRepliesInBothDialects)
{
    struct Row {
        const char* name;
        ZirnAIProvider provider;
        const char* path;
        std::optional<std::string> key;
        const char* reply;
        const char* expected;
    };
    const Row rows[] = {
        { "ollama", ZirnAIProvider::ollamaLocal, "/api/chat", "ignored",
            R"({"model":"llama","message":{"role":"assistant","content":" Local answer\n"},"done":true})",
            "Local answer" },
        { "openai", ZirnAIProvider::openAI, "/v1/chat/completions", " sk-test ",
            R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Remote answer"}}]})", "Remote answer" },
    };
    const ZirnAIClient client(nullptr, billing.callback());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.reset();
        reply(row.path, 200, row.reply, { { "Content-Type", "application/json" } });
        EXPECT_EQ(client.complete("Be brief.", "Summarise: ü", config(row.provider, row.path), row.key), row.expected);

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
        EXPECT_NE(seen[0].header("Accept"), "text/event-stream");
        EXPECT_EQ(seen[0].header("X-Brannick-App"), std::nullopt);
        const auto body = nlohmann::json::parse(seen[0].body);
        EXPECT_EQ(body["messages"][1]["content"], "Summarise: ü");
        if (row.provider == ZirnAIProvider::ollamaLocal) {
            EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
            EXPECT_EQ(body["stream"], false);
        } else {
            EXPECT_EQ(seen[0].header("Authorization"), "Bearer sk-test");
            EXPECT_FALSE(body.contains("stream"));
        }
    }
    EXPECT_TRUE(billing.calls().empty()) << "only the credit gateway reports balances";
}

TEST_F(ZirnAIClientServerTest, FailedAndEmptyRepliesBecomeErrors)
{
    struct Row {
        const char* name;
        int status;
        const char* body;
        ZirnAIClientError expected;
    };
    const Row rows[] = {
        { "budget", 402, R"({"error":{"code":"app_budget_exceeded","app":"Mail","message":"cap"}})",
            ZirnAIClientError::appBudgetExceeded("Mail", "cap") },
        { "server-error-empty", 500, "", ZirnAIClientError::httpError(500, "") },
        { "blank-content", 200, R"({"choices":[{"message":{"content":" \n "}}]})", ZirnAIClientError::emptyResponse() },
        { "not-json", 200, "<html>ok</html>", ZirnAIClientError::emptyResponse() },
    };
    const ZirnAIClient client(nullptr, {});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reply("/v1/chat/completions", row.status, row.body);
        const auto error = thrownBy(
            [&] { (void)client.complete("s", "u", config(ZirnAIProvider::openAI, "/v1/chat/completions"), "k"); });
        EXPECT_EQ(error, row.expected) << error.what();
    }
}

TEST_F(ZirnAIClientServerTest, GatewayHandsBillingFiguresOnEvenWhenTheReplyIsUnreadable)
{
    const ZirnAIClient client(account("gw-token"), billing.callback());
    const auto gateway = config(ZirnAIProvider::davovavCredits, "/v1/ai/chat/completions");
    reply("/v1/ai/chat/completions", 200,
        R"({"choices":[{"message":{"content":"ok"}}],"davovav_billing":{"available_usd":"1.5"}})",
        { { "X-Brannick-Available-Usd", "99" }, { "X-Brannick-Credits-Available", "1500" } });
    EXPECT_EQ(client.complete("s", "u", gateway, std::nullopt), "ok");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer gw-token");
    const auto appHeader = seen[0].header("X-Brannick-App").value_or("");
    EXPECT_TRUE(appHeader.ends_with(" Linux")) << appHeader;
    EXPECT_NE(appHeader.find('/'), std::string::npos) << appHeader;

    reply("/v1/ai/chat/completions", 200, "not json", { { "X-Brannick-Credits-Available", "7" } });
    EXPECT_EQ(
        thrownBy([&] { (void)client.complete("s", "u", gateway, std::nullopt); }).errorCase(), Case::emptyResponse);

    reply("/v1/ai/chat/completions", 402, "{}", { { "X-Brannick-Credits-Available", "0" } });
    EXPECT_EQ(thrownBy([&] { (void)client.complete("s", "u", gateway, std::nullopt); }).errorCase(),
        Case::insufficientCredits);

    const std::vector<ZirnBillingBalance> expected = { { 1.5, 1500.0 }, { {}, 7.0 } };
    EXPECT_EQ(billing.calls(), expected) << "body beats header; a failed status hands nothing on";
}

TEST_F(ZirnAIClientServerTest, TokenNeverReachesAnotherOrigin)
{
    LocalHttpServer elsewhere;
    elsewhere.addRoute({ .method = "POST", .path = "/v1/ai/chat/completions", .body = R"({"response":"x"})" });
    const ZirnAIClient client(account("gw-token"), {});
    const auto config
        = ZirnAIConfig::make(ZirnAIProvider::davovavCredits, elsewhere.url("/v1/ai/chat/completions"), "m");
    EXPECT_EQ(
        thrownBy([&] { (void)client.complete("s", "u", config, std::nullopt); }).errorCase(), Case::missingAPIKey);
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(ZirnAIClientTransport, KeysAreRefusedOverPlainHttpToOtherMachines)
{
    const ZirnAIClient client(nullptr, {});
    // Nothing listens there and the name does not resolve: only a refusal before connecting can
    // give insecureTransport.
    const auto config
        = ZirnAIConfig::make(ZirnAIProvider::openAI, "http://ai.example.invalid/v1/chat/completions", "m");
    for (const bool stream : { false, true }) {
        SCOPED_TRACE(stream ? "streamed" : "whole");
        try {
            if (stream)
                client.completeStreaming("s", "u", config, "sk-secret", [](std::string_view) {});
            else
                (void)client.complete("s", "u", config, "sk-secret");
            ADD_FAILURE() << "the request was not refused";
        } catch (const ZirnHttpError& error) {
            EXPECT_EQ(error.kind(), ZirnHttpError::Kind::insecureTransport) << error.what();
        }
    }
}

} // namespace
} // namespace reruvaz
