// Streamed AI replies: how many pieces per second the chat client hands on, end to end against a
// local server and for the line decoder alone, and how long a piece takes from the moment its
// bytes reach the body callback to the moment the caller gets it. The local server is the tests'
// http_peer.py (python3), started once for the whole run.
// Held at the end, in turns, against the same work done plainly on the same bytes: a streamed
// reply against a bare libcurl POST of the same route whose body is then split into lines and
// each piece's text read with nlohmann/json, and the decoder against that reading alone.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ReruVaz/AI/ZirnAIClient.h"
#include "ReruVaz/AI/ZirnAIStreamDecoder.h"
#include "Support/BenchmarkRatio.h"
#include "Support/LocalHttpServer.h"

namespace {

using reruvaz::ZirnAIClient;
using reruvaz::ZirnAIConfig;
using reruvaz::ZirnAIProvider;
using reruvaz::ZirnAIStreamDecoder;
using reruvaz::test::LocalHttpServer;
using Clock = std::chrono::steady_clock;

reruvaz::test::LocalHttpServer& server()
{
    static LocalHttpServer instance;
    return instance;
}

// A token-sized piece of text, as providers send them.
std::string pieceText(std::size_t i) { return i % 5 == 0 ? " the" : " word" + std::to_string(i % 97); }

std::string eventBody(std::size_t pieces)
{
    std::string body;
    for (std::size_t i = 0; i < pieces; ++i) {
        body += "data: ";
        body += nlohmann::json { { "choices", { { { "delta", { { "content", pieceText(i) } } } } } } }.dump();
        body += "\n\n";
    }
    return body + "data: [DONE]\n\n";
}

std::string ndjsonBody(std::size_t pieces)
{
    std::string body;
    for (std::size_t i = 0; i < pieces; ++i) {
        body += nlohmann::json {
            { "message", { { "role", "assistant" }, { "content", pieceText(i) } } }, { "done", i + 1 == pieces }
        }.dump();
        body += "\n";
    }
    return body;
}

struct Dialect {
    ZirnAIProvider provider;
    const char* path;
    std::string (*body)(std::size_t);
};

const Dialect& dialect(std::int64_t index)
{
    static const Dialect dialects[] = {
        { ZirnAIProvider::openAI, "/v1/chat/completions", eventBody },
        { ZirnAIProvider::ollamaLocal, "/api/chat", ndjsonBody },
    };
    return dialects[index];
}

// Client, HTTP transfer and decoder together: one streamed reply per iteration.
void streamedReply(benchmark::State& state)
{
    const auto& kind = dialect(state.range(0));
    const auto pieces = static_cast<std::size_t>(state.range(1));
    const auto body = kind.body(pieces);
    try {
        server().addRoute({ .method = "POST", .path = kind.path, .body = body });
        const ZirnAIClient client(nullptr, {});
        const auto config = ZirnAIConfig::make(kind.provider, server().url(kind.path), "bench");
        for (auto _ : state) {
            std::size_t received = 0;
            client.completeStreaming("system", "user", config, "bench-key",
                [&](std::string_view piece) { received += piece.size() > 0 ? 1 : 0; });
            if (received != pieces) {
                state.SkipWithError("pieces were lost");
                break;
            }
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pieces));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(streamedReply)->ArgsProduct({ { 0, 1 }, { 100, 10'000 } })->ArgNames({ "ndjson", "pieces" })->UseRealTime();

// The decoder alone, fed in 16 KiB chunks as a socket would deliver them.
void decoderOnly(benchmark::State& state)
{
    const auto& kind = dialect(state.range(0));
    const std::size_t pieces = 10'000;
    const auto body = kind.body(pieces);
    const auto decoderDialect = kind.provider == ZirnAIProvider::ollamaLocal
        ? ZirnAIStreamDecoder::Dialect::ndjson
        : ZirnAIStreamDecoder::Dialect::serverSentEvents;
    constexpr std::size_t chunk = 16 * 1024;
    for (auto _ : state) {
        ZirnAIStreamDecoder decoder(decoderDialect, false);
        std::size_t received = 0;
        const auto onPiece = [&](std::string_view) { ++received; };
        for (std::size_t at = 0; at < body.size(); at += chunk)
            decoder.feed(std::string_view(body).substr(at, chunk), onPiece);
        decoder.finish(onPiece);
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pieces));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(decoderOnly)->Arg(0)->Arg(1)->ArgName("ndjson");

// From the first body bytes reaching the transfer's body callback to the first piece reaching the
// caller: the same callback-to-decoder path completeStreaming runs, timed from inside.
void firstPieceLatency(benchmark::State& state)
{
    const auto& kind = dialect(0);
    try {
        server().addRoute({ .method = "POST", .path = "/first-piece", .body = kind.body(20) });
        reruvaz::ZirnHttpRequest request;
        request.method = "POST";
        request.url = server().url("/first-piece");
        request.headers = { { "Content-Type", "application/json" }, { "Accept", "text/event-stream" } };
        request.body = "{}";
        double totalMicroseconds = 0;
        for (auto _ : state) {
            ZirnAIStreamDecoder decoder(ZirnAIStreamDecoder::Dialect::serverSentEvents, false);
            std::optional<Clock::time_point> bytesArrived;
            std::optional<Clock::time_point> pieceDelivered;
            const auto onPiece = [&](std::string_view) {
                if (!pieceDelivered)
                    pieceDelivered = Clock::now();
            };
            const auto result = reruvaz::ZirnHttpClient::stream(
                request, [](const reruvaz::ZirnHttpResponse&) {},
                [&](std::string_view bytes) {
                    if (!bytesArrived)
                        bytesArrived = Clock::now();
                    return decoder.feed(bytes, onPiece) == ZirnAIStreamDecoder::Status::reading;
                });
            if (!bytesArrived || !pieceDelivered) {
                state.SkipWithError(result.ok() ? "no piece arrived" : result.error().what());
                break;
            }
            totalMicroseconds += std::chrono::duration<double, std::micro>(*pieceDelivered - *bytesArrived).count();
        }
        state.counters["first_piece_us"] = benchmark::Counter(totalMicroseconds, benchmark::Counter::kAvgIterations);
        // What the client adds to a piece's way to the screen must stay far below what a reader
        // notices (a frame, 16 ms) and below the gap between two tokens of a fast model (about
        // 5 ms): at most 1 ms.
        const double mean = state.iterations() > 0 ? totalMicroseconds / static_cast<double>(state.iterations()) : 0;
        state.SetLabel(std::string("target first_piece_us <= 1000: ")
            + reruvaz::test::verdictOfLastRun("first_piece_us", mean <= 1000));
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}
BENCHMARK(firstPieceLatency)->UseRealTime();

// One POST through libcurl; the body, empty when the transfer failed.
std::string bareCurlPost(const std::string& url)
{
    CURL* handle = curl_easy_init();
    if (!handle)
        return {};
    std::string received;
    const auto count = +[](char* bytes, std::size_t size, std::size_t items, void* body) {
        static_cast<std::string*>(body)->append(bytes, size * items);
        return size * items;
    };
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, count);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    const bool ok = curl_easy_perform(handle) == CURLE_OK;
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    return ok ? received : std::string {};
}

// The anchor of the decoder: each line that carries an event parsed whole and its text read.
std::size_t plainDecode(const std::string& body, bool ndjson)
{
    std::size_t pieces = 0;
    std::string_view rest = body;
    while (!rest.empty()) {
        const auto end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!ndjson) {
            if (!line.starts_with("data: ") || line == "data: [DONE]")
                continue;
            line.remove_prefix(6);
        }
        if (line.empty())
            continue;
        const auto event = nlohmann::json::parse(line);
        const auto& text = ndjson ? event["message"]["content"] : event["choices"][0]["delta"]["content"];
        pieces += text.get_ref<const std::string&>().empty() ? 0 : 1;
    }
    return pieces;
}

// The client reads the pieces as the bytes arrive, the anchor after the whole body came; the
// callback per piece and the chunking are the client's own: at most 1.25 times. The decoder,
// which keeps partial lines across chunks and checks every event's shape, at most as long as
// parsing each line whole.
void reportAgainstPlainWork()
{
    using reruvaz::test::bestMillisecondsPerCallInTurns;
    using reruvaz::test::reportRatio;
    for (const std::int64_t index : { 0, 1 }) {
        const auto& kind = dialect(index);
        const auto body = kind.body(10'000);
        const bool ndjson = kind.provider == ZirnAIProvider::ollamaLocal;
        try {
            server().addRoute({ .method = "POST", .path = kind.path, .body = body });
            const ZirnAIClient client(nullptr, {});
            const auto config = ZirnAIConfig::make(kind.provider, server().url(kind.path), "bench");
            const auto [ours, bare] = bestMillisecondsPerCallInTurns(
                [&] { client.completeStreaming("system", "user", config, "bench-key", [](std::string_view) {}); },
                [&] { benchmark::DoNotOptimize(plainDecode(bareCurlPost(server().url(kind.path)), ndjson)); }, 5);
            reportRatio(std::string(ndjson ? "NDJSON" : "event-stream")
                    + " reply of 10,000 pieces (against a bare libcurl POST of the same route, read with "
                      "nlohmann/json)",
                ours, bare, 1.25);
        } catch (const std::exception& error) {
            std::cout << "streamed reply: no figure, " << error.what() << "\n";
        }
        const auto decoderDialect
            = ndjson ? ZirnAIStreamDecoder::Dialect::ndjson : ZirnAIStreamDecoder::Dialect::serverSentEvents;
        const auto [decoder, parse] = bestMillisecondsPerCallInTurns(
            [&] {
                ZirnAIStreamDecoder decoding(decoderDialect, false);
                std::size_t received = 0;
                const auto onPiece = [&](std::string_view) { ++received; };
                for (std::size_t at = 0; at < body.size(); at += 16 * 1024)
                    decoding.feed(std::string_view(body).substr(at, 16 * 1024), onPiece);
                decoding.finish(onPiece);
                benchmark::DoNotOptimize(received);
            },
            [&] { benchmark::DoNotOptimize(plainDecode(body, ndjson)); }, 5);
        reportRatio(std::string(ndjson ? "NDJSON" : "event-stream")
                + " decoder over 10,000 pieces (against each line parsed with nlohmann/json)",
            decoder, parse, 1.0);
    }
}

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenSummary(argc, argv, reportAgainstPlainWork); }
