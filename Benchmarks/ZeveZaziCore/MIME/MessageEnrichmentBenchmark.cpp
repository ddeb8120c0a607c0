// One received message through the whole enrichment: parsing, attachment files, badge, privacy
// report, code, invoice, snippet, category and thread key. With a folder, the attachment files
// already exist after the first round, so the loop measures the reuse check (size and digest of
// the existing file) that every re-fetch pays.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Support/TempDir.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Store/MailAttachmentFiles.h"

namespace {

using namespace zevezazi;

std::string receivedMessage(std::size_t attachmentBytes)
{
    std::string raw = "Authentication-Results: mx.example.org; spf=pass; dkim=pass; dmarc=pass\r\n"
                      "From: Shop <orders@shop.example>\r\nTo: ada@example.org\r\n"
                      "Subject: Your invoice #4411\r\nDate: Tue, 10 Mar 2026 08:30:00 +0000\r\n"
                      "Message-ID: <inv-4411@shop.example>\r\nList-Unsubscribe: <https://shop.example/u>\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                      "--b\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
                      "--a\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int i = 0; i < 20; ++i)
        raw += "Thank you for your order. Total: $1,234.50 paid by card. Fatura ekte.\r\n";
    raw += "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body>";
    for (int i = 0; i < 20; ++i)
        raw += "<p>Thank you for your order. <a href=\"https://shop.example/o?utm_source=mail\">Order</a></p>";
    raw += "<img src=\"https://t.example/p.gif\" width=\"1\" height=\"1\"></body></html>\r\n--a--\r\n"
           "--b\r\nContent-Type: application/pdf; name=\"invoice.pdf\"\r\n"
           "Content-Disposition: attachment; filename=\"invoice.pdf\"\r\n\r\n";
    raw += std::string(attachmentBytes, 'x');
    raw += "\r\n--b--\r\n";
    return raw;
}

const reruvaz::TimePoint now = std::chrono::sys_days { std::chrono::year { 2026 } / 3 / 14 };

void BM_EnrichWithoutFolder(benchmark::State& state)
{
    const std::string raw = receivedMessage(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MIMEParserEngine::buildEnrichedMessage(
            raw, reruvaz::Uuid::random(), 1, MailMailboxKind::inbox, false, false, std::nullopt, now));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_EnrichWithoutFolder)->Arg(1 << 10)->Arg(1 << 20);

void BM_EnrichReusingAttachmentFile(benchmark::State& state)
{
    reruvaz::test::TempDir temp;
    const std::string raw = receivedMessage(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path folder = temp.path() / "attachments";
    for (auto _ : state) {
        auto enriched = MIMEParserEngine::buildEnrichedMessage(
            raw, reruvaz::Uuid::random(), 1, MailMailboxKind::inbox, false, false, std::nullopt, now);
        MailAttachmentFiles::writeAttachmentFiles(folder, enriched.message, enriched.attachmentContents);
        benchmark::DoNotOptimize(enriched);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_EnrichReusingAttachmentFile)->Arg(1 << 10)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
