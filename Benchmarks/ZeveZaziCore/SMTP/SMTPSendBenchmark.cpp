// Composing and sending one message with a 25 MB attachment (ZEVEZAZI_SMTP_BENCH_MB sets another
// size) to a local aiosmtpd server, over plain loopback ("Local Plain") and over implicit TLS, and
// the composer alone for comparison. Each run reports its peak resident memory (VmHWM, reset
// before the run through /proc/self/clear_refs) against the attachment size; the goal is a peak
// below four times the attachment. "growth_x_attachment" is the peak above the resident size at
// program start, so memory the allocator keeps from an earlier run counts against the run
// (conservative). The server stores the bytes without parsing them, so the time is mostly the
// client's, plus aiosmtpd reading 34 MB line by line.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "ReruVaz/Concurrency/Clock.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/LocalHttpServer.h"
#include "Support/ProcessMemory.h"
#include "Support/SmtpTestServer.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Models/MailAddress.h"
#include "ZeveZaziCore/Models/MailDraft.h"
#include "ZeveZaziCore/SMTP/NativeSMTPClient.h"

namespace {

using namespace zevezazi;

// Before anything large exists: the libraries and the ICU data only.
const double startResidentMB = reruvaz::test::residentMiB();

std::size_t attachmentBytes()
{
    std::size_t megabytes = 25;
    if (const char* text = std::getenv("ZEVEZAZI_SMTP_BENCH_MB")) {
        std::from_chars(text, text + std::char_traits<char>::length(text), megabytes);
    }
    return megabytes * 1000 * 1000;
}

// Everything the runs share: the server, its CA, the attachment file and the draft.
struct Setup {
    reruvaz::test::TempDir folder;
    reruvaz::test::TestCertificate tls = reruvaz::test::LocalHttpServer::makeTestCertificate(folder);
    reruvaz::test::ScopedEnv trust { "SSL_CERT_FILE", tls.caCertificate.c_str() };
    reruvaz::test::SmtpTestServer server { { .tls = tls, .parseMessages = false } };
    std::size_t size = attachmentBytes();
    MailDraft draft;

    Setup()
    {
        // Random bytes: base64 of them is what a photo or a PDF costs.
        std::string bytes(size, '\0');
        std::mt19937_64 random(42);
        for (auto& byte : bytes)
            byte = static_cast<char>(random() & 0xFF);
        draft.to = "Bob <bob@example.test>";
        draft.subject = "Scans";
        draft.bodyText = "The scans are attached.";
        draft.attachmentPaths = { folder.write("scans.pdf", bytes).string() };
    }

    MailAccount account(bool implicitTLS) const
    {
        MailAccount account;
        account.displayName = "Alice";
        account.emailAddress = server.options().user;
        account.smtpHost = "127.0.0.1";
        account.smtpPort = implicitTLS ? server.implicitTLSPort() : server.plainPort();
        account.smtpTLSMode = implicitTLS ? MailTLSMode::implicitTLS : MailTLSMode::plainLocal;
        return account;
    }
};

Setup& setup()
{
    static Setup shared;
    return shared;
}

void BM_ComposeAndSend(benchmark::State& state)
{
    auto& shared = setup();
    const bool implicitTLS = state.range(0) != 0;
    const NativeSMTPClient client(25);
    const auto account = shared.account(implicitTLS);
    const double attachmentMB = static_cast<double>(shared.size) / (1024.0 * 1024.0);

    double peakMB = 0;
    for (auto _ : state) {
        reruvaz::test::resetPeakResident();
        auto sent = client.send(shared.draft, account, shared.server.options().password);
        benchmark::DoNotOptimize(sent.rawData.data());
        peakMB = std::max(peakMB, reruvaz::test::peakResidentMiB());
    }
    state.SetLabel(std::string(implicitTLS ? "implicit TLS" : "plain loopback")
        + "; target peak_x_attachment < 4: " + reruvaz::test::verdict(peakMB / attachmentMB < 4));
    state.counters["attachment_MB"] = attachmentMB;
    state.counters["start_MB"] = startResidentMB;
    state.counters["peak_MB"] = peakMB;
    state.counters["peak_x_attachment"] = peakMB / attachmentMB;
    state.counters["growth_x_attachment"] = (peakMB - startResidentMB) / attachmentMB;
}
BENCHMARK(BM_ComposeAndSend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The composer alone, for comparison with the send's figures.
void BM_ComposeOnly(benchmark::State& state)
{
    auto& shared = setup();
    const double attachmentMB = static_cast<double>(shared.size) / (1024.0 * 1024.0);
    double peakMB = 0;
    for (auto _ : state) {
        reruvaz::test::resetPeakResident();
        auto composed = MIMEComposer::compose(
            shared.draft, MailAddress("Alice", "alice@example.test"), reruvaz::Clock::system().now());
        benchmark::DoNotOptimize(composed.rawData.data());
        peakMB = std::max(peakMB, reruvaz::test::peakResidentMiB());
    }
    state.counters["peak_MB"] = peakMB;
    state.counters["growth_x_attachment"] = (peakMB - startResidentMB) / attachmentMB;
}
BENCHMARK(BM_ComposeOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenVerdict(argc, argv); }
