// Encoding and decoding the messages file: 10,000 messages of realistic size (8 KiB plain text,
// 20 KiB HTML, 12 KiB raw-source preview) to and from one pretty JSON array, as the store writes
// and reads it. The split benchmarks show where the time goes (building the JSON values versus
// writing the text; parsing versus reading the records). "peakRSS_MiB" is the process's peak so
// far (VmHWM). On a virtual machine, faulting in fresh 4 KiB pages for the 450 MB of output can
// cost as much as writing it; GLIBC_TUNABLES=glibc.malloc.hugetlb=1 gives the figures with
// transparent huge pages. ZEVEZAZI_BENCH_MESSAGES sets a smaller count for callgrind runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReruVaz/Utilities/JsonWriter.h"
#include "ReruVaz/Utilities/NumberFormat.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace {

using zevezazi::MailMessage;

constexpr std::size_t kDefaultMessageCount = 10'000;
constexpr std::size_t kPlainBytes = 8 * 1024;
constexpr std::size_t kHtmlBytes = 20 * 1024;
constexpr std::size_t kRawBytes = 12 * 1024;

std::string number(std::size_t value) { return reruvaz::number::formatInteger(static_cast<std::int64_t>(value)); }

// Repeats `pieces` in turn until `size` bytes, cut back to a whole piece so no UTF-8 sequence breaks.
std::string fill(const std::vector<std::string>& pieces, std::size_t size, std::size_t seed)
{
    std::string text;
    text.reserve(size + 256);
    for (std::size_t i = seed; text.size() < size; ++i) {
        const auto& piece = pieces[i % pieces.size()];
        if (text.size() + piece.size() > size && !text.empty())
            break;
        text += piece;
    }
    return text;
}

MailMessage makeMessage(std::size_t index)
{
    const auto n = number(index);
    // Mail text as it arrives: line breaks, quotes, links with slashes, Turkish letters, a tab.
    const std::vector<std::string> prose {
        "Merhaba Ada,\n\nThe quarterly report for order #" + n + " is ready. ",
        "Please review the figures before Friday; \"net revenue\" rose 4.2% over the last quarter.\n",
        "Şirketimizin yıllık toplantısı İstanbul'da yapılacak, ayrıntılar için bağlantıya göz atın. ",
        "Details: https://reports.example.com/q3/" + n + "/summary?ref=mail&lang=en\n",
        "\tKind regards,\n\tThe Finance Team\n\n",
    };
    const std::vector<std::string> markup {
        "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" style=\"font-family:Helvetica,Arial\"><tr>",
        "<td class=\"content\"><p>The quarterly report for order #" + n + " is ready.</p>",
        "<a href=\"https://reports.example.com/q3/" + n + "/summary?utm_source=mail&amp;utm_medium=email\">Open</a>",
        "<img src=\"https://cdn.example.com/img/logo@2x.png\" alt=\"Logo\" width=\"120\" height=\"40\"/>",
        "<p style=\"color:#333333\">Şirketimizin yıllık toplantısı İstanbul’da yapılacak.</p></td></tr></table>\n",
    };
    const std::vector<std::string> raw {
        "Received: from mx" + n + ".mail.example.net (mx.mail.example.net [192.0.2.17])\r\n\tby imap.example.org\r\n",
        "DKIM-Signature: v=1; a=rsa-sha256; d=example.com; s=s1; bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;\r\n",
        "Authentication-Results: imap.example.org; spf=pass smtp.mailfrom=example.com; dkim=pass\r\n",
        "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n",
        "The quarterly report is ready. Please review the figures before Friday.\r\n",
    };

    MailMessage message;
    message.id = reruvaz::Uuid::random();
    message.accountID = reruvaz::Uuid::parse("6A1C2E9B-4F3D-4B8A-9C2D-1E5F7A8B9C0D").value();
    message.uid = static_cast<std::uint32_t>(index + 1);
    message.messageIDHeader = "<report-" + n + "@mail.example.com>";
    message.inReplyTo = "<report-" + number(index / 3) + "@mail.example.com>";
    message.references = { "<report-0@mail.example.com>", *message.inReplyTo };
    message.threadID = "<report-0@mail.example.com>";
    message.from = zevezazi::MailAddress("Finance Team", "finance@example.com");
    message.to = { zevezazi::MailAddress("Ada Lovelace", "ada@example.org") };
    message.cc = { zevezazi::MailAddress("", "audit@example.org") };
    message.subject = "Quarterly report #" + n;
    message.date = reruvaz::TimePoint(std::chrono::seconds(1'773'480'413 - static_cast<std::int64_t>(index) * 60));
    message.plainTextBody = fill(prose, kPlainBytes, index);
    message.htmlBody = fill(markup, kHtmlBytes, index);
    message.isRead = index % 2 == 0;
    message.category = zevezazi::SmartSplitCategory::receipts;
    message.privacyReport = zevezazi::MailPrivacyReport({ "Mailchimp" }, 1, 2, 3,
        { zevezazi::MailAuthStatus::pass, zevezazi::MailAuthStatus::pass, zevezazi::MailAuthStatus::none });
    message.listUnsubscribeURL = "https://example.com/unsubscribe?u=" + n;
    message.labelIDs = { reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555").value() };
    message.rawSourcePreview = fill(raw, kRawBytes, index);
    message.remoteFolderName = "INBOX";
    return MailMessage::make(std::move(message));
}

std::size_t messageCount()
{
    const char* text = std::getenv("ZEVEZAZI_BENCH_MESSAGES");
    const auto count = text ? reruvaz::number::parseInteger(text) : std::nullopt;
    return count && *count > 0 ? static_cast<std::size_t>(*count) : kDefaultMessageCount;
}

const std::vector<MailMessage>& messages()
{
    static const std::vector<MailMessage> all = [] {
        const auto count = messageCount();
        std::vector<MailMessage> result;
        result.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            result.push_back(makeMessage(i));
        return result;
    }();
    return all;
}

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

// Peak resident set size of the process so far, in MiB (VmHWM of /proc/self/status).
double peakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("VmHWM:"))
            continue;
        const auto digits = line.find_first_of("0123456789");
        if (digits == std::string::npos)
            return 0;
        if (const auto kib
            = reruvaz::number::parseInteger(std::string_view(line).substr(digits, line.find(' ', digits) - digits)))
            return static_cast<double>(*kib) / 1024.0;
        return 0;
    }
    return 0;
}

void report(benchmark::State& state, std::size_t bytesPerIteration)
{
    const auto total = static_cast<double>(bytesPerIteration) * static_cast<double>(state.iterations());
    state.counters["MB/s"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
    state.counters["fileMB"] = static_cast<double>(bytesPerIteration) / 1e6;
    state.counters["peakRSS_MiB"] = peakResidentMiB();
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

// Each iteration handles some 450 MB; a few iterations give steady figures.
BENCHMARK(BM_EncodeMessagesFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeToJSONValuesOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EncodeWriteJsonOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeMessagesFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeFromJSONOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
