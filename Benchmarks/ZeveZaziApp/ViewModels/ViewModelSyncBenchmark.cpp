// The view model's account sync against mbsync (isync), on one real Dovecot in one run.
//
// The inbox holds a marker the view model has already synced and 20,000 realistic messages above
// it (Support/BenchMail.h: text, HTML newsletters, every thirteenth an invoice with a PDF of 100 to
// 250 KiB). One syncAllAccounts() brings them all, window by window; printed beside their targets:
// - the time until the last message is visible and until everything is saved, against mbsync
//   pulling the folder into an empty Maildir with "FSync no" (our pull does not sync each message
//   to disk either); target: at most 1.25x (0.8 of its speed); beside it the sync's own parse and
//   enrichment of the same messages alone (work mbsync does not do, printed as information, never
//   added to the anchor), mbsync with its default, the processor time of each side (ours, until
//   saved, at most twice mbsync's) and of the server serving it, and each side's minor page faults;
// - the longest stall of the main thread during the sync (a 1 ms heartbeat on the main loop),
//   split into the time the main thread ran, was blocked in its turns, waited for a core and was
//   asleep past the beat or held off its processor (the last two the machine's load); judged by
//   its own part (ran and blocked) against one regrouping of the folder's threads; target: at
//   most 1.5x; beside it the most processor time one main-thread turn took, the turns of that
//   stall (those over 0.1 ms listed with their jobs) and the processor time between them; each
//   main-thread turn longer than a regrouping is listed with the job that ran in it;
// - the peak resident size against the stored records (messages.json written whole, its journal
//   folded in); target: at most twice the records plus 128 MB;
// - then five APPENDs, one at a time: from the start of a sync until the new message is visible,
//   against mbsync's next run of the same channel, in turns; target: the median turn no slower
//   than mbsync.
// ZEVEZAZI_BENCH_MESSAGES sets another count. It needs the private keyring session:
//     scripts/test-session.sh build/Benchmarks/ViewModelSyncBenchmark

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/BackgroundPriority.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "Support/BenchMail.h"
#include "Support/BenchmarkVerdict.h"
#include "Support/DovecotServer.h"
#include "Support/KeyringBenchmarkMain.h"
#include "Support/Percentiles.h"
#include "Support/ProcessMemory.h"
#include "Support/ProcessorTime.h"
#include "Support/TempDir.h"
#include "Support/TimedMainLoop.h"
#include "Support/Turns.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/IMAP/ParallelEnrichment.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace {

namespace fs = std::filesystem;
using namespace zevezazi;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Timed {
    double seconds = 0;
    double processorSeconds = 0;
};

// The sync's parse and enrichment of the same messages alone, on as many workers and in windows
// of the same size, with their attachment files written: the work of the sync that mbsync does not
// do (it stores the bytes as they come).
Timed enrichAlone(const MailAccount& account, int count, const fs::path& attachments)
{
    std::vector<std::string> raw;
    raw.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        raw.push_back(reruvaz::test::benchMessage(i));
    const double processorAtStart = reruvaz::test::processorSeconds();
    const auto started = Clock::now();
    ParallelEnrichment enrichment({ .accountID = account.id,
                                      .mailbox = MailMailboxKind::inbox,
                                      .attachmentsDirectory = attachments,
                                      .remoteFolderName = std::string("INBOX"),
                                      .now = std::chrono::system_clock::now() },
        ParallelEnrichment::suggestedThreadCount(raw.size()));
    std::size_t enriched = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        enrichment.add(std::span(reinterpret_cast<const std::uint8_t*>(raw[i].data()), raw[i].size()),
            static_cast<std::uint32_t>(i + 2), false, false);
        if ((i + 1) % static_cast<std::size_t>(account.syncLimit) == 0)
            enrichment.endBatch();
        while (auto batch = enrichment.takeBatch(false))
            enriched += batch->size();
    }
    enriched += enrichment.finish().size();
    Timed timed { secondsSince(started), reruvaz::test::processorSeconds() - processorAtStart };
    if (enriched != raw.size())
        timed.seconds = 0;
    return timed;
}

std::string fixed(double value, int decimals) { return reruvaz::number::formatFixed(value, decimals); }

void report(const std::string& what, double value, const std::string& unit, double anchor,
    const std::string& anchorName, double target)
{
    const double ratio = anchor > 0 ? value / anchor : 0;
    std::cout << what << ": " << fixed(value, 3) << " " << unit << " against " << anchorName << " " << fixed(anchor, 3)
              << " " << unit << " = " << fixed(ratio, 2) << "x (target at most " << fixed(target, 2) << "x) "
              << reruvaz::test::verdict(ratio <= target) << "\n";
}

int messageCount()
{
    const char* text = std::getenv("ZEVEZAZI_BENCH_MESSAGES");
    const auto count = text ? reruvaz::number::parseInteger(text) : std::nullopt;
    return count && *count > 0 ? static_cast<int>(*count) : 20'000;
}

// The gaps between beats of a 1 ms heartbeat on the main loop, less the millisecond, each split by
// the main thread's schedstat and the loop's turns into the time the main thread ran, the time its
// turns spent blocked (a lock, the disk), the time it was ready to run but waited for a core, and
// the rest: asleep past the beat or held off its processor by the machine (on a virtual machine
// whose host is busy, a processor of ours itself waits; the thread then neither runs nor waits
// here). The first two are the program's own part of a gap, the others the machine's load.
class StallMeter {
public:
    struct Gap {
        double milliseconds = 0;
        double ranMilliseconds = 0;
        double blockedMilliseconds = 0;
        double readyMilliseconds = 0;
        double startMs = 0; // as the loop's turns count it
        // The turns that ran in it (the heartbeat's own before it left out).
        std::vector<reruvaz::test::TimedMainLoop::RecentTurn> turns;
        double ownMilliseconds() const { return std::min(milliseconds, ranMilliseconds + blockedMilliseconds); }
        double otherMilliseconds() const
        {
            return std::max(0.0, milliseconds - ranMilliseconds - blockedMilliseconds - readyMilliseconds);
        }
    };

    explicit StallMeter(const reruvaz::test::TimedMainLoop& loop)
        : m_loop(loop)
        , m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {
    }
    ~StallMeter()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;

    void start()
    {
        m_last = Clock::now();
        m_lastTimes = schedulerTimes();
        m_lastBlocked = m_loop.blockedMs;
        m_timer = reruvaz::MainActor::startRepeating(std::chrono::milliseconds(1), [this] {
            const auto now = Clock::now();
            const SchedulerTimes times = schedulerTimes();
            const Gap gap { std::chrono::duration<double, std::milli>(now - m_last).count() - 1.0,
                times.ranMilliseconds - m_lastTimes.ranMilliseconds, m_loop.blockedMs - m_lastBlocked,
                times.readyMilliseconds - m_lastTimes.readyMilliseconds, 0, {} };
            const double from = m_loop.msSinceStart(m_last);
            if (gap.milliseconds > m_longest.milliseconds)
                keep(gap, from, m_longest);
            if (gap.ownMilliseconds() > m_longestOwn.ownMilliseconds())
                keep(gap, from, m_longestOwn);
            m_last = now;
            m_lastTimes = times;
            m_lastBlocked = m_loop.blockedMs;
        });
    }
    void stop() { m_timer = {}; }
    // Room for the turns of the longest gaps, made before the sync: a heartbeat that finds a
    // longer gap copies them without touching new memory (a page touched first costs some 12
    // microseconds here, which the next gap would count).
    void reserve()
    {
        m_longest.turns.reserve(1024);
        m_longestOwn.turns.reserve(1024);
    }
    // The longest gap, and the gap whose own part was longest (often the same one).
    const Gap& longest() const { return m_longest; }
    const Gap& longestOwn() const { return m_longestOwn; }

private:
    void keep(const Gap& gap, double fromMs, Gap& into) const
    {
        into.milliseconds = gap.milliseconds;
        into.ranMilliseconds = gap.ranMilliseconds;
        into.blockedMilliseconds = gap.blockedMilliseconds;
        into.readyMilliseconds = gap.readyMilliseconds;
        into.startMs = fromMs;
        m_loop.recentTurnsSince(fromMs, into.turns);
    }

    struct SchedulerTimes {
        double ranMilliseconds = 0;
        double readyMilliseconds = 0;
    };
    // The main thread's schedstat: nanoseconds it ran, then nanoseconds it waited on a run queue.
    SchedulerTimes schedulerTimes() const
    {
        char text[128] = {};
        const ssize_t read = m_schedstat >= 0 ? ::pread(m_schedstat, text, sizeof text - 1, 0) : -1;
        if (read <= 0)
            return {};
        const std::string_view line(text, static_cast<std::size_t>(read));
        const auto first = line.find(' ');
        const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos)
            return {};
        const auto ran = reruvaz::number::parseInteger(std::string(line.substr(0, first)));
        const auto waited = reruvaz::number::parseInteger(std::string(line.substr(first + 1, second - first - 1)));
        return { ran ? static_cast<double>(*ran) / 1e6 : 0, waited ? static_cast<double>(*waited) / 1e6 : 0 };
    }

    const reruvaz::test::TimedMainLoop& m_loop;
    int m_schedstat = -1; // opened on the main thread, which the heartbeat runs on
    reruvaz::MainActor::Timer m_timer;
    Clock::time_point m_last;
    SchedulerTimes m_lastTimes;
    double m_lastBlocked = 0;
    Gap m_longest;
    Gap m_longestOwn;
};

} // namespace

int main()
{
    if (!reruvaz::test::inKeyringTestSession()) {
        std::cout << "ViewModelSyncBenchmark: skipped, it needs the private keyring session of scripts/test-session.sh "
                     "(run: scripts/test-session.sh <build>/Benchmarks/ViewModelSyncBenchmark)\n";
        return 0;
    }
    // The threads keep a heap each and run as the program has them, behind its main thread, which
    // asks for short slices as the program's does.
    reruvaz::backgroundPriority::setNiceness(reruvaz::backgroundPriority::interactiveProgramNiceness);
    reruvaz::backgroundPriority::shareWithGlibThreadPools();
    reruvaz::backgroundPriority::runThisThreadPromptly();
    zevezazi::test::StandaloneViewModelSetup setup;
    const fs::path& data = setup.data;
    // Every job timed, so that the turns behind a stall can be named.
    // Every turn over a millisecond kept: at 2,000 messages a regrouping takes a few.
    auto timedLoop = std::make_shared<reruvaz::test::TimedMainLoop>(setup.loop, 1);
    reruvaz::MainActor::install(timedLoop);
    auto& loop = setup.loop;
    reruvaz::ZirnAppLogger& logger = setup.logger;

    reruvaz::test::DovecotServer server({ .reuseProcesses = true, .user = { "bench", "bench-pass" } });
    reruvaz::test::TempDir work;
    server.writeMaildirMessages("INBOX",
        { "From: marker@example.test\r\nSubject: marker\r\nMessage-ID: <marker@example.test>\r\nDate: 1 Nov 2026 "
          "00:00:00 +0000\r\n\r\nmarker\r\n" });

    MailAccount account = server.account(MailTLSMode::plainLocal);
    account.id = reruvaz::Uuid::random();
    account.syncLimit = 200;
    {
        MailStore seed(data, &logger);
        seed.saveAccounts({ account });
        seed.savePassword(server.password(), account.id);
    }
    auto model = zevezazi::test::makeViewModel(data, logger, true);
    const auto syncAndWait = [&] {
        // Started in a turn of its own, as a click starts it: timed and listed as the loop's are.
        timedLoop->runTurn([&] { model->syncAllAccounts(); }, "syncAllAccounts()");
        loop->runUntil([&] { return !*model->isSyncing; }, std::chrono::hours(2));
    };
    syncAndWait(); // the synced marker
    if (model->messages->size() != 1) {
        std::cerr << "the marker did not arrive: " << model->toastMessage->value_or("") << "\n";
        return 1;
    }

    const int count = messageCount();
    std::size_t bytes = 0;
    {
        std::vector<std::string> raw;
        raw.reserve(static_cast<std::size_t>(count));
        for (int i = 1; i <= count; ++i) {
            raw.push_back(reruvaz::test::benchMessage(i));
            bytes += raw.back().size();
        }
        server.writeMaildirMessages("INBOX", raw);
    }
    server.status("INBOX"); // Dovecot indexes the new files before anyone is timed
    std::cout << "messages: " << count << " above the synced marker, "
              << fixed(static_cast<double>(bytes) / 1048576.0, 1) << " MiB\n";

    // Ours: one sync of everything.
    const std::size_t total = static_cast<std::size_t>(count) + 1;
    reruvaz::test::resetPeakResident();
    StallMeter stalls(*timedLoop);
    stalls.reserve();
    std::optional<double> visible;
    const auto started = Clock::now();
    auto watching = model->messages.changed().connect([&] {
        if (!visible && model->messages->size() >= total)
            visible = secondsSince(started);
    });
    const double processorAtStart = reruvaz::test::processorSeconds();
    const long faultsAtStart = reruvaz::test::minorPageFaults();
    const double serverAtStart = reruvaz::test::descendantsProcessorSeconds();
    timedLoop->setPhase("catch-up");
    timedLoop->takeLongest();
    stalls.start();
    syncAndWait();
    stalls.stop();
    const double mostTurnProcessor = timedLoop->mostCpuMs;
    timedLoop->setPhase("");
    model->waitForPendingSaves();
    const double saved = secondsSince(started);
    const double processor = reruvaz::test::processorSeconds() - processorAtStart;
    const long faults = reruvaz::test::minorPageFaults() - faultsAtStart;
    const double serverProcessor = reruvaz::test::descendantsProcessorSeconds() - serverAtStart;
    const double peak = reruvaz::test::peakResidentMiB();
    if (!visible) {
        std::cerr << "only " << model->messages->size() << " of " << total
                  << " messages arrived: " << model->toastMessage->value_or("") << "\n";
        return 1;
    }

    // One regrouping of the folder's threads, the anchor of the stall.
    double regroup = 1e300;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        auto threads = SmartTriageEngine::groupSharedThreads(
            std::span<const SharedMailMessage>(*model->messages), {}, {}, std::chrono::system_clock::now());
        auto sorted = SmartTriageEngine::sortThreads(std::move(threads), MailSortOrder::newestFirst);
        regroup = std::min(regroup, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (sorted.empty())
            return 1;
    }
    // The anchor is the records as the messages file holds them written whole, as the program
    // leaves it at quit. Between saves the store's writer rewrites that file from its journal a
    // step at a time, and begins a rewrite only once the journal holds a share of the file, so the
    // file's size when the sync has saved depends on how far that rewrite had come (150-194 MiB
    // for the same mail in three runs); the journal is folded in first.
    const auto mebibytes = [&](std::string_view name) {
        std::error_code error;
        const auto size = fs::file_size(data / name, error);
        return error ? 0.0 : static_cast<double>(size) / 1048576.0;
    };
    const double fileWhenSaved = mebibytes(MailStore::messagesFileName);
    const double journalWhenSaved = mebibytes(MailStore::messagesJournalFileName);
    model->waitUntilStoreIdle();
    model->store().compactMessages();
    const double records = mebibytes(MailStore::messagesFileName);

    const Timed enriched = enrichAlone(account, count, work.path() / "attachments");
    const double childrenBefore = reruvaz::test::processorSeconds(true);
    const long childrenFaultsBefore = reruvaz::test::minorPageFaults(true);
    const double serverBefore = reruvaz::test::descendantsProcessorSeconds();
    const auto noFsync = reruvaz::test::pullWithMbsync(work, server, false, "INBOX");
    const double mbsyncProcessor = reruvaz::test::processorSeconds(true) - childrenBefore;
    const long mbsyncFaults = reruvaz::test::minorPageFaults(true) - childrenFaultsBefore;
    const double mbsyncServerProcessor = reruvaz::test::descendantsProcessorSeconds() - serverBefore;
    const auto withFsync = reruvaz::test::pullWithMbsync(work, server, true, "INBOX");
    std::cout << "mbsync pulled " << noFsync.files << " and " << withFsync.files << " message files\n";
    std::cout << "the sync's parse and enrichment alone of the same messages: " << fixed(enriched.seconds, 3)
              << " s, processor time " << fixed(enriched.processorSeconds, 3) << " s\n";
    // The anchor is mbsync alone: what a person waits for is the mail on the screen, however much
    // more the sync does with each message than storing its bytes. The enrichment alone is printed
    // beside it, so that a miss shows how much of the time it explains.
    const std::string anchorName = "mbsync \"FSync no\"";
    report("catch-up until the last message is visible", *visible, "s", noFsync.seconds, anchorName, 1.25);
    report("catch-up until saved", saved, "s", noFsync.seconds, anchorName, 1.25);
    const double withEnrichment = noFsync.seconds + enriched.seconds;
    std::cout << "  against mbsync \"FSync no\" plus the enrichment alone (information): until visible "
              << fixed(withEnrichment > 0 ? *visible / withEnrichment : 0, 2) << "x, until saved "
              << fixed(withEnrichment > 0 ? saved / withEnrichment : 0, 2) << "x\n";
    report(
        "  processor time of the catch-up until saved (every thread)", processor, "s", mbsyncProcessor, anchorName, 2);
    std::cout << "  minor page faults of the catch-up until saved: " << faults
              << "; of mbsync \"FSync no\": " << mbsyncFaults << "\n";
    std::cout << "  the server's processor time serving ours: " << fixed(serverProcessor, 3)
              << " s; serving mbsync: " << fixed(mbsyncServerProcessor, 3) << " s\n";
    std::cout << "  mbsync with its default (FSync yes): " << fixed(withFsync.seconds, 3)
              << " s; ours until saved = " << fixed(saved / withFsync.seconds, 2) << "x\n";
    // A stall is judged by the main thread's own part: on a loaded machine a wait for a core can
    // by itself outlast a regrouping of a small folder (1.5-3 ms), whatever the program does.
    const auto describeGap = [](const StallMeter::Gap& gap) {
        return "the main thread ran " + fixed(gap.ranMilliseconds, 3) + " ms and was blocked in its turns "
            + fixed(gap.blockedMilliseconds, 3) + " ms (its own part), waited for a core "
            + fixed(gap.readyMilliseconds, 3) + " ms, and was asleep past the beat or held off its processor "
            + fixed(gap.otherMilliseconds(), 3) + " ms (the machine's)";
    };
    const StallMeter::Gap& longest = stalls.longest();
    std::cout << "longest main-thread stall: " << fixed(longest.milliseconds, 3)
              << " ms = " << fixed(regroup > 0 ? longest.milliseconds / regroup : 0, 2) << "x one regrouping of "
              << fixed(regroup, 3) << " ms (information: the machine's load counts in it); " << describeGap(longest)
              << "\n";
    const StallMeter::Gap& longestOwn = stalls.longestOwn();
    report("the main thread's own part of a stall, longest", longestOwn.ownMilliseconds(), "ms", regroup,
        "one regrouping", 1.5);
    std::cout << "  that stall: " << fixed(longestOwn.milliseconds, 3) << " ms from "
              << fixed(longestOwn.startMs / 1000.0, 4) << " s; " << describeGap(longestOwn)
              << "; the most processor time of one main-thread turn: " << fixed(mostTurnProcessor, 3)
              << " ms = " << fixed(regroup > 0 ? mostTurnProcessor / regroup : 0, 2)
              << "x one regrouping (information)\n";
    // Its turns, and the rest of its run time: the heartbeat's own turn, the loop between turns,
    // and on this virtual machine the host holding a processor while the main thread is on it
    // (the guest counts no stolen time: it is the running thread's).
    double inTurns = 0;
    for (const auto& turn : longestOwn.turns)
        inTurns += turn.cpuMs;
    std::cout << "  of its own part, its " << longestOwn.turns.size() << " turns ran " << fixed(inTurns, 3)
              << " ms and were blocked " << fixed(longestOwn.blockedMilliseconds, 3) << " ms, the rest ran "
              << fixed(std::max(0.0, longestOwn.ranMilliseconds - inTurns), 3)
              << " ms outside them (information); its turns over 0.1 ms:\n";
    for (const auto& turn : longestOwn.turns) {
        if (turn.cpuMs > 0.1 || turn.ms > 0.5)
            std::cout << "    " << reruvaz::test::describe(turn) << "\n";
    }
    for (const auto& turn : timedLoop->longTurns) {
        if (turn.ms > regroup)
            std::cout << "  turn longer than a regrouping " << reruvaz::test::describe(turn) << "\n";
    }
    const double peakLimit = 2 * records + 128;
    std::cout << "peak resident: " << fixed(peak, 1) << " MiB against records of " << fixed(records, 1)
              << " MiB (target at most " << fixed(peakLimit, 1) << " MiB) " << reruvaz::test::verdict(peak <= peakLimit)
              << "\n";
    std::cout << "  records: messages.json written whole; when the sync had saved, it held " << fixed(fileWhenSaved, 1)
              << " MiB and the journal " << fixed(journalWhenSaved, 1) << " MiB\n";

    // One new message at a time: from the start of a sync until it is visible, against mbsync's
    // next run. Each takes about a tenth of a second, which a busy moment of the shared machine
    // doubles, so five of them go in turns, the one going first alternating, and the median of
    // the turns' ratios is held to the target.
    constexpr int appendTurns = 5;
    std::vector<double> appendRatios;
    std::vector<double> oursAppend;
    std::vector<double> mbsyncAppend;
    auto lastMbsync = Clock::now();
    for (int turn = 0; turn < appendTurns; ++turn) {
        const std::size_t expected = total + 1 + static_cast<std::size_t>(turn);
        server.append("INBOX", reruvaz::test::benchMessage(count + 1 + turn));
        std::optional<double> appended;
        double mbsyncNext = 0;
        const auto ours = [&] {
            const auto appendStarted = Clock::now();
            watching = model->messages.changed().connect([&] {
                if (!appended && model->messages->size() >= expected)
                    appended = secondsSince(appendStarted);
            });
            syncAndWait();
        };
        const auto mbsync = [&] {
            // mbsync waits a second when its Maildir changed within the current second (so that
            // the folder's time stamp moves on); a person's runs lie further apart than these.
            std::this_thread::sleep_until(lastMbsync + std::chrono::milliseconds(1100));
            mbsyncNext = reruvaz::test::pullWithMbsync(work, server, false, "INBOX").seconds;
            lastMbsync = Clock::now();
        };
        reruvaz::test::runInTurnOrder(turn, ours, mbsync);
        if (!appended) {
            std::cerr << "the appended message did not arrive\n";
            return 1;
        }
        oursAppend.push_back(*appended);
        mbsyncAppend.push_back(mbsyncNext);
        appendRatios.push_back(*appended / mbsyncNext);
    }
    const auto median = [](const std::vector<double>& values) { return reruvaz::test::percentile(values, 0.5); };
    std::cout << "one APPEND until visible (median of " << appendTurns << " turns): " << fixed(median(oursAppend), 3)
              << " s against mbsync's next run " << fixed(median(mbsyncAppend), 3)
              << " s = " << fixed(median(appendRatios), 2) << "x, turns "
              << fixed(reruvaz::test::percentile(appendRatios, 0), 2) << "-"
              << fixed(reruvaz::test::percentile(appendRatios, 1), 2) << "x (target at most 1.00x) "
              << reruvaz::test::verdict(median(appendRatios) <= 1.0) << "\n";

    watching = {};
    model->store().deletePassword(account.id);
    model->prepareForTermination();
    model.reset();
    return reruvaz::test::exitStatusOfTargets();
}
