// Decoding the AI model catalog: a synthetic catalog of 2,000 full model rows (about 5 MB) read
// from bytes to checked records, beside Python's json.loads of the same bytes in the same run
// (untyped values only). "MB/s" is ours, "python_MB/s" Python's best of five rounds and
// "time_vs_python" our best round divided by Python's best. "peak_x_document" is the growth of the
// peak resident size during one decode (the first, after the free heap pages went back to the
// system, timed as "cold_ms"), divided by the document's size.
// Goals: at most 1.5 × json.loads's time; peak memory under 6 × the document; 500 lookups of
// discovered names with model(idOrAlias) under 5 ms in all.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogDocument.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"

namespace {

constexpr int modelCount = 2000;

nlohmann::json fullRow(int index)
{
    const auto n = std::to_string(index);
    nlohmann::json capabilities;
    for (const auto* key : { "toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs",
             "jsonMode", "streaming", "systemPrompt", "promptCaching", "webSearch", "computerUse", "codeExecution",
             "pdfInput", "audioInput", "audioOutput" })
        capabilities[key] = index % 3 == 0;
    const auto text = [&](const char* what) {
        return nlohmann::json {
            { "tr", std::string("Türkçe ") + what + " metni, model " + n + " için yeterince uzun bir açıklama." },
            { "en",
                std::string("English ") + what + " text for model " + n + ", long enough to look like a real summary." }
        };
    };
    const auto list = [&](const char* what) {
        return nlohmann::json {
            { "tr", { std::string(what) + " bir", std::string(what) + " iki", std::string(what) + " üç" } },
            { "en", { std::string(what) + " one", std::string(what) + " two", std::string(what) + " three" } }
        };
    };
    return { { "id", "provider-" + std::to_string(index % 7) + "/model-" + n },
        { "providerId", "provider-" + std::to_string(index % 7) }, { "apiModelId", "model-" + n + "-2026-01-01" },
        { "aliases", { "alias-" + n, "model-" + n + "-latest" } }, { "displayName", "Model " + n },
        { "family", "family-" + std::to_string(index % 20) }, { "vendor", "Vendor" }, { "tier", "standard" },
        { "deployment", index % 5 == 0 ? "local" : "cloud" }, { "status", "active" }, { "releaseDate", "2026-01-01" },
        { "knowledgeCutoff", "2025-06" }, { "license", "proprietary" }, { "contextWindow", 128000 + index },
        { "maxOutputTokens", 16384 }, { "defaultMaxOutputTokens", 1024 }, { "defaultTemperature", 0.7 },
        { "supportsTemperature", true }, { "usesMaxCompletionTokens", index % 2 == 0 },
        { "modalities", { { "input", { "text", "image" } }, { "output", { "text" } } } },
        { "capabilities", capabilities }, { "reasoningEffortLevels", { "low", "medium", "high" } },
        { "pricing",
            { { "currency", "USD" }, { "inputPer1M", 0.15 + index * 0.001 }, { "outputPer1M", 0.6 },
                { "cachedInputPer1M", 0.075 }, { "cacheWritePer1M", 0.3 }, { "batchInputPer1M", 0.075 },
                { "batchOutputPer1M", 0.3 }, { "freeTierAvailable", false } } },
        { "performance",
            { { "speedTier", "fast" }, { "tokensPerSecEstimate", 120 }, { "ttftMsEstimate", 400 },
                { "qualityScore", 80 }, { "codingScore", 75 }, { "agenticScore", 70 }, { "visionScore", 60 },
                { "reasoningScore", 65 } } },
        { "localSpecs",
            { { "parameterSizeB", 7.6 }, { "activeParametersB", 7.6 }, { "architecture", "transformer" },
                { "quantizationDefault", "Q4_K_M" }, { "quantizations", { "Q4_K_M", "Q5_K_M", "Q8_0" } },
                { "minRamGb", 8 }, { "recommendedRamGb", 16 }, { "diskSizeGb", 4.7 }, { "kvCacheMbPer4k", 512 },
                { "appleSiliconOptimized", false }, { "ollamaTag", "model-" + n + ":latest" },
                { "lmStudioId", "vendor/model-" + n }, { "mlxRepo", "mlx/model-" + n },
                { "huggingFaceRepo", "vendor/model-" + n } } },
        { "recommendedFor", { "mail", "summaries", "translation" } }, { "tags", { "fast", "cheap", "multilingual" } },
        { "sortOrder", index }, { "summary", text("summary") }, { "strengths", list("strength") },
        { "limitations", list("limitation") } };
}

struct Corpus {
    std::string bytes;
    double pythonSeconds = 0;
};

const Corpus& corpus()
{
    static const Corpus shared = [] {
        nlohmann::json providers = nlohmann::json::array();
        nlohmann::json models = nlohmann::json::array();
        for (int i = 0; i < modelCount; ++i)
            models.push_back(fullRow(i));
        for (int p = 0; p < 7; ++p) {
            const auto id = "provider-" + std::to_string(p);
            providers.push_back({ { "id", id }, { "name", id }, { "shortName", id }, { "deployment", "cloud" },
                { "apiFormat", "openai-compatible" }, { "defaultBaseUrl", "https://api.example.test" },
                { "chatPath", "/v1/chat/completions" }, { "modelsPath", "/v1/models" }, { "authType", "bearer" },
                { "authHeader", "Authorization" }, { "requiresApiKey", true }, { "apiKeyPrefix", "sk-" },
                { "website", "https://example.test" }, { "apiKeyUrl", "https://example.test/keys" },
                { "docsUrl", "https://example.test/docs" }, { "status", "active" }, { "accentColor", "#123456" },
                { "sortOrder", p }, { "description", { { "tr", "Sağlayıcı" }, { "en", "Provider" } } } });
        }
        Corpus corpus;
        corpus.bytes = nlohmann::json {
            { "schemaVersion", 1 }, { "catalogVersion", "bench" }, { "updatedAt", "2026-01-01T00:00:00Z" },
            { "ttlSeconds", 21600 }, { "source", "bench" }, { "providers", providers }, { "models", models }
        }.dump(2);
        reruvaz::test::TempDir dir;
        const auto file = dir.write("models.json", corpus.bytes);
        const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/env",
            { "python3", "-c",
                "import json,sys,time\n"
                "data=open(sys.argv[1],'rb').read()\n"
                "best=min((lambda t:(json.loads(data),time.perf_counter()-t)[1])(time.perf_counter()) for _ in "
                "range(5))\n"
                "print(best)\n",
                file.string() },
            { .captureFullStdout = true });
        auto output = result.stdoutString();
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        const auto seconds = reruvaz::number::parseDouble(output);
        if (result.exitCode != 0 || !seconds)
            throw std::runtime_error("python3 json.loads baseline failed: " + result.stderrString());
        corpus.pythonSeconds = *seconds;
        return corpus;
    }();
    return shared;
}

void BM_DecodeCatalog(benchmark::State& state)
{
    const auto& data = corpus();
    const double megabytes = static_cast<double>(data.bytes.size()) / 1e6;
    const auto decode = [&] {
        auto document = reruvaz::ZirnAIModelCatalogDocument::decode(data.bytes);
        if (!document || document->models().size() != modelCount)
            state.SkipWithError("the catalog did not decode");
        benchmark::DoNotOptimize(document);
    };
    // The peak from one decode alone, once the free heap pages went back to the system.
    malloc_trim(0);
    reruvaz::test::resetPeakResident();
    const double before = reruvaz::test::residentMiB();
    const auto coldStart = std::chrono::steady_clock::now();
    decode();
    state.counters["cold_ms"]
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - coldStart).count();
    const double peakGrowth = reruvaz::test::peakResidentMiB() - before;

    // Held best round against best round, as Python's is taken: trimming the heap before each of
    // ours, as the peak needs, made every round fault its pages back in, a cost Python's reused
    // arenas never pay in its best round (our mean with the trims was 1.3-2.2 times Python's on a
    // shared machine, where the best rounds of both are what the machine allows).
    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        decode();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["python_MB/s"] = megabytes / data.pythonSeconds;
    state.counters["time_vs_python"] = best / data.pythonSeconds;
    state.counters["document_MB"] = megabytes;
    state.counters["peak_x_document"] = peakGrowth * 1048576.0 / static_cast<double>(data.bytes.size());
    const bool met = best / data.pythonSeconds <= 1.5 && state.counters["peak_x_document"] < 6;
    state.SetLabel(std::string("target time_vs_python <= 1.5, peak_x_document < 6: ")
        + reruvaz::test::verdictOfLastRun("decode", met));
}
BENCHMARK(BM_DecodeCatalog)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LookUpDiscoveredNames(benchmark::State& state)
{
    const auto document = reruvaz::ZirnAIModelCatalogDocument::decode(corpus().bytes);
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i)
        names.push_back(i % 2 == 0 ? "  MODEL-" + std::to_string(i * 4) + "-LATEST " : "unknown-" + std::to_string(i));
    std::chrono::steady_clock::duration total {};
    for (auto _ : state) {
        // A fresh catalog each round (made outside the measured time), so the name index is built
        // inside it as a newly adopted catalog would build it.
        state.PauseTiming();
        const auto copy = reruvaz::ZirnAIModelCatalogDocument(document->schemaVersion(), document->catalogVersion(),
            document->updatedAt(), document->ttlSeconds(), document->source(), document->providers(),
            document->models());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        int found = 0;
        for (const auto& name : names)
            found += copy.model(name) != nullptr;
        benchmark::DoNotOptimize(found);
        total += std::chrono::steady_clock::now() - start;
    }
    const double meanMs
        = std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
    state.SetLabel(std::string("target 500 lookups < 5 ms: ") + reruvaz::test::verdictOfLastRun("lookups", meanMs < 5));
}
BENCHMARK(BM_LookUpDiscoveredNames)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenVerdict(argc, argv); }
