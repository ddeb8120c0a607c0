// Importing an mbox archive of 10,000 realistic messages (Tests/Support/RealisticMessages.h,
// written as RFC 5322 by the composer's .eml export) into a view model that holds 20,000, each
// figure beside the anchor it is held to, timed in the same run:
// - the whole import, from the call until the messages have landed, against the core's
//   parseMboxFile of the same archive alone (target: at most 1.25x), with Python's mailbox and
//   email packages reading the archive printed beside;
// - the import with its save on disk against `mu index` (maildir-utils) reading the same messages
//   as a Maildir into a new database (target: at most 1x);
// - the longest stretch the main thread was busy meanwhile against one regrouping of the
//   30,000 messages into threads (target: at most 1.5x);
// - the peak resident size from the start of the import to the end of its save against the
//   records' size, the messages file and the journal's entries afterwards (at most twice, plus
//   64 MB); the peak of loading the held mail before it is printed beside.
// ZEVEZAZI_BENCH_MESSAGES sets another archive size (the view model holds twice as many).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/RunLoop.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/BenchmarkRatio.h"
#include "Support/MuIndex.h"
#include "Support/Percentiles.h"
#include "Support/ProcessMemory.h"
#include "Support/RealisticMessages.h"
#include "Support/TempDir.h"
#include "Support/ViewModelHarness.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/Import/MailMessageImport.h"
#include "ZeveZaziCore/PluginHost/MailPluginManager.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Store/MailStoreJournal.h"
#include "ZeveZaziCore/Triage/SmartTriageThreads.h"

namespace {

namespace fs = std::filesystem;
using namespace zevezazi;
using Clock = std::chrono::steady_clock;

// Benchmarks/<Module>/<Folder>/ lies three levels below the source root.
const fs::path sourceRoot = ZEVEZAZI_SOURCE_ROOT;

using reruvaz::test::fixed;
using reruvaz::test::millisecondsSince;

void report(const std::string& what, double value, double anchor, double target)
{
    reruvaz::test::reportRatio(what, value, anchor, target, 1);
}

// The archive's messages, each the composer's .eml export with LF line ends.
std::vector<std::string> archiveMessages(std::size_t first, std::size_t count)
{
    std::vector<std::string> messages;
    messages.reserve(count);
    for (std::size_t i = first; i < first + count; ++i) {
        const auto bytes = MIMEComposer::exportMessageAsEML(test::makeRealisticMessage(i));
        std::string message;
        message.reserve(bytes.size());
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            if (!(bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n'))
                message += static_cast<char>(bytes[at]);
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

// The messages as an mbox archive ("mboxrd": a body line starting with "From ", after any ">",
// gets one more ">").
void writeArchive(const fs::path& path, const std::vector<std::string>& messages)
{
    std::ofstream out(path, std::ios::binary);
    for (const std::string& message : messages) {
        out << "From finance@example.com Sat Mar 14 09:00:00 2026\n";
        std::size_t start = 0;
        while (start < message.size()) {
            std::size_t end = message.find('\n', start);
            if (end == std::string::npos)
                end = message.size();
            const std::string_view line(message.data() + start, end - start);
            if (line.find_first_not_of('>') != std::string_view::npos
                && line.substr(line.find_first_not_of('>')).starts_with("From "))
                out << '>';
            out << line << '\n';
            start = end + 1;
        }
        out << '\n';
    }
}

double pythonMilliseconds(const fs::path& archive)
{
    const auto result = reruvaz::ZirnProcessRunner::run("/usr/bin/env",
        { "python3", (sourceRoot / "Benchmarks/ZeveZaziApp/ViewModels/python_mailbox_import.py").string(),
            archive.string() },
        { .captureFullStdout = true });
    const std::string output = result.stdoutString();
    const std::string key = "python_mailbox_ms=";
    const std::size_t at = output.find(key);
    if (result.exitCode != 0 || at == std::string::npos)
        throw std::runtime_error("the Python baseline failed: " + result.stderrString());
    std::string_view rest = std::string_view(output).substr(at + key.size());
    return reruvaz::number::parseDouble(rest.substr(0, rest.find('\n'))).value_or(0);
}

} // namespace

int main()
{
    reruvaz::test::TempDir dir;
    reruvaz::test::ScopedEnv dataHome("XDG_DATA_HOME", (dir.path() / "xdg-data").c_str());
    reruvaz::test::ScopedEnv configHome("XDG_CONFIG_HOME", (dir.path() / "xdg-config").c_str());
    const fs::path data = dir.path() / "data";
    const fs::path archive = dir.path() / "archive.mbox";
    auto loop = std::make_shared<reruvaz::RunLoop>();
    reruvaz::MainActor::install(loop);
    reruvaz::ZirnAppLogger logger("ZeveZazi", dir.path() / "logs", 1 << 20, 1, {});

    const std::size_t count = test::realisticMessageCountFromEnvironment();
    MailAccount account;
    account.emailAddress = "me@example.org";
    account.imapHost = "imap.example.org";
    {
        std::vector<MailMessage> held;
        held.reserve(2 * count);
        for (std::size_t i = 0; i < 2 * count; ++i)
            held.push_back(test::makeRealisticMessage(i));
        MailStore seed(data, &logger);
        seed.saveAccounts({ account });
        seed.saveMessages(held);
    }
    // The archive holds older mail than the view model, as an archive of past mail does.
    const std::vector<std::string> messages = archiveMessages(2 * count, count);
    writeArchive(archive, messages);
    reruvaz::test::writeMaildir(dir.path() / "maildir", messages);
    const std::optional<double> mu = reruvaz::test::muIndexMilliseconds(dir.path(), dir.path() / "maildir");
    std::cout << "held: " << 2 * count << ", archive: " << count << " messages, "
              << fixed(static_cast<double>(fs::file_size(archive)) / 1048576.0, 1) << " MiB\n";

    // The core alone, and Python, on the same archive. Each round writes the attachment files into
    // a folder of its own, as the view model's import writes them all: a second round into the
    // first one's folder found every file there and only compared it, skipping the writes and
    // their syncs. Each round starts, like the import, with the free memory handed back to the
    // system: the records it makes (about 54 KB a message) then cost their first touch in both.
    // Without that, the core's records reused the pages the seeding above had left free while
    // the import's faulted in fresh ones, 136,000 page faults and half the core's time.
    double core = 1e300;
    for (int round = 0; round < 2; ++round) {
        malloc_trim(0);
        const auto start = Clock::now();
        auto imported = MailMessageImport::parseMboxFile(archive, account.id, MailMailboxKind::inbox,
            dir.path() / ("core-attachments-" + std::to_string(round)), std::chrono::system_clock::now());
        core = std::min(core, millisecondsSince(start));
        if (!imported || imported->messages.size() != count) {
            std::cerr << "the core import read " << (imported ? imported->messages.size() : 0) << " messages\n";
            return 1;
        }
    }
    const double python = pythonMilliseconds(archive);

    malloc_trim(0);
    reruvaz::test::resetPeakResident();
    auto model = test::makeViewModel(data, logger, true);
    model->waitForPendingSaves();
    // The held mail's search texts are folded and indexed on worker threads after the load. That
    // work belongs to the load, not to the import: left running, it took a fifth of the processor
    // time measured as the import's and competed with it for the cores, while the anchor runs
    // alone.
    loop->runUntil(
        [&] { return !model->isFoldingSearchTexts() && !model->isIndexingSearchTexts(); }, std::chrono::minutes(10));
    loop->runPending();
    const std::size_t before = model->messages->size();
    // Loading the held mail has a peak of its own (the store's file and its records); the import's
    // is measured from here, with the held records resident.
    const double constructionPeak = reruvaz::test::peakResidentMiB();
    malloc_trim(0);
    reruvaz::test::resetPeakResident();

    // The main thread runs its jobs as they come; each turn of the loop is timed.
    double longestTurn = 0;
    const auto start = Clock::now();
    model->importMailFiles({ archive });
    longestTurn = millisecondsSince(start);
    while (model->isImporting()) {
        const auto turn = Clock::now();
        if (loop->runPending() > 0)
            longestTurn = std::max(longestTurn, millisecondsSince(turn));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double import = millisecondsSince(start);
    model->waitForPendingSaves();
    const double saved = millisecondsSince(start);
    // The rewrite of the messages file that the save began goes on between saves: its end is
    // waited for, so that the two files are read at rest and the peak includes it.
    model->waitUntilStoreIdle();
    const double peak = reruvaz::test::peakResidentMiB();
    // What the save left on disk: the records are in the messages file and the journal's entries.
    const double messagesFileMiB = static_cast<double>(fs::file_size(data / "messages.json")) / 1048576.0;
    const double journalMiB = static_cast<double>(MailStoreJournal::wholeEnd(data / "messages.journal")) / 1048576.0;
    if (model->messages->size() != before + count) {
        std::cerr << "the view model holds " << model->messages->size() << " messages, expected " << before + count
                  << "\n";
        return 1;
    }

    double regroup = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto turn = Clock::now();
        auto threads = SmartTriageEngine::groupSharedThreads(
            std::span<const SharedMailMessage>(*model->messages), {}, {}, std::chrono::system_clock::now());
        benchmark::DoNotOptimize(SmartTriageEngine::sortThreads(std::move(threads), MailSortOrder::newestFirst));
        regroup = std::min(regroup, millisecondsSince(turn));
    }

    report("import into the view model", import, core, 1.25);
    std::cout << "Python mailbox and email on the archive: " << fixed(python, 1) << " ms (" << fixed(python / import, 2)
              << "x the view model's import)\n";
    if (mu)
        report("import with its save on disk", saved, *mu, 1.0);
    else
        std::cout << "import with its save on disk: " << fixed(saved, 1) << " ms (mu is not installed)\n";
    report("longest main-thread turn", longestTurn, regroup, 1.5);
    const double records = messagesFileMiB + journalMiB;
    const double limit = 2 * records + 64;
    std::cout << "after the save: " << fixed(messagesFileMiB, 1) << " MiB in messages.json, " << fixed(journalMiB, 1)
              << " MiB of entries in messages.journal\n";
    std::cout << "peak resident while loading the held mail: " << fixed(constructionPeak, 1) << " MiB\n";
    std::cout << "peak resident during the import: " << fixed(peak, 1) << " MiB against records of "
              << fixed(records, 1) << " MiB (target at most " << fixed(limit, 1) << " MiB) "
              << reruvaz::test::verdict(peak <= limit) << "\n";
    model.reset();
    reruvaz::MainActor::uninstall();
    return reruvaz::test::exitStatusOfTargets();
}
