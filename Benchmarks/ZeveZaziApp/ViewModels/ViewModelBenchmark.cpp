// The view model over 20,000 realistic messages (8 KiB plain text, 20 KiB HTML, 12 KiB raw-source
// preview each, in conversations of realistic sizes), each figure beside the anchor it is held
// to, timed alone in the same run:
// - construction against MailStore::loadAll() of the same folder (target: at most 1.2x);
// - starring a thread, with the new thread list and every sidebar count, against one groupThreads
//   plus sortThreads of the same messages (target: at most 1.5x); unchanged re-reads (< 0.1 ms);
// - the save of that star on disk against a plain atomic write of the same bytes (at most 1.3x),
//   with a save of every file, as a save without change tracking does, printed beside;
// - the peak resident size from construction on against the records' size (at most twice, plus
//   64 MB); the write anchors run before it and their copies of the file do not count.
// ZEVEZAZI_BENCH_MESSAGES sets another count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <string>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/BenchmarkRatio.h"
#include "Support/ProcessMemory.h"
#include "Support/RealisticMessages.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace {

namespace fs = std::filesystem;
using namespace zevezazi;
using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The best of `runs`, so one scheduling hiccup does not decide a figure.
double bestOf(int runs, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, millisecondsOf(work));
    return best;
}

using reruvaz::test::fixed;
using reruvaz::test::reportRatio;

std::size_t messageCount()
{
    const char* text = std::getenv("ZEVEZAZI_BENCH_MESSAGES");
    const auto count = text ? reruvaz::number::parseInteger(text) : std::nullopt;
    return count && *count > 0 ? static_cast<std::size_t>(*count) : 20'000;
}

} // namespace

int main()
{
    zevezazi::test::StandaloneViewModelSetup setup;
    const reruvaz::test::TempDir& dir = setup.dir;
    const fs::path& data = setup.data;
    reruvaz::ZirnAppLogger& logger = setup.logger;

    const std::size_t count = messageCount();
    {
        std::vector<MailMessage> messages;
        messages.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            messages.push_back(test::makeRealisticMessage(i));
        test::seedMailbox(data, logger, messages);
    }
    const auto recordBytes = static_cast<double>(fs::file_size(data / "messages.json"));
    std::cout << "messages: " << count << ", messages.json: " << fixed(recordBytes / 1048576.0, 1) << " MiB\n";

    // The write anchors first, so the copies of the file they hold do not count in the view
    // model's peak below: a plain atomic write of the messages file's bytes, and a save of every
    // file as a save without change tracking does.
    double plain = 0;
    {
        auto read = reruvaz::readFile(data / "messages.json", std::size_t { 8 } << 30);
        const std::string bytes = read ? std::move(read).value() : std::string();
        plain = bestOf(3, [&] { (void)reruvaz::writeFileAtomically(dir.path() / "plain.json", bytes); });
    }
    fs::remove(dir.path() / "plain.json");
    double saveAll = 0;
    {
        MailStore everything(data, &logger);
        const auto snapshot = everything.loadAll();
        saveAll = bestOf(3, [&] { everything.saveAll(snapshot); });
    }
    malloc_trim(0);
    reruvaz::test::resetPeakResident();

    // Construction against loading the same folder.
    const double load = bestOf(3, [&] {
        MailStore store(data, &logger);
        benchmark::DoNotOptimize(store.loadAll());
    });
    std::shared_ptr<DuruVuvezoViewModel> model;
    const auto makeModel = [&] {
        model.reset();
        model = test::makeViewModel(data, logger, true);
        model->waitForPendingSaves();
    };
    const double construction = bestOf(3, makeModel);
    reportRatio("construction", construction, load, 1.2);

    // One regrouping of the same messages on the main thread.
    const auto& shared = *model->messages;
    const double regroup = bestOf(3, [&] {
        auto threads = SmartTriageEngine::groupSharedThreads(std::span<const SharedMailMessage>(shared), {}, {},
            std::chrono::system_clock::now());
        benchmark::DoNotOptimize(SmartTriageEngine::sortThreads(std::move(threads), MailSortOrder::newestFirst));
    });
    const auto readEverything = [&] {
        benchmark::DoNotOptimize(model->visibleThreads().size());
        for (const auto kind : allMailMailboxKinds())
            benchmark::DoNotOptimize(model->count(kind));
        for (const auto category : allSmartSplitCategories())
            benchmark::DoNotOptimize(model->count(category));
        for (const auto& label : *model->labels) {
            benchmark::DoNotOptimize(model->count(label));
            benchmark::DoNotOptimize(model->unreadCount(label));
        }
        benchmark::DoNotOptimize(model->unreadInboxCount());
        benchmark::DoNotOptimize(model->latestActiveOTP());
    };
    readEverything();
    if (model->visibleThreads().empty()) {
        std::cerr << "no visible threads to star\n";
        return 1;
    }
    double star = 1e300;
    double save = 1e300;
    for (int i = 0; i < 3; ++i) {
        star = std::min(star, millisecondsOf([&] {
            const auto& visible = model->visibleThreads();
            const MailThread thread = visible[(static_cast<std::size_t>(i) * 7) % visible.size()];
            model->toggleStar(thread);
            readEverything();
        }));
        save = std::min(save, millisecondsOf([&] { model->waitForPendingSaves(); }));
    }
    reportRatio("star with list and counts", star, regroup, 1.5);
    const double reread = bestOf(5, readEverything);
    std::cout << "unchanged re-read: " << fixed(reread, 4) << " ms (target < 0.1 ms) "
              << (reread < 0.1 ? "met" : "MISSED") << "\n";

    // The save of a star (messages.json alone) against the plain write of its bytes; the writer's
    // part after the star returned is what is left to wait for, so time it whole.
    const double starSave = bestOf(3, [&] {
        model->toggleStar(model->visibleThreads().front());
        model->waitForPendingSaves();
    });
    reportRatio("save of a star on disk", starSave, plain, 1.3);
    std::cout << "save of every file (no change tracking): " << fixed(saveAll, 3) << " ms\n";

    const double peak = reruvaz::test::peakResidentMiB();
    const double limit = 2 * recordBytes / 1048576.0 + 64;
    std::cout << "peak resident: " << fixed(peak, 1) << " MiB (target at most " << fixed(limit, 1) << " MiB) "
              << (peak <= limit ? "met" : "MISSED") << "\n";
    (void)save;
    model.reset();
    return 0;
}
