// Spawn-and-collect round trips: what one auxiliary tool run costs the caller apart from the
// tool's own work (spawn, pipes, poll loop, reap).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"

namespace {

using reruvaz::ZirnProcessRunner;

void runChild(benchmark::State& state, const char* executable, const std::vector<std::string>& arguments,
    reruvaz::ZirnProcessRunOptions options = {})
{
    for (auto _ : state) {
        auto result = ZirnProcessRunner::run(executable, arguments, options);
        if (result.exitCode != 0 || result.signalled) {
            state.SkipWithError("child failed");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RunTrue(benchmark::State& state) { runChild(state, "/bin/true", {}); }

void BM_RunEcho(benchmark::State& state) { runChild(state, "/bin/echo", { "hello", "world" }); }

// The live callback adds incremental decoding of every chunk.
void BM_RunEchoWithLiveOutput(benchmark::State& state)
{
    std::size_t received = 0;
    runChild(state, "/bin/echo", { "hello", "world" },
        { .onOutput = [&](std::string_view text) { received += text.size(); } });
    benchmark::DoNotOptimize(received);
}

// Throughput of the capture path: a child writing 1 MiB, kept as a 32 KiB tail.
void BM_RunLargeOutput(benchmark::State& state)
{
    runChild(state, "/bin/sh", { "-c", "head -c 1048576 /dev/zero" });
    state.SetBytesProcessed(state.iterations() * 1048576);
}

} // namespace

BENCHMARK(BM_RunTrue)->UseRealTime();
BENCHMARK(BM_RunEcho)->UseRealTime();
BENCHMARK(BM_RunEchoWithLiveOutput)->UseRealTime();
BENCHMARK(BM_RunLargeOutput)->UseRealTime();

BENCHMARK_MAIN();
