// Keyring round trips (save, then load back) per second against the throw-away keyring of a test
// session. Each round trip is a few D-Bus calls to gnome-keyring-daemon, which also rewrites its
// keyring file on every save, so the wall clock is what counts. Held at the end, in turns, against
// libsecret's own password calls (secret_password_store_sync and secret_password_lookup_sync,
// which the stored item's schema name aside do the same D-Bus calls): at most 1.25 times. Run it as
//   scripts/test-session.sh build/Benchmarks/KeychainBenchmark
#include <benchmark/benchmark.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Keyring/ZirnKeychainStore.h"
#include "Support/BenchmarkRatio.h"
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

// libsecret's own schema for network passwords, with the same two attributes' worth of text.
const SecretSchema* anchorSchema() { return SECRET_SCHEMA_COMPAT_NETWORK; }

// One save and load back through libsecret's simple password calls; false when the secret did not
// come back.
bool libsecretRoundTrip(const std::string& secret)
{
    const std::string service = benchmarkService() + ".anchor";
    GError* error = nullptr;
    secret_password_store_sync(anchorSchema(), SECRET_COLLECTION_DEFAULT, "anchor", secret.c_str(), nullptr, &error,
        "server", service.c_str(), "user", "anchor", nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    gchar* loaded = secret_password_lookup_sync(
        anchorSchema(), nullptr, &error, "server", service.c_str(), "user", "anchor", nullptr);
    const bool same = loaded && secret == loaded;
    secret_password_free(loaded);
    if (error)
        g_error_free(error);
    return same;
}

void reportAgainstLibsecret()
{
    const std::string secret = "a password of ordinary length";
    bool failed = false;
    const auto [ours, plain] = reruvaz::test::bestMillisecondsPerCallInTurns(
        [&] {
            ZirnKeychainStore::save(secret, benchmarkService(), "anchor");
            failed = failed || ZirnKeychainStore::load(benchmarkService(), "anchor") != secret;
        },
        [&] { failed = failed || !libsecretRoundTrip(secret); }, 50);
    ZirnKeychainStore::remove(benchmarkService(), "anchor");
    GError* error = nullptr;
    secret_password_clear_sync(
        anchorSchema(), nullptr, &error, "server", (benchmarkService() + ".anchor").c_str(), "user", "anchor", nullptr);
    if (error)
        g_error_free(error);
    if (failed) {
        std::puts("save and load against libsecret: a secret did not come back, no figure");
        return;
    }
    reruvaz::test::reportRatio("save and load (against libsecret's password calls)", ours, plain, 1.25);
}

} // namespace

int main(int argc, char** argv)
{
    return reruvaz::test::keyringBenchmarkMain(argc, argv, "KeychainBenchmark", reportAgainstLibsecret);
}
