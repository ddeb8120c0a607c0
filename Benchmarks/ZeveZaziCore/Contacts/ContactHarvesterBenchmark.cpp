// The contact harvester at the sizes the view model hands it: every stored message (10,000, with
// 3-4 addresses each over 600 correspondents, a tenth of them with Turkish names) rebuilt into the
// address book on each save; autocomplete over that book on every keystroke; the sender popover's
// insight for one address over all messages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ZeveZaziCore/Contacts/ContactHarvesterEngine.h"

namespace {

using namespace zevezazi;

constexpr std::size_t kMessages = 10'000;
constexpr std::size_t kCorrespondents = 600;

std::string number(std::size_t value) { return reruvaz::number::formatInteger(static_cast<std::int64_t>(value)); }

MailAddress person(std::size_t index)
{
    const std::size_t n = index % kCorrespondents;
    if (n % 10 == 0)
        return MailAddress("Işıl Öztürk " + number(n), "isil.ozturk" + number(n) + "@firma.com.tr");
    return MailAddress("Person " + number(n), "Person" + number(n) + "@Example.com");
}

const std::vector<MailMessage>& messages()
{
    static const std::vector<MailMessage> all = [] {
        std::vector<MailMessage> result;
        result.reserve(kMessages);
        for (std::size_t i = 0; i < kMessages; ++i) {
            MailMessage m;
            m.from = person(i * 7);
            m.to = { MailAddress("Me", "me@home.example"), person(i * 13 + 1) };
            if (i % 3 == 0)
                m.cc = { person(i * 17 + 2) };
            m.date = reruvaz::TimePoint { std::chrono::seconds { 1'700'000'000 + static_cast<long>(i) * 3600 } };
            result.push_back(std::move(m));
        }
        return result;
    }();
    return all;
}

const std::set<std::string> kOwn = { "me@home.example" };
const std::set<std::string> kVip = { "person5@example.com", "isil.ozturk10@firma.com.tr" };

void BM_HarvestContacts(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ContactHarvesterEngine::harvestContacts(messages(), {}, kVip, {}, kOwn));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}
BENCHMARK(BM_HarvestContacts)->Unit(benchmark::kMillisecond);

void BM_Autocomplete(benchmark::State& state)
{
    const auto book = ContactHarvesterEngine::harvestContacts(messages(), {}, kVip, {}, kOwn);
    const char* const queries[] = { "per", "ışıl", "a@b.com, pers", "öztürk 2" };
    std::size_t q = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ContactHarvesterEngine::autocomplete(queries[q++ % 4], book, 5));
    state.counters["contacts"] = static_cast<double>(book.size());
}
BENCHMARK(BM_Autocomplete)->Unit(benchmark::kMicrosecond);

void BM_SenderInsights(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ContactHarvesterEngine::senderInsights("Person7@example.com", messages(), kVip, {}));
}
BENCHMARK(BM_SenderInsights)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
