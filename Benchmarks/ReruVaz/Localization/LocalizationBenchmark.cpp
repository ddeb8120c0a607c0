// Cost of building a language catalog and of the look-ups the text chooser makes on every
// redraw. Run: LocalizationBenchmark [--benchmark_filter=...]
// Held at the end, in turns, against the same work done plainly on the same texts: a look-up of a
// whole text against a hash-map look-up, the build against filling that hash map, the pack's load
// against reading and parsing the same file with nlohmann/json into it; a template look-up, which
// no map answers, against a bound of its own (beside it below).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Json/JsonWriter.h"
#include "ReruVaz/Localization/LoadedLanguageCatalog.h"
#include "ReruVaz/Localization/ZirnLocalizationPack.h"
#include "ReruVaz/Localization/ZirnLocalizationStore.h"
#include "Support/BenchmarkRatio.h"

using namespace reruvaz;

namespace {

constexpr int kStrings = 1500;
constexpr int kTemplates = 500;

std::string numbered(std::string_view text, int n) { return std::string(text) + number::formatInteger(n); }

// Spreads templates over many start buckets, as the varied first words of real texts do.
std::string templatePrefix(int n)
{
    return { static_cast<char>('A' + n % 26), static_cast<char>('a' + (n / 26) % 26), static_cast<char>('a' + n % 7) };
}

std::string templateSource(int n)
{
    return templatePrefix(n) + " moved {0} of {1} messages to " + numbered("folder ", n);
}

struct Pack {
    LoadedLanguageCatalog::TextMap strings;
    LoadedLanguageCatalog::TextMap templates;
};

const Pack& pack()
{
    static const Pack pack = [] {
        Pack built;
        for (int i = 0; i < kStrings; ++i)
            built.strings.emplace(numbered("Interface text number ", i), numbered("Oberflächentext Nummer ", i));
        for (int i = 0; i < kTemplates; ++i)
            built.templates.emplace(templateSource(i), numbered("{1} von {0} Nachrichten verschoben nach Ordner ", i));
        return built;
    }();
    return pack;
}

const LoadedLanguageCatalog& catalog()
{
    static const LoadedLanguageCatalog built(pack().strings, pack().templates);
    return built;
}

void BM_BuildCatalog(benchmark::State& state)
{
    const auto& texts = pack();
    for (auto _ : state) {
        LoadedLanguageCatalog built(texts.strings, texts.templates);
        benchmark::DoNotOptimize(built);
    }
    state.counters["texts"] = kStrings + kTemplates;
    state.counters["texts/s"] = benchmark::Counter(
        static_cast<double>(kStrings + kTemplates) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildCatalog)->Unit(benchmark::kMillisecond);

void lookupBenchmark(benchmark::State& state, const std::string& english, bool expectHit)
{
    const auto& built = catalog();
    if (built.lookup(std::nullopt, english).has_value() != expectHit) {
        state.SkipWithError("the look-up does not behave as the benchmark assumes");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(built.lookup(std::nullopt, english));
    state.counters["lookups/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LookupStringHit(benchmark::State& state) { lookupBenchmark(state, "Interface text number 742", true); }
BENCHMARK(BM_LookupStringHit);

void BM_LookupTemplateHit(benchmark::State& state)
{
    lookupBenchmark(state, templatePrefix(250) + " moved 12 of 40 messages to folder 250", true);
}
BENCHMARK(BM_LookupTemplateHit);

// The text starts like a template but fits none: the whole bucket is tried.
void BM_LookupMissInBucket(benchmark::State& state)
{
    lookupBenchmark(state, templatePrefix(250) + " moved 12 messages elsewhere", false);
}
BENCHMARK(BM_LookupMissInBucket);

void BM_LookupMiss(benchmark::State& state) { lookupBenchmark(state, "Nothing translates this text", false); }
BENCHMARK(BM_LookupMiss);

// The pack above as "de.json" in a temporary folder, removed at exit.
class PackFolder {
public:
    PackFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "localization-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
        ZirnLocalizationPack file;
        file.code = "de";
        file.strings = pack().strings;
        file.templates = pack().templates;
        if (m_path.empty() || writeFileAtomically(m_path / "de.json", writeJson(file.toJSON(), JsonStyle::pretty)))
            m_path.clear();
    }
    ~PackFolder()
    {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

const PackFolder& packFolder()
{
    static const PackFolder folder;
    return folder;
}

// What the first text of a newly chosen language costs: read, decode and compile the pack.
void BM_LoadPackFromDisk(benchmark::State& state)
{
    if (packFolder().path().empty()) {
        state.SkipWithError("cannot write the pack file");
        return;
    }
    ZirnLocalizationStore store({ packFolder().path() });
    for (auto _ : state) {
        store.reloadCatalogs();
        benchmark::DoNotOptimize(store.catalog(ZirnLanguage::de));
    }
}
BENCHMARK(BM_LoadPackFromDisk)->Unit(benchmark::kMillisecond);

// The chooser's own path: override check, cache look-up under the lock, then the catalog.
void BM_ResolveCachedPackLanguage(benchmark::State& state)
{
    ZirnLocalizationStore store({ packFolder().path() });
    if (store.resolve(std::nullopt, "Interface text number 742", "", ZirnLanguage::de) == "Interface text number 742") {
        state.SkipWithError("the pack was not loaded");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store.resolve(std::nullopt, "Interface text number 742", "", ZirnLanguage::de));
    state.counters["lookups/s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResolveCachedPackLanguage);

using PlainMap = std::unordered_map<std::string, std::string>;

PlainMap plainMap(const LoadedLanguageCatalog::TextMap& strings, const LoadedLanguageCatalog::TextMap& templates)
{
    PlainMap map(strings.begin(), strings.end());
    map.insert(templates.begin(), templates.end());
    return map;
}

void reportAgainstPlainWork()
{
    using reruvaz::test::bestMillisecondsPerCallInTurns;
    using reruvaz::test::reportRatio;
    const auto& texts = pack();
    const PlainMap map = plainMap(texts.strings, texts.templates);
    const std::string hit = "Interface text number 742";
    const std::string miss = "Nothing translates this text";
    // A whole text is found in the sorted map the pack is read into and compared by, some eleven
    // comparisons of texts that here share their first 22 bytes where a hash map hashes it once
    // and compares once; both then copy the translation. At most 3 times (2.25-2.41x measured on a
    // shared machine): some 90 ns a text, 20 µs for the 200 texts of a redraw.
    const auto [ours, plain]
        = bestMillisecondsPerCallInTurns([&] { benchmark::DoNotOptimize(catalog().lookup(std::nullopt, hit)); },
            [&] {
                const auto found = map.find(hit);
                benchmark::DoNotOptimize(
                    found == map.end() ? std::optional<std::string> {} : std::optional<std::string> { found->second });
            },
            20000);
    reportRatio("1,000 look-ups of a whole text (against a hash map)", ours * 1000, plain * 1000, 3.0);
    // A text that is no key goes on to the templates whose first or last characters it shares,
    // which no map answers. A redraw asks for some 200 texts; over 500 templates each look-up must
    // keep those well inside a frame: at most 2 µs, 0.4 ms for all of them.
    const std::string templated = templatePrefix(250) + " moved 12 of 40 messages to folder 250";
    const std::string missInBucket = templatePrefix(250) + " moved 12 messages elsewhere";
    for (const auto& [what, text] : { std::pair { "template hit", templated },
             std::pair { "miss in a template's bucket", missInBucket }, std::pair { "miss", miss } }) {
        const double ms = reruvaz::test::bestMillisecondsPerCall(
            [&] { benchmark::DoNotOptimize(catalog().lookup(std::nullopt, text)); }, 20000);
        reruvaz::test::reportLimit(std::string("look-up, ") + what, ms * 1000, "µs", 2.0);
    }
    // The build compiles 500 templates and puts every key in NFC: at most four times filling the map.
    const auto [build, fill] = bestMillisecondsPerCallInTurns(
        [&] { benchmark::DoNotOptimize(LoadedLanguageCatalog(texts.strings, texts.templates)); },
        [&] { benchmark::DoNotOptimize(plainMap(texts.strings, texts.templates)); }, 50);
    reportRatio("catalog build (against filling a hash map)", build, fill, 4.0);
    if (packFolder().path().empty())
        return;
    ZirnLocalizationStore store({ packFolder().path() });
    const auto file = packFolder().path() / "de.json";
    const auto [load, parse] = bestMillisecondsPerCallInTurns(
        [&] {
            store.reloadCatalogs();
            benchmark::DoNotOptimize(store.catalog(ZirnLanguage::de));
        },
        [&] {
            const auto bytes = readFile(file);
            const auto document = nlohmann::json::parse(bytes ? *bytes : std::string {});
            benchmark::DoNotOptimize(plainMap(document.at("strings").get<LoadedLanguageCatalog::TextMap>(),
                document.at("templates").get<LoadedLanguageCatalog::TextMap>()));
        },
        20);
    reportRatio("pack load from disk (against reading it with nlohmann/json into a hash map)", load, parse, 1.5);
}

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenSummary(argc, argv, reportAgainstPlainWork); }
