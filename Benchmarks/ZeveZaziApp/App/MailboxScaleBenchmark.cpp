// The mail client at 100,000 and 1,000,000 stored messages, each figure beside its target:
// - generated stores of the realistic messages (conversations of realistic sizes, see
//   Support/RealisticMessages.h), with their three long texts at a quarter of the store
//   benchmark's sizes (2 KiB plain text, 5 KiB HTML, 3 KiB raw-source preview), so that a million
//   fit on the disk twice over (a save of a change may write a whole copy of the messages file);
//   ZEVEZAZI_SCALE_FULL_TEXTS=1 takes the full sizes;
// - in a fresh process of its own per size (this program started again with --measure): the
//   store's load (MailStore::loadAll), the view model reading the same store in the background
//   as the application does (to the last message in), grouping into threads (groupSharedThreads
//   and sortThreads, with a room for its large blocks kept from one round to the next as the view
//   model keeps one, and the bytes a message that room then holds), the counts made afresh, another mailbox chosen (a
//   label on every message, Sent) to its whole list shown, a label's list made afresh after the caches are dropped
//   (these four each made five times in a row, the median of them the figure: see stepRepetitions), and
//   a snooze's end read by the inbox and the maintenance pass bringing it back, each with its
//   longest main-thread turn (target at most 50 ms; the lists and counts are made on a worker),
//   a search typed into the list (the median of seven), the star of one message with its list and
//   counts refreshed (target at 1M: at most 50 ms, the list alone at most 100 ms), the save of
//   one change to disk, twenty times star after star (target: median and longest at most 50 ms),
//   the longest main-thread turn while the search texts are folded and indexed (target at 1M: at
//   most 50 ms; with the longest by the clock and the count of turns over 50 ms) and while the
//   messages land (target at most 50 ms), the longest main-thread
//   turn of a move of one message to the trash, from the click to the search index made again
//   (target at 1M: at most 50 ms), the longest main-thread turn of the tray's popover opened and of a star while it
//   is shown, each to its conversations listed (target at most 50 ms), the longest of a server-confirmed move to a
//   folder, the first
//   into a folder without a sync mark apart (target at most 50 ms), the longest of a sync's start
//   to its end (the list copied for its worker; target at most 50 ms), the longest of a bulk edit
//   of 500 conversations (marked read, then archived) to the lists standing again (target at most
//   50 ms), the longest turn of the whole inbox marked read to the lists and counts standing
//   (target at most 50 ms; last, since it leaves the store read), and the peak resident memory per message (target: not
//   more at 1M than at 100k);
// - the real program (its studio window) on Qt's offscreen platform and a private session bus,
//   from its start to the first painted window (target: at most 2 s at any size) and to the
//   last stored message shown, its peak resident memory, and the longest turn of its main thread
//   from the first frame to 3 s after the last message is in, with the count of those over
//   50 ms (target: at most 50 ms), the browser engine's start apart (argued target: twice
//   the same start on the demo inbox, measured first in the same run), and its quit from SIGTERM
//   to its end with the journal many saves left (every fiftieth message starred, fifty a save;
//   target at most 1 s at any size).
// Every turn is measured by the main thread's own processor time in it: its CPU clock
// (CLOCK_THREAD_CPUTIME_ID read at its start and end; the program's trace writes the same for each
// of its turns), less what samples of the thread show it did not run (this virtual machine's host
// holding its processor counts into that clock too; see Support/ThreadRunSamples.h), so that its
// wait for a core on a shared machine does not count; its times by the CPU clock and by the clock
// are printed beside.
// Every main-thread turn over 50 ms of the in-process figures is listed with the figure it came in
// and the job that ran (its type names the function that posted it). --measure and --program hold
// their own figures to their targets too, "met" or "MISSED" on each line, and end non-zero on a
// miss.
// Every figure's growth from 100k to 1M is printed against the growth of the mailbox (target:
// at most linear, 11x for ten times the messages); that of the grouping, the list of a label on
// every message and a search is measured in rounds that interleave the sizes (100k, 1M, 100k, 1M
// ..., ZEVEZAZI_SCALE_ROUNDS of them, 3 when unset), each in a fresh process, and judged by the
// median of the rounds' ratios, their spread printed as the noise of the run; and where a figure's cost per message
// grows with the caches it leaves, the argued target from its anchor measured in the same process: the messages file
// read alone, one touch of each message through its pointer, and one scan of the search's folded texts (see the end of
// main). Each store is made in a temporary folder and removed once measured. ZEVEZAZI_SCALE_SIZES sets other sizes
// ("20000,200000"); the first is the base of the growth. For profiling: --write-store <home> <count> writes a store
// under <home>/data (XDG_DATA_HOME) and keeps it; --measure <home>/data/Davovav/ZeveZazi prints the in-process figures
// of one
// (--growth only those of the growth rounds; --grouping only its grouping, round after round;
// --grouping-generated <count> the same on as many messages made in memory, without a store);
// --tray <home>/data/Davovav/ZeveZazi only its load and the tray's popover (which leave it as it was but for one star);
// --program <home> starts the real program alone on it (after the demo inbox's anchor) and prints
// its figures (with the first stored messages shown and the journal it leaves to the next start;
// ZEVEZAZI_SCALE_WAIT_FOR_FOLD=1 has its quit wait for the fold of the journal it found) and each
// main-thread turn over 50 ms, leaving its trace in <home>/trace.txt; on a store whose journal a
// bulk edit left large (as --measure leaves it), first the fold of that journal: the program quit
// as the fold begins, half way and as it ends (target: each quit at most 1 s), the store reloaded
// after each (--check-store <store> in a fresh process: whole, with the journal kept or the new file
// in place and the journal emptied, never a mix), and the peak memory of the start whose fold ran
// to its end against a fresh start's on the folded store held as long (target: at most 1.1 times);
// --waiting-changes <home>/data/Davovav/ZeveZazi the clicks and a bulk edit's slices with half as many changes as
// messages (or ZEVEZAZI_SCALE_WAITING) waiting for a server out of reach (target: each turn at most a frame, 16 ms; a
// whole run measures it on its base size last), then with a Dovecot on loopback reachable the landing of 1,000,
// 5,000, 20,000 and 50,000 changes (or ZEVEZAZI_SCALE_LANDINGS) at a start and at the network's return (each turn
// of the write-back at most a frame; its main-thread time at most linear in the changes); --star-all
// <home>/data/Davovav/ZeveZazi leaves a bulk edit's journal instead, of most of the messages file's size (the stars of
// eight tenths of the messages turned, a tenth a save);
// --stores <home> <home>... measures stores written before, where they are, and prints the growth
// from the first to the last, as a whole run does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/BackgroundPriority.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Files/AtomicFileWriter.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Files/UniqueFd.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkRatio.h"
#include "Support/DovecotServer.h"
#include "Support/IMAPFaultProxy.h"
#include "Support/LoopbackHelper.h"
#include "Support/PrivateSessionBus.h"
#include "Support/ProcessMemory.h"
#include "Support/ProcessorTime.h"
#include "Support/RealisticMailbox.h"
#include "Support/TempDir.h"
#include "Support/ThreadRunSamples.h"
#include "Support/TimedMainLoop.h"
#include "Support/TracedProgram.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/LocalFlagWrites.h"
#include "ZeveZaziApp/ViewModels/ServerFlagsRead.h"
#include "ZeveZaziApp/ViewModels/Sync/MovedMessage.h"
#include "ZeveZaziApp/ViewModels/VisibleThreadList.h"
#include "ZeveZaziCore/Models/MailAccount.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace {

namespace fs = std::filesystem;
using namespace zevezazi;
using Clock = std::chrono::steady_clock;
using reruvaz::test::fixed;
using reruvaz::test::medianOf;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return millisecondsSince(start);
}

std::string count(std::size_t value) { return reruvaz::number::formatInteger(static_cast<std::int64_t>(value)); }

std::vector<std::size_t> sizes()
{
    std::vector<std::size_t> result;
    if (const char* text = std::getenv("ZEVEZAZI_SCALE_SIZES")) {
        std::string_view rest(text);
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            if (const auto value = reruvaz::number::parseInteger(std::string(rest.substr(0, comma)));
                value && *value > 0)
                result.push_back(static_cast<std::size_t>(*value));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    if (result.empty())
        result = { 100'000, 1'000'000 };
    return result;
}

test::RealisticTextSizes textSizes()
{
    const char* full = std::getenv("ZEVEZAZI_SCALE_FULL_TEXTS");
    if (full && std::string_view(full) == "1")
        return {};
    return { test::realisticPlainBytes / 4, test::realisticHtmlBytes / 4, test::realisticRawBytes / 4 };
}

// The store of `total` messages on a switched-off account (no sync joins the timings). The
// messages file is written a slice at a time through the store into a scratch folder and the
// slices joined, so no more than one slice is ever held: the file is the one the store writes.
void writeStore(const fs::path& store, std::size_t total, reruvaz::ZirnAppLogger& logger)
{
    MailStore seed(store, &logger);
    seed.saveAccounts({ test::switchedOffAccount() });
    const fs::path scratch = store.parent_path() / "scratch";
    MailStore slices(scratch, &logger);
    std::ofstream out(store / MailStore::messagesFileName, std::ios::binary | std::ios::trunc);
    constexpr std::size_t sliceSize = 5'000;
    const auto sizes = textSizes();
    for (std::size_t first = 0; first < total; first += sliceSize) {
        std::vector<MailMessage> messages;
        messages.reserve(sliceSize);
        for (std::size_t i = first; i < std::min(total, first + sliceSize); ++i)
            messages.push_back(test::makeRealisticMessage(i, sizes));
        slices.saveMessages(messages);
        auto text = reruvaz::readFile(scratch / MailStore::messagesFileName, std::size_t { 4 } << 30);
        if (!text || text->size() < 4 || text->front() != '[' || !text->ends_with("\n]")) {
            std::cerr << "the slice written at " << first << " is not an array the store writes\n";
            std::exit(1);
        }
        // "[" + elements + "\n]": a later slice's "[" becomes the comma after the one before.
        if (first > 0)
            text->front() = ',';
        out.write(text->data(), static_cast<std::streamsize>(text->size() - 2));
    }
    out << "\n]";
    out.close();
    if (!out) {
        std::cerr << "could not write " << (store / MailStore::messagesFileName) << "\n";
        std::exit(1);
    }
    fs::remove_all(scratch);
    // On the disk before anything is timed: gigabytes still being written back would slow the
    // loads measured next.
    if (const int fd = ::open((store / MailStore::messagesFileName).c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The figures this process has printed, by name: --measure holds them to their targets at its end.
std::map<std::string, double> printedFigures;

void figure(const std::string& name, double value)
{
    printedFigures[name] = value;
    std::cout << "figure " << name << " " << fixed(value, 3) << "\n";
}

// The last line of a --measure that came to its end: its exit status tells a missed target too.
constexpr std::string_view measuredToTheEnd = "measured to the end";

void printMeasuredTargets(const std::map<std::string, double>& figures);

// The UIDVALIDITY the inbox's mark is given for the removal a sync reports.
constexpr std::uint32_t removalUIDValidity = 1;

// The bytes this process has handed to write calls so far, on every thread (/proc/self/io's
// wchar); 0 when it cannot be read.
std::uint64_t bytesWrittenByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

// The anchors that the growth targets are argued from (see the end of main):
// - the messages file read once, a mebibyte at a time, as the load reads it: through the page
//   cache while the file fits in it beside everything else in memory, from the disk once it no
//   longer does (12 GB at a million messages on a machine of 23 GB shared with other work);
double fileReadMs(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<char> buffer(std::size_t { 1 } << 20);
    const auto start = Clock::now();
    while (::read(fd, buffer.data(), buffer.size()) > 0) { }
    const double ms = millisecondsSince(start);
    ::close(fd);
    return ms;
}

// - the plain-text bodies read back alone, as the folding of the search texts reads them (in the
//   store's order, a batch of 256 read ahead as one range, then each body), without folding them,
//   right after that folding: at a hundred thousand messages the messages file (1.2 GB) stays in
//   the page cache through the loads and the folding, at a million (12 GB beside the 6 GB the
//   program holds, on a machine of 23 GB shared with other work) it does not, and the folding
//   and this read both read it from the disk;
double bodyReadMs(const std::vector<SharedMailMessage>& messages)
{
    std::size_t bytes = 0;
    const double ms = millisecondsOf([&] {
        std::vector<const MailStoredText*> bodies;
        for (std::size_t first = 0; first < messages.size(); first += 256) {
            const std::size_t end = std::min<std::size_t>(messages.size(), first + 256);
            bodies.clear();
            for (std::size_t i = first; i < end; ++i)
                bodies.push_back(&messages[i]->plainTextBody);
            MailStoredText::readAhead(bodies);
            for (const MailStoredText* body : bodies)
                bytes += body->value().size();
        }
    });
    benchmark::DoNotOptimize(bytes);
    return ms;
}

// - each message touched once through its pointer in the list's order (its date, the first bytes
//   of its subject and sender), the least that grouping, the list and a search do per message:
//   with a hundred thousand messages part of what is touched stays in the caches, with a million
//   nearly every touch is a miss to memory (and the memory is shared with the other programs).
// The fastest of the rounds of one pass: the first also warms what the pass reads and allocates
// (its grouping took three times as long as the others).
struct Rounds {
    double best = 1e300;
    void add(double ms) { best = std::min(best, ms); }
};

Rounds messageWalkMs(const std::vector<SharedMailMessage>& messages)
{
    Rounds rounds;
    for (int round = 0; round < 5; ++round) {
        std::int64_t sum = 0;
        rounds.add(millisecondsOf([&] {
            for (const SharedMailMessage& message : messages) {
                sum += message->date.time_since_epoch().count() + static_cast<std::int64_t>(message->subject.size());
                sum += message->subject.empty() ? 0 : message->subject.front();
                sum += message->from.email.empty() ? 0 : message->from.email.front();
            }
        }));
        benchmark::DoNotOptimize(sum);
    }
    return rounds;
}

// - the search's folded texts of each message, folded again as the view model's workers fold them
//   (in the store's order, in batches of 256), then scanned once in the list's order for a needle
//   that nearly none holds (std::string_view::find, as the search does): the least a search that
//   reads every message's texts does. Its cost per message is a read of a few KiB at a place of
//   its own in memory; with a hundred thousand messages the texts (a few hundred MB) stay partly in
//   the processor's last-level cache, with a million (a few GB) nearly every byte comes from
//   memory, shared with the other programs.
double textScanMs(
    const std::vector<SharedMailMessage>& messages, const VisibleThreadList& threads, std::string_view needle)
{
    std::vector<std::vector<SmartTriageEngine::MessageSearchText>> batches;
    std::unordered_map<const MailMessage*, const SmartTriageEngine::MessageSearchText*> textOf;
    textOf.reserve(messages.size());
    for (std::size_t first = 0; first < messages.size(); first += 256) {
        const auto batch = std::span<const SharedMailMessage>(messages).subspan(
            first, std::min<std::size_t>(256, messages.size() - first));
        batches.push_back(SmartTriageEngine::makeMessageSearchTexts(batch));
        for (std::size_t i = 0; i < batch.size(); ++i)
            textOf.emplace(batch[i].get(), &batches.back()[i]);
    }
    std::vector<const SmartTriageEngine::MessageSearchText*> inListOrder;
    inListOrder.reserve(messages.size());
    for (const MailThread& thread : threads) {
        for (const SharedMailMessage& message : thread.messages) {
            if (const auto found = textOf.find(message.get()); found != textOf.end())
                inListOrder.push_back(found->second);
        }
    }
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        std::size_t found = 0;
        best = std::min(best, millisecondsOf([&] {
            for (const SmartTriageEngine::MessageSearchText* text : inListOrder) {
                found += std::string_view(text->subject).find(needle) != std::string_view::npos;
                found += std::string_view(text->freeText).find(needle) != std::string_view::npos;
            }
        }));
        benchmark::DoNotOptimize(found);
    }
    return best;
}

// Nothing left on a worker for the lists: the search texts folded and indexed and, with
// `grouped`, the threads grouped as well.
bool listsAreQuiet(const DuruVuvezoViewModel& model, bool grouped = true)
{
    return !model.isFoldingSearchTexts() && !model.isIndexingSearchTexts() && !(grouped && model.isRegroupingThreads());
}

// What this process has cost so far, on every thread: its processor time and the pages it touched
// for the first time (minor page faults). The growth rounds print both beside the time of a
// figure: a pass whose time grows faster than the mailbox while its processor time does not was
// waiting (for a core, for the disk); one whose page faults grow faster took fresh memory from
// the system for work that reused its memory at the smaller size.
struct ProcessCost {
    double cpuMs = 0;
    double pageFaults = 0;

    static ProcessCost now()
    {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& time) {
            return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
        };
        return { ms(usage.ru_utime) + ms(usage.ru_stime), static_cast<double>(usage.ru_minflt) };
    }
    ProcessCost since() const
    {
        const ProcessCost later = now();
        return { later.cpuMs - cpuMs, later.pageFaults - pageFaults };
    }
};

// `name`-cpu and `name`-faults.
void costFigures(const std::string& name, const ProcessCost& cost)
{
    figure(name + "-cpu", cost.cpuMs);
    figure(name + "-faults", cost.pageFaults);
}

// The passes over the whole mailbox that the growth is judged by (the counts and a label's list
// made afresh, a mailbox chosen) are each made this many times in a row, and each figure is the
// median of them. One sample a process, taken right after another such pass, ranged from 136 to
// 260 ms at 100,000 messages for one build on a busy machine (a counts' rebuild right after the
// caches were dropped: 189 ms, then 146-167 ms repeated), and that side alone decided the ratio.
constexpr std::size_t stepRepetitions = 5;

// A main-thread turn as the figures judge it: by the thread's own processor time, what samples of
// the thread show it ran (`ownMs`), with its CPU clock's count beside (`cpuMs`), into which the
// host's holds of the processor count too: where the two part, the host held it.
struct TurnFigure {
    double ownMs = 0;
    double cpuMs = 0;
};

// The longer of two turns, by each measure apart.
TurnFigure longerOf(TurnFigure a, TurnFigure b) { return { std::max(a.ownMs, b.ownMs), std::max(a.cpuMs, b.cpuMs) }; }

TurnFigure longestOf(std::span<const TurnFigure> turns)
{
    TurnFigure longest;
    for (const TurnFigure& turn : turns)
        longest = longerOf(longest, turn);
    return longest;
}

// The figure of a turn's CPU clock is named after the turn's with this after it.
constexpr std::string_view cpuClockSuffix = "-cpu-clock";

// `name` the turn's own processor time, judged; `name`-cpu-clock its CPU clock's, printed beside.
void turnFigure(const std::string& name, TurnFigure turn)
{
    figure(name, turn.ownMs);
    figure(name + std::string(cpuClockSuffix), turn.cpuMs);
}

// One repetition of a step: its time, its cost and the longest main-thread turn meanwhile.
struct StepTime {
    double ms = 0;
    ProcessCost cost;
    TurnFigure longestTurn;
};

// The repetitions of a step as figures: `name` the median of their times, `name`-cpu and
// `name`-faults the medians of their costs, `name`-first the first (which takes the memory the
// step needs for the first time), and with `turns` `name`-longest-turn the longest of all.
void figureSteps(const std::string& name, const std::vector<StepTime>& steps, bool turns = true)
{
    std::vector<double> times, cpu, faults;
    TurnFigure longest;
    for (const StepTime& step : steps) {
        times.push_back(step.ms);
        cpu.push_back(step.cost.cpuMs);
        faults.push_back(step.cost.pageFaults);
        longest = longerOf(longest, step.longestTurn);
    }
    figure(name, medianOf(times));
    costFigures(name, { medianOf(cpu), medianOf(faults) });
    if (steps.size() > 1) {
        figure(name + "-first", steps.front().ms);
        figure(name + "-first-faults", steps.front().cost.pageFaults);
    }
    if (turns)
        turnFigure(name + "-longest-turn", longest);
}

// A process that measures in itself: its threads at the priorities the program gives them, and
// its settings and data in a folder of its own.
struct MeasuringProcess {
    MeasuringProcess()
    {
        reruvaz::backgroundPriority::setNiceness(reruvaz::backgroundPriority::interactiveProgramNiceness);
        reruvaz::backgroundPriority::shareWithGlibThreadPools();
        reruvaz::backgroundPriority::runThisThreadPromptly();
    }
    reruvaz::test::TempDir dir;
    const reruvaz::test::ScopedEnv dataHome { "XDG_DATA_HOME", (dir.path() / "xdg-data").c_str() };
    const reruvaz::test::ScopedEnv configHome { "XDG_CONFIG_HOME", (dir.path() / "xdg-config").c_str() };
};

// --measure <data folder>: the in-process figures of one store, as "figure <name> <value>" lines.
// With `growthOnly` (--growth), only those measured again in the interleaved rounds of the growth
// (see printGrowthRounds) and what they stand on: the grouping, the counts and the lists made
// afresh, the mailboxes chosen, a search and a snooze's end.
int runMeasure(const fs::path& data, bool growthOnly, bool trayOnly = false)
{
    // The background threads run as the program runs them, behind its main thread, and the main
    // thread on the short slices the program's window thread asks for.
    const MeasuringProcess process;
    const reruvaz::test::TempDir& dir = process.dir;
    auto backend = std::make_shared<reruvaz::test::TimedMainLoop>();
    reruvaz::MainActor::install(backend);
    reruvaz::ZirnAppLogger logger { "ZeveZazi", dir.path() / "logs", 1 << 20, 1, {} };

    // The store alone, then its memory given back, so the peak below is the view model's.
    std::size_t total = 0;
    figure("file-read", fileReadMs(data / MailStore::messagesFileName));
    figure("load", millisecondsOf([&] {
        MailStore store(data, &logger);
        total = store.loadAll().messages.size();
    }));
    figure("messages", static_cast<double>(total));
    figure("messages-file-mib", static_cast<double>(fs::file_size(data / MailStore::messagesFileName)) / 1048576.0);
    // The inbox's mark of the stored mail's account knows its UIDVALIDITY, as after a sync: a
    // removal the server reports applies only then.
    {
        MailStore store(data, &logger);
        const MailPersistenceSnapshot snapshot = store.loadAllButMessages();
        {
            MailFolderSyncMark inbox { test::makeRealisticMessage(0, { 1, 1, 1 }).accountID, "INBOX",
                removalUIDValidity, static_cast<std::uint32_t>(total) };
            std::vector<MailFolderSyncMark> marks { inbox };
            for (const MailFolderSyncMark& mark : snapshot.syncMarks) {
                if (!(mark.accountID == inbox.accountID && mark.folder == inbox.folder))
                    marks.push_back(mark);
            }
            store.saveSyncMarks(marks);
        }
    }
    malloc_trim(0);
    reruvaz::test::resetPeakResident();

    // As the application starts: the view model reads the messages in the background while its
    // main thread turns; the list is read again in the turn after each change, as the window's
    // list does.
    const auto start = Clock::now();
    // A click handled in the window's turn: its own processor time, and kept with the long turns
    // of the phase.
    const auto click = [&](const std::function<void()>& work) {
        const auto turn = backend->runTurn(work);
        return TurnFigure { turn.ownMs, turn.cpuMs };
    };
    // The longest turn since the last call by each measure, a click's among them.
    const auto takeLongest = [&] {
        const double cpuMs = backend->mostCpuMs;
        return TurnFigure { backend->takeLongest(), cpuMs };
    };
    backend->setPhase("loading");
    auto model = test::makeViewModel(data, logger, true, true);
    figure("construction", millisecondsSince(start));
    std::size_t listed = 0;
    bool refreshPosted = false;
    auto refresh = model->messages.changed().connect([&] {
        if (std::exchange(refreshPosted, true))
            return;
        reruvaz::MainActor::post([&] {
            refreshPosted = false;
            listed = model->visibleThreads().size();
        });
    });
    backend->takeLongest();
    backend->loop->runUntil(
        [&] { return !model->messagesLoading->has_value() && !refreshPosted; }, std::chrono::hours(1));
    figure("view-model-loaded", millisecondsSince(start));
    turnFigure("longest-turn-while-loading", takeLongest());
    if (model->messages->size() != total || listed == 0) {
        std::cerr << "the view model holds " << model->messages->size() << " of " << total << " messages\n";
        return 1;
    }

    // The search texts folded and indexed in the background, as after the window's first frame.
    backend->setPhase("search-indexing");
    const auto indexing = Clock::now();
    backend->loop->runUntil([&] { return listsAreQuiet(*model, false); }, std::chrono::hours(1));
    figure("search-indexing", millisecondsSince(indexing));
    figure("longest-indexing-turn-wall", backend->longestMs);
    figure("indexing-turns-over-50ms", static_cast<double>(backend->turnsOverBudget));
    turnFigure("longest-indexing-turn", takeLongest());
    // The tray's popover opened as a click opens it: its counts, code and conversations read in the
    // click's turn, then every turn until its conversations stand for the list as it is (a large
    // mailbox's are made on a worker, and read again as the popover shown reads them once they
    // are in); then the same after a star while it is shown.
    if (!growthOnly) {
        constexpr std::size_t trayConversations = 5;
        std::size_t listed = 0;
        const auto readTray = [&] {
            benchmark::DoNotOptimize(model->unreadInboxCount());
            benchmark::DoNotOptimize(model->totalBlockedTrackersCount());
            benchmark::DoNotOptimize(model->latestActiveOTP());
            const auto conversations = model->newestUnreadConversations(trayConversations);
            listed = conversations ? conversations->size() : 0;
        };
        auto landed = model->unreadConversationsLanded.connect(readTray);
        const auto figureUntilTrayListed = [&](const std::string& name, const std::function<void()>& act) {
            backend->setPhase(name);
            backend->takeLongest();
            const auto start = Clock::now();
            const TurnFigure turn = click([&] {
                act();
                readTray();
            });
            backend->loop->runUntil([&] { return !model->isMakingUnreadConversations(); }, std::chrono::hours(1));
            figure(name, millisecondsSince(start));
            turnFigure(name + "-longest-turn", longerOf(turn, takeLongest()));
        };
        figureUntilTrayListed("tray-open", [] {});
        if (model->unreadInboxCount() > 0 && listed == 0) {
            std::cerr << "the tray's popover lists no conversation of " << model->unreadInboxCount() << " unread\n";
            return 1;
        }
        // A star as a click on a row makes it: on a copy of the row's conversation, the list let go
        // of (a list still held makes the star copy its threads, a million references counted).
        figureUntilTrayListed("tray-refresh", [&] {
            const MailThread starred = [&] {
                const auto visible = model->visibleThreads();
                return visible[visible.size() / 3];
            }();
            model->toggleStar(starred);
            benchmark::DoNotOptimize(model->visibleThreads().size());
        });
        landed.disconnect();
        model->waitForPendingSaves();
    }
    if (trayOnly) {
        refresh.disconnect();
        model.reset();
        reruvaz::MainActor::uninstall();
        return 0;
    }
    if (!growthOnly)
        figure("body-read", bodyReadMs(*model->messages));

    figure("message-walk", messageWalkMs(*model->messages).best);
    Rounds grouping;
    ProcessCost groupingCost; // of the fastest round
    // Its large blocks kept from one round to the next, as the view model keeps them.
    auto groupingRoom = std::make_shared<ThreadGroupingRoom>();
    groupingRoom->fitTo(model->messages->size());
    for (int i = 0; i < 4; ++i) {
        const ProcessCost before = ProcessCost::now();
        const double ms = millisecondsOf([&] {
            auto threads = SmartTriageEngine::groupSharedThreads(std::span<const SharedMailMessage>(*model->messages),
                {}, {}, std::chrono::system_clock::now(), nullptr, groupingRoom);
            benchmark::DoNotOptimize(SmartTriageEngine::sortThreads(std::move(threads), MailSortOrder::newestFirst));
        });
        const ProcessCost cost = before.since();
        if (ms < grouping.best)
            groupingCost = cost;
        grouping.add(ms);
    }
    figure("grouping", grouping.best);
    costFigures("grouping", groupingCost);
    figure("grouping-room-bytes-a-message",
        static_cast<double>(groupingRoom->keptBytes()) / static_cast<double>(model->messages->size()));
    groupingRoom.reset();
    // The list waited for after a choice: the grouping's worker makes a large mailbox's list, and
    // the list is read again once it is in, as the window's list does.
    const auto listStands = [&] {
        backend->loop->runUntil([&] { return !model->isRegroupingThreads(); }, std::chrono::hours(1));
        benchmark::DoNotOptimize(model->visibleThreads().size());
    };
    // `act` as a click makes it, with the list read in the same turn, then every turn to the list
    // standing again: the time until it stands, its cost and the longest turn meanwhile.
    const auto untilListStands = [&](const std::string& name, const std::function<void()>& act) {
        backend->setPhase(name);
        backend->takeLongest();
        const ProcessCost before = ProcessCost::now();
        const auto start = Clock::now();
        const TurnFigure turn = click([&] {
            act();
            benchmark::DoNotOptimize(model->visibleThreads().size());
        });
        listStands();
        const double ms = millisecondsSince(start);
        return StepTime { ms, before.since(), longerOf(turn, takeLongest()) };
    };
    // The same as figures: the time as `name`, its cost, the longest turn as `name`-longest-turn.
    const auto figureUntilListStands = [&](const std::string& name, const std::function<void()>& act) {
        figureSteps(name, { untilListStands(name, act) });
    };
    // The label every message carries: the largest list a choice makes.
    const reruvaz::Uuid everyMessageLabel = *reruvaz::Uuid::parse("11111111-2222-4333-8444-555555555555");
    // The caches dropped with that label shown: the counts made afresh (the summary's walk, with
    // the inbox grouped, on the main thread: a probe, which nothing a person does calls), then the
    // label's list to the moment it stands, and the longest main-thread turn meanwhile; both
    // repeated (see stepRepetitions).
    model->selectLabel(everyMessageLabel);
    listStands();
    {
        std::vector<StepTime> counts, lists;
        for (std::size_t i = 0; i < stepRepetitions; ++i) {
            model->dropDerivedCaches();
            const ProcessCost beforeCounts = ProcessCost::now();
            const double ms = millisecondsOf([&] { benchmark::DoNotOptimize(model->unreadInboxCount()); });
            counts.push_back({ ms, beforeCounts.since(), {} });
            lists.push_back(untilListStands("list-rebuild", [] {}));
        }
        figureSteps("counts-rebuild", counts, false);
        figureSteps("list-rebuild", lists);
    }
    // Another mailbox chosen from the inbox as a click chooses it: that label, and Sent, which
    // holds none of the messages (each one read, none kept), each repeated from the inbox. The
    // longest main-thread turn from the click to the whole list in, and the time until it is.
    const std::pair<const char*, std::function<void()>> choices[] = {
        { "label", [&] { model->selectLabel(everyMessageLabel); } },
        { "sent", [&] { model->selectMailbox(MailMailboxKind::sent); } },
    };
    const auto inboxStands = [&] {
        model->selectMailbox(MailMailboxKind::inbox);
        listStands();
        backend->loop->runUntil([&] { return !model->isIndexingSearchTexts(); }, std::chrono::hours(1));
    };
    // Then the inbox chosen again: from the label with nothing changed meanwhile, from Sent after a
    // star of one of the inbox's conversations there (the inbox's list shown before no longer holds).
    for (const auto& [name, choose] : choices) {
        std::vector<StepTime> switches;
        for (std::size_t i = 0; i + 1 < stepRepetitions; ++i) {
            inboxStands();
            switches.push_back(untilListStands(std::string("switch-") + name, choose));
        }
        inboxStands();
        const MailThread inboxThread = model->visibleThreads()[model->visibleThreads().size() / 3];
        switches.push_back(untilListStands(std::string("switch-") + name, choose));
        figureSteps(std::string("switch-") + name, switches);
        backend->loop->runUntil([&] { return !model->isIndexingSearchTexts(); }, std::chrono::hours(1));
        if (std::string_view(name) == "sent") {
            model->toggleStar(inboxThread);
            backend->loop->runPending();
        }
        figureUntilListStands(
            std::string("switch-inbox-from-") + name, [&] { model->selectMailbox(MailMailboxKind::inbox); });
    }
    model->selectMailbox(MailMailboxKind::inbox);
    listStands();
    backend->loop->runUntil([&] { return !model->isIndexingSearchTexts(); }, std::chrono::hours(1));

    // A search for a conversation's number, typed whole, then taken back: for seven numbers spread
    // over the mailbox (the middle one's first), each searched afresh, the median of their times
    // and of their costs. One search of 100,000 messages is a few milliseconds, so that one
    // search's noise alone decided the growth.
    {
        constexpr std::size_t searches = 7;
        std::vector<double> times, cpu, faults;
        backend->setPhase("search");
        for (std::size_t k = 0; k < searches; ++k) {
            const std::size_t slot = (k + searches / 2) % searches;
            const std::string query = "quarterly " + count(total * (2 * slot + 1) / (2 * searches));
            const ProcessCost before = ProcessCost::now();
            times.push_back(millisecondsOf([&] {
                model->searchQuery.set(query);
                benchmark::DoNotOptimize(model->visibleThreads().size());
            }));
            const ProcessCost cost = before.since();
            cpu.push_back(cost.cpuMs);
            faults.push_back(cost.pageFaults);
            model->searchQuery.set("");
            benchmark::DoNotOptimize(model->visibleThreads().size());
        }
        figure("search", medianOf(times));
        costFigures("search", { medianOf(cpu), medianOf(faults) });
    }

    // A star as a click makes it: the edit, then the list and every count the window shows read
    // again; the list's refresh alone beside it; then the save of that one change.
    const auto readCounts = [&] {
        for (const auto kind : allMailMailboxKinds())
            benchmark::DoNotOptimize(model->count(kind));
        for (const auto category : allSmartSplitCategories())
            benchmark::DoNotOptimize(model->count(category));
        benchmark::DoNotOptimize(model->unreadInboxCount());
    };
    readCounts();
    // A snooze that ends while the inbox is shown: a conversation snoozed for a second, then, once
    // the second has passed (only the clock has moved: the maintenance pass that brings it back
    // comes later), the counts and the list read as the window reads them, to the list standing
    // again.
    {
        const MailThread snoozed = [&] {
            const auto visible = model->visibleThreads();
            return visible[visible.size() / 2];
        }();
        backend->setPhase("snooze");
        model->snoozeThread(snoozed, std::chrono::system_clock::now() + std::chrono::seconds(1));
        benchmark::DoNotOptimize(model->visibleThreads().size());
        readCounts();
        backend->loop->runUntil([] { return false; }, std::chrono::milliseconds(1200));
        // Nothing read meanwhile: the first read after the end, in the figure, is the one that
        // finds it.
        backend->loop->runUntil([&] { return !model->isRegroupingThreads(); }, std::chrono::hours(1));
        figureUntilListStands("snooze-end", readCounts);
        // Then the maintenance pass that brings it back to the inbox, as its timer runs it, with
        // the counts read again in the same turn, to the list standing again.
        figureUntilListStands("snooze-return", [&] {
            model->runPeriodicMaintenance();
            readCounts();
        });
    }
    if (growthOnly) {
        refresh.disconnect();
        model.reset();
        reruvaz::MainActor::uninstall();
        return 0;
    }
    std::vector<double> stars, starsByCpuClock, refreshes;
    backend->setPhase("star");
    for (std::size_t i = 0; i < 3; ++i) {
        const MailThread thread = model->visibleThreads()[(i * 7919) % model->visibleThreads().size()];
        double refreshMs = 0;
        const TurnFigure star = click([&] {
            model->toggleStar(thread);
            refreshMs = millisecondsOf([&] { benchmark::DoNotOptimize(model->visibleThreads().size()); });
            readCounts();
        });
        stars.push_back(star.ownMs);
        starsByCpuClock.push_back(star.cpuMs);
        refreshes.push_back(refreshMs);
        backend->loop->runPending();
    }
    model->waitForPendingSaves();
    // Then the save of one change, star after star as a person clicks them, each waited for: it
    // appends the change to the journal and flushes it to disk. The longest of them shows a flush
    // held up by the disk (other programs' writes on a shared machine).
    // Before each, the disk's own flush alone: 16 KiB written over a file of written zeros in the
    // same folder and flushed as the journal is (fdatasync), the least a durable save costs there.
    std::vector<double> saves, flushes;
    const fs::path scratch = data / ".scale-benchmark-flush";
    reruvaz::UniqueFd flushFile(::open(scratch.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::string zeros(std::size_t { 1 } << 20, '\0');
    if (!flushFile || ::pwrite(flushFile.get(), zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size())
        || ::fsync(flushFile.get()) != 0) {
        std::cerr << "could not write " << scratch << "\n";
        return 1;
    }
    for (std::size_t i = 0; i < 20; ++i) {
        flushes.push_back(millisecondsOf([&] {
            const std::string bytes(16 * 1024, static_cast<char>('a' + i));
            if (::pwrite(flushFile.get(), bytes.data(), bytes.size(), static_cast<off_t>(i * bytes.size())) < 0
                || ::fdatasync(flushFile.get()) != 0)
                std::cerr << "the flush alone failed\n";
        }));
        const MailThread thread = model->visibleThreads()[(i * 104'729 + 3) % model->visibleThreads().size()];
        model->toggleStar(thread);
        saves.push_back(millisecondsOf([&] { model->waitForPendingSaves(); }));
        backend->loop->runPending();
    }
    flushFile.reset();
    fs::remove(scratch);
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    turnFigure("star", { median(stars), median(starsByCpuClock) });
    turnFigure("star-longest",
        { *std::max_element(stars.begin(), stars.end()),
            *std::max_element(starsByCpuClock.begin(), starsByCpuClock.end()) });
    figure("list-refresh", *std::max_element(refreshes.begin(), refreshes.end()));
    figure("save", median(saves));
    figure("save-longest", *std::max_element(saves.begin(), saves.end()));
    figure("flush", median(flushes));
    figure("flush-longest", *std::max_element(flushes.begin(), flushes.end()));
    figure("peak-kib-per-message",
        reruvaz::test::peakResidentMiB() * 1024.0 / static_cast<double>(std::max<std::size_t>(total, 1)));

    // One message moved to the trash as a click moves it (its conversation's newest, so the
    // conversation moves down the list, or goes when it had no other), the list and counts read
    // again in the same turn; then every turn the move posts, to the search index made again.
    // Its figure is the longest of those turns.
    std::vector<double> trashes;
    std::vector<TurnFigure> trashTurns;
    backend->setPhase("trash");
    for (std::size_t i = 0; i < 3; ++i) {
        // A copy of the one thread: a list held across the move would keep the threads it showed.
        MailThread one = [&] {
            const auto visible = model->visibleThreads();
            return visible[(i * 6007 + 11) % visible.size()];
        }();
        one.messages = { one.messages.back() };
        backend->takeLongest();
        const TurnFigure turn = click([&] {
            model->moveToTrash(one);
            benchmark::DoNotOptimize(model->visibleThreads().size());
            readCounts();
        });
        backend->loop->runUntil([&] { return listsAreQuiet(*model, false); }, std::chrono::hours(1));
        trashes.push_back(turn.ownMs);
        trashTurns.push_back(longerOf(turn, takeLongest()));
    }
    model->waitForPendingSaves();
    figure("trash", median(trashes));
    turnFigure("trash-longest-turn", longestOf(trashTurns));

    // A sync landing twenty new messages in the inbox, newer than any stored, as a window lands:
    // half of them replies to conversations of the list (from its top to deep down), half new
    // conversations; the list and counts read again in the same turn, then every turn the landing
    // posts, to the search index made again. A sync's worker makes the duplicate sets and checks
    // the list's order before its first window lands; an untimed first landing stands in for it.
    const reruvaz::Uuid syncedAccount = model->accounts->front().id;
    // The newest stored date, wherever it stands: a store just written is not in date order until
    // the first landing sorts it, and mail of an earlier date would tie with stored conversations.
    reruvaz::TimePoint newestDate
        = (*std::max_element(model->messages->begin(), model->messages->end(),
               [](const SharedMailMessage& a, const SharedMailMessage& b) { return a->date < b->date; }))
              ->date;
    // Numbers of their own in each run: a store measured again holds the mail landed before.
    std::uint32_t nextUID = (1u << 31) | static_cast<std::uint32_t>(std::random_device {}() & 0x3FFF'FFFFu);
    const auto arrival = [&](const MailThread* joins) {
        MailMessage message = test::makeRealisticMessage(total, textSizes());
        message.uid = ++nextUID;
        message.messageIDHeader = "<landing-" + reruvaz::Uuid::random().string() + "@example.org>";
        message.references.clear();
        message.inReplyTo.reset();
        message.subject = "Landing " + count(nextUID);
        if (joins) {
            message.accountID = joins->messages.back()->accountID;
            message.subject = "Re: " + joins->subject;
            message.inReplyTo = joins->messages.back()->messageIDHeader;
            message.references = { joins->messages.front()->messageIDHeader };
        }
        newestDate += std::chrono::seconds(60);
        message.date = newestDate;
        message.isRead = false;
        message.threadID = SmartTriageEngine::computeThreadID(message);
        return message;
    };
    // The first landings find the list out of date order, as those after a sent copy put on top
    // of mail dated ahead do: their mail goes behind the stored messages at once and a worker
    // sorts the list. The first, untimed, makes the duplicate sets (a sync's worker makes them
    // before its first window lands); the second is timed, with every turn to the sorted list
    // swapped in and indexed.
    if (model->ingestSyncedMessages({ arrival(nullptr) }, syncedAccount) != 1) {
        std::cerr << "the first landing stored nothing\n";
        return 1;
    }
    backend->setPhase("sort-break-landing");
    backend->takeLongest();
    std::int64_t secondStored = 0;
    const TurnFigure sortBreakTurn = click([&] {
        secondStored = model->ingestSyncedMessages({ arrival(nullptr) }, syncedAccount);
        benchmark::DoNotOptimize(model->visibleThreads().size());
        readCounts();
    });
    if (secondStored != 1) {
        std::cerr << "the second landing stored nothing\n";
        return 1;
    }
    backend->loop->runUntil([&] { return listsAreQuiet(*model); }, std::chrono::hours(1));
    turnFigure("sort-break-landing-longest-turn", longerOf(sortBreakTurn, takeLongest()));
    std::vector<TurnFigure> landingTurns;
    // Landings the lists could not take in place, grouped again on a worker instead.
    int landingRegroups = 0;
    auto regroupWatch = model->threadsRegrouped.connect([&] { ++landingRegroups; });
    double landingLongestWall = 0; // the longest by the clock
    // Then one that the lists cannot take in place, replies joining 70 conversations spread over
    // the list: grouped again on a worker, its turns to the grouping swapped in and indexed.
    TurnFigure wideTurn;
    double wideTurnWall = 0;
    int regroupsBeforeWide = 0;
    constexpr std::size_t wideReplies = 70;
    for (std::size_t round = 0; round < 4; ++round) {
        const bool wide = round == 3;
        std::vector<MailMessage> window;
        {
            const auto visible = model->visibleThreads();
            for (std::size_t k = 0; k < (wide ? wideReplies : 10); ++k) {
                if (wide) {
                    window.push_back(arrival(&visible[k * (visible.size() / wideReplies)]));
                    continue;
                }
                const std::size_t place = k % 2 == 0 ? k * 3 : (k * 7919 + round * 104729) % visible.size();
                window.push_back(arrival(&visible[place]));
                window.push_back(arrival(nullptr));
            }
        }
        const auto expected = static_cast<std::int64_t>(window.size());
        if (wide)
            regroupsBeforeWide = landingRegroups;
        backend->setPhase(wide ? "wide-sync-landing" : "sync-landing");
        backend->takeLongest();
        std::int64_t stored = 0;
        const auto [turnWall, turnCpu, turn] = backend->runTurn([&] {
            stored = model->ingestSyncedMessages(std::move(window), syncedAccount);
            benchmark::DoNotOptimize(model->visibleThreads().size());
            readCounts();
        });
        backend->loop->runUntil([&] { return listsAreQuiet(*model); }, std::chrono::hours(1));
        const double longestWall = std::max(turnWall, backend->longestMs);
        const TurnFigure longest = longerOf({ turn, turnCpu }, takeLongest());
        if (stored != expected) {
            std::cerr << "a landing stored " << stored << " of " << expected << " messages\n";
            return 1;
        }
        if (wide) {
            wideTurn = longest;
            wideTurnWall = longestWall;
            continue;
        }
        landingLongestWall = std::max(landingLongestWall, longestWall);
        landingTurns.push_back(longest);
    }
    turnFigure("sync-landing-longest-turn", longestOf(landingTurns));
    figure("sync-landing-longest-turn-wall", landingLongestWall);
    figure("sync-landings-regrouped", regroupsBeforeWide);
    figure("wide-sync-landing-regrouped", landingRegroups - regroupsBeforeWide);
    turnFigure("wide-sync-landing-longest-turn", wideTurn);
    figure("wide-sync-landing-longest-turn-wall", wideTurnWall);
    regroupWatch.disconnect();

    // The server's confirmation of a move to its trash folder, as write-back reports it: one
    // landed message moved to the trash by a click (untimed), then the confirmation followed, the
    // list and counts read again in the same turn, and every turn it posts. The first
    // confirmation into a folder without a sync mark also has a worker look once for mail stored
    // there before marks existed; it is held to the target apart.
    std::vector<TurnFigure> moveTurns;
    for (std::size_t round = 0; round < 4; ++round) {
        MailThread one = model->visibleThreads().front();
        one.messages = { one.messages.back() };
        model->moveToTrash(one);
        backend->loop->runUntil([&] { return listsAreQuiet(*model, false); }, std::chrono::hours(1));
        const auto moved = std::find_if(model->messages->begin(), model->messages->end(),
            [&](const SharedMailMessage& message) { return message->id == one.messages.back()->id; });
        if (moved == model->messages->end() || !(*moved)->remoteFolderName)
            continue;
        const MovedMessage move { (*moved)->id, (*moved)->accountID, *(*moved)->remoteFolderName, (*moved)->uid,
            "Trash", static_cast<std::uint32_t>(round + 1), 7, *moved };
        backend->setPhase("move-confirmation");
        backend->takeLongest();
        const TurnFigure turn = click([&] {
            model->followMovedMessages({ move });
            benchmark::DoNotOptimize(model->visibleThreads().size());
            readCounts();
        });
        backend->loop->runUntil(
            [&] { return !model->isFollowingMoves() && listsAreQuiet(*model, false); }, std::chrono::hours(1));
        moveTurns.push_back(longerOf(turn, takeLongest()));
    }
    model->waitForPendingSaves();
    if (moveTurns.size() == 4) {
        turnFigure("first-move-confirmation-turn", moveTurns.front());
        turnFigure("move-confirmation-longest-turn", longestOf(std::span(moveTurns).subspan(1)));
    }
    // A sync's start, as a click on the account's sync starts it: the list of messages is copied
    // for the sync's worker, which then finds no password in this session's keyring and ends the
    // sync. The longest turn from the click to the sync's end.
    backend->setPhase("sync-start");
    backend->takeLongest();
    const TurnFigure syncClick = click([&] { model->syncAccount(model->accounts->front()); });
    backend->loop->runUntil([&] { return !*model->isSyncing; }, std::chrono::hours(1));
    turnFigure("sync-start-longest-turn", longerOf(syncClick, takeLongest()));
    model->waitForPendingSaves();
    // Bulk edits of 500 conversations spread over the inbox's list, as the bulk action bar makes
    // them: marked read, then archived. The edit, the list and every count read again in the same
    // turn, then every turn the edit posts, until the lists stand (nothing grouped or indexed on a
    // worker any more). Each figure is the longest of those turns.
    int bulkRegroups = 0;
    auto bulkWatch = model->threadsRegrouped.connect([&] { ++bulkRegroups; });
    model->selectMailbox(MailMailboxKind::inbox);
    const auto bulkEdit = [&](const std::string& name, const std::function<void()>& act) {
        constexpr std::size_t bulkConversations = 500;
        {
            const auto visible = model->visibleThreads();
            const std::size_t step = std::max<std::size_t>(1, visible.size() / bulkConversations);
            std::set<std::string> chosen;
            for (std::size_t at = 0; at < visible.size() && chosen.size() < bulkConversations; at += step)
                chosen.insert(visible[at].id);
            model->selectedThreadIDs.set(std::move(chosen));
            model->isMultiSelectMode.set(true);
        }
        // A person selects them over seconds: the lists stand by the time the action is clicked.
        backend->loop->runUntil([&] { return listsAreQuiet(*model); }, std::chrono::hours(1));
        const int regroupsBefore = bulkRegroups;
        backend->setPhase(name);
        backend->takeLongest();
        const TurnFigure turn = click([&] {
            act();
            benchmark::DoNotOptimize(model->visibleThreads().size());
            readCounts();
        });
        // Each slice of the edit, the lists read again after it as the window reads them.
        do {
            benchmark::DoNotOptimize(model->visibleThreads().size());
            readCounts();
            backend->loop->runUntil(
                [&] { return listsAreQuiet(*model) && !model->isEditingInBulk(); }, std::chrono::hours(1));
        } while (!listsAreQuiet(*model) || model->isEditingInBulk());
        turnFigure(name + "-longest-turn", longerOf(turn, takeLongest()));
        figure(name + "-regrouped", bulkRegroups - regroupsBefore);
        model->waitForPendingSaves();
    };
    bulkEdit("bulk-read", [&] { model->bulkMarkRead(true); });
    bulkEdit("bulk-archive", [&] { model->bulkArchive(); });
    bulkWatch.disconnect();
    // A label chosen from the bulk action bar with every conversation of the label every message
    // carries selected: every stored message edited. A label of its own for each measure (the
    // store keeps it), so that a store measured again has every message to label once more. The
    // click with the list and every count read again in the same turn, then every turn to its
    // toast shown and the lists standing again; its save waited for apart.
    {
        // Made first: a change of the labels makes the list shown anew.
        const MailLabel label(reruvaz::Uuid::random(), "Bulk " + count(total), "#4ECDC4", "tag");
        model->labels.modify([&](std::vector<MailLabel>& labels) { labels.push_back(label); });
        model->selectLabel(everyMessageLabel);
        listStands();
        {
            std::set<std::string> every;
            for (const MailThread& thread : model->visibleThreads())
                every.insert(thread.id);
            model->selectedThreadIDs.set(std::move(every));
            model->isMultiSelectMode.set(true);
        }
        backend->loop->runUntil([&] { return listsAreQuiet(*model); }, std::chrono::hours(1));
        const std::string toast = "Applied '" + label.name + "'";
        const auto toastShown
            = [&] { return model->toastMessage->has_value() && model->toastMessage->value().starts_with(toast); };
        model->toastMessage.set(std::nullopt);
        backend->setPhase("bulk-label");
        backend->takeLongest();
        const auto start = Clock::now();
        const TurnFigure turn = click([&] {
            model->bulkApplyLabel(label);
            benchmark::DoNotOptimize(model->visibleThreads().size());
            readCounts();
        });
        backend->loop->runUntil(toastShown, std::chrono::hours(1));
        const bool toasted = toastShown();
        figure("bulk-label-applied", millisecondsSince(start));
        do {
            benchmark::DoNotOptimize(model->visibleThreads().size());
            readCounts();
            backend->loop->runUntil([&] { return listsAreQuiet(*model); }, std::chrono::hours(1));
        } while (!listsAreQuiet(*model));
        figure("bulk-label", millisecondsSince(start));
        turnFigure("bulk-label-longest-turn", longerOf(turn, takeLongest()));
        figure("bulk-label-save", millisecondsOf([&] { model->waitForPendingSaves(); }));
        // The label's list leaves out the trash, and so does the selection made from it.
        std::size_t labelled = 0, shown = 0;
        for (const SharedMailMessage& message : *model->messages) {
            if (message->mailbox == MailMailboxKind::trash)
                continue;
            ++shown;
            labelled
                += std::find(message->labelIDs.begin(), message->labelIDs.end(), label.id) != message->labelIDs.end()
                ? 1
                : 0;
        }
        if (!toasted || labelled != shown) {
            std::cerr << "the label went on " << labelled << " of " << shown << " messages\n";
            return 1;
        }
        model->selectMailbox(MailMailboxKind::inbox);
        listStands();
    }
    // A sync that learns that stored inbox messages spread over the list were expunged or moved
    // away by another mail program, as its read of the server's flags reports it: 100 (patched
    // into the lists), then 1,000 (the lists made anew on the grouping's worker). The removal,
    // the list and every count read again in the same turn, then every turn it posts until the
    // lists stand; its save, handed to the writer in that turn, timed to the disk with the bytes
    // the process wrote meanwhile. Then 100 again that the server's flags starred after the
    // sync's copy of the list was taken (landed and saved untimed), so that the copy holds versions
    // the list no longer has. The messages come back afterwards (untimed, saved), so a store
    // measured again holds as many.
    {
        // The stored mail's account, configured for the while (its record is not in the store).
        const reruvaz::Uuid account = model->messages->front()->accountID;
        const std::vector<MailAccount> accountsBefore = *model->accounts;
        if (std::none_of(model->accounts->begin(), model->accounts->end(),
                [&](const MailAccount& configured) { return configured.id == account; })) {
            model->accounts.modify([&](std::vector<MailAccount>& list) {
                MailAccount stand = list.front();
                stand.id = account;
                stand.isEnabled = false;
                list.push_back(stand);
            });
        }
        const auto settled = [&] { return listsAreQuiet(*model) && !model->isMakingThreadList(); };
        // The list and counts read again and standing, as the window keeps them, and saved.
        const auto standing = [&] {
            do {
                benchmark::DoNotOptimize(model->visibleThreads().size());
                readCounts();
                backend->loop->runUntil(settled, std::chrono::hours(1));
            } while (!settled());
            model->waitForPendingSaves();
        };
        // A sync's read of the flags that reports the inbox's messages `inbox` names vanished,
        // read against its copy of the list at `copyRevision`.
        const auto vanishedFrom = [&](ServerFolderFlags inbox, std::uint64_t copyRevision) {
            inbox.storedCount = model->messages->size();
            ServerFlagsRead read { std::make_shared<LocalFlagWrites>()->beginRead(), {}, {} };
            read.folders.push_back(std::move(inbox));
            read.listRevision = copyRevision;
            return read;
        };
        for (const auto& [name, removedCount] : { std::pair<std::string, std::size_t> { "removal-few", 100 },
                 std::pair<std::string, std::size_t> { "removal", 1'000 },
                 std::pair<std::string, std::size_t> { "removal-starred", 100 } }) {
            std::vector<MailMessage> removedCopies;
            ServerFolderFlags inbox { "INBOX", removalUIDValidity, std::nullopt, true, {}, {}, 0 };
            // The sync's copy of the list, which the stars below come after.
            const std::uint64_t copyRevision = model->followChangesAsASyncCopy();
            std::vector<SharedMailMessage> inInbox;
            for (const SharedMailMessage& message : *model->messages) {
                if (message->accountID == account && message->uid != 0 && message->remoteFolderName == "INBOX"
                    && message->mailbox == MailMailboxKind::inbox)
                    inInbox.push_back(message);
            }
            // Spread evenly over the inbox; a small mailbox loses all of it rather than one message
            // twice (which the removal rightly takes once).
            const std::size_t taking = std::min(removedCount, inInbox.size());
            for (std::size_t k = 0; k < taking; ++k) {
                const SharedMailMessage& message = inInbox[(2 * k + 1) * inInbox.size() / (2 * taking)];
                inbox.vanished.push_back({ message->id, message->uid, message });
                removedCopies.push_back(*message);
            }
            inInbox.clear();
            ServerFlagsRead read = vanishedFrom(std::move(inbox), copyRevision);
            if (name == "removal-starred") {
                // Starred by the same sync's flags, landed before its removal. A star of the user's
                // would do the same to the list, but its write-back, still on its way or ended after
                // the read began, keeps the message from the removal (the server may not have the
                // star yet); how many it kept would depend on how far the write-back lane had got.
                std::unordered_set<const MailMessage*> held;
                ServerFolderFlags starred { "INBOX", removalUIDValidity, std::nullopt, true, {}, {}, 0 };
                for (const ServerVanishedMessage& gone : read.folders.front().vanished) {
                    held.insert(gone.stored.get());
                    const MailMessage& message = *gone.stored;
                    starred.edits.push_back({ message.id, message.uid, gone.stored, message.isRead, message.isStarred,
                        message.isRead, !message.isStarred });
                }
                model->applyServerFlags(account, vanishedFrom(std::move(starred), copyRevision));
                // Saved apart, so that the removal's save below holds what the removal changed.
                model->persistAll();
                const auto replaced = std::count_if(model->messages->begin(), model->messages->end(),
                    [&](const SharedMailMessage& message) { return held.contains(message.get()); });
                if (replaced != 0) {
                    std::cerr << replaced << " of the messages the removal names were not starred\n";
                    return 1;
                }
            }
            const std::size_t before = model->messages->size();
            const std::size_t removing = removedCopies.size();
            // Standing before the sync's removal comes.
            standing();
            int regroups = 0;
            auto removalWatch = model->threadsRegrouped.connect([&] { ++regroups; });
            backend->setPhase(name);
            backend->takeLongest();
            const std::uint64_t writtenBefore = bytesWrittenByProcess();
            const auto start = Clock::now();
            const TurnFigure turn = click([&] {
                model->applyServerFlags(account, std::move(read));
                benchmark::DoNotOptimize(model->visibleThreads().size());
                readCounts();
            });
            // Its save, handed to the writer in that turn, waited for at once.
            const double save = millisecondsOf([&] { model->waitForPendingSaves(); });
            const double written = static_cast<double>(bytesWrittenByProcess() - writtenBefore) / 1024.0;
            backend->loop->runUntil(settled, std::chrono::hours(1));
            readCounts();
            figure(name + "", millisecondsSince(start) - save);
            turnFigure(name + "-longest-turn", longerOf(turn, takeLongest()));
            figure(name + "-regrouped", regroups);
            removalWatch.disconnect();
            figure(name + "-save", save);
            figure(name + "-save-written-kib", written);
            figure(name + "-removed", static_cast<double>(before - model->messages->size()));
            if (before - model->messages->size() != removing) {
                std::cerr << "the removal took " << before - model->messages->size() << " of " << removedCopies.size()
                          << " messages\n";
                return 1;
            }
            if (model->ingestSyncedMessages(std::move(removedCopies), account) != static_cast<std::int64_t>(removing)) {
                std::cerr << "the removed messages did not all come back\n";
                return 1;
            }
            backend->loop->runUntil(settled, std::chrono::hours(1));
            // Saved now, as the sync that fetched them would: the next row's save is its own.
            model->persistAll();
            model->waitForPendingSaves();
        }
        // A removal that splits a conversation: the middle of a reply chain whose subjects
        // differ, which alone joined the rest. Landed first (untimed), then removed as above.
        {
            MailMessage first = arrival(nullptr);
            MailMessage middle = arrival(nullptr);
            MailMessage last = arrival(nullptr);
            middle.subject = "Aside " + count(middle.uid);
            middle.inReplyTo = first.messageIDHeader;
            last.subject = "Further " + count(last.uid);
            last.inReplyTo = middle.messageIDHeader;
            for (MailMessage* message : { &first, &middle, &last }) {
                message->accountID = account;
                message->threadID = SmartTriageEngine::computeThreadID(*message);
            }
            const reruvaz::Uuid middleID = middle.id;
            if (model->ingestSyncedMessages({ first, middle, last }, account) != 3) {
                std::cerr << "the reply chain to split was not stored\n";
                return 1;
            }
            standing();
            const auto stored = std::find_if(model->messages->begin(), model->messages->end(),
                [&](const SharedMailMessage& message) { return message->id == middleID; });
            if (stored == model->messages->end()) {
                std::cerr << "the reply chain's middle message is not in the list\n";
                return 1;
            }
            ServerFolderFlags inbox { "INBOX", removalUIDValidity, std::nullopt, true, {}, {}, 0 };
            inbox.vanished.push_back({ middleID, (*stored)->uid, *stored });
            ServerFlagsRead read = vanishedFrom(std::move(inbox), model->followChangesAsASyncCopy());
            const std::size_t before = model->messages->size();
            int regroups = 0;
            auto splitWatch = model->threadsRegrouped.connect([&] { ++regroups; });
            backend->setPhase("removal-split");
            backend->takeLongest();
            const TurnFigure turn = click([&] {
                model->applyServerFlags(account, std::move(read));
                benchmark::DoNotOptimize(model->visibleThreads().size());
                readCounts();
            });
            backend->loop->runUntil(settled, std::chrono::hours(1));
            readCounts();
            turnFigure("removal-split-longest-turn", longerOf(turn, takeLongest()));
            figure("removal-split-regrouped", regroups);
            splitWatch.disconnect();
            if (before - model->messages->size() != 1) {
                std::cerr << "the split's removal took " << before - model->messages->size() << " messages\n";
                return 1;
            }
            model->waitForPendingSaves();
        }
        model->accounts.set(accountsBefore);
        readCounts();
        backend->loop->runUntil(settled, std::chrono::hours(1));
        model->waitForPendingSaves();
    }
    // Everything in the inbox marked read as its button marks it, the list and every count read
    // again in the same turn, then every turn it posts until the lists and counts stand. It marks
    // the store read, so it comes after every other edit; a store measured before has nothing
    // unread left to mark, and no figure.
    if (const std::int64_t unread = model->unreadInboxCount(); unread > 0) {
        figure("mark-all-read-unread", static_cast<double>(unread));
        model->selectMailbox(MailMailboxKind::inbox);
        const auto settled = [&] { return listsAreQuiet(*model) && !model->isMarkingRead(); };
        backend->loop->runUntil(settled, std::chrono::hours(1));
        backend->setPhase("mark-all-read");
        backend->takeLongest();
        const auto start = Clock::now();
        const TurnFigure turn = click([&] {
            model->markAllVisibleAsRead();
            benchmark::DoNotOptimize(model->visibleThreads().size());
            readCounts();
        });
        backend->loop->runUntil(settled, std::chrono::hours(1));
        readCounts();
        figure("mark-all-read", millisecondsSince(start));
        turnFigure("mark-all-read-longest-turn", longerOf(turn, takeLongest()));
        if (model->unreadInboxCount() != 0) {
            std::cerr << "the inbox holds " << model->unreadInboxCount() << " unread after marking all read\n";
            return 1;
        }
        model->waitForPendingSaves();
    }
    // After the peak above, since it holds a second copy of the texts.
    figure("text-scan", textScanMs(*model->messages, model->visibleThreads(), count(total / 2)));
    refresh.disconnect();
    model.reset();
    for (const auto& turn : backend->longTurns) {
        if (turn.ownMs > backend->budgetMs)
            std::cout << "long-turn " << reruvaz::test::describe(turn) << "\n";
    }
    reruvaz::MainActor::uninstall();
    printMeasuredTargets(printedFigures);
    std::cout << measuredToTheEnd << "\n";
    return reruvaz::test::exitStatusOfTargets();
}

// Set when a store's measurement ended early: its figures are incomplete, and the run fails.
bool measureFailed = false;

// `mode` is --measure, --growth or --waiting-changes.
std::map<std::string, double> measureInChild(const fs::path& data, const char* mode = "--measure")
{
    std::map<std::string, double> figures;
    const auto result = reruvaz::ZirnProcessRunner::run(fs::canonical("/proc/self/exe"), { mode, data.string() },
        { .captureFullStdout = true, .timeout = std::chrono::hours(2) });
    const std::string text = result.stdoutString();
    // A --measure that ended with a missed target of its own still measured everything.
    const bool toTheEnd = text.find("\n" + std::string(measuredToTheEnd) + "\n") != std::string::npos;
    if (result.exitCode != 0 && !toTheEnd) {
        std::cerr << mode << " ended with " << result.exitCode << ": " << result.stderrString() << "\n";
        // Printed where the figures are, since those after the failure read as not measured.
        std::cout << "the measurement of " << data.string() << " ended early (" << result.exitCode
                  << "): the figures after it are not measured " << reruvaz::test::verdict(false) << "\n";
        measureFailed = true;
    }
    std::size_t at = 0;
    bool turnsHeard = false;
    while (at < text.size()) {
        const auto end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.starts_with("long-turn ")) {
            if (!std::exchange(turnsHeard, true))
                std::cout << "main-thread turns over 50 ms while " << data.string() << " was measured in process:\n";
            std::cout << "  " << line.substr(10) << "\n";
            continue;
        }
        if (!line.starts_with("figure "))
            continue;
        const auto blank = line.find(' ', 7);
        if (blank == std::string_view::npos)
            continue;
        if (const auto value = reruvaz::number::parseDouble(std::string(line.substr(blank + 1))))
            figures[std::string(line.substr(7, blank - 7))] = *value;
    }
    return figures;
}

struct WindowFigures {
    double paintedMs = 0;
    double firstMessagesMs = -1; // the first stored messages in (none on the demo inbox)
    double loadedMs = 0;
    double peakMiB = 0;
    // From SIGTERM to the program's end, with the journal the store held (see leaveJournal).
    double quitMs = -1;
    double journalMiB = 0;
    double journalLeftMiB = 0; // what the next start finds, the program ended
    double foldedMs = -1; // from the wait after the last message to the journal folded (see launchWindow)
    // For a quit sent at a moment of the fold (see LaunchPlan): how long after the moment it went,
    // and whether the moment came at all.
    double quitAfterMomentMs = -1;
    bool momentSeen = false;
    double heldAfterLoadMs = 0; // from the last message in to the quit
    // The main thread's turns from the first frame to three seconds after the last message is
    // in, each by the main thread's processor time in it (on a shared machine a turn may wait for
    // a core as long as it works): the longest and how many passed 50 ms, but for the browser
    // engine's two steps, whose longest is apart (see the target printed for it).
    double longestTurnMs = 0;
    double turnsOver50 = 0;
    double engineTurnMs = 0;
    // Whether the engine started at all: the preload leaves it when memory is short or the
    // engine's module is not beside the program, and its turn then reads 0.
    bool engineStarted = false;
    // The longest of them by the clock, its waits for a core or the disk in it, and by the CPU
    // clock alone, the host's holds in it (the engine's apart).
    double longestTurnWallMs = 0;
    double longestTurnCpuMs = 0;
    // Those over 50 ms, the engine's apart: their start from the first frame, length and CPU time.
    struct LongTurn {
        double at = 0;
        double ms = 0;
        double cpuMs = 0;
        double ownMs = 0; // of cpuMs, what the main thread ran (see ThreadRunSamples)
        double stalledMs = 0; // of it, the machine's stall (see MachineStalls)
        double waitedMs = -1; // of it, ready to run with no core running the main thread
        // What the main thread gave its core up for in it: pages read from the disk, and every
        // wait (a lock, a read, an fsync, its sleep to the next turn); -1 where unknown.
        std::int64_t majorFaults = -1;
        std::int64_t voluntarySwitches = -1;
        // What the kernel did for it: the pages it touched first and its processor time there; and
        // its time outside every event and job it delivered (-1 where unknown).
        std::int64_t minorFaults = -1;
        double kernelMs = -1;
        double outsideMs = -1;
        // The work of 5 ms or more that ran in it, as the program's trace names it.
        std::vector<reruvaz::test::MainThreadWork> work;
        // Its stack sampled every few milliseconds past its first 20.
        std::vector<reruvaz::test::MainThreadSample> samples;
    };
    std::vector<LongTurn> longTurns;
    std::int64_t paintedAt = 0;
};

// Where the whole machine stood still while the program ran: a thread of this process that sleeps
// a millisecond at a time and notes each wake-up more than 5 ms late. On a shared virtual machine
// the host may stop every core of it at once for 50-150 ms, and a main-thread turn then spans the
// stop however little the program works; the kernel inside counts that time as the program's
// running or waiting, whichever it was doing. A wake-up late because no core was free (other
// programs' work) counts too: the main thread waited then as well, for no work of its own.
class MachineStalls {
public:
    MachineStalls()
        : m_thread([this](std::stop_token stop) { watch(stop); })
    {
    }
    // Nanoseconds of [begin, end] (trace clock) during which the sentinel was late.
    std::int64_t overlap(std::int64_t begin, std::int64_t end)
    {
        std::lock_guard lock(m_mutex);
        std::int64_t total = 0;
        for (const auto& [from, to] : m_stalls)
            total += std::max<std::int64_t>(0, std::min(end, to) - std::max(begin, from));
        return total;
    }
    void stop()
    {
        m_thread.request_stop();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void watch(const std::stop_token& stop)
    {
        constexpr std::int64_t step = 1'000'000;
        constexpr std::int64_t late = 5'000'000;
        while (!stop.stop_requested()) {
            const std::int64_t before = reruvaz::test::traceClockNanoseconds();
            std::this_thread::sleep_for(std::chrono::nanoseconds(step));
            const std::int64_t after = reruvaz::test::traceClockNanoseconds();
            if (after - before - step > late) {
                std::lock_guard lock(m_mutex);
                m_stalls.emplace_back(before + step, after);
            }
        }
    }

    std::mutex m_mutex;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_stalls;
    std::jthread m_thread;
};

// Leaves the changes of many saves in the store's journal, as a session that starred mail here
// and there leaves them (every fiftieth message, fifty a save): what a quit finds to fold. With
// `bulk`, a bulk edit's: the stars of eight tenths of the messages turned, a tenth a save, a
// journal of most of the messages file's size (a save that would take the journal past it is
// written whole). Gives the journal's size in MiB.
double leaveJournal(const fs::path& store, bool bulk = false)
{
    reruvaz::ZirnAppLogger logger("ZeveZazi", store.parent_path() / "journal-logs", 1 << 20, 1, {});
    MailStore mailStore(store, &logger);
    mailStore.setJournalPace({ std::uint64_t { 1 } << 50, 1 });
    auto list = mailStore.shareLoadedMessages(mailStore.loadAll().messages);
    const std::size_t every = bulk ? 1 : 50;
    const std::size_t perSave = bulk ? (list.size() + 9) / 10 : 50;
    const std::size_t end = bulk ? std::min(list.size(), 8 * perSave) : list.size();
    for (std::size_t at = 0; at < end;) {
        for (std::size_t n = 0; n < perSave && at < end; ++n, at += every) {
            auto starred = *list[at];
            starred.isStarred = !starred.isStarred;
            list[at] = std::make_shared<const MailMessage>(std::move(starred));
        }
        mailStore.saveSharedMessages(list);
    }
    const auto journal = store / MailStore::messagesJournalFileName;
    return static_cast<double>(MailStoreJournal::wholeEnd(journal)) / 1048576.0;
}

// When a launch sends its quit: three seconds after the last message is in (and the browser
// engine's start), or at a moment of the fold of the journal the program found, or a given time
// after the last message is in.
enum class QuitMoment : std::uint8_t {
    afterTheStart,
    foldBegun, // its new file has appeared beside the messages file
    foldHalfWay, // its new file holds half of the messages file's bytes
    foldInPlace, // its new file has taken the messages file's place
    heldAfterTheLoad,
};

struct LaunchPlan {
    // The journal of many saves left first (see leaveJournal); else the store is taken as it is.
    bool leavesJournal = true;
    QuitMoment quit = QuitMoment::afterTheStart;
    double holdAfterLoadMs = 0; // for heldAfterTheLoad
};

// The new file of a rewrite of the messages file under way in `store`: its size, or none.
std::optional<std::uintmax_t> rewriteUnderWay(const fs::path& store)
{
    static const std::string prefix
        = reruvaz::AtomicFileWriter::temporaryNamePrefix(std::string(MailStore::messagesFileName));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(store, error)) {
        if (!entry.path().filename().string().starts_with(prefix))
            continue;
        const auto size = entry.file_size(error);
        return error ? 0 : size;
    }
    return std::nullopt;
}

std::uint64_t inodeOf(const fs::path& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

// Waits, a millisecond at a time, for the fold's moment of `quit` in `store`, whose messages file
// was `inode` of `bytes` at the start; at most an hour. Whether it came.
bool waitForFoldMoment(const fs::path& store, QuitMoment quit, std::uint64_t inode, std::uintmax_t bytes)
{
    const auto giveUpAt = Clock::now() + std::chrono::hours(1);
    while (Clock::now() < giveUpAt) {
        if (quit == QuitMoment::foldInPlace) {
            const std::uint64_t now = inodeOf(store / MailStore::messagesFileName);
            if (now != 0 && now != inode)
                return true;
        } else if (const auto size = rewriteUnderWay(store)) {
            if (quit == QuitMoment::foldBegun || *size >= bytes / 2)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The real program on the store under `home` (on the demo inbox when it holds none), offscreen,
// on a private session bus; quit by SIGTERM once measured, or at the moment `plan` names.
WindowFigures launchWindow(const fs::path& home, const LaunchPlan& plan = {})
{
    WindowFigures figures;
    const fs::path store = home / "data" / "Davovav" / "ZeveZazi";
    const bool hasMessages = fs::exists(store / MailStore::messagesFileName);
    if (hasMessages && plan.leavesJournal)
        figures.journalMiB = leaveJournal(store);
    else if (hasMessages)
        figures.journalMiB
            = static_cast<double>(MailStoreJournal::wholeEnd(store / MailStore::messagesJournalFileName)) / 1048576.0;
    const std::uint64_t messagesInode = hasMessages ? inodeOf(store / MailStore::messagesFileName) : 0;
    const std::uintmax_t messagesBytes = hasMessages ? fs::file_size(store / MailStore::messagesFileName) : 0;
    std::int64_t loadedAt = 0;
    reruvaz::test::PrivateSessionBus bus;
    MachineStalls stalls;
    const fs::path trace = home / "trace.txt";
    fs::remove(trace);
    auto environment = reruvaz::test::tracedProgramEnvironment(home, trace, bus.address());
    environment["QT_QPA_PLATFORM"] = "offscreen";
    const std::int64_t start = reruvaz::test::traceClockNanoseconds();
    std::int64_t watchedUntil = 0;
    std::unique_ptr<reruvaz::test::ThreadRunSamples> runSamples;
    {
        // ZEVEZAZI_BENCH_PROGRAM runs another build of the program (a copy kept to compare with, the
        // engine's module libzevezazi-webengine.so beside it).
        const char* other = std::getenv("ZEVEZAZI_BENCH_PROGRAM");
        const fs::path executable = other ? other : ZEVEZAZI_EXECUTABLE;
        reruvaz::test::TracedProgram program(executable, {}, environment, std::chrono::seconds(600));
        // Its main thread's run samples (see ThreadRunSamples), from the moment it runs.
        for (int wait = 0; wait < 6000 && !runSamples; ++wait) {
            if (const auto pid = reruvaz::test::childRunning(executable))
                runSamples = reruvaz::test::ThreadRunSamples::start(static_cast<pid_t>(*pid));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (const auto at = reruvaz::test::waitForMoment(trace, "studio-window-painted")) {
            figures.paintedMs = static_cast<double>(*at - start) / 1e6;
            figures.paintedAt = *at;
        }
        if (const auto at = reruvaz::test::waitForMoment(trace, "messages-loaded", std::chrono::seconds(3600))) {
            figures.loadedMs = static_cast<double>(*at - start) / 1e6;
            watchedUntil = *at + 3'000'000'000;
            loadedAt = *at;
        }
        // The engine starts a second or two after the first frame: on a small mailbox, after
        // the last message.
        if (const auto ready = reruvaz::test::waitForMoment(trace, "html-engine-ready", std::chrono::seconds(30)))
            watchedUntil = std::max(watchedUntil, *ready + 500'000'000);
        // A quit at a moment of the fold goes as soon as the moment comes; the turns are watched
        // up to it.
        const bool atFoldMoment = plan.quit == QuitMoment::foldBegun || plan.quit == QuitMoment::foldHalfWay
            || plan.quit == QuitMoment::foldInPlace;
        std::optional<Clock::time_point> momentAt;
        if (atFoldMoment) {
            figures.momentSeen = waitForFoldMoment(store, plan.quit, messagesInode, messagesBytes);
            momentAt = Clock::now();
            watchedUntil = std::min(watchedUntil, reruvaz::test::traceClockNanoseconds());
        } else if (plan.quit == QuitMoment::heldAfterTheLoad) {
            while (static_cast<double>(reruvaz::test::traceClockNanoseconds() - loadedAt) / 1e6 < plan.holdAfterLoadMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (!atFoldMoment && reruvaz::test::traceClockNanoseconds() < watchedUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // ZEVEZAZI_SCALE_WAIT_FOR_FOLD=1: the quit waits until the program has folded the journal it
        // found into the messages file (its file replaced by a short one, or gone), at most an hour.
        const char* waitForFold = std::getenv("ZEVEZAZI_SCALE_WAIT_FOR_FOLD");
        if (waitForFold && std::string_view(waitForFold) == "1" && figures.journalMiB > 0) {
            const fs::path journal = store / MailStore::messagesJournalFileName;
            const auto waited = Clock::now();
            std::error_code error;
            while (fs::exists(journal, error) && fs::file_size(journal, error) > (std::uint64_t { 16 } << 20)
                && Clock::now() - waited < std::chrono::hours(1))
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            figures.foldedMs = millisecondsSince(waited);
        }
        const auto quitting = Clock::now();
        if (momentAt)
            figures.quitAfterMomentMs = std::chrono::duration<double, std::milli>(quitting - *momentAt).count();
        if (loadedAt > 0)
            figures.heldAfterLoadMs = static_cast<double>(reruvaz::test::traceClockNanoseconds() - loadedAt) / 1e6;
        program.stop();
        figures.quitMs = millisecondsSince(quitting);
    }
    stalls.stop();
    if (fs::exists(store / MailStore::messagesFileName))
        figures.journalLeftMiB
            = static_cast<double>(MailStoreJournal::wholeEnd(store / MailStore::messagesJournalFileName)) / 1048576.0;
    const auto moments = reruvaz::test::readTrace(trace);
    if (const auto peak = moments.find("peak-memory-kib"); peak != moments.end())
        figures.peakMiB = static_cast<double>(peak->second) / 1024.0;
    if (const auto first = moments.find("first-messages-landed"); first != moments.end())
        figures.firstMessagesMs = static_cast<double>(first->second - start) / 1e6;
    const auto moment = [&](const char* name) {
        const auto found = moments.find(name);
        return found == moments.end() ? std::int64_t { -1 } : found->second;
    };
    const std::int64_t initialising = moment("html-engine-initialising");
    const std::int64_t starting = moment("html-engine-starting");
    const std::int64_t ready = moment("html-engine-ready");
    figures.engineStarted = ready >= 0;
    const auto work = reruvaz::test::mainThreadWork(trace);
    const auto samples = reruvaz::test::mainThreadSamples(trace);
    for (const reruvaz::test::MainThreadTurn& turn : reruvaz::test::mainThreadTurns(trace)) {
        const std::int64_t begin = turn.end - turn.length;
        if (begin > watchedUntil)
            continue;
        const double ms = static_cast<double>(turn.length) / 1e6;
        // A trace of a program that writes no processor time gives its turns' lengths alone.
        const double cpuMs = turn.cpu >= 0 ? static_cast<double>(turn.cpu) / 1e6 : ms;
        // What of it the main thread ran: the host of this virtual machine holding its processor
        // counts into the CPU clock too (see ThreadRunSamples).
        const double ownMs = runSamples ? runSamples->ownMs(cpuMs, begin, turn.end) : cpuMs;
        const bool engine = (initialising >= begin && initialising <= turn.end)
            || (starting >= 0 && ready >= starting && begin <= ready && turn.end >= starting);
        if (engine) {
            figures.engineTurnMs = std::max(figures.engineTurnMs, ownMs);
            continue;
        }
        const double stalledMs = static_cast<double>(stalls.overlap(begin, turn.end)) / 1e6;
        const double waitedMs = static_cast<double>(turn.waited) / 1e6;
        figures.longestTurnMs = std::max(figures.longestTurnMs, ownMs);
        figures.longestTurnWallMs = std::max(figures.longestTurnWallMs, ms);
        figures.longestTurnCpuMs = std::max(figures.longestTurnCpuMs, cpuMs);
        if (ownMs > 50) {
            ++figures.turnsOver50;
            figures.longTurns.push_back({ static_cast<double>(begin - figures.paintedAt) / 1e6, ms, cpuMs, ownMs,
                stalledMs, turn.waited < 0 ? -1 : waitedMs, turn.majorFaults, turn.voluntarySwitches, turn.minorFaults,
                turn.kernelCpu < 0 ? -1 : static_cast<double>(turn.kernelCpu) / 1e6,
                turn.outside < 0 ? -1 : static_cast<double>(turn.outside) / 1e6, {}, {} });
            for (const auto& sample : samples)
                if (sample.turnEnd == turn.end)
                    figures.longTurns.back().samples.push_back(sample);
            auto& named = figures.longTurns.back().work;
            // A turn's sums are written at its end.
            for (const auto& piece : work)
                if (piece.pieces > 0 ? piece.end == turn.end : piece.end > begin && piece.end - piece.length < turn.end)
                    named.push_back(piece);
            // In the order they started (a piece's line is written when it ends, after those nested
            // in it), the sums after them.
            std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
                if ((a.pieces > 0) != (b.pieces > 0))
                    return b.pieces > 0;
                return a.end - a.length < b.end - b.length
                    || (a.end - a.length == b.end - b.length && a.depth < b.depth);
            });
        }
    }
    return figures;
}

double freeDiskBytes(const fs::path& folder)
{
    struct statvfs info { };
    if (::statvfs(folder.c_str(), &info) != 0)
        return 0;
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

// `beside`, when given, follows the value judged.
void target(
    const std::string& what, double value, const std::string& unit, double limit, const std::string& beside = {})
{
    std::cout << "  " << what << ": " << fixed(value, 1) << " " << unit << beside << " (target at most "
              << fixed(limit, 1) << " " << unit << ") " << reruvaz::test::verdict(value <= limit) << "\n";
}

// The program's own rows: its first painted window, its longest main-thread turn and the browser
// engine's start beside that start on the demo inbox (`demo`).
void windowTargets(const WindowFigures& window, const WindowFigures& demo)
{
    target("start to the first painted window", window.paintedMs, "ms", 2000);
    target("quit: from SIGTERM to the program's end, with " + fixed(window.journalMiB, 1)
            + " MiB in the journal at its start",
        window.quitMs, "ms", 1000);
    target("longest main-thread turn of the program, by its own processor time, from its start to 3 s after the last "
           "stored message is in ("
            + count(static_cast<std::size_t>(window.turnsOver50)) + " over 50 ms), the browser engine's start apart",
        window.longestTurnMs, "ms", 50);
    std::cout << "    the longest by the clock " << fixed(window.longestTurnWallMs, 1)
              << " ms (waiting for a core or the disk in it, or the machine stalled), by the CPU clock alone "
              << fixed(window.longestTurnCpuMs, 1) << " ms (the host's holds of the processor in it)\n";
    // Chromium's browser side is made on the main thread alone, so the engine's start cannot
    // leave it; the preload starts it at a set time after the first frame, whatever the size
    // of the mailbox, and the start forks its helper from this process, copying the page
    // tables of what the loader has read by then. Its anchor is the same start on the demo
    // inbox, in the same run; the argued target allows for a heap of the loader's first
    // seconds beside it.
    if (!demo.engineStarted || !window.engineStarted) {
        // A start that did not happen is no figure: its 0 ms would pass against an anchor of 0.
        std::cout << "  the browser engine's start on the main thread: not measured, the engine did not start in "
                  << (demo.engineStarted ? "this run" : "the demo inbox's run") << " " << reruvaz::test::verdict(false)
                  << "\n";
        return;
    }
    target("the browser engine's start on the main thread (demo inbox " + fixed(demo.engineTurnMs, 1)
            + " ms; argued target twice that)",
        window.engineTurnMs, "ms", 2 * demo.engineTurnMs);
}

// The stacks sampled in each long turn, named by the modules' symbols: the innermost function every
// sample was in, then the functions the most of the rest were in (how many samples held each, the
// outermost first where as many did), then the innermost functions the samples stopped in. They
// tell what a turn did where no event or job was long.
void printTurnSamples(const std::vector<WindowFigures::LongTurn>& turns)
{
    std::vector<std::string> frames;
    for (const auto& turn : turns)
        for (const auto& sample : turn.samples)
            frames.insert(frames.end(), sample.frames.begin(), sample.frames.end());
    if (frames.empty())
        return;
    const auto names = reruvaz::test::symbolizeFrames(frames);
    constexpr std::size_t shownCallers = 24;
    constexpr std::size_t shownInnermost = 6;
    constexpr std::size_t longestName = 160;
    const auto nameOf = [&](const std::string& frame) {
        const auto name = names.find(frame);
        std::string shown = name == names.end() ? frame : name->second;
        if (shown.size() > longestName)
            shown = shown.substr(0, longestName) + "...";
        return shown;
    };
    for (const auto& turn : turns) {
        if (turn.samples.empty())
            continue;
        struct Held {
            int samples = 0;
            std::size_t outermost = 0; // its place from the stack's outer end, the least of any sample
        };
        std::map<std::string, Held> held;
        std::map<std::string, int> innermost;
        for (const auto& sample : turn.samples) {
            std::set<std::string> inThis;
            for (std::size_t place = 0; place < sample.frames.size(); ++place) {
                const std::string name = nameOf(sample.frames[sample.frames.size() - 1 - place]);
                Held& entry = held[name];
                if (inThis.insert(name).second) {
                    entry.outermost = entry.samples == 0 ? place : std::min(entry.outermost, place);
                    ++entry.samples;
                }
            }
            ++innermost[nameOf(sample.frames.front())];
        }
        std::vector<std::pair<std::string, Held>> callers(held.begin(), held.end());
        std::stable_sort(callers.begin(), callers.end(), [](const auto& a, const auto& b) {
            return a.second.samples != b.second.samples ? a.second.samples > b.second.samples
                                                        : a.second.outermost < b.second.outermost;
        });
        std::vector<std::pair<std::string, int>> stops(innermost.begin(), innermost.end());
        std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        // The loop's own frames down to the innermost that all samples share are one line.
        const int all = static_cast<int>(turn.samples.size());
        std::size_t shared = 0;
        while (shared < callers.size() && callers[shared].second.samples == all)
            ++shared;
        std::cout << "    the turn of " << fixed(turn.ms, 1) << " ms at " << fixed(turn.at, 1) << " ms: " << all
                  << " samples of its stack";
        if (shared > 0)
            std::cout << ", all in " << callers[shared - 1].first;
        std::cout << "; in them:\n";
        for (std::size_t i = shared; i < std::min(shared + shownCallers, callers.size()); ++i)
            std::cout << "      " << callers[i].second.samples << " " << callers[i].first << "\n";
        std::cout << "    where they stopped:\n";
        for (std::size_t i = 0; i < std::min(shownInnermost, stops.size()); ++i)
            std::cout << "      " << stops[i].second << " " << stops[i].first << "\n";
    }
}

// What a store loads as, for telling whether it reloads whole after a quit: how many messages,
// the notices of its load (damage, a file set aside), and a digest of what edits change (flags,
// labels, places), in order.
struct StoreCheck {
    std::size_t messages = 0;
    std::size_t notices = 0;
    std::uint64_t digest = 0;
    bool operator==(const StoreCheck&) const = default;
};

// --check-store <store>: loads it in this fresh process and prints its StoreCheck.
int runCheckStore(const fs::path& store)
{
    reruvaz::ZirnAppLogger logger("ZeveZazi", store.parent_path() / "check-logs", 1 << 20, 1, {});
    MailStore mailStore(store, &logger);
    const auto loaded = mailStore.loadAll();
    std::uint64_t digest = 14695981039346656037ULL; // FNV-1a
    const auto add = [&](std::string_view bytes) {
        for (const char byte : bytes) {
            digest ^= static_cast<unsigned char>(byte);
            digest *= 1099511628211ULL;
        }
        digest ^= 0xFF;
        digest *= 1099511628211ULL;
    };
    for (const MailMessage& message : loaded.messages) {
        add(message.id.string());
        add(toRaw(message.mailbox));
        add(message.isRead ? "r" : "u");
        add(message.isStarred ? "s" : "-");
        add(message.isMuted ? "m" : "-");
        add(message.remoteFolderName.value_or(""));
        for (const auto& label : message.labelIDs)
            add(label.string());
    }
    std::cout << "store-check " << loaded.messages.size() << " " << loaded.notices.size() << " " << digest << "\n";
    return 0;
}

std::optional<StoreCheck> checkStoreInChild(const fs::path& store)
{
    const auto result = reruvaz::ZirnProcessRunner::run(fs::canonical("/proc/self/exe"),
        { "--check-store", store.string() }, { .captureFullStdout = true, .timeout = std::chrono::hours(1) });
    const std::string text = result.stdoutString();
    const auto at = text.find("store-check ");
    if (result.exitCode != 0 || at == std::string::npos)
        return std::nullopt;
    std::vector<std::uint64_t> values;
    std::size_t from = at + 12;
    for (int i = 0; i < 3; ++i) {
        const auto end = std::min(text.find_first_of(" \n", from), text.size());
        std::uint64_t value = 0;
        if (std::from_chars(text.data() + from, text.data() + end, value).ec != std::errc())
            return std::nullopt;
        values.push_back(value);
        from = end + 1;
    }
    return StoreCheck { static_cast<std::size_t>(values[0]), static_cast<std::size_t>(values[1]), values[2] };
}

// How the store stands after a quit during its fold: whole when it loads as before the quit
// (`before`) without a notice, with either the journal kept as it was (`journalBefore`, the
// messages file the same `inode`) or the new file in place and the journal emptied; else a mix.
std::string wholeStoreAfterQuit(
    const fs::path& store, const StoreCheck& before, std::uint64_t journalBefore, std::uint64_t inode, bool& whole)
{
    const std::uint64_t journal = MailStoreJournal::wholeEnd(store / MailStore::messagesJournalFileName);
    const bool kept = journal == journalBefore && inodeOf(store / MailStore::messagesFileName) == inode;
    const bool folded = journal == 0 && inodeOf(store / MailStore::messagesFileName) != inode;
    const auto check = checkStoreInChild(store);
    whole = (kept || folded) && check && *check == before && check->notices == 0 && !rewriteUnderWay(store);
    std::string said = kept ? "the journal kept" : folded ? "the new file in place and the journal emptied" : "a mix";
    if (!check)
        said += ", and it could not be loaded";
    else if (!(*check == before))
        said += ", and it loads as " + count(check->messages) + " messages with " + count(check->notices)
            + " notices, not as before the quit";
    return said;
}

// A store whose journal is large (a bulk edit's, as --measure leaves one): the program started on
// it with the journal's fold let run, quit at the fold's start, half way and end, each quit's time
// and the store reloaded after it; and the peak of the start whose fold ran to its end against a
// fresh start on the folded store, held as long after its last message.
void measureFold(const fs::path& home)
{
    const fs::path store = home / "data" / "Davovav" / "ZeveZazi";
    const auto before = checkStoreInChild(store);
    if (!before) {
        std::cout << "  the store could not be loaded before the fold " << reruvaz::test::verdict(false) << "\n";
        return;
    }
    std::cout << "  the store before: " << count(before->messages) << " messages, " << count(before->notices)
              << " notices at its load\n";
    WindowFigures folded;
    const std::pair<QuitMoment, const char*> moments[] = {
        { QuitMoment::foldBegun, "as the fold begins (its new file appeared)" },
        { QuitMoment::foldHalfWay, "half way through the fold (its new file at half the messages file)" },
        { QuitMoment::foldInPlace, "as the fold ends (its new file in place)" },
    };
    for (const auto& [moment, what] : moments) {
        const fs::path journal = store / MailStore::messagesJournalFileName;
        const std::uint64_t journalBefore = MailStoreJournal::wholeEnd(journal);
        const std::uint64_t inode = inodeOf(store / MailStore::messagesFileName);
        const WindowFigures window = launchWindow(home, { false, moment, 0 });
        if (!window.momentSeen) {
            std::cout << "  quit " << what << ": the moment never came " << reruvaz::test::verdict(false) << "\n";
            continue;
        }
        target("quit " + std::string(what) + ", sent " + fixed(window.quitAfterMomentMs, 1) + " ms after it, "
                + fixed(static_cast<double>(journalBefore) / 1048576.0, 1) + " MiB of journal at the start",
            window.quitMs, "ms", 1000);
        bool whole = false;
        const std::string said = wholeStoreAfterQuit(store, *before, journalBefore, inode, whole);
        std::cout << "    the store after it: " << said << " " << reruvaz::test::verdict(whole) << "\n"
                  << "    the start's peak resident memory to the quit: " << fixed(window.peakMiB, 1) << " MiB\n";
        if (moment == QuitMoment::foldInPlace)
            folded = window;
    }
    if (folded.peakMiB <= 0)
        return;
    // The fresh start on the same store, held as long after its last message as the start whose
    // fold ran: what runs after the loading (the search texts folded, the contacts gathered) counts
    // in both alike, the journal's load and fold in one alone.
    const WindowFigures fresh = launchWindow(home, { false, QuitMoment::heldAfterTheLoad, folded.heldAfterLoadMs });
    std::cout << "  the start with the fold: every message in " << fixed(folded.loadedMs / 1000.0, 1)
              << " s, the fold to its end in " << fixed(folded.heldAfterLoadMs / 1000.0, 1)
              << " s more; the fresh start on the folded store: every message in " << fixed(fresh.loadedMs / 1000.0, 1)
              << " s, held " << fixed(fresh.heldAfterLoadMs / 1000.0, 1) << " s more\n";
    target("peak resident memory of the start after the bulk edit, its journal's fold included ("
            + fixed(folded.peakMiB, 1) + " MiB), against a fresh start's on the same store (" + fixed(fresh.peakMiB, 1)
            + " MiB)",
        fresh.peakMiB > 0 ? folded.peakMiB / fresh.peakMiB : 0, "times", 1.1);
}

// --program: the real program alone on a store written before, the demo inbox's start first as
// the engine's anchor.
int runProgram(const fs::path& home)
{
    const fs::path messagesFile = home / "data" / "Davovav" / "ZeveZazi" / MailStore::messagesFileName;
    if (!fs::exists(messagesFile)) {
        std::cerr << "no store under " << home << " (write one with --write-store)\n";
        return 2;
    }
    reruvaz::test::TempDir dir;
    const WindowFigures demo = launchWindow(dir.path() / "demo");
    // A journal as large as a bulk edit leaves (a sixteenth of the file, when a save's rewrite is
    // due): its fold is measured first, and leaves the store folded for the start below.
    const std::uint64_t journalBytes
        = MailStoreJournal::wholeEnd(messagesFile.parent_path() / MailStore::messagesJournalFileName);
    if (journalBytes > fs::file_size(messagesFile) / 16) {
        std::cout << "the fold of the journal left in " << home.string() << " ("
                  << fixed(static_cast<double>(journalBytes) / 1048576.0, 1) << " MiB):\n"
                  << std::flush;
        measureFold(home);
    }
    const WindowFigures window = launchWindow(home);
    std::cout << "program on " << home.string() << " (messages.json "
              << fixed(static_cast<double>(fs::file_size(messagesFile)) / 1048576.0, 1) << " MiB)\n"
              << "  program to the first stored messages shown: " << fixed(window.firstMessagesMs, 1)
              << " ms; to all: " << fixed(window.loadedMs, 1) << " ms; peak resident memory "
              << fixed(window.peakMiB, 1) << " MiB; the journal it leaves to the next start "
              << fixed(window.journalLeftMiB, 1) << " MiB";
    if (window.foldedMs >= 0)
        std::cout << ", folded " << fixed(window.foldedMs / 1000.0, 1) << " s after the wait for it began";
    std::cout << "\n";
    windowTargets(window, demo);
    for (const auto& turn : window.longTurns) {
        std::cout << "    a turn of " << fixed(turn.ms, 1) << " ms (CPU " << fixed(turn.cpuMs, 1) << ", of it run "
                  << fixed(turn.ownMs, 1) << " ms, waiting for a core " << fixed(turn.waitedMs, 1)
                  << " ms, the machine stalled " << fixed(turn.stalledMs, 1) << " ms of it; " << turn.majorFaults
                  << " major page faults, " << turn.voluntarySwitches << " voluntary switches) at " << fixed(turn.at, 1)
                  << " ms after the first frame\n";
        if (turn.outsideMs >= 0)
            std::cout << "      " << fixed(turn.outsideMs, 1) << " ms of it outside every event and job; "
                      << fixed(turn.kernelMs, 1) << " ms of its CPU in the kernel, " << turn.minorFaults
                      << " pages touched first\n";
        for (const auto& piece : turn.work) {
            std::cout << "      " << std::string(2 * static_cast<std::size_t>(std::max(0, piece.depth)), ' ')
                      << fixed(static_cast<double>(piece.length) / 1e6, 1) << " ms ";
            if (piece.pieces > 0)
                std::cout << "in all, in " << count(static_cast<std::size_t>(piece.pieces)) << " pieces: ";
            std::cout << piece.what << "\n";
        }
    }
    printTurnSamples(window.longTurns);
    std::cout << "  the program's trace: " << (home / "trace.txt").string() << "\n";
    return reruvaz::test::exitStatusOfTargets();
}

// One size's figures: those of the program added to the measured ones (`figures`), each row beside
// its target.
void printSize(std::size_t size, std::map<std::string, double>& figures, const WindowFigures& window,
    const WindowFigures& demoWindow)
{
    figures["window-painted"] = window.paintedMs;
    figures["window-all-messages"] = window.loadedMs;
    figures["window-peak-kib-per-message"] = window.peakMiB * 1024.0 / static_cast<double>(size);
    figures["window-longest-turn"] = window.longestTurnMs;
    figures["window-longest-turn-wall"] = window.longestTurnWallMs;
    figures["window-engine-start-turn"] = window.engineTurnMs;
    const auto value = [&](const char* name) { return figures.contains(name) ? figures[name] : -1.0; };
    std::cout << "  load (MailStore::loadAll, fresh process): " << fixed(value("load"), 1) << " ms\n"
              << "  view model reading it in the background, to the last message in: "
              << fixed(value("view-model-loaded"), 1) << " ms (constructed in " << fixed(value("construction"), 1)
              << " ms; longest turn while the messages land " << fixed(value("longest-turn-while-loading"), 1)
              << " ms)\n"
              << "  grouping into threads: " << fixed(value("grouping"), 1) << " ms; the counts made afresh (a probe) "
              << fixed(value("counts-rebuild"), 1) << " ms; the list of a label on every message made afresh "
              << fixed(value("list-rebuild"), 1) << " ms, to the moment it stands (each the median of "
              << stepRepetitions << " in a row, the first " << fixed(value("counts-rebuild-first"), 1) << " and "
              << fixed(value("list-rebuild-first"), 1) << " ms)\n"
              << "  a mailbox chosen, to its whole list shown (the median of " << stepRepetitions
              << " from the inbox): a label on every message " << fixed(value("switch-label"), 1)
              << " ms, Sent (none of them) " << fixed(value("switch-sent"), 1) << " ms\n"
              << "  search: " << fixed(value("search"), 1) << " ms; folding and indexing the search texts "
              << fixed(value("search-indexing"), 1) << " ms in the background\n"
              << "  move of one message to the trash, with its list and counts: " << fixed(value("trash"), 1) << " ms\n"
              << "  peak resident memory per message: " << fixed(value("peak-kib-per-message"), 2)
              << " KiB (view model), " << fixed(value("window-peak-kib-per-message"), 2) << " KiB (program)\n"
              << "  program to all stored messages shown: " << fixed(value("window-all-messages"), 1) << " ms\n";
    windowTargets(window, demoWindow);
    printMeasuredTargets(figures);
}

// The targets of the figures measured in process (--measure), each row beside its target; every
// turn is the main thread's processor time in it.
void printMeasuredTargets(const std::map<std::string, double>& figures)
{
    const auto value = [&](const std::string& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    // A turn judged by its own processor time, its CPU clock's count beside it: where the two part,
    // the host held the processor (a store measured by an older build has none).
    const auto turnTarget = [&](const std::string& what, const std::string& name) {
        const double cpuClock = value(name + std::string(cpuClockSuffix));
        target(what, value(name), "ms", 50, cpuClock < 0 ? "" : ", by the CPU clock " + fixed(cpuClock, 1) + " ms");
    };
    turnTarget("longest main-thread turn while the view model reads the messages in the background",
        "longest-turn-while-loading");
    // A save that returns is on the disk, so it waits for the disk's flush: where the flush
    // alone, timed before each save in the same run, takes more than 40 ms (other programs'
    // writes on a shared disk), no save can hold 50 ms, and the argued target is that flush
    // plus 10 ms for the save's own work (what changed: a few records, a millisecond or two).
    std::cout << "  the disk's flush of 16 KiB alone, before each save: median " << fixed(value("flush"), 1)
              << " ms, longest " << fixed(value("flush-longest"), 1) << " ms\n";
    const auto saveTarget = [&](const std::string& what, const std::string& name, const std::string& flush) {
        const double argued = value(flush) + 10;
        target(what + (argued > 50 ? " (argued from the flush alone)" : ""), value(name), "ms", std::max(50.0, argued));
    };
    saveTarget("save after one change (median of 20)", "save", "flush");
    saveTarget("longest save after one change (of 20)", "save-longest", "flush-longest");
    turnTarget("star of one message with its list and counts", "star");
    turnTarget("longest star", "star-longest");
    turnTarget("longest main-thread turn of a move of one message to the trash", "trash-longest-turn");
    target("visible-thread refresh after the star", value("list-refresh"), "ms", 100);
    turnTarget("longest main-thread turn of a label on every message chosen, to its whole list shown",
        "switch-label-longest-turn");
    turnTarget("longest main-thread turn of Sent chosen, to its whole list shown", "switch-sent-longest-turn");
    turnTarget("longest main-thread turn of the inbox chosen again from that label, nothing changed meanwhile",
        "switch-inbox-from-label-longest-turn");
    turnTarget("longest main-thread turn of the inbox chosen again from Sent after a star there",
        "switch-inbox-from-sent-longest-turn");
    turnTarget("longest main-thread turn of a label's list made afresh after the caches are dropped",
        "list-rebuild-longest-turn");
    turnTarget("longest main-thread turn of a snooze's end read by the inbox, to its counts and list made anew ("
            + fixed(value("snooze-end"), 1) + " ms)",
        "snooze-end-longest-turn");
    turnTarget("longest main-thread turn of the maintenance pass bringing that snooze back, to its list standing ("
            + fixed(value("snooze-return"), 1) + " ms)",
        "snooze-return-longest-turn");
    turnTarget("longest main-thread turn of the tray's popover opened, to its conversations listed ("
            + fixed(value("tray-open"), 1) + " ms)",
        "tray-open-longest-turn");
    turnTarget(
        "longest main-thread turn of a star while the tray's popover is shown, to its conversations listed again ("
            + fixed(value("tray-refresh"), 1) + " ms)",
        "tray-refresh-longest-turn");
    turnTarget("longest main-thread turn while the search texts are indexed", "longest-indexing-turn");
    std::cout << "    the longest by the clock " << fixed(value("longest-indexing-turn-wall"), 1)
              << " ms (waiting for a core or the disk in it); turns over 50 ms: "
              << fixed(value("indexing-turns-over-50ms"), 0) << "\n";
    turnTarget("longest main-thread turn of a sync landing in a list out of date order, sorted on a worker",
        "sort-break-landing-longest-turn");
    turnTarget("longest main-thread turn of a sync landing 20 new messages in the inbox", "sync-landing-longest-turn");
    std::cout << "    the longest by the clock " << fixed(value("sync-landing-longest-turn-wall"), 1)
              << " ms (waiting for a core or the disk in it); landings put in place "
              << fixed(3 - value("sync-landings-regrouped"), 0) << " of 3, grouped again on a worker "
              << fixed(value("sync-landings-regrouped"), 0) << "\n";
    turnTarget("longest main-thread turn of a sync landing 70 replies to conversations all over the list, grouped "
               "again on a worker",
        "wide-sync-landing-longest-turn");
    std::cout << "    the longest by the clock " << fixed(value("wide-sync-landing-longest-turn-wall"), 1)
              << " ms; grouped again on a worker: " << (value("wide-sync-landing-regrouped") == 1 ? "yes" : "no")
              << "\n";
    turnTarget("longest main-thread turn of a server-confirmed move to a folder", "move-confirmation-longest-turn");
    turnTarget("longest main-thread turn of the first confirmed move into a folder without a sync mark",
        "first-move-confirmation-turn");
    turnTarget("longest main-thread turn of a sync's start, the list copied for its worker", "sync-start-longest-turn");
    for (const auto& [what, name] :
        { std::pair { "marked read", "bulk-read" }, std::pair { "archived", "bulk-archive" } }) {
        turnTarget(std::string("longest main-thread turn of 500 conversations ") + what + ", to the lists standing",
            name + std::string("-longest-turn"));
        std::cout << "    grouped again on a worker: " << (value(name + std::string("-regrouped")) > 0 ? "yes" : "no")
                  << "\n";
    }
    turnTarget("longest main-thread turn of a label put on every message from the bulk action bar, to its toast ("
            + fixed(value("bulk-label-applied"), 1) + " ms) and the lists standing (" + fixed(value("bulk-label"), 1)
            + " ms)",
        "bulk-label-longest-turn");
    std::cout << "    its save, waited for after: " << fixed(value("bulk-label-save"), 1) << " ms\n";
    for (const std::string name : { "removal-few", "removal", "removal-starred" }) {
        const auto of = [&](const char* what) { return value(name + what); };
        const std::string removed = count(static_cast<std::size_t>(of("-removed")));
        turnTarget("longest main-thread turn of " + removed + " messages spread over the inbox removed by a sync"
                + (name == "removal-starred" ? ", starred after the sync's copy of the list," : "")
                + " to the lists and counts standing",
            name + "-longest-turn");
        std::cout << "    the lists and counts stood after " << fixed(of(""), 1)
                  << " ms; grouped again on a worker: " << (of("-regrouped") > 0 ? "yes" : "no") << "\n";
        saveTarget("the save of the removal of " + removed, name + "-save", "flush-longest");
        // What changed is the ids of the removed messages, some 40 bytes each; a save that wrote
        // the mailbox would write the whole messages file.
        target("bytes that save wrote (the messages file is " + fixed(value("messages-file-mib"), 1) + " MiB)",
            of("-save-written-kib"), "KiB", 1024);
    }
    turnTarget("longest main-thread turn of a removal that splits a conversation, to the lists and counts standing",
        "removal-split-longest-turn");
    std::cout << "    grouped again on a worker: " << (value("removal-split-regrouped") > 0 ? "yes" : "no") << "\n";
    if (value("mark-all-read-unread") > 0) {
        turnTarget("longest main-thread turn of the whole inbox marked read ("
                + count(static_cast<std::size_t>(value("mark-all-read-unread")))
                + " unread messages), to the lists and counts standing",
            "mark-all-read-longest-turn");
        std::cout << "    the lists and counts stood after " << fixed(value("mark-all-read"), 1) << " ms\n";
    } else {
        std::cout << "  the whole inbox marked read: not measured, its inbox held nothing unread (a store measured "
                     "before is left read)\n";
    }
    std::cout << std::flush;
}

// The figures whose growth is judged from interleaved rounds (see printGrowthRounds), the
// whole mailbox's passes a person waits for: the grouping, the counts made afresh, the list of a
// label on every message made afresh and chosen, Sent chosen, a snooze's end and a search.
constexpr std::string_view figuresMeasuredInRounds[]
    = { "grouping", "counts-rebuild", "list-rebuild", "switch-label", "switch-sent", "snooze-end", "search" };

// How many interleaved rounds of the smallest and the largest size a run measures
// (ZEVEZAZI_SCALE_ROUNDS, 3 when unset): three give a median and a spread.
std::size_t growthRoundCount()
{
    if (const char* text = std::getenv("ZEVEZAZI_SCALE_ROUNDS")) {
        if (const auto value = reruvaz::number::parseInteger(text); value && *value >= 0)
            return static_cast<std::size_t>(*value);
    }
    return 3;
}

// Linear growth, with a tenth on top for what a process measured minutes after another shows
// more or less (11x for a mailbox ten times as large). The noise of a run is measured by the
// interleaved rounds and printed beside it, never added to it.
double linearTarget(std::size_t base, std::size_t top)
{
    return 1.1 * static_cast<double>(top) / static_cast<double>(base);
}

// One round: the smallest size measured in a fresh process (--growth), then the largest.
using GrowthRound = std::pair<std::map<std::string, double>, std::map<std::string, double>>;

// Rounds of the smallest and the largest size, one after the other (base, top, base, top ...): a
// machine shared with other work is busier in one minute than in another, and a load that comes
// and goes then falls on both sizes alike instead of on one. Each figure's growth is the median of
// the rounds' ratios, held to the linear target; the spread of those ratios is the noise of the
// run, printed beside it.
std::vector<GrowthRound> measureGrowthRounds(const fs::path& baseStore, const fs::path& topStore)
{
    std::vector<GrowthRound> rounds;
    for (std::size_t round = 0; round < growthRoundCount(); ++round) {
        GrowthRound measured { measureInChild(baseStore, "--growth"), measureInChild(topStore, "--growth") };
        std::cout << "growth round " << round + 1 << ":";
        for (const std::string_view name : figuresMeasuredInRounds) {
            const std::string key(name);
            std::cout << " " << name << " " << fixed(measured.first[key], 1) << " -> " << fixed(measured.second[key], 1)
                      << " ms;";
        }
        std::cout << "\n" << std::flush;
        rounds.push_back(std::move(measured));
    }
    return rounds;
}

void printGrowthRounds(const std::vector<GrowthRound>& rounds, std::size_t base, std::size_t top)
{
    if (rounds.empty())
        return;
    const double linear = linearTarget(base, top);
    std::cout << "\nthe growth from " << count(base) << " to " << count(top) << " messages in " << rounds.size()
              << " interleaved rounds (" << count(base) << ", " << count(top) << ", " << count(base) << " ...), each "
              << "size in a fresh process (the counts and a label's list made afresh and a mailbox chosen: in each, "
              << "the median of " << stepRepetitions << " in a row):\n";
    for (const std::string_view name : figuresMeasuredInRounds) {
        const std::string key(name);
        std::vector<double> ratios;
        std::cout << "  " << name << ":";
        for (const auto& [small, large] : rounds) {
            const auto smallFound = small.find(key);
            const auto largeFound = large.find(key);
            if (smallFound == small.end() || largeFound == large.end() || smallFound->second <= 0)
                continue;
            ratios.push_back(largeFound->second / smallFound->second);
            std::cout << " " << fixed(smallFound->second, 1) << " -> " << fixed(largeFound->second, 1) << " ms ("
                      << fixed(ratios.back(), 2) << "x);";
        }
        std::cout << "\n";
        if (ratios.empty()) {
            std::cout << "    not measured " << reruvaz::test::verdict(false) << "\n";
            continue;
        }
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios.size() % 2 == 1 ? ratios[ratios.size() / 2]
                                                     : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
        const double noise = ratios.front() > 0 ? ratios.back() / ratios.front() - 1 : 0;
        target("  its growth, the median of the rounds (their spread, the noise of the run: " + fixed(100 * noise, 1)
                + " %)",
            median, "x", linear);
        // Where the time went, for a growth beyond linear: the processor time and the page faults of
        // each round, each size.
        for (const auto& [suffix, what] :
            { std::pair { "-cpu", "processor time (ms)" }, std::pair { "-faults", "page faults" } }) {
            std::string values;
            for (const auto& [small, large] : rounds) {
                const auto smallFound = small.find(key + suffix);
                const auto largeFound = large.find(key + suffix);
                if (smallFound != small.end() && largeFound != large.end())
                    values += " " + fixed(smallFound->second, 0) + " -> " + fixed(largeFound->second, 0) + ";";
            }
            if (!values.empty())
                std::cout << "    its " << what << ":" << values << "\n";
        }
    }
}

// Each figure's growth from the first size to the last. Those measured in interleaved rounds are
// judged there.
void printGrowth(std::map<std::size_t, std::map<std::string, double>>& results, std::size_t base, std::size_t top,
    bool judgedInRounds)
{
    const double growth = static_cast<double>(top) / static_cast<double>(base);
    const double linear = linearTarget(base, top);
    std::cout << "\nfrom " << count(base) << " to " << count(top) << " messages (" << fixed(growth, 1)
              << "x), each figure's growth (target at most " << fixed(linear, 1) << "x, linear):\n";
    // The argued targets. The work of these figures is linear in the messages (one pass, hash
    // look-ups, sorts of the conversations' dates), but its cost per message is not: what fits in
    // the caches and the page cache at 100k does not at 1M. Each figure bound to an anchor may grow
    // as much more than linearly as its anchor does per message, measured in the same run: the
    // reads of the messages file with the file read alone (the loads), the folding of the search
    // texts with the plain-text bodies read back alone right after it (it reads them from the file
    // in one forward sweep, a batch's bodies read ahead as one range: the bodies lie between the
    // HTML and raw-source texts, so the sweep reads about the whole file, from the disk once the
    // file outgrows the page cache; the file read alone, the first thing each process does, was no
    // anchor for it: cold at 100k, whose file the loads then leave in the page cache for the
    // folding, partly cached at 1M, whose folding reads the disk, it grew 3.2 times in a run where
    // the folding grew 34 times), the in-memory passes with one touch of each message through its
    // pointer, and the search, which reads every message's folded texts (a few KiB each), with a
    // plain scan of the same texts in the same order, and the saves, whose work is what changed and
    // whose time beyond it is the disk's flush, with the flush alone interleaved with them. An
    // anchor that grows linearly leaves the linear target.
    const auto anchorGrowth = [&](const char* anchor) {
        const double small = results[base][anchor];
        const double large = results[top][anchor];
        return small > 0 && large > 0 ? large / small : growth;
    };
    const std::map<std::string, const char*> anchorOf = {
        { "load", "file-read" },
        { "view-model-loaded", "file-read" },
        { "window-all-messages", "file-read" },
        { "search-indexing", "body-read" },
        { "save", "flush" },
        { "save-longest", "flush-longest" },
        { "grouping", "message-walk" },
        { "list-rebuild", "message-walk" },
        { "counts-rebuild", "message-walk" },
        { "snooze-end", "message-walk" },
        { "snooze-end-longest-turn", "message-walk" },
        { "switch-label", "message-walk" },
        { "switch-sent", "message-walk" },
        { "switch-label-longest-turn", "message-walk" },
        { "switch-sent-longest-turn", "message-walk" },
        { "list-rebuild-longest-turn", "message-walk" },
        { "search", "text-scan" },
        { "star", "message-walk" },
        { "star-longest", "message-walk" },
        { "trash", "message-walk" },
        { "trash-longest-turn", "message-walk" },
        { "longest-indexing-turn", "message-walk" },
        { "longest-turn-while-loading", "message-walk" },
        { "sync-landing-longest-turn", "message-walk" },
        { "sort-break-landing-longest-turn", "message-walk" },
        { "wide-sync-landing-longest-turn", "message-walk" },
        { "move-confirmation-longest-turn", "message-walk" },
        { "first-move-confirmation-turn", "message-walk" },
        { "sync-start-longest-turn", "message-walk" },
        { "bulk-read-longest-turn", "message-walk" },
        { "bulk-archive-longest-turn", "message-walk" },
        { "bulk-label", "message-walk" },
        { "bulk-label-longest-turn", "message-walk" },
        { "switch-inbox-from-label-longest-turn", "message-walk" },
        { "switch-inbox-from-sent-longest-turn", "message-walk" },
        { "mark-all-read", "message-walk" },
        { "mark-all-read-longest-turn", "message-walk" },
        { "window-longest-turn", "message-walk" },
    };
    for (const char* anchor : { "file-read", "body-read", "message-walk", "text-scan", "flush", "flush-longest" }) {
        std::cout << "  anchor " << anchor << ": " << fixed(results[base][anchor], 1) << " -> "
                  << fixed(results[top][anchor], 1) << " ms = " << fixed(anchorGrowth(anchor), 2) << "x\n";
    }
    // A step's processor time, and a longest turn's time by the clock, only tell what that step or
    // turn was: the longest by the clock at one size may be one that waited for a core, and its
    // growth to the other is no figure.
    for (const auto& [name, small] : results[base]) {
        if (judgedInRounds
            && std::find(std::begin(figuresMeasuredInRounds), std::end(figuresMeasuredInRounds), name)
                != std::end(figuresMeasuredInRounds))
            continue;
        if (name.find("per-message") != std::string::npos || name == "file-read" || name == "body-read"
            || name == "message-walk" || name == "text-scan" || name.starts_with("flush")
            || name.ends_with("-over-50ms") || name.ends_with("-regrouped") || name == "messages"
            || name.ends_with("-cpu") || name.ends_with(cpuClockSuffix) || name.ends_with("-wall")
            || name.ends_with("-faults") || name.ends_with("-unread") || name.ends_with("-kib")
            || name.ends_with("-mib") || name.ends_with("-removed"))
            continue;
        const auto found = results[top].find(name);
        if (found == results[top].end() || small <= 0)
            continue;
        const double ratio = found->second / small;
        std::cout << "  " << name << ": " << fixed(small, 1) << " -> " << fixed(found->second, 1)
                  << " ms = " << fixed(ratio, 2) << "x " << reruvaz::test::verdict(ratio <= linear);
        if (const auto bound = anchorOf.find(name); bound != anchorOf.end() && ratio > linear) {
            const double argued = linear * std::max(1.0, anchorGrowth(bound->second) / growth);
            std::cout << " (argued target " << fixed(argued, 1) << "x from " << bound->second << ": "
                      << reruvaz::test::verdict(ratio <= argued) << ")";
        }
        std::cout << "\n";
    }
    for (const char* name : { "peak-kib-per-message", "window-peak-kib-per-message" }) {
        const double small = results[base][name];
        const double large = results[top][name];
        std::cout << "  " << name << ": " << fixed(small, 2) << " -> " << fixed(large, 2)
                  << " KiB a message (target: no growth) " << reruvaz::test::verdict(large <= small * 1.05) << "\n";
    }
}

// The grouping of `messages` into threads round after round with a room kept between rounds, each
// round's time printed: the grouping alone, for a profiler, without the minutes of a whole measure.
// Its page faults are this process's own: from some 500,000 messages on, the rounds here take
// tens of thousands of pages afresh each (the main heap cut back after the round before let go of its
// threads, the list of threads a mapping of its own), where the measure's grouping, after the view
// model's load, took none; GLIBC_TUNABLES=glibc.malloc.top_pad=1073741824:glibc.malloc.trim_threshold=1073741824
// keeps them out of a profile.
int groupRounds(const std::vector<SharedMailMessage>& messages)
{
    std::cout << count(messages.size()) << " messages; message walk " << fixed(messageWalkMs(messages).best, 1)
              << " ms\n"
              << std::flush;
    auto room = std::make_shared<ThreadGroupingRoom>();
    room->fitTo(messages.size());
    const std::size_t rounds = std::max<std::size_t>(growthRoundCount(), 5);
    for (std::size_t round = 0; round < rounds; ++round) {
        std::size_t threads = 0;
        const ProcessCost before = ProcessCost::now();
        const double ms = millisecondsOf([&] {
            auto grouped = SmartTriageEngine::groupSharedThreads(
                messages, {}, {}, std::chrono::system_clock::now(), nullptr, room);
            threads = grouped.size();
            benchmark::DoNotOptimize(SmartTriageEngine::sortThreads(std::move(grouped), MailSortOrder::newestFirst));
        });
        const ProcessCost cost = before.since();
        std::cout << "grouping " << fixed(ms, 1) << " ms (" << count(threads) << " threads, " << fixed(cost.cpuMs, 1)
                  << " ms on the processor, " << cost.pageFaults << " page faults)\n"
                  << std::flush;
    }
    return 0;
}

// --grouping <store>: the store's messages loaded as the view model holds them, then grouped
// round after round (groupRounds).
int runGroupingRounds(const fs::path& data)
{
    reruvaz::test::TempDir dir;
    reruvaz::ZirnAppLogger logger { "ZeveZazi", dir.path() / "logs", 1 << 20, 1, {} };
    std::vector<SharedMailMessage> messages;
    {
        MailStore store(data, &logger);
        auto loaded = store.loadAll().messages;
        messages.reserve(loaded.size());
        for (MailMessage& message : loaded)
            messages.push_back(std::make_shared<const MailMessage>(std::move(message)));
    }
    return groupRounds(messages);
}

// --grouping-generated <count>: as many realistic messages made in memory, their long texts cut to
// 64 bytes, then grouped round after round (groupRounds): the grouping of a million messages
// profiled without a store of 11 GB written and loaded, in some 4 GB of memory. The messages lie
// in the heap otherwise than a loaded store's (each made with its temporaries beside it), so its
// figures compare builds with each other, not with those of --grouping.
int runGeneratedGroupingRounds(std::size_t total)
{
    std::vector<SharedMailMessage> messages;
    messages.reserve(total);
    for (std::size_t i = 0; i < total; ++i)
        messages.push_back(std::make_shared<const MailMessage>(test::makeRealisticMessage(i, { 64, 64, 64 })));
    return groupRounds(messages);
}

// --waiting-changes <store>: a person's clicks while the account's server is out of reach and
// many changes for it wait (stored by the last run, as after a day without the network): the
// store's account pointed at a loopback port that refuses connections, half as many changes
// stored as messages (each the unstar of two messages, as they stand, so that the start redoes
// none), then, once the changes' first round failed, stars clicked one after another, conversations
// opened (each marked read) and a bulk star of many conversations. Each judged by the main
// thread's own processor time in its turn against a frame (16 ms): the clicks themselves, each
// slice of the bulk edit, and the longest turn that each phase posted, printed beside. The store
// keeps the changes and the account (a whole run measures this last, on the smallest store).
constexpr double frameMs = 16;
constexpr std::size_t waitingClicks = 12;
constexpr std::size_t waitingOpened = 8;
constexpr std::size_t waitingBulkConversations = 3'000;

void printLandingTargets(const std::map<std::string, double>& figures);

// A change stored for the server: the star of two messages of a folder as they stand (starred
// when either is), so that the start redoes nothing of it.
struct StoredMessage {
    MailPendingWriteBack::Message message;
    bool starred = false;
};
MailPendingWriteBack starOfPair(std::uint64_t sequence, const reruvaz::Uuid& accountID, const std::string& folder,
    std::uint32_t uidValidity, const StoredMessage& first, const StoredMessage& second)
{
    MailPendingWriteBack change;
    change.sequence = sequence;
    change.accountID = accountID;
    change.isStarred = first.starred || second.starred;
    change.folders.push_back({ folder, uidValidity, MailMailboxKind::inbox, { first.message, second.message } });
    return change;
}

// The figures of --waiting-changes against a frame: the clicks and each slice of the bulk edit
// judged, the longest turn each phase posted printed beside.
void printWaitingTargets(const std::map<std::string, double>& figures)
{
    const auto value = [&](const std::string& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    std::cout << "with " << count(static_cast<std::size_t>(value("waiting-changes")))
              << " changes waiting for a server out of reach, over "
              << count(static_cast<std::size_t>(value("waiting-messages"))) << " messages:\n";
    const auto judged = [&](const std::string& what, const std::string& name, const std::string& posted) {
        target(what, value(name), "ms", frameMs,
            ", by the CPU clock " + fixed(value(name + std::string(cpuClockSuffix)), 1)
                + " ms; the longest turn it posted " + fixed(value(posted), 1) + " ms");
    };
    judged("one star, the longest click turn of " + fixed(value("waiting-star-clicks"), 0), "waiting-star-click",
        "waiting-star-posted-turn");
    judged("a conversation opened, the longest click turn of " + fixed(value("waiting-open-clicks"), 0),
        "waiting-open-click", "waiting-open-posted-turn");
    judged("a bulk star of " + count(waitingBulkConversations) + " conversations, the longest of its "
            + fixed(value("waiting-bulk-slices"), 0) + " slices",
        "waiting-bulk-slice", "waiting-bulk-posted-turn");
    std::cout << "  (not judged) the network back, every change waiting sent again in one round: its longest turn "
              << fixed(value("waiting-retry-turn"), 1) << " ms\n";
    printLandingTargets(figures);
}

// The landings with the server reachable, after the phases above, at each size of
// ZEVEZAZI_SCALE_LANDINGS (default 1000,5000,20000,50000; none above half the messages): a real
// Dovecot on loopback holds the store's messages (a folder of their UIDs and Message-IDs, written
// as Maildir files), and as many changes are stored for it (each the star or unstar of two
// messages starred alike, as they stand), then
//   start   a view model started on the store sends them: the round begins as the load ends (in
//           the load's last turn), and what the server confirms lands as it comes;
//   return  a view model started while the server refuses connections (a relay in this program
//           before it) fails its first round, then the relay lets them through again and
//           retryServerChangesNow() is clicked, as at the network's return;
// each until every change is confirmed and landed. Judged against a frame (16 ms), by the main
// thread's own processor time: every turn the write-back took (its jobs, the click, and at the
// start the load's last turn, which begins the round; the load's own part of that turn is what
// it takes at the smallest size). Beside: the time from the round's begin to the last change
// landed, and the main thread's time in the write-back's turns in all, whose growth from the
// smallest size to the largest is held to the changes' growth (target: at most linear).
std::vector<std::size_t> landingSizes(std::size_t most)
{
    std::vector<std::size_t> sizes { 1'000, 5'000, 20'000, 50'000 };
    if (const char* text = std::getenv("ZEVEZAZI_SCALE_LANDINGS")) {
        sizes.clear();
        for (std::string_view rest = text; !rest.empty();) {
            const std::string_view part = rest.substr(0, rest.find(','));
            rest.remove_prefix(std::min(rest.size(), part.size() + 1));
            if (const auto value = reruvaz::number::parseInteger(part); value && *value > 0)
                sizes.push_back(static_cast<std::size_t>(*value));
        }
    }
    std::erase_if(sizes, [&](std::size_t size) { return size > most; });
    return sizes;
}

void printLandingTargets(const std::map<std::string, double>& figures)
{
    const auto value = [&](const std::string& name) {
        const auto found = figures.find(name);
        return found == figures.end() ? -1.0 : found->second;
    };
    const auto sizes = static_cast<std::size_t>(value("landing-sizes"));
    if (sizes == 0)
        return;
    std::cout << "with the server reachable (a Dovecot on loopback), the changes sent and landed:\n";
    std::vector<std::pair<double, double>> costs; // (changes, main-thread time in the write-back's turns)
    for (std::size_t at = 0; at < sizes; ++at) {
        const auto changes = static_cast<std::size_t>(value("landing-size-" + std::to_string(at)));
        const std::string of = "landing-" + std::to_string(changes);
        std::cout << "  " << count(changes) << " changes:\n";
        target("at a start, the load's last turn (which begins the round)", value(of + "-start-begin-turn"), "ms",
            frameMs,
            ", by the CPU clock " + fixed(value(of + "-start-begin-turn" + std::string(cpuClockSuffix)), 1) + " ms");
        target("at a start, the longest turn of the write-back after it", value(of + "-start-turn"), "ms", frameMs,
            ", by the CPU clock " + fixed(value(of + "-start-turn" + std::string(cpuClockSuffix)), 1) + " ms; "
                + fixed(value(of + "-start-turns"), 0) + " turns, " + fixed(value(of + "-start-cpu"), 1)
                + " ms in all; every change landed " + fixed(value(of + "-start-landed"), 0)
                + " ms after the round began");
        target("the network's return, the click (retryServerChangesNow)", value(of + "-return-click"), "ms", frameMs,
            ", by the CPU clock " + fixed(value(of + "-return-click" + std::string(cpuClockSuffix)), 1) + " ms");
        target("the network's return, the longest turn of the write-back after it", value(of + "-return-turn"), "ms",
            frameMs,
            ", by the CPU clock " + fixed(value(of + "-return-turn" + std::string(cpuClockSuffix)), 1) + " ms; "
                + fixed(value(of + "-return-turns"), 0) + " turns, " + fixed(value(of + "-return-cpu"), 1)
                + " ms in all; every change landed " + fixed(value(of + "-return-landed"), 0) + " ms after the click");
        costs.emplace_back(static_cast<double>(changes), value(of + "-return-cpu"));
    }
    if (costs.size() >= 2 && costs.front().second > 0) {
        const double changesGrowth = costs.back().first / costs.front().first;
        const double costGrowth = costs.back().second / costs.front().second;
        target("the network's return, the write-back's main-thread time from " + count(costs.front().first) + " to "
                + count(costs.back().first) + " changes (" + fixed(changesGrowth, 1) + " times the changes)",
            costGrowth, "times", changesGrowth);
    }
}

// See landingSizes: the landings with the server reachable, as figures.
void measureReachableLandings(const fs::path& data, reruvaz::test::TimedMainLoop& backend,
    reruvaz::ZirnAppLogger& logger, const std::function<void(const char*)>& progress)
{
    struct Named {
        std::uint32_t uid = 0;
        reruvaz::Uuid id;
        std::string header;
        bool starred = false;
    };
    std::vector<Named> named;
    reruvaz::Uuid accountID;
    {
        MailStore store(data, &logger);
        MailPersistenceSnapshot snapshot = store.loadAll();
        accountID = snapshot.messages.front().accountID;
        named.reserve(snapshot.messages.size());
        for (const MailMessage& message : snapshot.messages) {
            if (message.accountID == accountID && message.uid != 0 && !message.messageIDHeader.empty())
                named.push_back({ message.uid, message.id, message.messageIDHeader, message.isStarred });
        }
    }
    malloc_trim(0);
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.uid < b.uid; });
    named.erase(std::unique(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.uid == b.uid; }),
        named.end());
    const std::vector<std::size_t> sizes = landingSizes(named.size() / 2);
    if (sizes.empty())
        return;

    reruvaz::test::DovecotServer server({ .reuseProcesses = true, .user = { "bench", "bench-pass" } });
    constexpr const char* serverFolder = "Scale";
    server.createFolder(serverFolder);
    {
        std::vector<std::string> raws;
        std::vector<std::uint32_t> uids;
        raws.reserve(named.size());
        uids.reserve(named.size());
        for (const Named& message : named) {
            raws.push_back("From: Reports <reports@example.org>\r\nTo: me@example.org\r\nSubject: Report "
                + std::to_string(message.uid) + "\r\nDate: Thu, 17 Dec 2026 10:00:00 +0000\r\nMessage-ID: "
                + message.header + "\r\n\r\nThe report.\r\n");
            uids.push_back(message.uid);
        }
        server.writeMaildirMessagesWithUIDs(serverFolder, raws, uids);
    }
    const auto status = server.status(serverFolder); // Dovecot indexes the files before anything is timed
    progress("the server holds the messages");
    reruvaz::test::IMAPFaultProxy relay(server.plainPort());
    MailAccount account = relay.route(server.account(MailTLSMode::plainLocal));
    account.id = accountID;
    {
        MailStore store(data, &logger);
        store.saveAccounts({ account });
        MailSettings settings;
        settings.syncIntervalMinutes = 24 * 60; // no sync of its own meanwhile
        store.saveSettings(settings);
        store.saveSyncMarks({ MailFolderSyncMark {
            account.id, serverFolder, status.uidValidity, named.back().uid, named.front().uid, false } });
    }
    // The changes pair messages starred alike, so that each stands as the list has it and the
    // start redoes none (one pair at most mixes the two).
    std::vector<const Named*> paired;
    for (const bool starred : { true, false }) {
        for (const Named& message : named) {
            if (message.starred == starred)
                paired.push_back(&message);
        }
    }
    const auto storeChanges = [&](std::size_t changes) {
        MailStore store(data, &logger);
        std::vector<MailPendingWriteBack> stored;
        stored.reserve(changes);
        for (std::size_t i = 0; i < changes; ++i) {
            const Named& first = *paired[2 * i];
            const Named& second = *paired[2 * i + 1];
            stored.push_back(starOfPair(i + 1, account.id, serverFolder, status.uidValidity,
                { { first.uid, first.id, first.header }, first.starred },
                { { second.uid, second.id, second.header }, second.starred }));
        }
        store.savePendingWriteBacks(stored);
        store.savePassword(server.password(), account.id);
    };
    try {
        storeChanges(0);
    } catch (const std::exception& error) {
        std::cout << "no password stored (" << error.what()
                  << "): the landings with the server reachable need the keyring of scripts/test-session.sh\n";
        return;
    }
    const auto outagesSaid = [&] {
        std::size_t said = 0;
        for (const reruvaz::ZirnLogEntry& entry : logger.recentEntries(1000, reruvaz::ZirnLogLevel::warn)) {
            if (entry.message.find("wait for the next connection") != std::string::npos)
                ++said;
        }
        return said;
    };
    // Every turn from `fromMs` on, gathered as the loop runs (the loop keeps only its last 1,024).
    std::vector<reruvaz::test::TimedMainLoop::RecentTurn> turns;
    std::vector<reruvaz::test::TimedMainLoop::RecentTurn> recent;
    double gatheredTo = 0;
    const auto gather = [&] {
        backend.recentTurnsSince(gatheredTo, recent);
        for (const auto& turn : recent) {
            if (turn.startMs >= gatheredTo) {
                turns.push_back(turn);
                gatheredTo = turn.startMs + 1e-6;
            }
        }
    };
    const auto runGathering = [&](const std::function<bool()>& until, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!until() && Clock::now() < deadline) {
            backend.loop->runUntil(until, std::chrono::milliseconds(50));
            gather();
        }
        gather();
        return until();
    };
    const auto ofWriteBack = [](const reruvaz::test::TimedMainLoop::RecentTurn& turn) {
        return turn.job && reruvaz::test::describe(turn).find("WriteBack") != std::string::npos;
    };
    figure("landing-sizes", static_cast<double>(sizes.size()));
    for (std::size_t at = 0; at < sizes.size(); ++at) {
        const std::size_t changes = sizes[at];
        const std::string of = "landing-" + std::to_string(changes);
        figure("landing-size-" + std::to_string(at), static_cast<double>(changes));
        for (const bool atStart : { true, false }) {
            const std::string way = atStart ? "-start" : "-return";
            storeChanges(changes);
            // The conversation the lane keeps open from the phase before is cut at its check too.
            relay.refuseConnections(!atStart);
            if (!atStart)
                relay.cutAfter("NOOP", reruvaz::test::IMAPFaultProxy::When::afterForwarding, { 1, 0 });
            const std::size_t saidBefore = outagesSaid();
            backend.setPhase(of + way);
            turns.clear();
            gatheredTo = backend.msSinceStart(Clock::now());
            auto model = test::makeViewModel(data, logger, true, true);
            if (!runGathering([&] { return !model->messagesLoading->has_value(); }, std::chrono::hours(1))) {
                std::cerr << "the view model did not load\n";
                return;
            }
            double from = 0;
            TurnFigure clicked;
            if (atStart) {
                // The round began in the load's last turn: the turn after which the load was over.
                TurnFigure begin;
                if (!turns.empty()) {
                    begin = { turns.back().ownMs, turns.back().cpuMs };
                    from = turns.back().startMs;
                    std::cout << "load-end " << of << " " << reruvaz::test::describe(turns.back()) << "\n";
                }
                turnFigure(of + "-start-begin-turn", begin);
            } else {
                if (!runGathering([&] { return outagesSaid() > saidBefore; }, std::chrono::seconds(120))) {
                    std::cerr << "the round against refused connections did not fail within two minutes\n";
                    return;
                }
                model->waitForPendingSaves();
                runGathering([] { return false; }, std::chrono::seconds(1));
                relay.clearFaults();
                relay.refuseConnections(false);
                turns.clear();
                from = backend.msSinceStart(Clock::now());
                gatheredTo = from;
                const auto turn = backend.runTurn([&] { model->retryServerChangesNow(); });
                clicked = { turn.ownMs, turn.cpuMs };
                turnFigure(of + "-return-click", clicked);
            }
            const auto landedAll = [&] { return model->pendingServerChangeCount() == 0; };
            if (!runGathering(landedAll, std::chrono::minutes(20))) {
                std::cerr << model->pendingServerChangeCount() << " of " << changes
                          << " changes were not confirmed within 20 minutes\n";
                return;
            }
            const double landedMs = backend.msSinceStart(Clock::now()) - from;
            TurnFigure longest;
            double cpu = atStart ? 0 : clicked.ownMs;
            std::size_t counted = 0;
            for (const auto& turn : turns) {
                if (turn.startMs < from || !ofWriteBack(turn))
                    continue;
                longest = longerOf(longest, { turn.ownMs, turn.cpuMs });
                cpu += turn.ownMs;
                ++counted;
                if (turn.ownMs > frameMs)
                    std::cout << "long-turn " << of << way << " " << reruvaz::test::describe(turn) << "\n";
            }
            turnFigure(of + way + "-turn", longest);
            figure(of + way + "-turns", static_cast<double>(counted));
            figure(of + way + "-cpu", cpu);
            figure(of + way + "-landed", landedMs);
            model->waitForPendingSaves();
            backend.loop->runPending();
            model.reset();
            malloc_trim(0);
            progress((of + way + " measured").c_str());
        }
    }
}

int runWaitingChanges(const fs::path& data)
{
    const MeasuringProcess process;
    const reruvaz::test::TempDir& dir = process.dir;
    // Each turn over a frame by the clock is kept with its job (see TimedMainLoop).
    auto backend = std::make_shared<reruvaz::test::TimedMainLoop>(std::make_shared<reruvaz::RunLoop>(), frameMs);
    reruvaz::MainActor::install(backend);
    reruvaz::ZirnAppLogger logger { "ZeveZazi", dir.path() / "logs", 1 << 20, 1, {} };
    const auto began = Clock::now();
    const auto progress
        = [&](const char* what) { std::cerr << fixed(millisecondsSince(began) / 1000.0, 1) << " s: " << what << "\n"; };

    std::size_t total = 0;
    std::size_t waiting = 0;
    const std::string closedHost = "127.0.0.1";
    {
        MailStore store(data, &logger);
        MailPersistenceSnapshot snapshot = store.loadAll();
        total = snapshot.messages.size();
        if (total < 2) {
            std::cerr << "the store under " << data.string() << " holds no messages\n";
            return 1;
        }
        const MailMessage& first = snapshot.messages.front();
        MailAccount account;
        account.id = first.accountID;
        account.emailAddress = "me@example.org";
        account.imapHost = closedHost;
        account.imapPort = reruvaz::test::closedLoopbackPort();
        account.imapTLSMode = MailTLSMode::plainLocal;
        account.username = "me";
        store.saveAccounts({ account });
        // With its password the lane's round ends at the refused connection; without a keyring
        // (outside scripts/test-session.sh) at the missing password: the main thread's part is the same.
        try {
            store.savePassword("secret", account.id);
        } catch (const std::exception& error) {
            std::cout << "no password stored (" << error.what() << "): the rounds fail before connecting\n";
        }
        store.saveSyncMarks({ MailFolderSyncMark { account.id, "INBOX", removalUIDValidity,
            static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(1), false } });
        std::vector<MailPendingWriteBack> changes;
        // ZEVEZAZI_SCALE_WAITING sets another count (1000: the same clicks with few waiting).
        waiting = total / 2;
        if (const char* text = std::getenv("ZEVEZAZI_SCALE_WAITING")) {
            if (const auto value = reruvaz::number::parseInteger(text); value && *value >= 0)
                waiting = std::min(total / 2, static_cast<std::size_t>(*value));
        }
        changes.reserve(waiting);
        for (std::size_t i = 0; i < waiting; ++i) {
            const MailMessage& first = snapshot.messages[2 * i];
            const MailMessage& second = snapshot.messages[2 * i + 1];
            changes.push_back(starOfPair(i + 1, account.id, "INBOX", removalUIDValidity,
                { { first.uid, first.id, first.messageIDHeader }, first.isStarred },
                { { second.uid, second.id, second.messageIDHeader }, second.isStarred }));
        }
        store.savePendingWriteBacks(changes);
    }
    malloc_trim(0);
    progress("the changes stored");
    figure("waiting-messages", static_cast<double>(total));
    figure("waiting-changes", static_cast<double>(waiting));

    auto model = test::makeViewModel(data, logger, true, true);
    backend->loop->runUntil([&] { return !model->messagesLoading->has_value(); }, std::chrono::hours(1));
    progress("loaded");
    backend->loop->runUntil([&] { return listsAreQuiet(*model); }, std::chrono::hours(1));
    if (model->messages->size() != total) {
        std::cerr << "the view model holds " << model->messages->size() << " of " << total << " messages\n";
        return 1;
    }
    // The changes' first round failed: the account's retry is timed, as after an outage began.
    const auto outageSaid = [&] {
        for (const reruvaz::ZirnLogEntry& entry : logger.recentEntries(50, reruvaz::ZirnLogLevel::warn)) {
            if (entry.message.find("wait for the next connection") != std::string::npos)
                return true;
        }
        return false;
    };
    const auto failing = Clock::now();
    while (!outageSaid() && Clock::now() - failing < std::chrono::seconds(60))
        backend->loop->runUntil([] { return false; }, std::chrono::milliseconds(100));
    if (!outageSaid()) {
        std::cerr << "the changes' first round did not fail within a minute\n";
        return 1;
    }
    model->waitForPendingSaves();
    backend->loop->runPending();
    progress("the first round failed");

    // The turns each phase posted after its clicks, until the lists stand (saves left running:
    // a person's next click comes while the last save may still be written).
    const auto settle = [&] {
        backend->loop->runPending();
        backend->loop->runUntil(
            [&] { return listsAreQuiet(*model) && !model->isEditingInBulk(); }, std::chrono::hours(1));
    };
    const auto spread = [&](std::size_t wanted, const std::function<bool(const MailThread&)>& fits) {
        std::vector<MailThread> chosen;
        const auto visible = model->visibleThreads();
        const std::size_t step = std::max<std::size_t>(1, visible.size() / (wanted + 1));
        for (std::size_t at = step; at < visible.size() && chosen.size() < wanted; at += step) {
            if (fits(visible[at]))
                chosen.push_back(visible[at]);
        }
        return chosen;
    };
    // The clicks of a phase: the longest click turn, and the longest turn the clicks posted.
    const auto clicks = [&](const std::string& name, const std::vector<MailThread>& threads,
                            const std::function<void(const MailThread&)>& act) {
        backend->setPhase(name);
        backend->takeLongest();
        TurnFigure longestClick;
        double posted = 0;
        for (const MailThread& thread : threads) {
            const auto turn = backend->runTurn([&] {
                act(thread);
                benchmark::DoNotOptimize(model->visibleThreads().size());
            });
            longestClick = longerOf(longestClick, { turn.ownMs, turn.cpuMs });
            backend->takeLongest();
            settle();
            posted = std::max(posted, backend->takeLongest());
        }
        turnFigure(name + "-click", longestClick);
        figure(name + "-posted-turn", posted);
        figure(name + "-clicks", static_cast<double>(threads.size()));
        model->waitForPendingSaves();
        backend->loop->runPending();
    };
    model->selectMailbox(MailMailboxKind::inbox);
    settle();
    clicks("waiting-star", spread(waitingClicks, [](const MailThread&) { return true; }),
        [&](const MailThread& thread) { model->toggleStar(thread); });
    clicks("waiting-open", spread(waitingOpened, [](const MailThread& t) { return t.hasUnread; }),
        [&](const MailThread& thread) { model->selectThread(thread); });
    // The bulk star: its slices go a turn each (see isEditingInBulk), found among the turns by
    // their job.
    {
        std::set<std::string> chosen;
        for (const MailThread& thread : spread(waitingBulkConversations, [](const MailThread&) { return true; }))
            chosen.insert(thread.id);
        model->selectedThreadIDs.set(std::move(chosen));
        model->isMultiSelectMode.set(true);
        settle();
        backend->setPhase("waiting-bulk-star");
        backend->takeLongest();
        const double from = backend->msSinceStart(Clock::now());
        const auto turn = backend->runTurn([&] {
            model->bulkStar();
            benchmark::DoNotOptimize(model->visibleThreads().size());
        });
        settle();
        const double posted = backend->takeLongest();
        std::vector<reruvaz::test::TimedMainLoop::RecentTurn> turns;
        backend->recentTurnsSince(from, turns);
        TurnFigure longestSlice { turn.ownMs, turn.cpuMs };
        std::size_t slices = 1;
        for (const auto& recent : turns) {
            if (recent.job && reruvaz::test::describe(recent).find("editBulkSlice") != std::string::npos) {
                longestSlice = longerOf(longestSlice, { recent.ownMs, recent.cpuMs });
                ++slices;
            }
        }
        turnFigure("waiting-bulk-slice", longestSlice);
        figure("waiting-bulk-slices", static_cast<double>(slices));
        figure("waiting-bulk-posted-turn", posted);
        model->waitForPendingSaves();
        backend->loop->runPending();
    }
    // The network back: every change waiting goes in one round, which fails again. Not judged
    // against the frame: the round takes every change (the lane sends them all in one
    // conversation), so its turns grow with what waits.
    {
        backend->setPhase("waiting-retry");
        backend->takeLongest();
        const auto turn = backend->runTurn([&] { model->retryServerChangesNow(); });
        // A round against a port that refuses ends within milliseconds; its end lands in a turn.
        backend->loop->runUntil([] { return false; }, std::chrono::seconds(3));
        turnFigure("waiting-retry-turn", longerOf({ turn.ownMs, turn.cpuMs }, { backend->takeLongest(), 0 }));
        model->waitForPendingSaves();
        backend->loop->runPending();
    }
    for (const auto& turn : backend->longTurns) {
        if (turn.phase.starts_with("waiting-"))
            std::cout << "long-turn " << reruvaz::test::describe(turn) << "\n";
    }
    progress("measured");
    model.reset();
    progress("ended");
    measureReachableLandings(data, *backend, logger, progress);
    reruvaz::MainActor::uninstall();
    printWaitingTargets(printedFigures);
    std::cout << measuredToTheEnd << "\n";
    return reruvaz::test::exitStatusOfTargets();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--measure")
        return runMeasure(argv[2], false);
    if (argc == 3 && std::string_view(argv[1]) == "--tray")
        return runMeasure(argv[2], false, true);
    if (argc == 3 && std::string_view(argv[1]) == "--growth")
        return runMeasure(argv[2], true);
    if (argc == 3 && std::string_view(argv[1]) == "--grouping")
        return runGroupingRounds(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--grouping-generated") {
        const auto total = reruvaz::number::parseInteger(argv[2]);
        if (!total || *total <= 0)
            return 2;
        return runGeneratedGroupingRounds(static_cast<std::size_t>(*total));
    }
    if (argc == 3 && std::string_view(argv[1]) == "--program")
        return runProgram(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--check-store")
        return runCheckStore(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--waiting-changes")
        return runWaitingChanges(argv[2]);
    if (argc == 3 && std::string_view(argv[1]) == "--star-all") {
        std::cout << "the journal of a bulk edit (the stars of eight tenths of the messages turned, a tenth a save): "
                  << fixed(leaveJournal(argv[2], true), 1) << " MiB\n";
        return 0;
    }
    if (argc == 4 && std::string_view(argv[1]) == "--write-store") {
        const fs::path home = argv[2];
        const auto total = reruvaz::number::parseInteger(argv[3]);
        if (!total || *total <= 0)
            return 2;
        const fs::path store = home / "data" / "Davovav" / "ZeveZazi";
        fs::create_directories(store);
        reruvaz::ZirnAppLogger logger("ZeveZazi", home / "logs", 1 << 20, 1, {});
        writeStore(store, static_cast<std::size_t>(*total), logger);
        return 0;
    }

    // --stores <home> <home>...: stores written before with --write-store, measured where they
    // are and kept (a measure adds the mail it lands and moves a few to the trash), the growth
    // from the first to the last, its interleaved rounds first.
    if (argc >= 3 && std::string_view(argv[1]) == "--stores") {
        std::map<std::size_t, std::map<std::string, double>> results;
        std::vector<std::size_t> measured;
        reruvaz::test::TempDir dir;
        const WindowFigures demoWindow = launchWindow(dir.path() / "demo");
        const auto storeOf = [](const fs::path& home) { return home / "data" / "Davovav" / "ZeveZazi"; };
        for (int i = 2; i < argc; ++i) {
            if (!fs::exists(storeOf(argv[i]) / MailStore::messagesFileName)) {
                std::cerr << "no store under " << argv[i] << " (write one with --write-store)\n";
                return 2;
            }
        }
        std::vector<GrowthRound> rounds;
        if (argc >= 4)
            rounds = measureGrowthRounds(storeOf(argv[2]), storeOf(argv[argc - 1]));
        for (int i = 2; i < argc; ++i) {
            const fs::path home = argv[i];
            const fs::path store = storeOf(home);
            auto figures = measureInChild(store);
            const auto size = static_cast<std::size_t>(figures["messages"]);
            if (size == 0)
                return 1;
            std::cout << "\n" << count(size) << " messages under " << home.string() << "\n" << std::flush;
            const WindowFigures window = launchWindow(home);
            printSize(size, figures, window, demoWindow);
            measured.push_back(size);
            results[size] = std::move(figures);
        }
        if (measured.size() >= 2) {
            printGrowth(results, measured.front(), measured.back(), !rounds.empty());
            printGrowthRounds(rounds, measured.front(), measured.back());
        }
        return measureFailed ? 1 : reruvaz::test::exitStatusOfTargets();
    }

    // Anything else (--help, a mistyped option) gets the usage: taken for a whole run, it wrote
    // stores of a million messages, some 12 GB, where the caller only asked how to call it.
    if (argc > 1) {
        const bool help = argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
        (help ? std::cout : std::cerr)
            << "usage: MailboxScaleBenchmark                       a whole run: a store of each size of\n"
               "                                                    ZEVEZAZI_SCALE_SIZES (default 100000,1000000)\n"
               "                                                    written in a temporary folder, measured, removed\n"
               "       MailboxScaleBenchmark --write-store <home> <count>   write a store under <home>/data and keep "
               "it\n"
               "       MailboxScaleBenchmark --measure <home>/data/Davovav/ZeveZazi   the in-process figures of one "
               "store\n"
               "       MailboxScaleBenchmark --tray <home>/data/Davovav/ZeveZazi   its load and the tray's popover "
               "alone\n"
               "       MailboxScaleBenchmark --growth <home>/data/Davovav/ZeveZazi   those of its interleaved growth "
               "rounds\n"
               "       MailboxScaleBenchmark --grouping <home>/data/Davovav/ZeveZazi   its grouping alone, round after "
               "round\n"
               "       MailboxScaleBenchmark --grouping-generated <count>   the same on messages made in memory\n"
               "       MailboxScaleBenchmark --program <home>       the real program alone on a store (with its\n"
               "                                                    journal's fold first, when a bulk edit left one)\n"
               "       MailboxScaleBenchmark --check-store <home>/data/Davovav/ZeveZazi   how a store loads\n"
               "       MailboxScaleBenchmark --waiting-changes <home>/data/Davovav/ZeveZazi   clicks with half as "
               "many\n"
               "                                                    changes as messages waiting for a server out of\n"
               "                                                    reach (keeps the changes and that account), then\n"
               "                                                    their landing with a Dovecot on loopback\n"
               "       MailboxScaleBenchmark --star-all <home>/data/Davovav/ZeveZazi   a bulk edit's journal left: "
               "the\n"
               "                                                    stars of most messages turned\n"
               "       MailboxScaleBenchmark --stores <home> <home>...   measure stores written before, and their "
               "growth\n";
        return help ? 0 : 2;
    }

    const auto all = sizes();
    reruvaz::test::TempDir dir;
    std::map<std::size_t, std::map<std::string, double>> results;
    const auto texts = textSizes();
    std::cout << "texts of each message: " << texts.plain << " B plain, " << texts.html << " B HTML, " << texts.raw
              << " B raw-source preview\n";
    // The anchor of the browser engine's start (see its target below).
    const WindowFigures demoWindow = launchWindow(dir.path() / "demo");
    fs::remove_all(dir.path() / "demo");
    // Every store written first, so that the rounds of the growth interleave the sizes.
    const auto homeOf = [&](std::size_t size) { return dir.path() / count(size); };
    const auto storeOf = [&](std::size_t size) { return homeOf(size) / "data" / "Davovav" / "ZeveZazi"; };
    for (const std::size_t size : all) {
        const fs::path home = homeOf(size);
        const fs::path store = storeOf(size);
        fs::create_directories(store);
        // A whole copy beside it for a save, and room to spare for everyone else.
        const double needed
            = static_cast<double>(size) * static_cast<double>(texts.plain + texts.html + texts.raw) * 1.2;
        if (freeDiskBytes(home) < 2 * needed + (std::size_t { 4 } << 30)) {
            std::cerr << count(size) << " messages need about " << fixed(2 * needed / 1e9, 1)
                      << " GB free beside 4 GB to spare; " << fixed(freeDiskBytes(home) / 1e9, 1)
                      << " GB are free. Set ZEVEZAZI_SCALE_SIZES to smaller sizes.\n";
            return 1;
        }
        const auto generating = Clock::now();
        {
            reruvaz::ZirnAppLogger logger("ZeveZazi", home / "logs", 1 << 20, 1, {});
            writeStore(store, size, logger);
        }
        std::cout << "\n"
                  << count(size) << " messages: messages.json "
                  << fixed(static_cast<double>(fs::file_size(store / MailStore::messagesFileName)) / 1048576.0, 1)
                  << " MiB, written in " << fixed(millisecondsSince(generating) / 1000.0, 1) << " s\n"
                  << std::flush;
    }
    std::vector<GrowthRound> rounds;
    if (all.size() >= 2)
        rounds = measureGrowthRounds(storeOf(all.front()), storeOf(all.back()));
    for (const std::size_t size : all) {
        std::cout << "\n" << count(size) << " messages\n" << std::flush;
        auto figures = measureInChild(storeOf(size));
        const WindowFigures window = launchWindow(homeOf(size));
        printSize(size, figures, window, demoWindow);
        // Last on the store, which it leaves with its changes waiting; on the base size alone.
        if (size == all.front())
            printWaitingTargets(measureInChild(storeOf(size), "--waiting-changes"));
        fs::remove_all(homeOf(size));
        results[size] = std::move(figures);
    }

    if (all.size() >= 2) {
        printGrowth(results, all.front(), all.back(), !rounds.empty());
        printGrowthRounds(rounds, all.front(), all.back());
    }
    return measureFailed ? 1 : reruvaz::test::exitStatusOfTargets();
}
