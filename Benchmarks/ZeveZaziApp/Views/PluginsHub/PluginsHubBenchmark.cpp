// The plugins hub with 200 plugins and 5,000 tracked e-mails of 10 events each, against plain Qt
// in the same run:
// - the hub's first paint against a QListWidget of 200 rows painted: kept at most 3 times;
// - the switch to the tracking dashboard against a QListWidget of 5,000 rows: kept at most 3 times;
// - a pixel hit sent by curl to the beacon until the dashboard's opened counter has repainted,
//   against curl's bare round trip to the beacon: kept at most 16 ms more at the median. The part
//   after curl has ended is printed beside it, as curl's own start and exit vary far more.
// Peak memory is printed. Runs under QT_QPA_PLATFORM=offscreen; needs curl.
#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/Percentiles.h"
#include "Support/ProcessMemory.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/Views/PluginsHub/MailPluginsHubView.h"
#include "ZeveZaziApp/Views/PluginsHub/ViveDozevDashboardTab.h"
#include "ZeveZaziCore/PluginHost/MailPluginState.h"

namespace {

using namespace zevezazi;
using Stopwatch = std::chrono::steady_clock;

constexpr int kPlugins = 200;
constexpr int kTracked = 5000;
constexpr int kEvents = 10;
constexpr int kHits = 21;
const QColor kAccent(0x5C, 0xC4, 0xFF);

double since(Stopwatch::time_point start)
{
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

std::string token(int n) { return "benchtoken" + std::to_string(n); }

// Five thousand tracked e-mails; the first kHits have only click events and no click count, so a
// pixel hit turns each of them opened and moves the opened counter.
MailPluginPersistedState trackedState(reruvaz::TimePoint now)
{
    MailPluginPersistedState state;
    for (int n = 0; n < kTracked; ++n) {
        std::vector<MailOpenEvent> events;
        for (int e = 0; e < kEvents; ++e) {
            MailOpenEvent event;
            event.id = reruvaz::Uuid::random();
            event.timestamp = now - std::chrono::minutes(n * kEvents + e);
            event.kind = n < kHits ? MailOpenEventKind::click : MailOpenEventKind::open;
            event.clientName = "Thunderbird";
            event.remoteAddress = "203.0.113." + std::to_string(e);
            event.userAgent = "Mozilla/5.0 Thunderbird/115";
            events.push_back(std::move(event));
        }
        state.trackedEmails.emplace(token(n),
            MailTrackedEmailRecord(token(n), "<" + token(n) + "@example.org>", "Quarterly numbers " + std::to_string(n),
                "person" + std::to_string(n) + "@example.org", now - std::chrono::hours(n), std::move(events), 0,
                "http://127.0.0.1:11442/t/" + token(n) + ".gif"));
    }
    return state;
}

double paintList(int rows)
{
    const auto start = Stopwatch::now();
    QListWidget list;
    for (int i = 0; i < rows; ++i)
        list.addItem(QStringLiteral("Row %1 · person%1@example.org · Quarterly numbers").arg(i));
    list.resize(960, 710);
    list.show();
    QApplication::processEvents();
    list.repaint();
    return since(start);
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    (void)reruvaz::test::resetPeakResident();

    zevezazi::test::ViewModelHarness h;
    {
        std::filesystem::create_directories(h.dataFolder());
        MailPluginStateFile file(h.dataFolder(), nullptr, h.clock);
        file.save(trackedState(h.clock.now()), 1);
    }
    DuruVuvezoViewModel& vm = h.open();
    if (!h.settle([&] {
            return vm.trackedEmails->size() == static_cast<std::size_t>(kTracked) && vm.trackerServerStatus->isRunning;
        })) {
        std::fprintf(stderr, "the tracked e-mails or the beacon did not come up\n");
        return 1;
    }
    const std::vector<MailPluginSnapshot> builtIn = *vm.pluginSnapshots;
    std::vector<MailPluginSnapshot> many;
    for (int i = 0; i < kPlugins; ++i) {
        many.push_back(builtIn[static_cast<std::size_t>(i) % builtIn.size()]);
        many.back().id = "bench-plugin-" + std::to_string(i);
    }
    vm.pluginSnapshots.set(many);
    vm.showPluginsHubSheet.set(true);

    // ---- first paint and the switch to the dashboard ----
    double firstPaint = 1e300;
    double toDashboard = 1e300;
    for (int round = 0; round < 5; ++round) {
        auto start = Stopwatch::now();
        auto hub = std::make_unique<MailPluginsHubView>(
            vm, 0, [] {}, kAccent);
        hub->show();
        QApplication::processEvents();
        hub->repaint();
        firstPaint = std::min(firstPaint, since(start));
        start = Stopwatch::now();
        hub->selectTab(1);
        QApplication::processEvents();
        hub->repaint();
        toDashboard = std::min(toDashboard, since(start));
        hub.reset();
        QApplication::processEvents();
        vm.pluginSnapshots.set(many); // the hub's own refresh, if it ran, put the built-ins back
        vm.showPluginsHubSheet.set(true);
    }
    double listOf200 = 1e300;
    double listOf5000 = 1e300;
    for (int round = 0; round < 5; ++round) {
        listOf200 = std::min(listOf200, paintList(kPlugins));
        listOf5000 = std::min(listOf5000, paintList(kTracked));
    }
    std::printf(
        "hub first paint with %d plugins: %.2f ms, QListWidget of %d rows %.2f ms, ratio %.2f (target at most 3) %s\n",
        kPlugins, firstPaint, kPlugins, listOf200, firstPaint / listOf200,
        reruvaz::test::verdict(firstPaint / listOf200 <= 3));
    std::printf("switch to the dashboard with %d tracked e-mails: %.2f ms, QListWidget of %d rows %.2f ms, ratio %.2f "
                "(target at most 3) %s\n",
        kTracked, toDashboard, kTracked, listOf5000, toDashboard / listOf5000,
        reruvaz::test::verdict(toDashboard / listOf5000 <= 3));

    // ---- a pixel hit until the opened counter repaints ----
    {
        MailPluginsHubView hub(
            vm, 1, [] {}, kAccent);
        hub.show();
        QApplication::processEvents();
        ViveDozevDashboardTab* dashboard = hub.dashboard();
        if (!dashboard) {
            std::fprintf(stderr, "the dashboard was not built\n");
            return 1;
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(vm.trackerServerStatus->port);
        std::vector<double> hits;
        std::vector<double> bare;
        std::vector<double> afterCurl;
        for (int n = 0; n < kHits; ++n) {
            const QString before = dashboard->counterValues()[2]->text();
            auto start = Stopwatch::now();
            const auto curl = reruvaz::ZirnProcessRunner::run(
                "/usr/bin/curl", { "-s", "--max-time", "10", "-o", "/dev/null", base + "/t/" + token(n) + ".gif" });
            if (curl.exitCode != 0) {
                std::fprintf(stderr, "curl failed\n");
                return 1;
            }
            const auto curlDone = Stopwatch::now();
            bool repainted = false;
            // The hit crosses the beacon's thread and the main actor: wait for it by time, not by a
            // number of passes, which a loaded machine runs through before the hit lands.
            const auto deadline = Stopwatch::now() + std::chrono::seconds(10);
            while (!repainted && Stopwatch::now() < deadline) {
                h.loop->runPending();
                QApplication::processEvents();
                repainted = dashboard->counterValues()[2]->text() != before;
            }
            if (!repainted) {
                std::fprintf(stderr, "the hit never reached the dashboard\n");
                return 1;
            }
            dashboard->counterValues()[2]->repaint();
            hits.push_back(since(start));
            afterCurl.push_back(since(curlDone));
            start = Stopwatch::now();
            (void)reruvaz::ZirnProcessRunner::run(
                "/usr/bin/curl", { "-s", "--max-time", "10", "-o", "/dev/null", base + "/health" });
            bare.push_back(since(start));
        }
        const double hitMedian = reruvaz::test::percentile(hits, 0.5);
        const double bareMedian = reruvaz::test::percentile(bare, 0.5);
        std::printf("pixel hit to the repainted counter: median %.2f ms, bare curl round trip %.2f ms, %.2f ms more "
                    "(target at most 16) %s\n",
            hitMedian, bareMedian, hitMedian - bareMedian, reruvaz::test::verdict(hitMedian - bareMedian <= 16));
        // The part of a hit that is ours alone, without the spread of curl's own start and exit.
        std::printf("of which after curl ended: median %.2f ms\n", reruvaz::test::percentile(afterCurl, 0.5));
    }

    std::printf("peak memory: %.1f MiB\n", reruvaz::test::peakResidentMiB());
    return reruvaz::test::exitStatusOfTargets();
}
