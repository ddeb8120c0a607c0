// Keyring round trips (save, then load back) per second against the throw-away keyring of a test
// session. Each round trip is a few D-Bus calls to gnome-keyring-daemon, which also rewrites its
// keyring file on every save, so the wall clock is what counts. Run it as
//   scripts/test-session.sh build/Benchmarks/KeychainBenchmark
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "ReruVaz/Basics/NumberFormat.h"
#include "Support/KeyringBenchmarkMain.h"

namespace {

using reruvaz::ZirnKeychainStore;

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

int main(int argc, char** argv) { return reruvaz::test::keyringBenchmarkMain(argc, argv, "KeychainBenchmark"); }
