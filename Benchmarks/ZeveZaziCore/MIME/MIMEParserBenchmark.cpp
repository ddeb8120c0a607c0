// Parse throughput over a mixed corpus of 2,000 composed messages (every language and structure
// the cross-check uses, with attachments up to 60 KB), side by side with Python's email package
// on the same files. The corpus is written once per run by the test composer into a temporary
// folder; "python_MB/s" is Python's best of two rounds and "x_python" is our MB/s divided by it.
// Goals: at least 150 MB/s on one core and at least ten times Python.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "ReruVaz/Concurrency/Clock.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Basics/NumberFormat.h"
#include "ZeveZaziCore/MIME/MIMEMessageParser.h"

namespace {

namespace fs = std::filesystem;

constexpr int corpusMessages = 2000;

// Benchmarks/<Module>/<Folder>/ lies three levels below the source root.
const fs::path sourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();

struct Corpus {
    std::vector<std::string> messages;
    std::size_t totalBytes = 0;
    double pythonMegabytesPerSecond = 0;
};

std::string runPython(const std::vector<std::string>& arguments)
{
    std::vector<std::string> withInterpreter { "python3" };
    withInterpreter.insert(withInterpreter.end(), arguments.begin(), arguments.end());
    const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/env", withInterpreter, { .captureFullStdout = true });
    if (result.exitCode != 0)
        throw std::runtime_error(arguments.front() + " failed: " + result.stderrString());
    return result.stdoutString();
}

double valueAfter(std::string_view output, std::string_view key)
{
    const std::size_t at = output.find(key);
    if (at == std::string_view::npos)
        throw std::runtime_error("no " + std::string(key) + " in the baseline's output");
    std::string_view rest = output.substr(at + key.size());
    rest = rest.substr(0, rest.find('\n'));
    const auto value = reruvaz::number::parseDouble(rest);
    if (!value)
        throw std::runtime_error("unreadable " + std::string(key));
    return *value;
}

Corpus makeCorpus()
{
    std::string pattern = (fs::temp_directory_path() / "zevezazi-mime-corpus-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    const fs::path folder = pattern;
    Corpus corpus;
    try {
        runPython({ (sourceRoot / "Tests/Support/compose_messages.py").string(), folder.string(), "--count",
            std::to_string(corpusMessages), "--big", "--no-manifest", "--seed", "7" });
        for (const auto& entry : fs::directory_iterator(folder)) {
            auto bytes = reruvaz::readFile(entry.path());
            if (!bytes)
                throw std::runtime_error("cannot read " + entry.path().string());
            corpus.totalBytes += bytes->size();
            corpus.messages.push_back(std::move(*bytes));
        }
        const std::string output
            = runPython({ (sourceRoot / "Benchmarks/ZeveZaziCore/MIME/python_email_baseline.py").string(), folder.string() });
        corpus.pythonMegabytesPerSecond = valueAfter(output, "python_email_mb_per_s=");
    } catch (...) {
        fs::remove_all(folder);
        throw;
    }
    fs::remove_all(folder);
    return corpus;
}

const Corpus& corpus()
{
    static const Corpus shared = makeCorpus();
    return shared;
}

void BM_ParseMixedCorpus(benchmark::State& state)
{
    const Corpus& messages = corpus();
    const reruvaz::TimePoint now {};
    for (auto _ : state) {
        for (const std::string& raw : messages.messages)
            benchmark::DoNotOptimize(zevezazi::MIMEParserEngine::parse(raw, now));
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(messages.totalBytes) * state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(messages.messages.size()) * state.iterations());
    const double megabytes = static_cast<double>(messages.totalBytes) / 1e6 * rounds;
    state.counters["MB/s"] = benchmark::Counter(megabytes, benchmark::Counter::kIsRate);
    state.counters["msgs/s"]
        = benchmark::Counter(static_cast<double>(messages.messages.size()) * rounds, benchmark::Counter::kIsRate);
    state.counters["python_MB/s"] = messages.pythonMegabytesPerSecond;
    // Rate counters divide by the elapsed time, so this is (our MB/s) / (Python's MB/s).
    state.counters["x_python"]
        = benchmark::Counter(megabytes / messages.pythonMegabytesPerSecond, benchmark::Counter::kIsRate);
    state.counters["corpus_MB"] = static_cast<double>(messages.totalBytes) / 1e6;
}
BENCHMARK(BM_ParseMixedCorpus)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
