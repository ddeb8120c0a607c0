// The triage engine over one large mailbox: 50,000 synthetic messages in English and Turkish
// (receipts with amounts, one-time codes, newsletters, conversations of up to eight messages
// joined by Message-ID, In-Reply-To and References, replies that keep only the subject). Shows
// the cost of classifying and extracting at ingestion, of grouping all messages into threads
// (the view model does this on every list refresh) and of a two-word search over all threads,
// both over the search texts built once per thread and folding on the fly.
// ZEVEZAZI_BENCH_MESSAGES sets a smaller count for callgrind runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "Support/BenchmarkVerdict.h"
#include "ZeveZaziCore/Triage/SmartTriageClassification.h"
#include "ZeveZaziCore/Triage/SmartTriageCodes.h"
#include "ZeveZaziCore/Triage/SmartTriageDateSections.h"
#include "ZeveZaziCore/Triage/SmartTriageInvoices.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace {

using namespace zevezazi;
namespace triage = zevezazi::SmartTriageEngine;

constexpr std::size_t kDefaultMessageCount = 50'000;
const reruvaz::TimePoint kNow = reruvaz::TimePoint(std::chrono::seconds(1'781'000'000)); // June 2026

std::size_t messageCount()
{
    if (const char* value = std::getenv("ZEVEZAZI_BENCH_MESSAGES")) {
        if (const auto parsed = reruvaz::number::parseInteger(value); parsed && *parsed > 0)
            return static_cast<std::size_t>(*parsed);
    }
    return kDefaultMessageCount;
}

std::string number(std::uint64_t value) { return reruvaz::number::formatInteger(static_cast<std::int64_t>(value)); }

struct Sender {
    std::string name;
    std::string email;
};

std::vector<Sender> makeSenders(std::mt19937& random)
{
    const std::vector<std::string> first { "Ayşe", "Mehmet", "Şükrü", "Zeynep", "İlker", "Gülşen", "Oğuz", "Çağla",
        "Alice", "Bob", "Carol", "David", "Emma", "Frank", "Grace", "Henry" };
    const std::vector<std::string> last { "Yılmaz", "Kaya", "Demir", "Şahin", "Öztürk", "Çelik", "Smith", "Jones",
        "Brown", "Taylor", "Wilson", "Clark" };
    const std::vector<std::string> domains { "firma.com.tr", "example.com", "corp.example", "mail.ornek.org",
        "shop.example.net", "banka.com.tr", "news.example.org", "github.example" };
    std::vector<Sender> senders;
    for (int i = 0; i < 400; ++i) {
        const auto& name = first[random() % first.size()];
        const auto& surname = last[random() % last.size()];
        senders.push_back({ name + " " + surname,
            "user" + number(static_cast<std::uint64_t>(i)) + "@" + domains[random() % domains.size()] });
    }
    return senders;
}

struct Template {
    std::string subject;
    std::string body;
    SmartSplitCategory hint;
};

std::vector<Template> makeTemplates()
{
    return {
        { "Fatura: Ekim ayı hizmet bedeli",
            "Sayın müşterimiz, Ekim ayına ait faturanız oluşturulmuştur. Toplam tutar: ₺1.234,56. "
            "Fatura No: TR-2026-8812. Son ödeme tarihi 15 Kasım. Teşekkür ederiz.",
            SmartSplitCategory::receipts },
        { "Your receipt from Example Store",
            "Thanks for your order! Order total: $49.90. Invoice number INV-55821. "
            "Your package ships within two business days. Questions? Reply to this email.",
            SmartSplitCategory::receipts },
        { "Doğrulama kodunuz",
            "Hesabınıza giriş için doğrulama kodunuz: 482913. Bu kodu kimseyle paylaşmayın. "
            "Kod 10 dakika geçerlidir.",
            SmartSplitCategory::notifications },
        { "Your verification code", "Use verification code 771204 to sign in. It expires in 10 minutes.",
            SmartSplitCategory::notifications },
        { "Weekly digest: top stories",
            "This week in engineering: faster builds, smaller binaries and a new search index. "
            "Read more on our blog. Unsubscribe or manage your preferences at any time.",
            SmartSplitCategory::newsletters },
        { "Haftalık bülten - yeni ürünler",
            "Bu hafta mağazamızda yeni ürünler var! Kampanyalardan haberdar olmak için bültenimizi takip edin. "
            "Abonelikten çıkmak için tıklayın.",
            SmartSplitCategory::newsletters },
        { "Toplantı notları - proje planı",
            "Merhaba ekip, bugünkü toplantının notlarını ekte bulabilirsiniz. Bir sonraki adım: test planını "
            "cuma gününe kadar tamamlamak. Sorularınız olursa yazın.",
            SmartSplitCategory::primary },
        { "Quarterly budget review",
            "Hi all, please find the quarterly budget figures below. Net revenue rose 4.2% over the last "
            "quarter; marketing spend stayed flat. Let's discuss on Thursday.",
            SmartSplitCategory::primary },
        { "Lunch on Friday?", "Are you free for lunch on Friday? The new place near the office has good reviews.",
            SmartSplitCategory::primary },
        { "Security alert: new sign-in",
            "We noticed a new sign-in to your account from Istanbul, Turkey. If this was you, no action is needed.",
            SmartSplitCategory::notifications },
    };
}

struct Mailbox {
    std::vector<MailMessage> messages;
    std::vector<std::map<std::string, std::string>> headers;
};

const Mailbox& mailbox()
{
    static const Mailbox box = [] {
        std::mt19937 random(20261212);
        const auto senders = makeSenders(random);
        const auto templates = makeTemplates();
        const std::vector<std::string> replyPrefixes { "Re: ", "RE: ", "Ynt: ", "Fwd: ", "Re: Re: ", "YNT: Re[2]: " };
        const reruvaz::Uuid accounts[] = { reruvaz::Uuid::random(), reruvaz::Uuid::random() };

        Mailbox result;
        const std::size_t count = messageCount();
        result.messages.reserve(count);
        std::uint64_t conversation = 0;
        while (result.messages.size() < count) {
            ++conversation;
            const auto& base = templates[random() % templates.size()];
            const reruvaz::Uuid account = accounts[random() % 2];
            // Numbered subjects keep most conversations apart, as in a real mailbox.
            const std::string subject = base.subject + " #" + number(conversation % 9000);
            const std::size_t length = 1 + random() % 8;
            auto date = kNow - std::chrono::minutes(random() % (60 * 24 * 120));
            std::vector<std::string> chain;
            for (std::size_t k = 0; k < length && result.messages.size() < count; ++k) {
                const auto& sender = senders[random() % senders.size()];
                MailMessage m;
                m.id = reruvaz::Uuid::random();
                m.accountID = account;
                m.messageIDHeader
                    = "<" + number(conversation) + "." + number(k) + "." + number(random()) + "@mail.example.com>";
                m.from = MailAddress(sender.name, sender.email);
                m.to = { MailAddress(
                    senders[random() % senders.size()].name, senders[random() % senders.size()].email) };
                m.date = date;
                date += std::chrono::minutes(5 + random() % 600);
                m.isRead = random() % 3 != 0;
                // A quarter of the replies lost their headers on the way (forwarded from a phone).
                if (k > 0) {
                    m.subject = replyPrefixes[random() % replyPrefixes.size()] + subject;
                    if (random() % 4 != 0) {
                        m.inReplyTo = chain.back();
                        m.references = chain;
                    }
                } else {
                    m.subject = subject;
                }
                chain.push_back(m.messageIDHeader);
                m.plainTextBody = base.body + "\n\n" + sender.name + "\n" + sender.email;
                m = MailMessage::make(std::move(m));
                std::map<std::string, std::string> headers;
                if (base.hint == SmartSplitCategory::newsletters)
                    headers["list-unsubscribe"]
                        = "<https://news.example.org/unsubscribe?u=" + number(conversation) + ">";
                result.messages.push_back(std::move(m));
                result.headers.push_back(std::move(headers));
            }
        }
        return result;
    }();
    return box;
}

void BM_ClassifyAndExtract(benchmark::State& state)
{
    const Mailbox& box = mailbox();
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::size_t i = 0; i < box.messages.size(); ++i) {
            MailMessage m = box.messages[i];
            std::string read;
            const std::string_view body = m.plainTextBody.view(read);
            m.extractedOTP = triage::extractOTP(m.subject, body);
            m.extractedInvoice = triage::extractInvoice(m.subject, body, m.from, m.date);
            m.category = triage::classify(m, box.headers[i]);
            found += m.extractedOTP.has_value() + m.extractedInvoice.has_value();
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["messages"] = static_cast<double>(box.messages.size());
}

void BM_ComputeThreadID(benchmark::State& state)
{
    const Mailbox& box = mailbox();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& m : box.messages)
            bytes += triage::computeThreadID(m).size();
        benchmark::DoNotOptimize(bytes);
    }
}

// What copying the messages alone costs: the part of grouping a caller pays when it keeps its list.
void BM_CopyMessages(benchmark::State& state)
{
    const Mailbox& box = mailbox();
    for (auto _ : state) {
        auto copy = box.messages;
        benchmark::DoNotOptimize(copy.data());
    }
}

// The view model keeps its messages, so each refresh passes a copy.
void BM_GroupThreads(benchmark::State& state)
{
    const Mailbox& box = mailbox();
    std::size_t threads = 0;
    for (auto _ : state) {
        const auto grouped = triage::groupThreads(box.messages, { "user7@example.com" }, {}, kNow);
        threads = grouped.size();
        benchmark::DoNotOptimize(grouped.data());
    }
    state.counters["messages"] = static_cast<double>(box.messages.size());
    state.counters["threads"] = static_cast<double>(threads);
}

// Grouping proper: a list the caller built for the call is moved in.
void BM_GroupThreadsMovedIn(benchmark::State& state)
{
    const Mailbox& box = mailbox();
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = box.messages;
        state.ResumeTiming();
        auto grouped = triage::groupThreads(std::move(copy), { "user7@example.com" }, {}, kNow);
        benchmark::DoNotOptimize(grouped.data());
        state.PauseTiming();
        grouped = {};
        state.ResumeTiming();
    }
}

struct Indexed {
    std::vector<MailThread> threads;
    std::vector<triage::ThreadSearchText> texts;
};

const Indexed& indexed()
{
    static const Indexed value = [] {
        Indexed result;
        result.threads = triage::groupThreads(mailbox().messages, {}, {}, kNow);
        for (const auto& thread : result.threads)
            result.texts.push_back(triage::makeThreadSearchText(thread));
        return result;
    }();
    return value;
}

void BM_BuildSearchTexts(benchmark::State& state)
{
    const auto& threads = indexed().threads;
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& thread : threads) {
            for (const auto& message : triage::makeThreadSearchText(thread).messages)
                bytes += message.freeText.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

// Two words that both occur in a few hundred threads, so most threads are searched in full.
constexpr std::string_view kTwoWords = "toplanti cuma";

void BM_SearchTwoWords(benchmark::State& state)
{
    const Indexed& data = indexed();
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto query = triage::SearchQuery::parse(kTwoWords, {}, {}, kNow, "Europe/Istanbul");
        hits = 0;
        for (std::size_t i = 0; i < data.threads.size(); ++i)
            hits += triage::matches(data.threads[i], data.texts[i], query);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["threads"] = static_cast<double>(data.threads.size());
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchTwoWordsFoldingEachThread(benchmark::State& state)
{
    const Indexed& data = indexed();
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const auto& thread : data.threads)
            hits += triage::matches(thread, kTwoWords, {}, {}, kNow, "Europe/Istanbul");
        benchmark::DoNotOptimize(hits);
    }
}

void BM_GroupByDateSectionMovedIn(benchmark::State& state)
{
    const Indexed& data = indexed();
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = data.threads;
        state.ResumeTiming();
        auto sections = triage::groupByDateSection(std::move(copy), kNow, "Europe/Istanbul");
        benchmark::DoNotOptimize(sections.data());
        state.PauseTiming();
        sections = {};
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ClassifyAndExtract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeThreadID)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupThreads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupThreadsMovedIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSearchTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWordsFoldingEachThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupByDateSectionMovedIn)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenVerdict(argc, argv); }
