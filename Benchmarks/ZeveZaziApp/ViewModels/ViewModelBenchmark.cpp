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
// Before the timings it prints where the bytes of the loaded messages and of the view model go.
// Construction and loading are also each timed in a fresh process of their own (this program
// started again with --fresh-load or --fresh-construct), as the application meets them at its
// start: the first touch of memory a process has not used before costs more than the reuse of
// memory an earlier load in the same process freed, and the same-process figures above hide it.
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
#include <string_view>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkRatio.h"
#include "Support/ProcessMemory.h"
#include "Support/RealisticMessages.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"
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

// The bytes the allocator has handed out and not had back.
double heapInUseMiB()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1048576.0;
}

// The heap bytes of a text (none while it fits in the string itself).
std::size_t heapBytes(const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; }
std::size_t heapBytes(const std::optional<std::string>& text) { return text ? heapBytes(*text) : 0; }
std::size_t heapBytes(const MailStoredText& text)
{
    const auto inMemory = text.inMemory();
    return inMemory && inMemory->size() > 15 ? inMemory->size() + 1 : 0;
}

std::string mib(double bytes) { return fixed(bytes / 1048576.0, 1) + " MiB"; }

// Where the bytes of loaded messages go, and those the view model adds on top of them.
void printBytes(const fs::path& data, reruvaz::ZirnAppLogger& logger, zevezazi::test::StandaloneViewModelSetup& setup)
{
    malloc_trim(0);
    const double empty = heapInUseMiB();
    MailStore store(data, &logger);
    auto snapshot = store.loadAll();
    const double loaded = heapInUseMiB() - empty;
    double plain = 0, html = 0, raw = 0, snippet = 0, small = 0, leftInFile = 0;
    for (const MailMessage& message : snapshot.messages) {
        plain += static_cast<double>(heapBytes(message.plainTextBody));
        html += static_cast<double>(heapBytes(message.htmlBody));
        raw += static_cast<double>(heapBytes(message.rawSourcePreview));
        snippet += static_cast<double>(heapBytes(message.snippet));
        for (const MailStoredText* text : { &message.plainTextBody, &message.htmlBody, &message.rawSourcePreview })
            if (text->isInFile())
                leftInFile += static_cast<double>(text->size());
        small += static_cast<double>(heapBytes(message.subject) + heapBytes(message.messageIDHeader)
            + heapBytes(message.threadID) + heapBytes(message.inReplyTo) + heapBytes(message.from.email)
            + heapBytes(message.from.name));
        for (const auto& reference : message.references)
            small += static_cast<double>(heapBytes(reference));
    }
    const double count = static_cast<double>(snapshot.messages.size());
    const double records = static_cast<double>(snapshot.messages.capacity() * sizeof(MailMessage));
    std::cout << "bytes of " << snapshot.messages.size() << " loaded messages (heap in use " << fixed(loaded, 1)
              << " MiB, " << fixed(loaded * 1048576.0 / std::max(count, 1.0) / 1024.0, 1)
              << " KiB a message): plain bodies " << mib(plain) << ", HTML bodies in memory " << mib(html)
              << ", raw-source previews in memory " << mib(raw) << ", bodies and previews left in the file "
              << mib(leftInFile) << ", snippets " << mib(snippet) << ", subjects, ids, senders and references "
              << mib(small) << ", the message table " << mib(records) << " (" << sizeof(MailMessage)
              << " bytes a record)\n";
    double folded = 0;
    for (const MailMessage& message : snapshot.messages) {
        const auto text = SmartTriageEngine::makeMessageSearchText(message);
        folded += static_cast<double>(heapBytes(*text.bytes) + sizeof text);
    }
    snapshot = {};
    malloc_trim(0);
    const double beforeModel = heapInUseMiB();
    auto model = test::makeViewModel(data, logger, true);
    model->waitForPendingSaves();
    const double constructed = heapInUseMiB() - beforeModel;
    setup.loop->runUntil([&] { return !model->isFoldingSearchTexts(); }, std::chrono::minutes(5));
    const double withTexts = heapInUseMiB() - beforeModel;
    const auto threads = SmartTriageEngine::groupSharedThreads(
        std::span<const SharedMailMessage>(*model->messages), {}, {}, std::chrono::system_clock::now());
    double threadBytes = static_cast<double>(threads.capacity() * sizeof(MailThread));
    for (const auto& thread : threads)
        threadBytes += static_cast<double>(thread.messages.capacity() * sizeof(SharedMailMessage)
            + thread.participants.capacity() * sizeof(MailAddress) + heapBytes(thread.subject) + heapBytes(thread.id));
    std::cout << "view model: heap in use " << fixed(constructed, 1) << " MiB once constructed, " << fixed(withTexts, 1)
              << " MiB once the search texts are folded; folded search texts about " << mib(folded)
              << ", one grouping into " << threads.size() << " threads " << mib(threadBytes)
              << "; the file is read through one buffer of 4 MiB\n";
}

// --fresh-load / --fresh-construct <folder>: one load or one construction in this fresh process,
// its milliseconds on standard output.
int runFresh(std::string_view mode, const fs::path& data)
{
    zevezazi::test::StandaloneViewModelSetup setup;
    double milliseconds = 0;
    if (mode == "--fresh-load") {
        milliseconds = millisecondsOf([&] {
            MailStore store(data, &setup.logger);
            benchmark::DoNotOptimize(store.loadAll());
        });
    } else {
        std::shared_ptr<DuruVuvezoViewModel> model;
        milliseconds = millisecondsOf([&] {
            model = test::makeViewModel(data, setup.logger, true);
            model->waitForPendingSaves();
        });
    }
    std::cout << fixed(milliseconds, 3) << "\n";
    return 0;
}

// The best of `runs` fresh processes doing `mode`.
double bestFresh(int runs, const std::string& mode, const fs::path& data)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto result = reruvaz::ZirnProcessRunner::run(
            fs::canonical("/proc/self/exe"), { mode, data.string() }, { .captureFullStdout = true });
        std::string text = result.stdoutString();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto value = reruvaz::number::parseDouble(text);
        if (result.exitCode != 0 || !value) {
            std::cerr << mode << " ended with " << result.exitCode << ": " << result.stderrString() << "\n";
            return 0;
        }
        best = std::min(best, *value);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::string_view(argv[1]) == "--fresh-load" || std::string_view(argv[1]) == "--fresh-construct"))
        return runFresh(argv[1], argv[2]);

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

    printBytes(data, logger, setup);

    // Construction against loading, each in a fresh process, as the application's start meets them.
    const double freshLoad = bestFresh(3, "--fresh-load", data);
    const double freshConstruction = bestFresh(3, "--fresh-construct", data);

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
    reportRatio("construction in a fresh process against a load in a fresh process", freshConstruction, freshLoad, 1.2);
    std::cout << "construction in a fresh process against the load above: " << fixed(freshConstruction / load, 2)
              << "x\n";

    // One regrouping of the same messages on the main thread.
    const auto& shared = *model->messages;
    const double regroup = bestOf(3, [&] {
        auto threads = SmartTriageEngine::groupSharedThreads(
            std::span<const SharedMailMessage>(shared), {}, {}, std::chrono::system_clock::now());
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
              << reruvaz::test::verdict(reread < 0.1) << "\n";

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
              << reruvaz::test::verdict(peak <= limit) << "\n";
    (void)save;
    model.reset();
    return reruvaz::test::exitStatusOfTargets();
}
