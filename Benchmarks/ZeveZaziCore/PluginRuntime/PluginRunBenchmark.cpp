// A beforeSend round trip of trivial python3, node and bash plugins (resolution, folder digest,
// request, run, decode) timed beside the bare interpreter running the same script and beside the
// same bare run confined as a plugin run is (bubblewrap and prlimit, where they start), in turn
// in one run. Counters: p50 and p99 of each in milliseconds; "sandbox_p50_ms", what confinement
// alone adds to the bare run; "overhead_p50_ms", the median of what each plugin run adds to the
// confined bare run just before it. Targets: overhead under 5 ms at p50 for a plugin folder of 20 files. The sandbox's
// own cost is printed, not held: bubblewrap builds new user, PID, IPC, UTS and network namespaces and a mount tree per
// run, a few milliseconds that the confinement is worth, and that no code of ours can take off; without bubblewrap the
// confined run is the bare one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/Percentiles.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginExecution.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"

namespace {

using namespace zevezazi;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Runtime {
    const char* script;
    const char* source;
    MailPluginRuntimeKind kind;
};

constexpr Runtime runtimes[] = {
    { "plugin.py", "import sys\nsys.stdin.read()\nprint('{\"badges\": []}')\n", MailPluginRuntimeKind::python3 },
    { "plugin.mjs", "process.stdin.resume();process.stdin.on('end',()=>process.stdout.write('{\"badges\":[]}'));\n",
        MailPluginRuntimeKind::node },
    { "plugin.sh", "cat > /dev/null\necho '{\"badges\": []}'\n", MailPluginRuntimeKind::bash },
};

using reruvaz::test::millisecondsSince;
using reruvaz::test::percentile;

void BM_PluginBeforeSend(benchmark::State& state)
{
    const Runtime& runtime = runtimes[state.range(0)];
    reruvaz::test::TempDir dir;
    ExternalMailPluginManifest manifest;
    manifest.id = "bench-plugin";
    manifest.name = "Bench";
    manifest.version = "1.0.0";
    manifest.descriptionEN = "Bench.";
    manifest.hooks = { MailPluginHook::beforeSend };
    manifest.runtime = runtime.kind;
    manifest.scriptFile = runtime.script;
    dir.write("plugin.json", manifest.fileText());
    const auto script = dir.write(runtime.script, runtime.source);
    for (int i = 0; i < 18; ++i)
        dir.write("lib/module" + std::to_string(i) + ".txt", std::string(2048, static_cast<char>('a' + i)));
    const auto command = MailPluginExecution::resolveLaunchCommand(script, runtime.kind, reruvaz::ZirnBundle::main());
    MailDraft draft;
    draft.subject = "Benchmark";
    draft.bodyText = std::string(4096, 'b');

    const auto sandbox = MailPluginSandbox::system();
    const fs::path data = dir.path() / std::string(MailPluginScriptRunner::dataFolderName);
    fs::create_directories(data);
    const auto confinedCommand
        = sandbox ? MailPluginConfinement { *sandbox, fs::canonical(dir.path()), data, false }.wrap(command) : command;
    const MailPluginInvocation plugin { manifest, dir.path(),
        MailPluginScriptRunner::scriptSHA256(manifest, dir.path()), {}, {} };

    std::vector<double> pluginMs;
    std::vector<double> bareMs;
    std::vector<double> confinedMs;
    std::vector<double> overheadMs;
    std::vector<double> digestMs;
    for (auto _ : state) {
        auto start = Clock::now();
        auto bare = reruvaz::ZirnProcessRunner::run(command.executable, command.arguments,
            { .workingDirectory = dir.path(), .standardInput = std::string("{}") });
        bareMs.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(bare);
        start = Clock::now();
        auto confined = reruvaz::ZirnProcessRunner::run(confinedCommand.executable, confinedCommand.arguments,
            { .workingDirectory = data, .standardInput = std::string("{}") });
        confinedMs.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(confined);
        start = Clock::now();
        auto result = MailPluginScriptRunner::runBeforeSend(plugin, draft, {}, "<p>x</p>");
        pluginMs.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(result);
        overheadMs.push_back(pluginMs.back() - confinedMs.back());
        start = Clock::now();
        benchmark::DoNotOptimize(MailPluginScriptRunner::scriptSHA256(manifest, dir.path()));
        digestMs.push_back(millisecondsSince(start));
    }
    state.counters["plugin_p50_ms"] = percentile(pluginMs, 0.5);
    state.counters["plugin_p99_ms"] = percentile(pluginMs, 0.99);
    state.counters["bare_p50_ms"] = percentile(bareMs, 0.5);
    state.counters["bare_p99_ms"] = percentile(bareMs, 0.99);
    state.counters["confined_p50_ms"] = percentile(confinedMs, 0.5);
    state.counters["sandbox_p50_ms"] = percentile(confinedMs, 0.5) - percentile(bareMs, 0.5);
    // The median of each round's own difference, the plugin run timed right after its confined
    // bare run: both see the same moment of a shared machine, where the difference of two medians
    // taken apart swung by tens of milliseconds either way (-15 ms for node, +98 ms for python3 in
    // one run under load).
    state.counters["overhead_p50_ms"] = percentile(overheadMs, 0.5);
    // The folder digest alone, part of the overhead: every run checks the files against the pin.
    state.counters["digest_p50_ms"] = percentile(digestMs, 0.5);
    const std::string verdict = reruvaz::test::verdict(percentile(overheadMs, 0.5) < 5);
    state.SetLabel(
        sandbox ? "target overhead < 5 ms: " + verdict : "target overhead < 5 ms: " + verdict + "; no sandbox here");
}

} // namespace

BENCHMARK(BM_PluginBeforeSend)->ArgName("python3_node_bash")->DenseRange(0, 2)->Iterations(100)->UseRealTime();

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenVerdict(argc, argv); }
