// The triage work done for every incoming message: classification, the one-time-code search and
// the invoice search, on an 8 KiB mixed English and Turkish body (only the first 2,500 to 4,000
// characters are read); the "ascii" row is English-only mail, which skips ICU's folding.
// "gate-miss" rows are mail without any context word, the common case, which must stay at one
// fold and a few substring searches; "hit" rows also run the patterns; "phrase-without-code" rows
// name a code ("doğrulama kodu") but carry none, the case where every pattern scans the whole
// prefix for nothing: once without any digits, once with dates and amounts in the text. The
// "ordinary" row is everyday mail that used to reach the patterns: a year gives three digits in a
// row and "footprint" holds "otp"; at the end it is held to at most twice the gate-miss row, and
// each step to an argued bound per message (beside it below).
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "Support/BenchmarkRatio.h"

#include "ReruVaz/Concurrency/Clock.h"
#include "ZeveZaziCore/Triage/SmartTriageClassification.h"
#include "ZeveZaziCore/Triage/SmartTriageCodes.h"
#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"

namespace {

using namespace zevezazi;

constexpr std::size_t bodyBytes = 8 * 1024;

std::string filler()
{
    const std::string pieces[] = {
        "Merhaba Ayşe, toplantı notlarını ekte bulabilirsin. ",
        "The quarterly figures look good; let us talk on Thursday. ",
        "Güneşli bir hafta sonu dilerim, görüşmek üzere! ",
    };
    std::string text;
    for (std::size_t index = 0; text.size() < bodyBytes; ++index)
        text += pieces[index % 3];
    return text;
}

MailMessage personalMessage()
{
    MailMessage message;
    message.from = MailAddress("Ayşe Yılmaz", "ayse@example.com");
    message.subject = "Toplantı notları";
    message.plainTextBody = filler();
    return message;
}

void classifyPersonal(benchmark::State& state)
{
    const MailMessage message = personalMessage();
    const std::map<std::string, std::string> headers { { "content-type", "text/plain" }, { "precedence", "normal" } };
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::classify(message, headers));
}
BENCHMARK(classifyPersonal)->Name("classify/primary-8KiB");

void classifyEnglish(benchmark::State& state)
{
    MailMessage message;
    message.from = MailAddress("Alex", "alex@example.com");
    message.subject = "Meeting notes";
    std::string body;
    while (body.size() < bodyBytes)
        body += "The quarterly figures look good; let us talk on Thursday. ";
    message.plainTextBody = std::move(body);
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::classify(message, {}));
}
BENCHMARK(classifyEnglish)->Name("classify/primary-ascii-8KiB");

void otpGateMiss(benchmark::State& state)
{
    const std::string body = filler();
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Toplantı notları", body));
}
BENCHMARK(otpGateMiss)->Name("extractOTP/gate-miss-8KiB");

void otpHit(benchmark::State& state)
{
    const std::string body = "Doğrulama kodunuz: 482 913\n" + filler();
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Giriş kodu", body));
}
BENCHMARK(otpHit)->Name("extractOTP/hit-8KiB");

void otpPhraseWithoutCode(benchmark::State& state)
{
    const std::string body = "Doğrulama kodu ile ilgili sorunuzu aldık; yardımcı olacağız.\n" + filler();
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Hesabınız hakkında", body));
}
BENCHMARK(otpPhraseWithoutCode)->Name("extractOTP/phrase-without-code-8KiB");

void otpPhraseWithoutCodeWithNumbers(benchmark::State& state)
{
    const std::string body
        = "Doğrulama kodu ile ilgili sorunuzu 12.03.2026 tarihinde aldık; ücret 1.250,00 TL.\n" + filler();
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Hesabınız hakkında", body));
}
BENCHMARK(otpPhraseWithoutCodeWithNumbers)->Name("extractOTP/phrase-without-code-with-numbers-8KiB");

std::string ordinaryBody()
{
    return "Our 2026 carbon footprint report is out: emissions fell 12% against 2025. Order #48213 ships on "
           "14.03.2026; call 555-1234 with questions. Total $1,299.00.\n"
        + filler();
}

void otpOrdinaryMail(benchmark::State& state)
{
    const std::string body = ordinaryBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Quarterly update 2026", body));
}
BENCHMARK(otpOrdinaryMail)->Name("extractOTP/ordinary-with-year-and-footprint-8KiB");

void invoiceGateMiss(benchmark::State& state)
{
    const std::string body = filler();
    const MailAddress from("", "ayse@example.com");
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::extractInvoice("Toplantı notları", body, from, {}));
}
BENCHMARK(invoiceGateMiss)->Name("extractInvoice/gate-miss-8KiB");

void invoiceHit(benchmark::State& state)
{
    const std::string body = filler() + "\nFatura No: EAR2026000001234\nToplam Tutar: 1.233,66 TL\n";
    const MailAddress from("", "bildirim@ornekmarket.com.tr");
    for (auto _ : state)
        benchmark::DoNotOptimize(SmartTriageEngine::extractInvoice("e-Arşiv Faturanız", body, from, {}));
}
BENCHMARK(invoiceHit)->Name("extractInvoice/hit-8KiB");

void reportTargets()
{
    using reruvaz::test::bestMillisecondsPerCall;
    const std::string ordinary = ordinaryBody();
    const std::string plain = filler();
    const double ordinaryTime = 1000
        * bestMillisecondsPerCall(
            [&] { benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Quarterly update 2026", ordinary)); }, 20000);
    const double gateMissTime = 1000
        * bestMillisecondsPerCall(
            [&] { benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Toplantı notları", plain)); }, 20000);
    reruvaz::test::reportRatio(
        "extractOTP on ordinary mail per 1,000 messages (against the gate miss)", ordinaryTime, gateMissTime, 2.0);

    // No outside tool triages mail, so the bound is argued from the catch-up it runs in: the
    // three steps run for every fetched message, on the worker that parses it, and together must
    // stay a small share of the fetch. A catch-up of 2,000 such messages takes seconds (IMAP fetch
    // benchmark); at most 40 µs a step, 120 µs a message, is a quarter of a second for all of them.
    const MailMessage personal = personalMessage();
    const std::map<std::string, std::string> headers { { "content-type", "text/plain" }, { "precedence", "normal" } };
    const MailAddress from("", "ayse@example.com");
    const std::string invoiceBody = plain + "\nFatura No: EAR2026000001234\nToplam Tutar: 1.233,66 TL\n";
    const MailAddress invoiceSender("", "bildirim@ornekmarket.com.tr");
    const std::string codeBody = "Doğrulama kodunuz: 482 913\n" + plain;
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "classify, primary", [&] { benchmark::DoNotOptimize(SmartTriageEngine::classify(personal, headers)); } },
        { "extractOTP, gate miss",
            [&] { benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Toplantı notları", plain)); } },
        { "extractOTP, hit", [&] { benchmark::DoNotOptimize(SmartTriageEngine::extractOTP("Giriş kodu", codeBody)); } },
        { "extractInvoice, gate miss",
            [&] { benchmark::DoNotOptimize(SmartTriageEngine::extractInvoice("Toplantı notları", plain, from, {})); } },
        { "extractInvoice, hit",
            [&] {
                benchmark::DoNotOptimize(
                    SmartTriageEngine::extractInvoice("e-Arşiv Faturanız", invoiceBody, invoiceSender, {}));
            } },
    };
    for (const auto& [what, step] : steps)
        reruvaz::test::reportLimit(
            std::string(what) + " on an 8 KiB body", 1000 * bestMillisecondsPerCall(step, 5000), "µs", 40.0, 1);
}

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenSummary(argc, argv, reportTargets); }
