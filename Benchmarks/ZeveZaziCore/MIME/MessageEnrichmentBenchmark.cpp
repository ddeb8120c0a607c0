// One received message through the whole enrichment: parsing, attachment files, badge, privacy
// report, code, invoice, snippet, category and thread key. With a folder, the attachment files
// already exist after the first round, so the loop measures the reuse check (size and digest of
// the existing file) that every re-fetch pays.
// Held at the end, in turns, against GMime 3 building its tree of the same bytes (Debian's
// libgmime-3.0-dev): a mail program's least work on a received message. The enrichment parses
// as GMime does and then decodes, sanitises and searches the text; at least half GMime's rate, so
// at most twice its time. Every attachment it keeps carries the SHA-256 of its bytes, which
// GMime's parse does not take: OpenSSL's digest of a 1 MiB attachment alone is some 0.65 ms, a
// GMime parse of the message some 0.45 ms, so the anchor is GMime's parse plus that digest
// (OpenSSL's, of the attachment in memory); the ratio to the parse alone is printed beside it.
// With the attachment file in place, GMime's parse plus a SHA-256 of the file read back is the
// anchor, also at most twice.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "Support/BenchmarkRatio.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/MIME/MIMEMessageEnrichment.h"
#include "ZeveZaziCore/Store/MailAttachmentFiles.h"

#ifdef ZEVEZAZI_HAVE_GMIME
#include "Support/GMimeAnchor.h"
#endif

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

#ifdef ZEVEZAZI_HAVE_GMIME
void digest(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
}

// The file's bytes read back and digested, as a program that checks a stored copy does.
void digestFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    digest(bytes);
}

void reportAgainstGMime()
{
    using reruvaz::test::bestMillisecondsPerCallInTurns;
    for (const std::size_t attachment : { std::size_t { 1 } << 10, std::size_t { 1 } << 20 }) {
        const std::string raw = receivedMessage(attachment);
        const std::string attachmentBytes(attachment, 'x');
        const int calls = attachment > 4096 ? 20 : 500;
        const std::string size = attachment > 4096 ? "1 MiB" : "1 KiB";
        const auto [ours, gmime] = bestMillisecondsPerCallInTurns(
            [&] {
                benchmark::DoNotOptimize(MIMEParserEngine::buildEnrichedMessage(
                    raw, reruvaz::Uuid::random(), 1, MailMailboxKind::inbox, false, false, std::nullopt, now));
            },
            [&] { benchmark::DoNotOptimize(reruvaz::test::gmimeParseMessage(raw)); }, calls);
        const auto [again, gmimeAndDigest] = bestMillisecondsPerCallInTurns(
            [&] {
                benchmark::DoNotOptimize(MIMEParserEngine::buildEnrichedMessage(
                    raw, reruvaz::Uuid::random(), 1, MailMailboxKind::inbox, false, false, std::nullopt, now));
            },
            [&] {
                benchmark::DoNotOptimize(reruvaz::test::gmimeParseMessage(raw));
                digest(attachmentBytes);
            },
            calls);
        reruvaz::test::reportRatio("enrichment with a " + size
                + " attachment (against GMime 3's parse and a SHA-256 of the attachment, which every kept attachment "
                  "carries)",
            again, gmimeAndDigest, 2.0);
        std::cout << "  against GMime 3's parse alone: " << reruvaz::test::fixed(ours, 3) << " ms against "
                  << reruvaz::test::fixed(gmime, 3) << " ms = " << reruvaz::test::fixed(gmime > 0 ? ours / gmime : 0, 2)
                  << "x\n";

        reruvaz::test::TempDir temp;
        const std::filesystem::path folder = temp.path() / "attachments";
        auto first = MIMEParserEngine::buildEnrichedMessage(
            raw, reruvaz::Uuid::random(), 1, MailMailboxKind::inbox, false, false, std::nullopt, now);
        MailAttachmentFiles::writeAttachmentFiles(folder, first.message, first.attachmentContents);
        const auto stored = std::filesystem::directory_iterator(folder)->path();
        const auto [reusing, gmimeAndFileDigest] = bestMillisecondsPerCallInTurns(
            [&] {
                auto enriched = MIMEParserEngine::buildEnrichedMessage(
                    raw, reruvaz::Uuid::random(), 1, MailMailboxKind::inbox, false, false, std::nullopt, now);
                MailAttachmentFiles::writeAttachmentFiles(folder, enriched.message, enriched.attachmentContents);
            },
            [&] {
                benchmark::DoNotOptimize(reruvaz::test::gmimeParseMessage(raw));
                digestFile(stored);
            },
            calls);
        reruvaz::test::reportRatio("enrichment with the " + size
                + " attachment file in place (against GMime 3's parse and a SHA-256 of the file)",
            reusing, gmimeAndFileDigest, 2.0);
    }
}
#endif

} // namespace

int main(int argc, char** argv)
{
    return reruvaz::test::runBenchmarksThenSummary(argc, argv, [] {
#ifdef ZEVEZAZI_HAVE_GMIME
        reportAgainstGMime();
#endif
    });
}
