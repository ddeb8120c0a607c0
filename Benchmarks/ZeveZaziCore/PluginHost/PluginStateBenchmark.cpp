// plugins-state.json with 5,000 tracked e-mails of 10 events each (about 20 MB): saving (sorted,
// indented, written to a temporary file and renamed) and loading (decoded entry by entry), beside
// Python's json module doing the same to the same file in the same run (python_json_baseline.py,
// best of three). Targets: save at least 2x Python, load at least 1x.
//
// The three built-in before-send plugins (the send-safety guard, the signature card and open
// tracking with a public base, so every link is rewritten) over a 200 KiB newsletter with 400
// links, through the manager as a send does. Target: under 20 ms on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkRatio.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/PluginHost/MailPluginState.h"

namespace {

using namespace zevezazi;
namespace fs = std::filesystem;

constexpr int trackedRecords = 5000;
constexpr int eventsPerRecord = 10;

// Benchmarks/<Module>/<Folder>/ lies three levels below the source root.
const fs::path sourceRoot = ZEVEZAZI_SOURCE_ROOT;

double valueAfter(std::string_view output, std::string_view key)
{
    const auto at = output.find(key);
    if (at == std::string_view::npos)
        throw std::runtime_error("no " + std::string(key) + " in the baseline's output");
    auto rest = output.substr(at + key.size());
    const auto value = reruvaz::number::parseDouble(rest.substr(0, rest.find('\n')));
    if (!value)
        throw std::runtime_error("unreadable " + std::string(key));
    return *value;
}

MailPluginPersistedState bigState()
{
    MailPluginPersistedState state;
    state.enabledIDs = { { "mail-open-tracker", true }, { "send-safety-guard", true } };
    state.configValues["mail-open-tracker"] = { { "publicBaseURL", "https://relay.example.com/" } };
    const reruvaz::TimePoint sent(std::chrono::seconds(1'777'627'800));
    for (int i = 0; i < trackedRecords; ++i) {
        const auto token = "vd" + std::to_string(100'000'000 + i) + "f3a9c2e1b7d4";
        MailTrackedEmailRecord record(token, "<" + token + "@mail.example.com>",
            "Quarterly report and next steps for the project, part " + std::to_string(i),
            "Recipient " + std::to_string(i) + " <person" + std::to_string(i) + "@example.org>", sent, {}, 0,
            "https://relay.example.com/t/" + token + ".gif");
        for (int e = 0; e < eventsPerRecord; ++e) {
            const bool click = e % 4 == 3;
            record.events.push_back({ reruvaz::Uuid::random(), sent + std::chrono::minutes(e * 7 + 1),
                click ? MailOpenEventKind::click : MailOpenEventKind::open, click ? "Web Browser" : "Gmail Image Proxy",
                "203.0.113." + std::to_string(e + 1),
                click ? std::optional<std::string>("https://www.example.com/articles/2026/plans?ref=" + token)
                      : std::nullopt,
                "Mozilla/5.0 (Windows NT 10.0; Win64; x64) (via ggpht.com GoogleImageProxy)" });
            record.clickCount += click ? 1 : 0;
        }
        state.trackedEmails.emplace(token, std::move(record));
    }
    return state;
}

struct Fixture {
    reruvaz::test::TempDir dir;
    MailPluginPersistedState state = bigState();
    std::uintmax_t fileBytes = 0;
    double pythonSave = 0;
    double pythonLoad = 0;

    Fixture()
    {
        MailPluginStateFile file(dir.path(), nullptr, reruvaz::Clock::system());
        file.load();
        file.save(state, 1);
        fileBytes = fs::file_size(file.path());
        const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/env",
            { "python3", (sourceRoot / "Benchmarks/ZeveZaziCore/PluginHost/python_json_baseline.py").string(),
                file.path().string() },
            { .captureFullStdout = true });
        if (result.exitCode != 0)
            throw std::runtime_error("python_json_baseline.py failed: " + result.stderrString());
        pythonSave = valueAfter(result.stdoutString(), "python_save_mb_per_s=");
        pythonLoad = valueAfter(result.stdoutString(), "python_load_mb_per_s=");
    }
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `seconds` is the time of the state's iterations; `least` the least rate against Python's.
void report(benchmark::State& state, double pythonRate, double seconds, const std::string& target, double least)
{
    const auto& shared = fixture();
    const double megabytes = static_cast<double>(shared.fileBytes) / 1e6 * static_cast<double>(state.iterations());
    state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsRate);
    state.counters["python_MB/s"] = pythonRate;
    // Rate counters divide by the elapsed time: (our MB/s) / (Python's MB/s).
    state.counters["x_python"] = benchmark::Counter(megabytes / pythonRate, benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(shared.fileBytes) / 1e6;
    const double timesPython = seconds > 0 ? megabytes / seconds / pythonRate : 0;
    state.SetLabel("target x_python >= " + reruvaz::test::fixed(least, 0) + ": "
        + reruvaz::test::verdictOfLastRun(target, timesPython >= least));
}

void BM_SaveState(benchmark::State& state)
{
    auto& shared = fixture();
    MailPluginStateFile file(shared.dir.path(), nullptr, reruvaz::Clock::system());
    file.load();
    std::uint64_t generation = 1;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        file.save(shared.state, ++generation);
    report(state, shared.pythonSave, secondsSince(started), "save", 2);
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_LoadState(benchmark::State& state)
{
    auto& shared = fixture();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        MailPluginStateFile file(shared.dir.path(), nullptr, reruvaz::Clock::system());
        const auto loaded = file.load();
        if (loaded.trackedEmails.size() != trackedRecords)
            state.SkipWithError("the saved state did not load whole");
    }
    report(state, shared.pythonLoad, secondsSince(started), "load", 1);
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// A newsletter of about 200 KiB: 400 paragraphs, each with one link and some text.
std::string newsletter()
{
    std::string html = "<html><body><h1>Monthly newsletter</h1>\n";
    for (int i = 0; i < 400; ++i) {
        html += "<p>Story " + std::to_string(i) + ": read <a href=\"https://news.example.com/2026/story-"
            + std::to_string(i) + "?utm_source=mail&amp;id=" + std::to_string(i * 7) + "\">the full article</a>. "
            + std::string(330, 'x') + " lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
    }
    return html + "</body></html>";
}

void BM_BuiltInBeforeSend(benchmark::State& state)
{
    reruvaz::test::TempDir dir;
    MailPluginManager manager({ .baseDirectory = dir.path(), .useKeychain = false });
    for (const auto* id : { "send-safety-guard", "html-signature-card", "mail-open-tracker" })
        manager.setPluginEnabled(id, true);
    manager.updatePluginConfig("html-signature-card", { { "fullName", "Ada Lovelace" }, { "company", "Davovav" } }, {});
    manager.updatePluginConfig("mail-open-tracker", { { "publicBaseURL", "https://relay.example.com" } }, {});
    MailDraft draft;
    draft.to = "reader@example.org";
    draft.subject = "Monthly newsletter";
    draft.bodyText = "This month's stories are below; no attachment this time.";
    draft.overrideHTMLBody = newsletter();
    draft.trackOpens = true;
    const MailAddress sender("News", "news@example.com");
    std::size_t rewritten = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto result = manager.runBeforeSend(draft, sender, reruvaz::ZirnLanguage::en);
        rewritten = result.replaceHTML ? result.replaceHTML->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    if (rewritten == 0)
        state.SkipWithError("the tracker rewrote no link");
    state.counters["draft_KiB"] = static_cast<double>(draft.overrideHTMLBody->size()) / 1024.0;
    state.counters["result_KiB"] = static_cast<double>(rewritten) / 1024.0;
    const double meanMs = secondsSince(started) * 1000
        / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetLabel(std::string("target < 20 ms: ") + reruvaz::test::verdictOfLastRun("before send", meanMs < 20));
}
BENCHMARK(BM_BuiltInBeforeSend)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenVerdict(argc, argv); }
