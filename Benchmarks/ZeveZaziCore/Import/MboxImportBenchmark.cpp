// Import of a large mbox archive (500 MB by default; ZEVEZAZI_MBOX_BENCH_MB sets another size),
// generated once in a temporary folder. Each run reports the peak resident memory (VmHWM) it
// reached, reset before the run through /proc/self/clear_refs, so the runs can be compared:
// splitting alone and enrichment that drops each record should stay near one chunk plus one
// message whatever the archive size; collecting the records adds their own size on top.
// Held at the end against `mu index` (Debian's maildir-utils) reading the first 10,000 of the
// same messages as a Maildir into a new database, the import reading them as an mbox archive into
// records: at most as long (best of two runs each, both from memory handed back first).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Basics/Uuid.h"
#include "Support/BenchmarkRatio.h"
#include "Support/MuIndex.h"
#include "Support/Percentiles.h"
#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Import/MailMessageImport.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"

namespace {

using namespace zevezazi;
using namespace zevezazi::MailMessageImport;

const reruvaz::TimePoint importTime = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 14 };

std::string number(std::uint64_t value)
{
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return { buffer, end };
}

// A day's mix: a plain note, a newsletter with a tracking pixel, a Turkish receipt with a small
// attachment and a Latin-1 message, each with a body line that had to be quoted.
std::string sampleMessage(std::uint64_t index)
{
    const std::string id = number(index);
    std::string body;
    switch (index % 4) {
    case 0:
        body = "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: Notes " + id
            + "\nDate: Thu, 12 Mar 2026 10:00:00 +0000\nMessage-ID: <n" + id + "@example.com>\n\n";
        for (int i = 0; i < 40; ++i)
            body += "Line of the meeting notes with a few words on it, nothing more to say here.\n";
        body += ">From the minutes: all agreed.\n";
        break;
    case 1:
        body = "From: News <news@list.example.com>\nTo: bob@example.com\nSubject: Weekly digest " + id
            + "\nList-Unsubscribe: <https://list.example.com/u?id=" + id
            + ">\nMIME-Version: 1.0\n"
              "Content-Type: text/html; charset=utf-8\nMessage-ID: <d"
            + id + "@list.example.com>\n\n<html><body>";
        for (int i = 0; i < 30; ++i)
            body += "<p>Story " + number(i) + ": <a href=\"https://news.example.com/s/" + number(i)
                + "?utm_source=mail\">read more</a></p>\n";
        body
            += "<img src=\"https://track.example.com/open.gif?u=" + id + "\" width=\"1\" height=\"1\"></body></html>\n";
        break;
    case 2:
        body
            = "From: =?utf-8?q?Ma=C4=9Faza?= <fatura@shop.example.com>\nTo: bob@example.com\nSubject: Faturan\xC4\xB1z "
            + id
            + "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
              "Content-Type: text/plain; charset=utf-8\n\nSipari\xC5\x9Finiz i\xC3\xA7in "
              "te\xC5\x9F\x65kk\xC3\xBCrler.\n"
              "Toplam: 1.234,50 TL\n--b\nContent-Type: application/pdf; name=\"fatura.pdf\"\n"
              "Content-Transfer-Encoding: base64\n\n";
        for (int i = 0; i < 20; ++i)
            body += "JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFIvRmlsdGVyIC9GbGF0ZURlY29kZT4+\n";
        body += "--b--\n";
        break;
    default:
        body
            = "From: legacy@example.com\nSubject: caf\xE9 " + id + "\nContent-Type: text/plain; charset=iso-8859-1\n\n";
        for (int i = 0; i < 40; ++i)
            body += "D\xE9j\xE0 vu au caf\xE9, encore une ligne de texte en Latin-1.\n";
        break;
    }
    return body;
}

constexpr std::string_view separatorLine = "From sender@example.com Thu Mar 12 10:00:00 2026\n";

const std::filesystem::path& archivePath()
{
    static reruvaz::test::TempDir dir;
    static const std::filesystem::path path = [] {
        std::uint64_t megabytes = 500;
        if (const char* env = std::getenv("ZEVEZAZI_MBOX_BENCH_MB"))
            std::from_chars(env, env + std::char_traits<char>::length(env), megabytes);
        auto path = dir.path() / "archive.mbox";
        std::ofstream out(path, std::ios::binary);
        std::uint64_t written = 0;
        for (std::uint64_t i = 0; written < megabytes * 1024 * 1024; ++i) {
            std::string message = std::string(separatorLine) + sampleMessage(i) + "\n";
            out.write(message.data(), static_cast<std::streamsize>(message.size()));
            written += message.size();
        }
        return path;
    }();
    return path;
}

void report(benchmark::State& state, std::size_t messages)
{
    auto bytes = std::filesystem::file_size(archivePath());
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["archiveMB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["peakMB"] = reruvaz::test::peakResidentMiB();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_SplitOnly(benchmark::State& state)
{
    archivePath();
    reruvaz::test::resetPeakResident();
    std::size_t messages = 0;
    for (auto _ : state) {
        auto summary = readMboxFile(archivePath(), [](std::string_view raw) { benchmark::DoNotOptimize(raw.data()); });
        messages = summary ? summary->messageCount : 0;
    }
    report(state, messages);
}
BENCHMARK(BM_SplitOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EnrichAndDrop(benchmark::State& state)
{
    archivePath();
    reruvaz::test::resetPeakResident();
    const auto account = reruvaz::Uuid::random();
    std::size_t messages = 0;
    for (auto _ : state) {
        auto summary = readMboxFile(archivePath(), [&](std::string_view raw) {
            auto message = MIMEParserEngine::buildEnrichedMessage(
                raw, account, 0, MailMailboxKind::inbox, false, false, std::nullopt, importTime)
                               .message;
            benchmark::DoNotOptimize(message.subject.data());
        });
        messages = summary ? summary->messageCount : 0;
    }
    report(state, messages);
}
BENCHMARK(BM_EnrichAndDrop)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps every record; the peak is then the records plus the reading's own share.
void BM_ParseMboxFile(benchmark::State& state)
{
    archivePath();
    reruvaz::test::resetPeakResident();
    const double before = reruvaz::test::peakResidentMiB();
    std::size_t messages = 0;
    for (auto _ : state) {
        auto imported
            = parseMboxFile(archivePath(), reruvaz::Uuid::random(), MailMailboxKind::inbox, std::nullopt, importTime);
        messages = imported ? imported->messages.size() : 0;
        // Resident while the records are still held: the import's own overhead is the peak
        // above this.
        state.counters["withRecordsMB"] = reruvaz::test::residentMiB();
    }
    report(state, messages);
    state.counters["baselineMB"] = before;
}
BENCHMARK(BM_ParseMboxFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void reportAgainstMu()
{
    constexpr std::uint64_t count = 10'000;
    reruvaz::test::TempDir dir;
    std::vector<std::string> messages;
    {
        std::ofstream out(dir.path() / "archive.mbox", std::ios::binary);
        for (std::uint64_t i = 0; i < count; ++i) {
            messages.push_back(sampleMessage(i));
            out << separatorLine << messages.back() << '\n';
        }
    }
    reruvaz::test::writeMaildir(dir.path() / "maildir", messages);
    messages = {};
    std::optional<double> mu;
    try {
        mu = reruvaz::test::muIndexMilliseconds(dir.path(), dir.path() / "maildir");
    } catch (const std::exception& error) {
        std::cout << "mbox import against mu index: no figure, " << error.what() << "\n";
        return;
    }
    if (!mu) {
        std::cout << "mbox import against mu index: mu is not installed (maildir-utils), no figure\n";
        return;
    }
    double ours = 1e300;
    for (int round = 0; round < 2; ++round) {
        malloc_trim(0);
        const auto start = std::chrono::steady_clock::now();
        const auto imported = parseMboxFile(
            dir.path() / "archive.mbox", reruvaz::Uuid::random(), MailMailboxKind::inbox, std::nullopt, importTime);
        ours = std::min(ours, reruvaz::test::millisecondsSince(start));
        if (!imported || imported->messages.size() != count) {
            std::cout << "mbox import against mu index: the archive did not import whole, no figure\n";
            return;
        }
    }
    reruvaz::test::reportRatio(
        "10,000 messages imported from mbox (against mu index of the same as a Maildir)", ours, *mu, 1.0, 0);
}

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenSummary(argc, argv, reportAgainstMu); }
