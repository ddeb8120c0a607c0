// Header decoding as the parser meets it once per message: a Subject with encoded-words, a To
// list, a Date and a Content-Disposition with an extended file name, and charset conversion of
// a Windows-1254 body through ICU.
#include <benchmark/benchmark.h>

#include <string>

#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace {

using namespace zevezazi::MIMEParserEngine;

void BM_DecodeEncodedWords(benchmark::State& state)
{
    const std::string subject = "Re: =?UTF-8?B?R8O8bmzDvGsgcmFwb3I=?= =?utf-8?Q?_=C3=B6zet_ve_fatura?= (Aral\u0131k)";
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeRFC2047(subject));
}
BENCHMARK(BM_DecodeEncodedWords);

void BM_ParseAddressList(benchmark::State& state)
{
    const std::string to
        = "\"Y\u0131lmaz, Ay\u015Fe\" <ayse@example.com>, =?utf-8?Q?=C3=87a=C4=9Fr=C4=B1?= <cagri@example.com>, "
          "bob@example.com (Bob), Ekip: a@example.com, b@example.com;";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseAddressList(to));
}
BENCHMARK(BM_ParseAddressList);

void BM_ParseDate(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseRFC5322Date("Tue, 10 Dec 2024 14:30:00 +0300 (+03)"));
}
BENCHMARK(BM_ParseDate);

// The last pattern is the slowest path: eight formatters fail first.
void BM_ParseDateLastPattern(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseRFC5322Date("2024-12-10 14:30:00 +0100"));
}
BENCHMARK(BM_ParseDateLastPattern);

void BM_ParseParameters(benchmark::State& state)
{
    const std::string value
        = "attachment; filename*0*=UTF-8''%C3%A7ok%20uzun%20; filename*1*=%C3%A7i%C3%A7ek; size=1234";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseHeaderParameters(value));
}
BENCHMARK(BM_ParseParameters);

void BM_DecodeWindows1254Body(benchmark::State& state)
{
    std::string body;
    while (body.size() < 64 * 1024)
        body += "G\xFCnayd\xFDn, \xE7ok te\xFE\xE7kk\xFCrler. ";
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeString(body, "windows-1254"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeWindows1254Body);

} // namespace

BENCHMARK_MAIN();
