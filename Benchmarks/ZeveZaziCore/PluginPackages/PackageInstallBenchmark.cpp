// Installing a 200-entry, 20 MiB plugin package beside "unzip -qq" of the same archive. Counters:
// the ratio of the two medians (target at most 1.5) and the peak resident memory of the install
// above the baseline before it (target under 32 MiB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginPackages/MailPluginArchive.h"
#include "ZeveZaziCore/PluginPackages/MailPluginPackageManager.h"

namespace {

using namespace zevezazi;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 20 MiB over 197 files of random bytes (which no compression shrinks), a manifest, a script
// and the folder entry: 200 entries.
fs::path makePackage(const reruvaz::test::TempDir& dir)
{
    const fs::path source = dir.path() / "bench-plugin";
    dir.write("bench-plugin/plugin.json",
        R"({"id": "bench-plugin", "name": "Bench", "version": "1.0.0", "descriptionEN": "Bench.",
            "hooks": ["test"], "runtime": "bash", "scriptFile": "run.sh"})");
    dir.write("bench-plugin/run.sh", "echo '{}'\n");
    std::mt19937_64 random(42);
    std::vector<fs::path> files { "plugin.json", "run.sh" };
    const std::size_t fileBytes = 20u * 1024 * 1024 / 197;
    for (int i = 0; i < 197; ++i) {
        std::string bytes(fileBytes, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        const std::string name = "blob" + std::to_string(i) + ".bin";
        dir.write("bench-plugin/" + name, bytes);
        files.emplace_back(name);
    }
    const fs::path archive = dir.path() / "bench.zip";
    MailPluginArchive::write(source, {}, files, archive);
    return archive;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_InstallBesideUnzip(benchmark::State& state)
{
    reruvaz::test::TempDir dir;
    const fs::path archive = makePackage(dir);
    std::vector<double> installMs;
    std::vector<double> unzipMs;
    double peakAbove = 0;
    for (auto _ : state) {
        const fs::path plugins = dir.path() / "plugins";
        const double baseline = reruvaz::test::residentMiB();
        reruvaz::test::resetPeakResident();
        auto start = Clock::now();
        auto result = MailPluginPackageManager::installPlugin(archive, plugins);
        installMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        peakAbove = std::max(peakAbove, reruvaz::test::peakResidentMiB() - baseline);
        benchmark::DoNotOptimize(result);
        fs::remove_all(plugins);

        const fs::path unpacked = dir.path() / "unzipped";
        fs::create_directories(unpacked);
        start = Clock::now();
        auto unzip = reruvaz::ZirnProcessRunner::run(
            "/usr/bin/unzip", { "-qq", "-o", archive.string(), "-d", unpacked.string() });
        unzipMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        benchmark::DoNotOptimize(unzip);
        fs::remove_all(unpacked);
    }
    state.counters["install_ms"] = median(installMs);
    state.counters["unzip_ms"] = median(unzipMs);
    state.counters["ratio"] = median(installMs) / median(unzipMs);
    state.counters["peak_above_baseline_MiB"] = peakAbove;
    const bool met = median(installMs) / median(unzipMs) <= 1.5 && peakAbove < 32;
    state.SetLabel(std::string("target ratio <= 1.5, peak_above_baseline_MiB < 32: ") + reruvaz::test::verdict(met));
}

} // namespace

BENCHMARK(BM_InstallBesideUnzip)->Iterations(10)->UseRealTime();

int main(int argc, char** argv) { return reruvaz::test::runBenchmarksThenVerdict(argc, argv); }
