// Base64 decoding of an attachment as mail carries it (250 KiB of binary, 76 characters a line
// and CR LF), with each step this processor has: four characters at a time, sixteen (SSSE3 and
// SSE4.1) and thirty-two (AVX2). The sync decodes every attachment it fetches, so this is a share of
// a catch-up's processor time.
// On an 8-core AMD EPYC (Zen 3) at a load of 3-4, medians of five: when sixteen characters went at
// a time only between line breaks and each line's last three groups four at a time, 80-84 us (the
// vector step's position kept in memory, as the compiler could not rule out the bytes written
// being it, was a quarter of that); with the line breaks passed inside the step, four 138-146 us,
// sixteen 58-62 us, thirty-two 48-51 us; with the break of a line as long as the last passed
// without waiting for where the step found it, sixteen 42-43 us, thirty-two 28-29 us.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "ReruVaz/Encoding/Base64.h"
#include "ZeveZaziCore/MIME/MIMETransferDecoding.h"

namespace {

using namespace zevezazi::MIMEParserEngine;

std::string wrappedAttachment()
{
    std::string binary;
    std::uint32_t state = 20261217;
    for (int i = 0; i < 250 * 1024; ++i) {
        state = state * 1103515245 + 12345;
        binary.push_back(static_cast<char>(state >> 24));
    }
    const std::string encoded = reruvaz::base64::encoded(binary);
    std::string wrapped;
    for (std::size_t at = 0; at < encoded.size(); at += 76)
        wrapped += encoded.substr(at, 76) + "\r\n";
    return wrapped;
}

void decodeWrappedAttachment(benchmark::State& state)
{
    const auto step = static_cast<detail::Base64Step>(state.range(0));
    if (step > detail::widestBase64Step()) {
        state.SkipWithError("this processor lacks the step");
        return;
    }
    const std::string text = wrappedAttachment();
    MIMEBytes room;
    for (auto _ : state) {
        auto decoded = detail::decodeBase64FlexibleWith(text, step, std::move(room));
        benchmark::DoNotOptimize(decoded->data());
        room = std::move(*decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(decodeWrappedAttachment)
    ->ArgName("step")
    ->Arg(static_cast<int>(detail::Base64Step::four))
    ->Arg(static_cast<int>(detail::Base64Step::sixteen))
    ->Arg(static_cast<int>(detail::Base64Step::thirtyTwo));

} // namespace

BENCHMARK_MAIN();
