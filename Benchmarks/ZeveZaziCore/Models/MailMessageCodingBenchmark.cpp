// Encoding and decoding the messages file: 10,000 messages of realistic size (8 KiB plain text,
// 20 KiB HTML, 12 KiB raw-source preview) to and from one pretty JSON array, as the store writes
// and reads it. The split benchmarks show where the time goes (building the JSON values versus
// writing the text; parsing versus reading the records). "peakRSS_MiB" is the process's peak so
// far (VmHWM). On a virtual machine, faulting in fresh 4 KiB pages for the 450 MB of output can
// cost as much as writing it; GLIBC_TUNABLES=glibc.malloc.hugetlb=1 gives the figures with
// transparent huge pages. ZEVEZAZI_BENCH_MESSAGES sets a smaller count for callgrind runs.
// Held at the end, in turns, against nlohmann/json doing the round trip of the same fields alone:
// the store's writing (the pretty writer, record by record) against the JSON values of the same
// fields dumped by nlohmann/json, and the kit's reading of the array with the records decoded
// from it against nlohmann/json's parse of the whole text with the same decoding; each at most
// as long as nlohmann/json's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Json/JsonReader.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "Support/BenchmarkRatio.h"
#include "Support/ProcessMemory.h"
#include "Support/RealisticMessages.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace {

using zevezazi::MailMessage;

const std::vector<MailMessage>& messages() { return zevezazi::test::realisticMessages(); }

nlohmann::json encodeArray(const std::vector<MailMessage>& list)
{
    nlohmann::json array = nlohmann::json::array();
    array.get_ref<nlohmann::json::array_t&>().reserve(list.size());
    for (const auto& message : list)
        array.push_back(message.toJSON());
    return array;
}

// As the store reads the file: each element handed over, so that the bodies move into the records.
std::vector<MailMessage> decodeArray(nlohmann::json array)
{
    std::vector<MailMessage> list;
    list.reserve(array.size());
    for (auto& element : array)
        list.push_back(MailMessage::fromJSON(std::move(element)));
    return list;
}

const std::string& encodedFile()
{
    static const std::string text = reruvaz::writeJson(encodeArray(messages()), reruvaz::JsonStyle::pretty);
    return text;
}

void report(benchmark::State& state, std::size_t bytesPerIteration)
{
    const auto total = static_cast<double>(bytesPerIteration) * static_cast<double>(state.iterations());
    state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
    state.counters["fileMB"] = static_cast<double>(bytesPerIteration) / 1e6;
    state.counters["peakRSS_MiB"] = reruvaz::test::peakResidentMiB();
}

void BM_EncodeMessagesFile(benchmark::State& state)
{
    const auto& list = messages();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = reruvaz::writeJson(encodeArray(list), reruvaz::JsonStyle::pretty);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    report(state, bytes);
}

// As the store writes the file: each record straight into the pretty text, no JSON values built,
// in slices of 32 records (about a megabyte) into a buffer that each save makes anew and reuses
// from slice to slice, as each of the store's encoding threads does. Returns the bytes written.
std::size_t encodeWithPrettyWriter(const std::vector<MailMessage>& list)
{
    constexpr std::size_t sliceElements = 32;
    std::string slice;
    std::size_t bytes = 0;
    for (std::size_t first = 0; first < list.size(); first += sliceElements) {
        slice.clear();
        reruvaz::JsonPrettyWriter writer(slice);
        writer.beginArray();
        for (std::size_t i = first; i < std::min(list.size(), first + sliceElements); ++i)
            list[i].writeJSON(writer);
        benchmark::DoNotOptimize(slice.data());
        bytes += slice.size();
    }
    return bytes;
}

void BM_EncodeWithPrettyWriter(benchmark::State& state)
{
    const auto& list = messages();
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = encodeWithPrettyWriter(list);
    report(state, bytes);
}

void BM_EncodeToJSONValuesOnly(benchmark::State& state)
{
    const auto& list = messages();
    for (auto _ : state) {
        auto array = encodeArray(list);
        benchmark::DoNotOptimize(&array);
    }
    report(state, encodedFile().size());
}

void BM_EncodeWriteJsonOnly(benchmark::State& state)
{
    const auto array = encodeArray(messages());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = reruvaz::writeJson(array, reruvaz::JsonStyle::pretty);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    report(state, bytes);
}

void BM_DecodeMessagesFile(benchmark::State& state)
{
    const auto& text = encodedFile();
    for (auto _ : state) {
        auto list = decodeArray(nlohmann::json::parse(text));
        if (list.size() != messages().size() || list.front() != messages().front()) {
            state.SkipWithError("decoded messages differ from the encoded ones");
            return;
        }
        benchmark::DoNotOptimize(list.data());
    }
    report(state, text.size());
}

void BM_DecodeParseOnly(benchmark::State& state)
{
    const auto& text = encodedFile();
    for (auto _ : state) {
        auto array = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(&array);
    }
    report(state, text.size());
}

void BM_DecodeFromJSONOnly(benchmark::State& state)
{
    const auto parsed = nlohmann::json::parse(encodedFile());
    for (auto _ : state) {
        state.PauseTiming();
        auto array = parsed;
        state.ResumeTiming();
        auto list = decodeArray(std::move(array));
        benchmark::DoNotOptimize(list.data());
    }
    report(state, encodedFile().size());
}

// The kit's reading of the array, each element handed over and decoded as it completes.
std::size_t decodeWithKitReader(const std::string& text)
{
    std::size_t count = 0;
    const auto read = reruvaz::readJsonArrayElements(text, [&](nlohmann::json&& element) {
        benchmark::DoNotOptimize(MailMessage::fromJSON(std::move(element)));
        ++count;
    });
    return read.ok() ? count : 0;
}

void reportAgainstNlohmann()
{
    const auto& list = messages();
    const auto [ours, values]
        = reruvaz::test::bestMillisecondsPerCallInTurns([&] { benchmark::DoNotOptimize(encodeWithPrettyWriter(list)); },
            [&] {
                const std::string text = encodeArray(list).dump(2);
                benchmark::DoNotOptimize(text.data());
            },
            1, 3);
    reruvaz::test::reportRatio(
        "messages file written (against nlohmann/json's values of the same fields, dumped)", ours, values, 1.0, 0);
    const auto& text = encodedFile();
    const auto [read, parse]
        = reruvaz::test::bestMillisecondsPerCallInTurns([&] { benchmark::DoNotOptimize(decodeWithKitReader(text)); },
            [&] { benchmark::DoNotOptimize(decodeArray(nlohmann::json::parse(text)).size()); }, 1, 3);
    reruvaz::test::reportRatio(
        "messages file read into records (against nlohmann/json's parse of the whole text)", read, parse, 1.0, 0);
}

// Each iteration handles some 450 MB; a few iterations give steady figures.
BENCHMARK(BM_EncodeMessagesFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeWithPrettyWriter)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EncodeToJSONValuesOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeWriteJsonOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeMessagesFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeFromJSONOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenSummary(argc, argv, reportAgainstNlohmann); }
