// Rendering a long draft (about 200 lines, 6 KiB: paragraphs with links, bold, italic and code,
// lists, quotes, headings, Turkish text) as the e-mail document; the composer's preview renders
// on every edit, so this is the figure that matters for typing.
#include <benchmark/benchmark.h>

#include <string>

#include "ZeveZaziCore/Markdown/MarkdownHTMLComposer.h"

namespace {

std::string draft()
{
    const std::string section
        = "## Bölüm\n"
          "Merhaba **Ayşe**, *yarınki* toplantı için [gündem](https://example.com/a?b=1&c=2) hazır.\n"
          "Komut: `make test` ve <b>ham</b> HTML kaçırılır.\n"
          "\n"
          "- birinci madde\n"
          "- ikinci **önemli** madde\n"
          "1. adım bir\n"
          "2. adım iki\n"
          "> alıntı satırı\n"
          "> devamı\n"
          "---\n";
    std::string text;
    for (int i = 0; i < 18; ++i)
        text += section;
    return text;
}

void BM_RenderEmailHTML(benchmark::State& state)
{
    const std::string markdown = draft();
    for (auto _ : state)
        benchmark::DoNotOptimize(zevezazi::MarkdownHTMLComposer::renderEmailHTML(markdown));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * markdown.size()));
}
BENCHMARK(BM_RenderEmailHTML)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
