// The contact harvester at the sizes the view model hands it: every stored message (10,000, with
// 3-4 addresses each over 600 correspondents, a tenth of them with Turkish names) rebuilt into the
// address book on each save; autocomplete over that book on every keystroke; the sender popover's
// insight for one address over all messages.
// Held at the end: the harvest against the same grouping written plainly (each address
// lower-cased into a hash map with its count, latest date and a name), at most three times, as it
// also keeps the first name seen, folds Turkish names and marks VIP and blocked senders; the
// look-ups a person waits for against argued bounds (beside them below).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "Support/BenchmarkRatio.h"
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

struct PlainEntry {
    std::string name;
    std::int64_t count = 0;
    reruvaz::TimePoint latest {};
};

// The anchor: every address of every message lower-cased into a hash map.
std::size_t plainHarvest(const std::vector<MailMessage>& all)
{
    std::unordered_map<std::string, PlainEntry> book;
    const auto add = [&](const MailAddress& address, reruvaz::TimePoint date) {
        std::string key = address.email;
        std::transform(key.begin(), key.end(), key.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (kOwn.contains(key))
            return;
        auto& entry = book[std::move(key)];
        if (entry.name.empty())
            entry.name = address.name;
        ++entry.count;
        entry.latest = std::max(entry.latest, date);
    };
    for (const MailMessage& message : all) {
        add(message.from, message.date);
        for (const auto& address : message.to)
            add(address, message.date);
        for (const auto& address : message.cc)
            add(address, message.date);
    }
    return book.size();
}

void reportTargets()
{
    using reruvaz::test::bestMillisecondsPerCall;
    const auto [harvest, plain] = reruvaz::test::bestMillisecondsPerCallInTurns(
        [] { benchmark::DoNotOptimize(ContactHarvesterEngine::harvestContacts(messages(), {}, kVip, {}, kOwn)); },
        [] { benchmark::DoNotOptimize(plainHarvest(messages())); }, 5);
    reruvaz::test::reportRatio(
        "harvest of 10,000 messages (against a plain grouping in a hash map)", harvest, plain, 3.0);

    // A keystroke in an address field shows its suggestions in the next frame, drawn with the
    // rest of the window: the search may take at most 1 ms of the 16 ms, over the 600 contacts.
    const auto book = ContactHarvesterEngine::harvestContacts(messages(), {}, kVip, {}, kOwn);
    const auto keys = ContactHarvesterEngine::autocompleteKeys(book);
    const char* const queries[] = { "per", "ışıl", "a@b.com, pers", "öztürk 2" };
    std::size_t q = 0;
    reruvaz::test::reportLimit("autocomplete over 600 contacts, keys folded once (the composer)",
        bestMillisecondsPerCall(
            [&] { benchmark::DoNotOptimize(ContactHarvesterEngine::autocomplete(queries[q++ % 4], book, keys, 5)); },
            2000),
        "ms", 1.0);
    reruvaz::test::reportLimit("autocomplete over 600 contacts, folding them (the settings' search)",
        bestMillisecondsPerCall(
            [&] { benchmark::DoNotOptimize(ContactHarvesterEngine::autocomplete(queries[q++ % 4], book, 5)); }, 200),
        "ms", 1.0);
    // The sender popover opens with its insight: within one frame over all 10,000 messages.
    reruvaz::test::reportLimit("sender insight over 10,000 messages",
        bestMillisecondsPerCall(
            [] {
                benchmark::DoNotOptimize(
                    ContactHarvesterEngine::senderInsights("Person7@example.com", messages(), kVip, {}));
            },
            20),
        "ms", 16.0);
}

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenSummary(argc, argv, reportTargets); }
