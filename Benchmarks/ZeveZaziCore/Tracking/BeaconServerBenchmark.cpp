// The beacon's pixel route under wrk (Connection: close, --latency, bounded in time) at 16 and at
// 64 connections, beside nginx (one worker, keep-alive off, no access log) serving the same 43-byte
// GIF, in one run and in turns (ours, nginx, three times at each load; each server's better round
// counts, so a neighbour's burst on a shared machine is not taken for either side's cost). Prints
// requests/s, p99 and the slowest answer for both and the ratios; targets at both loads: a rate
// at least nginx's, a p99 at most 1.5x nginx's, and no stall: no socket errors and no answer in
// any round slower than a quarter of a second. A round in which nginx, run right after, stalls too
// is the machine's stall (a neighbour's burst holds up both servers and wrk alike): it is printed
// as such and not held against the beacon, but at least one round at each load must be clear of
// it. For a stalled round the kernel's counters that tell a dropped connection or packet (listen
// queue overflows, retransmissions, SYN cookies; system-wide) are printed beside it, with the
// longest a thread that only sleeps waited to run meanwhile.
//
// A second run drives the manager's beacon with 1,000 tracked tokens (a wrk script rotates
// them, each hit from an address of its own): every hit counts as an open of a tracked record and
// reaches plugins-state.json, which keeps each record's latest events. Prints opens counted per
// second (over the time until the last one is on disk), how long the backlog took to drain once
// the load stopped, and the process's peak memory.
//
// Whole-process timings, not Google Benchmark loops: wrk is the load and the clock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/NginxServer.h"
#include "Support/ProcessMemory.h"
#include "Support/TempDir.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/PluginHost/MailPluginState.h"
#include "ZeveZaziCore/Tracking/MailOpenTrackerServer.h"

namespace {

using namespace zevezazi;
namespace fs = std::filesystem;

constexpr std::string_view kPixelPath = "/t/abcd1234.gif";
constexpr int kTrackedTokens = 1000;
const std::vector<std::string> kLoad { "-t2", "-d8s", "--latency", "--timeout", "2s", "-H", "Connection: close" };
constexpr int kRounds = 3;
constexpr double kStallMilliseconds = 250;

struct WrkFigures {
    double requestsPerSecond = 0;
    double p99Milliseconds = 0;
    double maxMilliseconds = 0;
    std::int64_t requests = 0;
    std::string problems; // socket errors and non-2xx answers as wrk reported them
};

// "1.23ms", "205.43us", "1.02s" in milliseconds.
std::optional<double> wrkMilliseconds(std::string_view text)
{
    double scale = 1;
    if (text.ends_with("us")) {
        scale = 0.001;
        text.remove_suffix(2);
    } else if (text.ends_with("ms")) {
        text.remove_suffix(2);
    } else if (text.ends_with("m")) {
        scale = 60'000;
        text.remove_suffix(1);
    } else if (text.ends_with("s")) {
        scale = 1000;
        text.remove_suffix(1);
    }
    const auto value = reruvaz::number::parseDouble(text);
    if (!value)
        return std::nullopt;
    return *value * scale;
}

// "Requests/sec:  1234.56", "     99%    1.23ms", "    Latency   1.01ms  0.50ms  12.00ms   90.00%",
// "  52345 requests in 8.00s, ...".
WrkFigures readWrk(const std::string& output)
{
    WrkFigures figures;
    // The `skip`+1st blank-separated word after `key`.
    const auto after = [&](std::string_view key, int skip = 0) -> std::string_view {
        const auto at = output.find(key);
        if (at == std::string::npos)
            return {};
        auto rest = std::string_view(output).substr(at + key.size());
        for (int word = 0;; ++word) {
            const auto first = rest.find_first_not_of(' ');
            if (first == std::string_view::npos)
                return {};
            rest.remove_prefix(first);
            const auto end = std::min(rest.find_first_of(" \n"), rest.size());
            if (word == skip)
                return rest.substr(0, end);
            rest.remove_prefix(end);
        }
    };
    const auto rate = reruvaz::number::parseDouble(after("Requests/sec:"));
    const auto p99 = wrkMilliseconds(after(" 99%"));
    const auto slowest = wrkMilliseconds(after("Latency", 2));
    if (!rate || !p99 || !slowest)
        throw std::runtime_error("unreadable wrk output:\n" + output);
    figures.requestsPerSecond = *rate;
    figures.p99Milliseconds = *p99;
    figures.maxMilliseconds = *slowest;
    const auto total = output.find(" requests in ");
    if (total != std::string::npos) {
        const auto start = output.find_last_not_of("0123456789", total - 1) + 1;
        figures.requests = reruvaz::number::parseInteger(output.substr(start, total - start)).value_or(0);
    }
    for (const auto* problem : { "Socket errors:", "Non-2xx or 3xx responses:" }) {
        const auto at = output.find(problem);
        if (at != std::string::npos)
            figures.problems += output.substr(at, output.find('\n', at) - at) + "; ";
    }
    return figures;
}

WrkFigures runWrk(
    const fs::path& wrk, int connections, const std::string& url, const std::vector<std::string>& extra = {})
{
    auto arguments = kLoad;
    arguments.push_back("-c" + std::to_string(connections));
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(url);
    const auto result = reruvaz::ZirnProcessRunner::run(
        wrk, arguments, { .captureFullStdout = true, .timeout = std::chrono::milliseconds(60'000) });
    if (result.exitCode != 0)
        throw std::runtime_error("wrk failed: " + result.stderrString());
    return readWrk(result.stdoutString());
}

fs::path requiredTool(const char* name, const char* package)
{
    for (const auto* folder : { "/usr/bin/", "/usr/sbin/" }) {
        if (fs::exists(std::string(folder) + name))
            return std::string(folder) + name;
    }
    throw std::runtime_error(std::string(name) + " is not installed (Debian package " + package + ")");
}

std::string fixed(double value, int decimals) { return reruvaz::number::formatFixed(value, decimals); }

// TCP counters of the network namespace, from /proc/net/snmp and /proc/net/netstat: pairs of
// lines "TcpExt: Name1 Name2 ..." and "TcpExt: 1 2 ...".
std::map<std::string, std::int64_t> kernelCounters()
{
    std::map<std::string, std::int64_t> counters;
    for (const auto* file : { "/proc/net/snmp", "/proc/net/netstat" }) {
        std::ifstream in(file);
        std::string names;
        std::string values;
        while (std::getline(in, names) && std::getline(in, values)) {
            std::istringstream nameWords(names);
            std::istringstream valueWords(values);
            std::string group;
            nameWords >> group;
            valueWords >> group;
            std::string name;
            std::string value;
            while (nameWords >> name && valueWords >> value)
                counters[group + name] = reruvaz::number::parseInteger(value).value_or(0);
        }
    }
    return counters;
}

// The counters that tell a connection or packet dropped on the way in, as they grew between two
// readings; empty when none did.
std::string droppedTraffic(
    const std::map<std::string, std::int64_t>& before, const std::map<std::string, std::int64_t>& after)
{
    std::string out;
    for (const auto* name : { "TcpExt:ListenOverflows", "TcpExt:ListenDrops", "TcpExt:TCPBacklogDrop",
             "TcpExt:SyncookiesSent", "TcpExt:TCPReqQFullDrop", "TcpExt:TCPTimeouts", "Tcp:RetransSegs" }) {
        const auto grew = after.contains(name) && before.contains(name) ? after.at(name) - before.at(name) : 0;
        if (grew > 0)
            out += (out.empty() ? "" : ", ") + std::string(name).substr(std::string_view(name).find(':') + 1) + " +"
                + std::to_string(grew);
    }
    return out;
}

// Runs `work` while a thread sleeps a millisecond at a time; returns how late, at worst, that
// thread woke: how long the machine kept a ready thread waiting meanwhile.
template <typename Work> double longestHoldUpMilliseconds(Work&& work)
{
    std::atomic<std::int64_t> worstMicroseconds = 0;
    std::jthread probe([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const auto asleep = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto late = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - asleep - std::chrono::milliseconds(1));
            worstMicroseconds = std::max<std::int64_t>(worstMicroseconds, late.count());
        }
    });
    work();
    probe.request_stop();
    probe.join();
    return static_cast<double>(worstMicroseconds) / 1000;
}

bool isStall(const WrkFigures& figures)
{
    return !figures.problems.empty() || figures.maxMilliseconds > kStallMilliseconds;
}

// The beacon against nginx at each load, a target line for each.
void comparePixelRoutes(const fs::path& wrk)
{
    MailOpenTrackerServer beacon;
    const auto port = beacon.start(0, true);
    const auto ours = "http://127.0.0.1:" + reruvaz::number::formatInteger(port) + std::string(kPixelPath);
    reruvaz::test::NginxServer nginx({ .keepAlive = false, .accessLog = false });
    nginx.writeFile(std::string(kPixelPath.substr(1)),
        std::string_view(reinterpret_cast<const char*>(MailOpenTrackerServer::transparentPixelGIF.data()),
            MailOpenTrackerServer::transparentPixelGIF.size()));

    for (const int connections : { 16, 64 }) {
        WrkFigures best[2];
        double slowest[2] = {};
        int beaconStalls = 0;
        int machineStalls = 0;
        for (int round = 0; round < kRounds; ++round) {
            WrkFigures figures[2];
            std::string dropped[2];
            double holdUp[2] = {};
            for (int side = 0; side < 2; ++side) {
                const auto before = kernelCounters();
                holdUp[side] = longestHoldUpMilliseconds(
                    [&] { figures[side] = runWrk(wrk, connections, side == 0 ? ours : nginx.url(kPixelPath)); });
                dropped[side] = droppedTraffic(before, kernelCounters());
            }
            const bool machineStall = isStall(figures[0]) && isStall(figures[1]);
            for (int side = 0; side < 2; ++side) {
                const auto& got = figures[side];
                std::cout << (side == 0 ? "beacon" : "nginx ") << " at " << connections << " connections, round "
                          << round + 1 << ": " << fixed(got.requestsPerSecond, 0) << " requests/s, p99 "
                          << fixed(got.p99Milliseconds, 2) << " ms, slowest " << fixed(got.maxMilliseconds, 2) << " ms"
                          << (got.problems.empty() ? "" : "  (" + got.problems + ")");
                if (isStall(got)) {
                    std::cout << (machineStall ? "  [both servers stalled: the machine's stall]" : "  [stall]")
                              << "  a sleeping thread was held up to " << fixed(holdUp[side], 1) << " ms"
                              << (dropped[side].empty() ? "" : "; kernel: " + dropped[side]);
                }
                std::cout << "\n";
                // A round the machine held up says nothing about either server.
                if (machineStall)
                    continue;
                auto& kept = best[side];
                if (kept.requestsPerSecond == 0 || got.requestsPerSecond > kept.requestsPerSecond)
                    kept.requestsPerSecond = got.requestsPerSecond;
                if (kept.p99Milliseconds == 0 || got.p99Milliseconds < kept.p99Milliseconds)
                    kept.p99Milliseconds = got.p99Milliseconds;
                slowest[side] = std::max(slowest[side], got.maxMilliseconds);
            }
            machineStalls += machineStall ? 1 : 0;
            beaconStalls += isStall(figures[0]) && !machineStall ? 1 : 0;
        }
        const bool judged = machineStalls < kRounds;
        const double rateRatio = judged ? best[0].requestsPerSecond / best[1].requestsPerSecond : 0;
        const double p99Ratio = judged ? best[0].p99Milliseconds / best[1].p99Milliseconds : 0;
        const bool within = judged && rateRatio >= 1 && p99Ratio <= 1.5 && beaconStalls == 0;
        std::cout << "pixel route at " << connections << " connections: beacon " << fixed(best[0].requestsPerSecond, 0)
                  << " requests/s (p99 " << fixed(best[0].p99Milliseconds, 2) << " ms, slowest " << fixed(slowest[0], 2)
                  << " ms), nginx " << fixed(best[1].requestsPerSecond, 0) << " requests/s (p99 "
                  << fixed(best[1].p99Milliseconds, 2) << " ms, slowest " << fixed(slowest[1], 2) << " ms)"
                  << (machineStalls > 0 ? " over the rounds the machine did not stall" : "") << "\n"
                  << "ratio at " << connections << " connections: rate " << fixed(rateRatio, 2)
                  << "x nginx (target >= 1), p99 " << fixed(p99Ratio, 2) << "x nginx (target <= 1.5), "
                  << (beaconStalls > 0 ? std::to_string(beaconStalls) + " round(s) with a beacon stall"
                                       : "no beacon stall")
                  << ", " << machineStalls << " machine stall(s)"
                  << (judged ? "" : "; every round stalled on the machine: rerun on a quieter one") << "; "
                  << reruvaz::test::verdict(within) << "\n";
    }
}

void trackedLoad(const fs::path& wrk)
{
    reruvaz::test::TempDir dir;
    MailPluginPersistedState state;
    state.enabledIDs["mail-open-tracker"] = true;
    // wrk plays a crowd of readers behind a local relay, which names each in X-Forwarded-For.
    state.configValues["mail-open-tracker"]["trustedRelayAddress"] = "127.0.0.1";
    std::string tokens;
    for (int i = 0; i < kTrackedTokens; ++i) {
        const auto token = "bench" + std::to_string(100'000 + i);
        state.trackedEmails.emplace(token,
            MailTrackedEmailRecord(token, "<" + token + "@example.com>", "Newsletter " + std::to_string(i),
                "reader" + std::to_string(i) + "@example.org", reruvaz::TimePoint(std::chrono::seconds(1'777'627'800)),
                {}, 0, "https://relay.example.com/t/" + token + ".gif"));
        tokens += (tokens.empty() ? "\"" : ",\"") + token + "\"";
    }
    {
        MailPluginStateFile file(dir.path() / "data", nullptr, reruvaz::Clock::system());
        file.load();
        file.save(state, 1);
    }
    dir.write("rotate.lua",
        "local tokens = {"
            + tokens
            // wrk runs the script once per thread: each thread counts from a start of its own, or
            // both would send the same hits and the second one's would be repeats.
            + "}\nlocal threads = 0\nsetup = function(thread)\n  thread:set(\"first\", threads * 1000000)\n"
              "  threads = threads + 1\nend\nlocal n = nil\nrequest = function()\n  n = (n or first) + 1\n"
              // Each hit from an address of its own, as a crowd of readers: repeats from one address
              // within the beacon's window would record nothing.
              "  local from = \"198.18.\" .. (math.floor(n / 256) % 256) .. \".\" .. (n % 256)\n"
              "  return wrk.format(\"GET\", \"/t/\" .. tokens[(n % #tokens) + 1] .. \".gif\", "
              "{[\"X-Forwarded-For\"] = from})\nend\n");

    reruvaz::WorkerPool workers { 2 };
    MailPluginManager manager(
        { .baseDirectory = dir.path() / "data", .useKeychain = false, .workers = &workers, .beaconPortOverride = 0 });
    manager.startServices();
    const auto status = manager.trackerServerStatus();
    if (!status.isRunning)
        throw std::runtime_error("the manager's beacon did not start: " + status.errorMessage.value_or("?"));
    reruvaz::test::resetPeakResident();
    const auto start = std::chrono::steady_clock::now();
    const auto figures = runWrk(wrk, 16, "http://127.0.0.1:" + reruvaz::number::formatInteger(status.port) + "/",
        { "-s", (dir.path() / "rotate.lua").string() });
    const auto loadEnd = std::chrono::steady_clock::now();
    workers.waitUntilIdle();
    const auto drained = std::chrono::steady_clock::now();
    manager.stopBackgroundServicesSync();

    std::int64_t onDisk = 0;
    std::int64_t counted = 0;
    MailPluginStateFile saved(dir.path() / "data", nullptr, reruvaz::Clock::system());
    for (const auto& [token, record] : saved.load().trackedEmails) {
        onDisk += static_cast<std::int64_t>(record.events.size());
        counted += record.openCount();
    }
    const double seconds = std::chrono::duration<double>(drained - start).count();
    std::cout << "manager with " << kTrackedTokens << " tracked tokens: " << fixed(figures.requestsPerSecond, 0)
              << " requests/s (p99 " << fixed(figures.p99Milliseconds, 2) << " ms), "
              << reruvaz::number::formatInteger(figures.requests) << " hits, "
              << reruvaz::number::formatInteger(counted) << " opens counted, " << reruvaz::number::formatInteger(onDisk)
              << " events kept on disk" << (figures.problems.empty() ? "" : "  (" + figures.problems + ")") << "\n"
              << "opens counted: " << fixed(static_cast<double>(counted) / seconds, 0)
              << " per second; backlog drained "
              << fixed(std::chrono::duration<double, std::milli>(drained - loadEnd).count(), 0)
              << " ms after the load stopped; state file "
              << fixed(static_cast<double>(fs::file_size(manager.stateFilePath())) / 1e6, 1) << " MB; peak memory "
              << fixed(reruvaz::test::peakResidentMiB(), 1) << " MiB\n";
}

} // namespace

int main()
{
    try {
        const auto wrk = requiredTool("wrk", "wrk");
        requiredTool("nginx", "nginx-light");
        comparePixelRoutes(wrk);
        trackedLoad(wrk);
        return reruvaz::test::exitStatusOfTargets();
    } catch (const std::exception& error) {
        std::cerr << "BeaconServerBenchmark: " << error.what() << "\n";
        return 1;
    }
}
