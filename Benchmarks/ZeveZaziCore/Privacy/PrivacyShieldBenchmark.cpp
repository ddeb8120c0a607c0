// Sanitising a 200 KiB newsletter, as ingestion (pixels blocked) and as the reader pane with
// images blocked. Target: at least 20 MB/s on one core.

#include <benchmark/benchmark.h>

#include <string>

#include "Support/BenchNewsletter.h"
#include "ZeveZaziCore/Privacy/PrivacyShieldSanitizer.h"

namespace {

using reruvaz::test::newsletterHTML;

void sanitize(benchmark::State& state, bool blockImages)
{
    const std::string html = newsletterHTML(200 * 1024);
    for (auto _ : state) {
        auto result = zevezazi::PrivacyShieldEngine::analyzeAndSanitize(html, true, blockImages, {});
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}

void BM_SanitizeNewsletterIngestion(benchmark::State& state) { sanitize(state, false); }
void BM_SanitizeNewsletterImagesBlocked(benchmark::State& state) { sanitize(state, true); }

BENCHMARK(BM_SanitizeNewsletterIngestion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SanitizeNewsletterImagesBlocked)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
