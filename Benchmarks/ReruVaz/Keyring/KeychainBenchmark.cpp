// Keyring round trips (save, then load back) per second against the throw-away keyring of a test
// session. Each round trip is a few D-Bus calls to gnome-keyring-daemon, which also rewrites its
// keyring file on every save, so the wall clock is what counts. Run it as
//   scripts/test-session.sh build/Benchmarks/KeychainBenchmark
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "ReruVaz/Basics/NumberFormat.h"

namespace {

using reruvaz::ZirnKeychainStore;

// Never against a desktop's own keyring: only inside the private session the script starts.
bool inTestSession()
{
    const char* session = std::getenv("ZEVEZAZI_TEST_SESSION");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return session && *session && bus && *bus;
}

const std::string& benchmarkService()
{
    static const std::string service = "org.zevezazi.benchmarks.keychain." + reruvaz::number::formatInteger(::getpid());
    return service;
}

void saveAndLoad(benchmark::State& state)
{
    const std::string secret(static_cast<std::size_t>(state.range(0)), 's');
    const std::string account = "round-trip-" + reruvaz::number::formatInteger(state.range(0));
    try {
        for (auto _ : state) {
            ZirnKeychainStore::save(secret, benchmarkService(), account);
            auto loaded = ZirnKeychainStore::load(benchmarkService(), account);
            if (loaded != secret) {
                state.SkipWithError("the keyring returned another secret");
                break;
            }
            benchmark::DoNotOptimize(loaded);
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    state.SetItemsProcessed(state.iterations());
    ZirnKeychainStore::remove(benchmarkService(), account);
}
BENCHMARK(saveAndLoad)->Arg(32)->Arg(4096)->UseRealTime();

void loadOnly(benchmark::State& state)
{
    const std::string account = "load-only";
    try {
        ZirnKeychainStore::save("a password of ordinary length", benchmarkService(), account);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ZirnKeychainStore::load(benchmarkService(), account));
    state.SetItemsProcessed(state.iterations());
    ZirnKeychainStore::remove(benchmarkService(), account);
}
BENCHMARK(loadOnly)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!inTestSession()) {
        std::fputs("KeychainBenchmark: skipped, it needs the private keyring session of "
                   "scripts/test-session.sh (run: scripts/test-session.sh <build>/Benchmarks/KeychainBenchmark)\n",
            stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
