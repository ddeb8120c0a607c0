// A beforeSend round trip of trivial python3, node and bash plugins (resolution, folder digest,
// request, run, decode) timed beside the bare interpreter running the same script, alternately
// in one run. Counters: p50 and p99 of both in milliseconds and the overhead at p50; the target
// is an overhead under 5 ms at p50 for a plugin folder of 20 files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ReruVaz/Processes/ZirnBinaryLocator.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/Percentiles.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginExecution.h"
#include "ZeveZaziCore/PluginRuntime/MailPluginScriptRunner.h"

namespace {

using namespace zevezazi;
using Clock = std::chrono::steady_clock;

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
    const MailPluginInvocation plugin { manifest, dir.path(),
        MailPluginScriptRunner::scriptSHA256(manifest, dir.path()), {}, {} };
    const auto command = MailPluginExecution::resolveLaunchCommand(script, runtime.kind, reruvaz::ZirnBundle::main());
    MailDraft draft;
    draft.subject = "Benchmark";
    draft.bodyText = std::string(4096, 'b');

    std::vector<double> pluginMs;
    std::vector<double> bareMs;
    for (auto _ : state) {
        auto start = Clock::now();
        auto result = MailPluginScriptRunner::runBeforeSend(plugin, draft, {}, "<p>x</p>");
        pluginMs.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(result);
        start = Clock::now();
        auto bare = reruvaz::ZirnProcessRunner::run(command.executable, command.arguments,
            { .workingDirectory = dir.path(), .standardInput = std::string("{}") });
        bareMs.push_back(millisecondsSince(start));
        benchmark::DoNotOptimize(bare);
    }
    state.counters["plugin_p50_ms"] = percentile(pluginMs, 0.5);
    state.counters["plugin_p99_ms"] = percentile(pluginMs, 0.99);
    state.counters["bare_p50_ms"] = percentile(bareMs, 0.5);
    state.counters["bare_p99_ms"] = percentile(bareMs, 0.99);
    state.counters["overhead_p50_ms"] = percentile(pluginMs, 0.5) - percentile(bareMs, 0.5);
}

} // namespace

BENCHMARK(BM_PluginBeforeSend)->ArgName("python3_node_bash")->DenseRange(0, 2)->Iterations(100)->UseRealTime();

BENCHMARK_MAIN();
