// Decoding the AI model catalog: a synthetic catalog of 2,000 full model rows (about 5 MB) read
// from bytes to checked records, beside Python's json.loads of the same bytes in the same run
// (untyped values only). "MB/s" is ours, "python_MB/s" Python's best of five rounds and
// "time_vs_python" our time divided by Python's. "peak_x_document" is the growth of the peak
// resident size during one decode, divided by the document's size.
// Goals: at most 1.5 × json.loads's time; peak memory under 6 × the document; 500 lookups of
// discovered names with model(idOrAlias) under 5 ms in all.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Catalog/ZirnAIModelCatalogDocument.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"

namespace {

constexpr int modelCount = 2000;

nlohmann::json fullRow(int index)
{
    const auto n = std::to_string(index);
    nlohmann::json capabilities;
    for (const auto* key : { "toolCalling", "parallelToolCalling", "vision", "reasoning", "structuredOutputs", "jsonMode",
             "streaming", "systemPrompt", "promptCaching", "webSearch", "computerUse", "codeExecution", "pdfInput",
             "audioInput", "audioOutput" })
        capabilities[key] = index % 3 == 0;
    const auto text = [&](const char* what) {
        return nlohmann::json { { "tr", std::string("Türkçe ") + what + " metni, model " + n + " için yeterince uzun bir açıklama." },
            { "en", std::string("English ") + what + " text for model " + n + ", long enough to look like a real summary." } };
    };
    const auto list = [&](const char* what) {
        return nlohmann::json { { "tr", { std::string(what) + " bir", std::string(what) + " iki", std::string(what) + " üç" } },
            { "en", { std::string(what) + " one", std::string(what) + " two", std::string(what) + " three" } } };
    };
    return { { "id", "provider-" + std::to_string(index % 7) + "/model-" + n }, { "providerId", "provider-" + std::to_string(index % 7) },
        { "apiModelId", "model-" + n + "-2026-01-01" }, { "aliases", { "alias-" + n, "model-" + n + "-latest" } },
        { "displayName", "Model " + n }, { "family", "family-" + std::to_string(index % 20) }, { "vendor", "Vendor" },
        { "tier", "standard" }, { "deployment", index % 5 == 0 ? "local" : "cloud" }, { "status", "active" },
        { "releaseDate", "2026-01-01" }, { "knowledgeCutoff", "2025-06" }, { "license", "proprietary" },
        { "contextWindow", 128000 + index }, { "maxOutputTokens", 16384 }, { "defaultMaxOutputTokens", 1024 },
        { "defaultTemperature", 0.7 }, { "supportsTemperature", true }, { "usesMaxCompletionTokens", index % 2 == 0 },
        { "modalities", { { "input", { "text", "image" } }, { "output", { "text" } } } }, { "capabilities", capabilities },
        { "reasoningEffortLevels", { "low", "medium", "high" } },
        { "pricing", { { "currency", "USD" }, { "inputPer1M", 0.15 + index * 0.001 }, { "outputPer1M", 0.6 },
                         { "cachedInputPer1M", 0.075 }, { "cacheWritePer1M", 0.3 }, { "batchInputPer1M", 0.075 },
                         { "batchOutputPer1M", 0.3 }, { "freeTierAvailable", false } } },
        { "performance", { { "speedTier", "fast" }, { "tokensPerSecEstimate", 120 }, { "ttftMsEstimate", 400 },
                             { "qualityScore", 80 }, { "codingScore", 75 }, { "agenticScore", 70 }, { "visionScore", 60 },
                             { "reasoningScore", 65 } } },
        { "localSpecs", { { "parameterSizeB", 7.6 }, { "activeParametersB", 7.6 }, { "architecture", "transformer" },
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
        corpus.bytes = nlohmann::json { { "schemaVersion", 1 }, { "catalogVersion", "bench" },
            { "updatedAt", "2026-01-01T00:00:00Z" }, { "ttlSeconds", 21600 }, { "source", "bench" },
            { "providers", providers }, { "models", models } }
                           .dump(2);
        reruvaz::test::TempDir dir;
        const auto file = dir.write("models.json", corpus.bytes);
        const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/env",
            { "python3", "-c",
                "import json,sys,time\n"
                "data=open(sys.argv[1],'rb').read()\n"
                "best=min((lambda t:(json.loads(data),time.perf_counter()-t)[1])(time.perf_counter()) for _ in range(5))\n"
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
    double peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Free heap pages go back to the system first, so the peak measures this decode alone.
        malloc_trim(0);
        reruvaz::test::resetPeakResident();
        const double before = reruvaz::test::residentMiB();
        state.ResumeTiming();
        auto document = reruvaz::ZirnAIModelCatalogDocument::decode(data.bytes);
        if (!document || document->models().size() != modelCount)
            state.SkipWithError("the catalog did not decode");
        benchmark::DoNotOptimize(document);
        state.PauseTiming();
        peakGrowth = std::max(peakGrowth, reruvaz::test::peakResidentMiB() - before);
        state.ResumeTiming();
    }
    state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["python_MB/s"] = megabytes / data.pythonSeconds;
    // Inverted, the invariant rate is (elapsed / iterations) / pythonSeconds: our time over Python's.
    state.counters["time_vs_python"] = benchmark::Counter(
        data.pythonSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["document_MB"] = megabytes;
    state.counters["peak_x_document"] = peakGrowth * 1048576.0 / static_cast<double>(data.bytes.size());
}
BENCHMARK(BM_DecodeCatalog)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LookUpDiscoveredNames(benchmark::State& state)
{
    const auto document = reruvaz::ZirnAIModelCatalogDocument::decode(corpus().bytes);
    std::vector<std::string> names;
    for (int i = 0; i < 500; ++i)
        names.push_back(i % 2 == 0 ? "  MODEL-" + std::to_string(i * 4) + "-LATEST " : "unknown-" + std::to_string(i));
    for (auto _ : state) {
        // A fresh catalog each round (made outside the measured time), so the name index is built
        // inside it as a newly adopted catalog would build it.
        state.PauseTiming();
        const auto copy = reruvaz::ZirnAIModelCatalogDocument(document->schemaVersion(), document->catalogVersion(),
            document->updatedAt(), document->ttlSeconds(), document->source(), document->providers(), document->models());
        state.ResumeTiming();
        int found = 0;
        for (const auto& name : names)
            found += copy.model(name) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LookUpDiscoveredNames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
