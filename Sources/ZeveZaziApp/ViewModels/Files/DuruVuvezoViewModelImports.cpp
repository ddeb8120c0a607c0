// Importing ".eml" files and mbox archives: read and filed on a worker, merged and grouped on
// another, landed on the main thread in the order they were asked for.

#include "ZeveZaziApp/ViewModels/Files/DuruVuvezoViewModelFiles.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "ReruVaz/Basics/SharedList.h"
#include "ReruVaz/Concurrency/BackgroundRelease.h"
#include "ReruVaz/Concurrency/MainActor.h"
#include "ReruVaz/Concurrency/OrderedBatchPipeline.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziApp/ViewModels/Loading/DuruVuvezoViewModelLoading.h"
#include "ZeveZaziApp/ViewModels/People/DuruVuvezoViewModelPeople.h"
#include "ZeveZaziApp/ViewModels/Threads/DuruVuvezoViewModelCache.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/IMAP/ParallelEnrichment.h"
#include "ZeveZaziCore/Import/MailMessageImport.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Store/MailStore.h"
#include "ZeveZaziCore/Triage/SmartTriageRules.h"
#include "ZeveZaziCore/Triage/SmartTriageSearch.h"

namespace zevezazi {

namespace fs = std::filesystem;
using reruvaz::zirnText;

namespace {

// How an import's messages are made: whose they are, and the rules and lists in force when the
// import was asked for, by which the worker files them.
struct ImportFiling {
    reruvaz::Uuid accountID;
    fs::path attachmentsDirectory;
    reruvaz::TimePoint now;
    std::vector<MailRule> rules;
    std::unordered_set<std::string> blockedSenders;
    std::unordered_set<std::string> mutedThreadIDs;
};

} // namespace

// One call of importMailFiles: what it asked for, and what the worker made of it.
struct DuruVuvezoViewModelFiles::ImportJob {
    struct Failure {
        std::string name; // the file's last path component, for the log
        std::string error;
    };
    std::vector<fs::path> urls;
    ImportFiling filing;

    // Filled by the worker, so that the main thread only has to place the messages.
    std::vector<Failure> failures; // in file order
    // Every message in import order, as the list holds it once landed: the receive plugins are
    // asked about these, without a walk over the whole list to find them by id.
    std::vector<SharedMailMessage> imported;
    // The same messages in the order they join the list: newest first, and among equal dates the
    // last imported first.
    std::vector<SharedMailMessage> arriving;
    // Made on a worker from the list at data revision `preparedRevision`: the list with the
    // arrivals merged in, and its summary. Landed only while that revision still holds.
    std::vector<SharedMailMessage> merged;
    std::unique_ptr<DuruVuvezoViewModelThreads::Summary> summary;
    std::uint64_t preparedRevision = 0;
    // The inbox's visible list of `merged`, made with the summary from `sourceInputs` at
    // `preparedAt`, so that landing does not group the whole list into threads again.
    DuruVuvezoViewModelThreads::ThreadSourceInputs sourceInputs;
    std::shared_ptr<VisibleThreadList::Source> source;
    MessageThreadPlaces sourcePlaces; // of `source`
    reruvaz::TimePoint preparedAt {};
};

namespace {

// `held` with `arriving` (newest first) merged in. A sorted list only needs a merge; the held
// messages are moved, not copied.
std::vector<SharedMailMessage> mergedList(std::vector<SharedMailMessage> held, std::vector<SharedMailMessage> arriving)
{
    if (!std::is_sorted(held.begin(), held.end(), isNewerMessage)) {
        arriving.insert(arriving.end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
        std::stable_sort(arriving.begin(), arriving.end(), isNewerMessage);
        return arriving;
    }
    std::vector<SharedMailMessage> merged;
    merged.reserve(held.size() + arriving.size());
    std::merge(std::make_move_iterator(arriving.begin()), std::make_move_iterator(arriving.end()),
        std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()), std::back_inserter(merged),
        isNewerMessage);
    return merged;
}

std::string extensionOf(const fs::path& path)
{
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    return reruvaz::text::lowercased(extension);
}

// The messages of an archive are parsed in batches of at most this many messages or bytes, on a
// few threads while the archive is still being split: small enough that a batch's raw bytes cost
// little memory, large enough that handing batches around costs little time.
constexpr std::size_t importBatchMessages = 32;
constexpr std::size_t importBatchBytes = 4 << 20;

using ImportedMessage = std::pair<SharedMailMessage, SmartTriageEngine::MessageSearchText>;

ImportedMessage fileImported(const ImportFiling& job, MailMessage message)
{
    auto filed = std::make_shared<const MailMessage>(
        SmartTriageEngine::applyRules(job.rules, std::move(message), job.blockedSenders, job.mutedThreadIDs));
    auto text = SmartTriageEngine::makeMessageSearchText(*filed);
    return { std::move(filed), std::move(text) };
}

// Every message of the archive, parsed, filed and folded, in file order. On a read error nothing
// of the file is returned.
reruvaz::Result<std::vector<ImportedMessage>, std::error_code> importArchive(
    const fs::path& url, const ImportFiling& job)
{
    std::vector<ImportedMessage> imported;
    const std::size_t threads = ParallelEnrichment::suggestedThreadCount(std::numeric_limits<std::size_t>::max());
    reruvaz::OrderedBatchPipeline<std::string, ImportedMessage> pipeline(
        threads, 2 * threads,
        [&job](std::string& raw) {
            return fileImported(job,
                MailMessageImport::importMessage(
                    raw, job.accountID, MailMailboxKind::inbox, job.attachmentsDirectory, job.now));
        },
        [&imported](std::vector<ImportedMessage>&& batch) {
            imported.insert(
                imported.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        });
    std::vector<std::string> batch;
    std::size_t batchBytes = 0;
    auto read = MailMessageImport::readMboxFile(url, [&](std::string_view raw) {
        batch.emplace_back(raw);
        batchBytes += raw.size();
        if (batch.size() >= importBatchMessages || batchBytes >= importBatchBytes) {
            pipeline.submit(std::exchange(batch, {}));
            batchBytes = 0;
        }
    });
    if (!read)
        return reruvaz::fail(read.error());
    if (!batch.empty())
        pipeline.submit(std::move(batch));
    pipeline.finish();
    return imported;
}

} // namespace

DuruVuvezoViewModelFiles::DuruVuvezoViewModelFiles(DuruVuvezoViewModel& owner)
    : m_viewModel(owner)
{
}

DuruVuvezoViewModelFiles::~DuruVuvezoViewModelFiles() = default;

// ---- import ----

void DuruVuvezoViewModelFiles::presentImportMailFilesPanel()
{
    if (!m_viewModel.m_desktop.fileChooser)
        return;
    const auto chosen = m_viewModel.m_desktop.fileChooser->chooseFilesToOpen(
        zirnText("Import .eml or .mbox Mail Archives", ".eml veya .mbox Posta Arşivi İçe Aktar", *m_viewModel.language),
        { "eml", "mbox" });
    if (!chosen.empty())
        importMailFiles(chosen);
}

void DuruVuvezoViewModelFiles::importMailFiles(const std::vector<fs::path>& urls)
{
    auto job = std::make_shared<ImportJob>();
    job->urls = urls;
    if (*m_viewModel.selectedAccountID) {
        job->filing.accountID = **m_viewModel.selectedAccountID;
    } else if (const auto real = m_viewModel.realAccounts(); !real.empty()) {
        job->filing.accountID = real.front().id;
    } else if (!m_viewModel.accounts->empty()) {
        job->filing.accountID = m_viewModel.accounts->front().id;
    } else {
        job->filing.accountID = reruvaz::Uuid::random();
    }
    job->filing.attachmentsDirectory = m_viewModel.m_store->attachmentsDirectory();
    job->filing.now = m_viewModel.m_clock->now();
    job->filing.rules = *m_viewModel.rules;
    job->filing.blockedSenders.insert(m_viewModel.blockedSenders->begin(), m_viewModel.blockedSenders->end());
    job->filing.mutedThreadIDs.insert(m_viewModel.mutedThreadIDs->begin(), m_viewModel.mutedThreadIDs->end());
    m_imports.push_back(std::move(job));
    // One import is read at a time, so they land in the order they were asked for.
    if (m_imports.size() == 1)
        startNextImport();
}

void DuruVuvezoViewModelFiles::startNextImport()
{
    // An import leaves out what is stored already: it waits for the stored messages.
    if (m_imports.empty() || m_viewModel.m_loading->isReading())
        return;
    std::shared_ptr<ImportJob> job = m_imports.front();
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    // Reading and parsing (and writing attachment files) block on the disk: all of it runs here,
    // and so does everything about the messages that does not need the stored ones.
    reruvaz::WorkerPool::shared().post([weak, job, texts = m_viewModel.m_threadCaches->searchTexts()] {
        std::vector<ImportedMessage> imported;
        for (const fs::path& url : job->urls) {
            const std::string extension = extensionOf(url);
            if (extension != "eml" && extension != "mbox")
                continue;
            std::optional<std::string> error;
            std::vector<ImportedMessage> file;
            try {
                if (extension == "eml") {
                    auto message = MailMessageImport::parseEMLFile(url, job->filing.accountID, MailMailboxKind::inbox,
                        job->filing.attachmentsDirectory, job->filing.now);
                    if (message)
                        file.push_back(fileImported(job->filing, std::move(message).value()));
                    else
                        error = message.error().message();
                } else {
                    auto archive = importArchive(url, job->filing);
                    if (archive)
                        file = std::move(archive).value();
                    else
                        error = archive.error().message();
                }
            } catch (const std::exception& failure) {
                // A message that cannot be parsed or stored fails its whole file.
                file.clear();
                error = failure.what();
            }
            if (error)
                job->failures.push_back({ url.filename().string(), std::move(*error) });
            imported.insert(imported.end(), std::make_move_iterator(file.begin()), std::make_move_iterator(file.end()));
        }
        job->imported.reserve(imported.size());
        for (const ImportedMessage& message : imported)
            job->imported.push_back(message.first);
        job->arriving = job->imported;
        // As if each message had been put in front of the list in turn and the whole list then
        // sorted stably, newest first: among equal dates the last imported comes first, and the
        // imported ones come before the stored ones.
        std::reverse(job->arriving.begin(), job->arriving.end());
        std::stable_sort(job->arriving.begin(), job->arriving.end(), isNewerMessage);
        // Added here, not by the main thread: the table takes texts of messages not listed yet,
        // and lets them go if the messages never land.
        texts->addAll(imported);
        reruvaz::MainActor::post([weak, job] {
            auto self = weak.lock();
            if (self && !self->m_files->m_imports.empty() && self->m_files->m_imports.front() == job)
                self->m_files->prepareImportLanding(job);
        });
    });
}

void DuruVuvezoViewModelFiles::prepareImportLanding(const std::shared_ptr<ImportJob>& job)
{
    const auto land = [](DuruVuvezoViewModel& self, const std::shared_ptr<ImportJob>& landing) {
        self.m_files->landImport(*landing);
        self.m_files->m_imports.pop_front();
        self.m_files->startNextImport();
    };
    if (job->arriving.empty()) {
        land(m_viewModel, job);
        return;
    }
    // Merging and grouping the whole list is most of what landing costs: it is done here from a
    // copy of the list's pointers and the state the summary reads, and the main thread then only
    // swaps the results in, unless the data changed meanwhile.
    job->preparedRevision = m_viewModel.m_dataRevision;
    // Landing shows the inbox.
    job->sourceInputs = m_viewModel.m_threadCaches->threadSourceInputs();
    job->sourceInputs.mailbox = MailMailboxKind::inbox;
    std::weak_ptr<DuruVuvezoViewModel> weak = m_viewModel.weak_from_this();
    reruvaz::WorkerPool::shared().post([weak, job, held = reruvaz::copySharedList(*m_viewModel.messages),
                                           now = m_viewModel.m_clock->now(), scope = *m_viewModel.selectedAccountID,
                                           vip = *m_viewModel.vipEmails, muted = *m_viewModel.mutedThreadIDs,
                                           scheduled = static_cast<std::int64_t>(m_viewModel.scheduledDrafts->size()),
                                           draftCount = static_cast<std::int64_t>(m_viewModel.drafts->size()), land,
                                           room = m_viewModel.m_threadCaches->groupingRoom()]() mutable {
        job->merged = mergedList(std::move(held), job->arriving);
        job->summary
            = DuruVuvezoViewModelThreads::makeSummary(job->merged, now, scope, vip, muted, scheduled, draftCount, room);
        job->source = DuruVuvezoViewModelThreads::makeThreadSource(
            job->sourceInputs, *job->summary, job->merged, now, room, &job->sourcePlaces);
        job->preparedAt = now;
        reruvaz::MainActor::post([weak, job, land] {
            auto self = weak.lock();
            if (self && !self->m_files->m_imports.empty() && self->m_files->m_imports.front() == job)
                land(*self, job);
        });
    });
}

void DuruVuvezoViewModelFiles::landImport(ImportJob& job)
{
    for (const ImportJob::Failure& failure : job.failures)
        m_viewModel.m_logger->log(
            reruvaz::ZirnLogLevel::error, "import", "Import error for " + failure.name + ": " + failure.error);
    if (job.arriving.empty()) {
        m_viewModel.showToast(zirnText("No valid .eml or .mbox emails found",
                                  "Geçerli .eml veya .mbox e-postası bulunamadı", *m_viewModel.language),
            true);
        return;
    }
    const bool prepared = job.summary && job.preparedRevision == m_viewModel.m_dataRevision;
    if (prepared) {
        // Made for exactly this list and state: in place before the change is announced (which
        // moves the data revision by one), so that whoever reads the counts on it finds them.
        // The summary it replaces is let go of on a worker.
        m_viewModel.m_threadCaches->adoptSummary(std::move(job.summary), m_viewModel.m_dataRevision + 1);
        m_viewModel.messages.set(std::move(job.merged));
    } else {
        m_viewModel.messages.modify(
            [&](std::vector<SharedMailMessage>& list) { list = mergedList(std::move(list), std::move(job.arriving)); });
    }
    job.arriving.clear();
    job.merged.clear();
    job.summary.reset();
    m_viewModel.selectedMailbox.set(MailMailboxKind::inbox);
    m_viewModel.selectedCategory.set(SmartSplitCategory::all);
    if (prepared && job.source && m_viewModel.m_threadCaches->threadSourceInputs() == job.sourceInputs) {
        m_viewModel.m_threadCaches->adoptThreadSource(
            std::move(job.source), std::move(job.sourcePlaces), job.preparedAt);
    }
    reruvaz::releaseInBackground(std::move(job.source));
    reruvaz::releaseInBackground(std::move(job.sourcePlaces));
    const auto& visible = m_viewModel.visibleThreads();
    m_viewModel.selectedThreadID.set(visible.empty() ? std::nullopt : std::optional(visible.front().id));
    // The senders and recipients of thousands of messages are gathered on a worker, which saves
    // the contacts when it is done, instead of by this save over the whole list.
    if (m_viewModel.m_people->takeStaleness())
        m_viewModel.m_people->harvestContactsInBackground();
    m_viewModel.persistAll();
    const std::string count = std::to_string(job.imported.size());
    m_viewModel.applyReceivePlugins(std::move(job.imported));
    m_viewModel.showToast(zirnText("Imported " + count + " email(s) with Tracker Shield active",
                              count + " e-posta İzleyici Kalkanı ile içe aktarıldı", *m_viewModel.language),
        false);
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::presentImportMailFilesPanel() { m_files->presentImportMailFilesPanel(); }
void DuruVuvezoViewModel::importMailFiles(const std::vector<std::filesystem::path>& urls)
{
    m_files->importMailFiles(urls);
}
bool DuruVuvezoViewModel::isImporting() const { return m_files->isImporting(); }

} // namespace zevezazi
