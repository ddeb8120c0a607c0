#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stop_token>

#include "AIClientFakes.h"
#include "ReruVaz/AI/ZirnAIClient.h"
#include "ReruVaz/AI/ZirnAIStream.h"
#include "ReruVaz/AI/ZirnAIStreamDecoder.h"
#include "Support/LocalHttpServer.h"

namespace reruvaz {
namespace {

using test::BillingRecorder;
using test::FakeTokenSource;
using test::LocalHttpServer;
using Dialect = ZirnAIStreamDecoder::Dialect;
using Status = ZirnAIStreamDecoder::Status;
using Pieces = std::vector<std::string>;

std::string delta(std::string_view content)
{
    return nlohmann::json { { "choices", { { { "delta", { { "content", content } } } } } } }.dump();
}

std::string event(std::string_view content) { return "data: " + delta(content) + "\n\n"; }

std::string ollamaLine(std::string_view content, bool done)
{
    return nlohmann::json {
        { "message", { { "role", "assistant" }, { "content", content } } }, { "done", done }
    }.dump()
        + "\n";
}

struct Decoded {
    Pieces pieces;
    Status status = Status::reading;
    ZirnBillingBalance billing;
};

// Feeds the body in chunks of `step` bytes (0: all at once), then ends it.
Decoded decode(Dialect dialect, std::string_view body, std::size_t step, ZirnBillingBalance seed = {})
{
    ZirnAIStreamDecoder decoder(dialect, true);
    decoder.seedBilling(seed);
    Decoded result;
    const auto onPiece = [&](std::string_view piece) { result.pieces.emplace_back(piece); };
    const std::size_t size = step == 0 ? body.size() : step;
    for (std::size_t at = 0; at < body.size() && decoder.status() == Status::reading; at += size)
        decoder.feed(body.substr(at, size), onPiece);
    result.status = decoder.finish(onPiece);
    result.billing = decoder.billing();
    return result;
}

struct DecodeCase {
    const char* name;
    std::string body;
    Pieces pieces;
    Status status;
};

void expectDecodes(Dialect dialect, const std::vector<DecodeCase>& cases)
{
    for (const auto& c : cases) {
        for (const std::size_t step : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { 7 } }) {
            SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(step));
            const auto decoded = decode(dialect, c.body, step);
            EXPECT_EQ(decoded.pieces, c.pieces);
            EXPECT_EQ(decoded.status, c.status);
        }
    }
}

TEST(ZirnAIStreamDecoder, ServerSentEvents)
{
    const std::string parts = R"({"choices":[{"delta":{"content":[{"text":"a"},{"type":"x"},{"text":"b"}]}}]})";
    expectDecodes(Dialect::serverSentEvents,
        {
            { "deltas-then-done-and-nothing-after", event("Hel") + event("lo") + "data: [DONE]\n\n" + event("late"),
                { "Hel", "lo" }, Status::ended },
            { "done-without-blank", "data:[DONE]\n" + event("late"), {}, Status::ended },
            { "field-lines-ignored", ": ping\nevent: message\nid: 7\nretry: 10\n" + event("a"), { "a" },
                Status::reading },
            { "bare-json-line", delta("bare") + "\n", { "bare" }, Status::reading },
            { "unknown-line-skipped", "hello\n" + event("a"), { "a" }, Status::reading },
            { "non-json-payload-skipped", "data: oops\n\n" + event("a"), { "a" }, Status::reading },
            { "non-json-payload-then-event-without-blank", "data: oops\n" + event("a"), { "a" }, Status::reading },
            { "blank-piece-kept-empty-dropped", event(" ") + event(""), { " " }, Status::reading },
            { "pieces-not-trimmed", event("\n line "), { "\n line " }, Status::reading },
            { "parts-joined-without-separator", "data: " + parts + "\n", { "ab" }, Status::reading },
            { "message-and-text-forms",
                "data: {\"choices\":[{\"message\":{\"content\":\"m\"}}]}\ndata: {\"choices\":[{\"text\":\"t\"}]}\n",
                { "m", "t" }, Status::reading },
            { "event-split-over-data-lines",
                "data: {\"choices\":[{\"delta\":\ndata: {\"content\":\"joined\"}}]}\n\n" + event("next"),
                { "joined", "next" }, Status::reading },
            { "split-event-with-crlf-line-ends",
                "data: {\"choices\":[{\"delta\":\r\ndata: {\"content\":\"joined\"}}]}\r\n\r\n", { "joined" },
                Status::reading },
            { "cr-crlf-and-unterminated-last-line",
                "data: " + delta("a") + "\r\ndata: " + delta("b") + "\rdata: " + delta("c"), { "a", "b", "c" },
                Status::reading },
        });
}

TEST(ZirnAIStreamDecoder, NewlineDelimitedJson)
{
    expectDecodes(Dialect::ndjson,
        {
            { "done-ends-the-reply", ollamaLine("a", false) + ollamaLine("b", true) + ollamaLine("late", false),
                { "a", "b" }, Status::ended },
            { "no-done-ends-with-the-body", ollamaLine("a", false) + R"({"response":"r"})", { "a", "r" },
                Status::reading },
            { "not-json-skipped", "garbage\n\n" + ollamaLine("a", false), { "a" }, Status::reading },
            { "done-must-be-true",
                R"({"message":{"content":"a"},"done":"true"})"
                "\n" + ollamaLine("b", false),
                { "a", "b" }, Status::reading },
        });
}

TEST(ZirnAIStreamDecoder, OverlongLineIsSkippedAndReadingGoesOn)
{
    const std::string body
        = "data: {\"x\":\"" + std::string(ZirnAIStreamDecoder::maxLineBytes + 10, 'z') + "\"}\n" + event("after");
    const auto decoded = decode(Dialect::serverSentEvents, body, 4096);
    EXPECT_EQ(decoded.pieces, Pieces { "after" });
}

TEST(ZirnAIStreamDecoder, LaterEventFiguresReplaceHeaderFigures)
{
    const std::string body
        = R"(data: {"davovav_billing":{"available_usd":0.5}})"
          "\n\n"
          R"(data: {"choices":[{"delta":{"content":"a"}}],"davovav_billing":{"credits_available":"3"}})"
          "\n\n";
    const auto decoded = decode(Dialect::serverSentEvents, body, 0, { 1.0, 7.0 });
    EXPECT_EQ(decoded.pieces, Pieces { "a" });
    EXPECT_EQ(decoded.billing, (ZirnBillingBalance { 0.5, 3.0 }));
}

TEST(ZirnAIStreamDecoder, StopsAtTheNextLineOnceStopped)
{
    std::stop_source stop;
    ZirnAIStreamDecoder decoder(Dialect::serverSentEvents, false);
    Pieces pieces;
    const auto status = decoder.feed(
        event("a") + event("b"),
        [&](std::string_view piece) {
            pieces.emplace_back(piece);
            stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(status, Status::cancelled);
    EXPECT_EQ(pieces, Pieces { "a" });
}

// ---- Streamed replies against a local server ----

class ZirnAIStreamingTest : public ::testing::Test {
protected:
    void TearDown() override { server.reset(); } // opens gates still waited on

    ZirnAIConfig config(ZirnAIProvider provider, std::string_view path)
    {
        return ZirnAIConfig::make(provider, server.url(path), "model-x");
    }
    ZirnAIClient gatewayClient(ZirnAIClient::Timeouts timeouts = {})
    {
        return ZirnAIClient(
            std::make_shared<FakeTokenSource>(server.url(""), "gw-token"), billing.callback(), timeouts);
    }
    void streamRoute(std::string_view path, std::vector<LocalHttpServer::Chunk> chunks,
        std::vector<ZirnHttpHeader> headers = {}, int status = 200)
    {
        server.addRoute({ .method = "POST",
            .path = std::string(path),
            .status = status,
            .headers = std::move(headers),
            .chunks = std::move(chunks) });
    }

    LocalHttpServer server;
    BillingRecorder billing;
};

TEST_F(ZirnAIStreamingTest, PiecesArriveBeforeTheReplyIsCompleteInBothDialects)
{
    struct Row {
        const char* name;
        ZirnAIProvider provider;
        const char* path;
        std::vector<std::string> chunks; // the second waits until the first piece was handed on
        std::optional<std::string> accept;
        std::optional<std::string> authorization;
    };
    const Row rows[] = {
        { "openai-sse", ZirnAIProvider::openAI, "/v1/chat/completions",
            { event("Hello"), event(", world"), "data: [DONE]\n\n" }, "text/event-stream", "Bearer sk-1" },
        { "ollama-ndjson", ZirnAIProvider::ollamaLocal, "/api/chat",
            { ollamaLine("Hello", false), ollamaLine(", world", false), ollamaLine("", true) }, std::nullopt,
            std::nullopt },
    };
    const ZirnAIClient client(nullptr, {});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.reset();
        streamRoute(row.path,
            { { .data = row.chunks[0] }, { .data = row.chunks[1], .waitFor = "first-seen" },
                { .data = row.chunks[2] } });
        Pieces pieces;
        client.completeStreaming("sys", "user", config(row.provider, row.path), "sk-1", [&](std::string_view piece) {
            pieces.emplace_back(piece);
            server.openGate("first-seen");
        });
        EXPECT_EQ(pieces, (Pieces { "Hello", ", world" }));

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].header("Accept") == "text/event-stream", row.accept.has_value());
        EXPECT_EQ(seen[0].header("Authorization"), row.authorization);
        EXPECT_EQ(nlohmann::json::parse(seen[0].body)["stream"], true);
    }
}

TEST_F(ZirnAIStreamingTest, FailedStatusIsMappedFromAtMost8192Bytes)
{
    const std::string marker = "app_budget_exceeded";
    struct Row {
        const char* name;
        int status;
        std::string body;
        ZirnAIClientError expected;
    };
    const Row rows[] = {
        { "401-json-message", 401, R"({"error":{"message":"bad key"}})", ZirnAIClientError::httpError(401, "bad key") },
        { "402-budget", 402, std::string(8192 - marker.size(), ' ') + marker,
            ZirnAIClientError::appBudgetExceeded(std::nullopt, std::nullopt) },
        { "402-budget-marker-past-the-bound", 402, std::string(8192 - marker.size() + 1, ' ') + marker,
            ZirnAIClientError::insufficientCredits(std::nullopt) },
    };
    auto client = gatewayClient();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Sent in two chunks, so the bound must hold across a chunk boundary.
        const auto half = row.body.size() / 2;
        streamRoute("/v1/ai/chat/completions",
            { { .data = row.body.substr(0, half) }, { .data = row.body.substr(half) } },
            { { "X-Brannick-Credits-Available", "0" } }, row.status);
        Pieces pieces;
        try {
            client.completeStreaming("s", "u", config(ZirnAIProvider::davovavCredits, "/v1/ai/chat/completions"),
                std::nullopt, [&](std::string_view piece) { pieces.emplace_back(piece); });
            ADD_FAILURE() << "no error";
        } catch (const ZirnAIClientError& error) {
            EXPECT_EQ(error, row.expected) << error.what();
        }
        EXPECT_TRUE(pieces.empty());
    }
    EXPECT_TRUE(billing.calls().empty());
}

TEST_F(ZirnAIStreamingTest, GatewayFiguresAreHandedOnOnceAtTheEnd)
{
    auto client = gatewayClient();
    const auto gateway = config(ZirnAIProvider::davovavCredits, "/v1/ai/chat/completions");
    streamRoute("/v1/ai/chat/completions",
        { { .data = "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}],"
                    "\"davovav_billing\":{\"credits_available\":19}}\n\n" },
            { .data = event("b") }, { .data = "data: [DONE]\n\n" } },
        { { "X-Brannick-Available-Usd", "2" }, { "X-Brannick-Credits-Available", "20" } });
    Pieces pieces;
    client.completeStreaming("s", "u", gateway, std::nullopt, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        EXPECT_TRUE(billing.calls().empty()) << "figures wait for the end of the reply";
    });
    EXPECT_EQ(pieces, (Pieces { "a", "b" }));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer gw-token");
    EXPECT_TRUE(seen[0].header("X-Brannick-App").has_value());
    EXPECT_EQ(billing.calls(), (std::vector<ZirnBillingBalance> { { 2.0, 19.0 } }));
}

TEST_F(ZirnAIStreamingTest, CancellingEndsQuietlyWithoutBilling)
{
    auto client = gatewayClient();
    streamRoute("/v1/ai/chat/completions", { { .data = event("a") }, { .data = event("b"), .waitFor = "never" } },
        { { "X-Brannick-Credits-Available", "5" } });
    std::stop_source stop;
    Pieces pieces;
    client.completeStreaming(
        "s", "u", config(ZirnAIProvider::davovavCredits, "/v1/ai/chat/completions"), std::nullopt,
        [&](std::string_view piece) {
            pieces.emplace_back(piece);
            stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(pieces, Pieces { "a" });
    EXPECT_TRUE(billing.calls().empty());
}

TEST_F(ZirnAIStreamingTest, StalledStreamEndsWithTheIdleTimeout)
{
    auto client
        = gatewayClient({ .whole = std::chrono::milliseconds(300), .streamed = std::chrono::milliseconds(300) });
    streamRoute("/v1/ai/chat/completions", { { .data = event("a") }, { .data = event("b"), .waitFor = "never" } },
        { { "X-Brannick-Credits-Available", "5" } });
    Pieces pieces;
    try {
        client.completeStreaming("s", "u", config(ZirnAIProvider::davovavCredits, "/v1/ai/chat/completions"),
            std::nullopt, [&](std::string_view piece) { pieces.emplace_back(piece); });
        ADD_FAILURE() << "the stall did not end the stream";
    } catch (const ZirnHttpError& error) {
        EXPECT_EQ(error.kind(), ZirnHttpError::Kind::timedOut) << error.what();
    }
    EXPECT_EQ(pieces, Pieces { "a" });
    EXPECT_TRUE(billing.calls().empty());
}

TEST_F(ZirnAIStreamingTest, PieceCallbackExceptionEndsTheTransferAndReachesTheCaller)
{
    const ZirnAIClient client(nullptr, {});
    streamRoute(
        "/api/chat", { { .data = ollamaLine("a", false) }, { .data = ollamaLine("b", false), .waitFor = "never" } });
    EXPECT_THROW(client.completeStreaming("s", "u", config(ZirnAIProvider::ollamaLocal, "/api/chat"), std::nullopt,
                     [](std::string_view) { throw std::logic_error("consumer failed"); }),
        std::logic_error);
}

// ---- The queue form ----

TEST_F(ZirnAIStreamingTest, QueueHandsOutPiecesThenTheEndOrTheError)
{
    const ZirnAIClient client(nullptr, {});
    streamRoute("/api/chat",
        { { .data = ollamaLine("a", false) + ollamaLine("b", false) }, { .data = ollamaLine("c", true) } });
    auto stream = ZirnAIStream::start(client, "s", "u", config(ZirnAIProvider::ollamaLocal, "/api/chat"), std::nullopt);
    Pieces pieces;
    while (auto piece = stream.next())
        pieces.push_back(*piece);
    EXPECT_EQ(pieces, (Pieces { "a", "b", "c" }));
    EXPECT_EQ(stream.next(), std::nullopt);

    streamRoute("/api/chat", { { .data = R"({"error":"model not found"})" } }, {}, 404);
    auto failing
        = ZirnAIStream::start(client, "s", "u", config(ZirnAIProvider::ollamaLocal, "/api/chat"), std::nullopt);
    try {
        (void)failing.next();
        ADD_FAILURE() << "no error";
    } catch (const ZirnAIClientError& error) {
        EXPECT_EQ(error, ZirnAIClientError::httpError(404, "model not found"));
    }
}

TEST_F(ZirnAIStreamingTest, CancelledQueueEndsWithoutAnError)
{
    const ZirnAIClient client(nullptr, {});
    streamRoute(
        "/api/chat", { { .data = ollamaLine("a", false) }, { .data = ollamaLine("b", false), .waitFor = "never" } });
    auto stream = ZirnAIStream::start(client, "s", "u", config(ZirnAIProvider::ollamaLocal, "/api/chat"), std::nullopt);
    EXPECT_EQ(stream.next(), "a");
    stream.cancel();
    EXPECT_EQ(stream.next(), std::nullopt);
}

} // namespace
} // namespace reruvaz
