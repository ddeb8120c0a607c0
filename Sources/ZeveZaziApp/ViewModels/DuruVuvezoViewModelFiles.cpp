// The file operations: importing ".eml" files and mbox archives, exporting the receipts CSV and
// one message as ".eml", saving a message's attachments into a folder, and printing a message.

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
#include "ReruVaz/Concurrency/OrderedBatchPipeline.h"
#include "ReruVaz/Concurrency/WorkerPool.h"
#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ReruVaz/Text/Text.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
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
struct DuruVuvezoViewModel::ImportJob {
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

constexpr std::size_t maxUniqueNameAttempts = 10'000;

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

// "name (2).ext", "name (3).ext", … for the `attempt`-th name after the first.
fs::path numberedName(const fs::path& name, std::size_t attempt)
{
    if (attempt == 0)
        return name;
    return fs::path(name.stem().string() + " (" + std::to_string(attempt + 1) + ")" + name.extension().string());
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

// ---- import ----

void DuruVuvezoViewModel::presentImportMailFilesPanel()
{
    if (!m_desktop.fileChooser)
        return;
    const auto chosen = m_desktop.fileChooser->chooseFilesToOpen(
        zirnText("Import .eml or .mbox Mail Archives", ".eml veya .mbox Posta Arşivi İçe Aktar", *language),
        { "eml", "mbox" });
    if (!chosen.empty())
        importMailFiles(chosen);
}

void DuruVuvezoViewModel::importMailFiles(const std::vector<fs::path>& urls)
{
    auto job = std::make_shared<ImportJob>();
    job->urls = urls;
    if (*selectedAccountID) {
        job->filing.accountID = **selectedAccountID;
    } else if (const auto real = realAccounts(); !real.empty()) {
        job->filing.accountID = real.front().id;
    } else if (!accounts->empty()) {
        job->filing.accountID = accounts->front().id;
    } else {
        job->filing.accountID = reruvaz::Uuid::random();
    }
    job->filing.attachmentsDirectory = m_store->attachmentsDirectory();
    job->filing.now = m_clock->now();
    job->filing.rules = *rules;
    job->filing.blockedSenders.insert(blockedSenders->begin(), blockedSenders->end());
    job->filing.mutedThreadIDs.insert(mutedThreadIDs->begin(), mutedThreadIDs->end());
    m_imports.push_back(std::move(job));
    // One import is read at a time, so they land in the order they were asked for.
    if (m_imports.size() == 1)
        startNextImport();
}

void DuruVuvezoViewModel::startNextImport()
{
    // An import leaves out what is stored already: it waits for the stored messages.
    if (m_imports.empty() || m_messageLoad)
        return;
    std::shared_ptr<ImportJob> job = m_imports.front();
    std::weak_ptr<DuruVuvezoViewModel> weak = weak_from_this();
    // Reading and parsing (and writing attachment files) block on the disk: all of it runs here,
    // and so does everything about the messages that does not need the stored ones.
    reruvaz::WorkerPool::shared().post([weak, job, texts = m_threadCaches->searchTexts()] {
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
            if (self && !self->m_imports.empty() && self->m_imports.front() == job)
                self->prepareImportLanding(job);
        });
    });
}

void DuruVuvezoViewModel::prepareImportLanding(const std::shared_ptr<ImportJob>& job)
{
    const auto land = [](DuruVuvezoViewModel& self, const std::shared_ptr<ImportJob>& landing) {
        self.landImport(*landing);
        self.m_imports.pop_front();
        self.startNextImport();
    };
    if (job->arriving.empty()) {
        land(*this, job);
        return;
    }
    // Merging and grouping the whole list is most of what landing costs: it is done here from a
    // copy of the list's pointers and the state the summary reads, and the main thread then only
    // swaps the results in, unless the data changed meanwhile.
    job->preparedRevision = m_dataRevision;
    // Landing shows the inbox.
    job->sourceInputs = m_threadCaches->threadSourceInputs();
    job->sourceInputs.mailbox = MailMailboxKind::inbox;
    std::weak_ptr<DuruVuvezoViewModel> weak = weak_from_this();
    reruvaz::WorkerPool::shared().post([weak, job, held = reruvaz::copySharedList(*messages), now = m_clock->now(),
                                           scope = *selectedAccountID, vip = *vipEmails, muted = *mutedThreadIDs,
                                           scheduled = static_cast<std::int64_t>(scheduledDrafts->size()),
                                           draftCount = static_cast<std::int64_t>(drafts->size()), land]() mutable {
        job->merged = mergedList(std::move(held), job->arriving);
        job->summary
            = DuruVuvezoViewModelThreads::makeSummary(job->merged, now, scope, vip, muted, scheduled, draftCount);
        job->source = DuruVuvezoViewModelThreads::makeThreadSource(job->sourceInputs, *job->summary, job->merged, now);
        job->sourcePlaces
            = DuruVuvezoViewModelThreads::makeSourcePlaces(job->sourceInputs, *job->summary, *job->source);
        job->preparedAt = now;
        reruvaz::MainActor::post([weak, job, land] {
            auto self = weak.lock();
            if (self && !self->m_imports.empty() && self->m_imports.front() == job)
                land(*self, job);
        });
    });
}

void DuruVuvezoViewModel::landImport(ImportJob& job)
{
    for (const ImportJob::Failure& failure : job.failures)
        m_logger->log(
            reruvaz::ZirnLogLevel::error, "import", "Import error for " + failure.name + ": " + failure.error);
    if (job.arriving.empty()) {
        showToast(
            zirnText("No valid .eml or .mbox emails found", "Geçerli .eml veya .mbox e-postası bulunamadı", *language),
            true);
        return;
    }
    const bool prepared = job.summary && job.preparedRevision == m_dataRevision;
    if (prepared) {
        // Made for exactly this list and state: in place before the change is announced (which
        // moves the data revision by one), so that whoever reads the counts on it finds them.
        // The summary it replaces is let go of on a worker.
        m_threadCaches->adoptSummary(std::move(job.summary), m_dataRevision + 1);
        messages.set(std::move(job.merged));
    } else {
        messages.modify(
            [&](std::vector<SharedMailMessage>& list) { list = mergedList(std::move(list), std::move(job.arriving)); });
    }
    job.arriving.clear();
    job.merged.clear();
    job.summary.reset();
    selectedMailbox.set(MailMailboxKind::inbox);
    selectedCategory.set(SmartSplitCategory::all);
    if (prepared && job.source && m_threadCaches->threadSourceInputs() == job.sourceInputs) {
        m_threadCaches->adoptThreadSource(std::move(job.source), std::move(job.sourcePlaces), job.preparedAt);
    }
    reruvaz::releaseInBackground(std::move(job.source));
    reruvaz::releaseInBackground(std::move(job.sourcePlaces));
    const auto& visible = visibleThreads();
    selectedThreadID.set(visible.empty() ? std::nullopt : std::optional(visible.front().id));
    // The senders and recipients of thousands of messages are gathered on a worker, which saves
    // the contacts when it is done, instead of by this save over the whole list.
    if (std::exchange(m_contactsStale, false))
        harvestContactsInBackground();
    persistAll();
    const std::string count = std::to_string(job.imported.size());
    applyReceivePlugins(std::move(job.imported));
    showToast(zirnText("Imported " + count + " email(s) with Tracker Shield active",
                  count + " e-posta İzleyici Kalkanı ile içe aktarıldı", *language),
        false);
}

// ---- exports ----

void DuruVuvezoViewModel::exportReceiptsCSVPanel()
{
    std::vector<MailMessage> invoices;
    for (const SharedMailMessage& message : allInvoiceMessages())
        invoices.push_back(*message);
    const std::string csv = MailStore::exportReceiptsCSV(invoices);
    if (!m_desktop.fileChooser)
        return;
    const auto target = m_desktop.fileChooser->chooseFileToSave("", "ZeveZazi-Receipts.csv");
    if (!target)
        return;
    // Atomic: a failed write leaves whatever was at the target as it was.
    if (const std::error_code error = reruvaz::writeFileAtomically(*target, csv)) {
        const std::string description = error.message();
        showToast(
            zirnText("CSV export failed: " + description, "CSV aktarımı başarısız: " + description, *language), true);
        return;
    }
    showToast(zirnText("Receipts CSV exported", "Faturalar CSV olarak dışa aktarıldı", *language), false);
}

void DuruVuvezoViewModel::reportUnreadableStoredText(std::string_view what)
{
    m_logger->warn("Could not read a message's body from the store: " + std::string(what), "storage");
    showToast(zirnText("This message's content could not be read from the mail store",
                  "Bu iletinin i\u00e7eri\u011fi posta deposundan okunamad\u0131", *language),
        true);
}

void DuruVuvezoViewModel::exportMessageEML(const MailMessage& message)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = MIMEComposer::exportMessageAsEML(message);
    } catch (const MailStoredTextError& error) {
        reportUnreadableStoredText(error.what());
        return;
    }
    const std::string name
        = MIMEParserEngine::sanitizeFilename(message.subject.empty() ? std::string("message") : message.subject)
        + ".eml";
    if (!m_desktop.fileChooser)
        return;
    const auto target = m_desktop.fileChooser->chooseFileToSave("", name);
    if (!target)
        return;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const std::error_code error = reruvaz::writeFileAtomically(*target, content)) {
        const std::string description = error.message();
        showToast(zirnText("Export failed: " + description, "Dışa aktarma başarısız: " + description, *language), true);
        return;
    }
    showToast(zirnText("Exported .eml file", ".eml dosyası dışa aktarıldı", *language), false);
}

void DuruVuvezoViewModel::saveAllAttachments(const std::vector<MailAttachment>& attachments)
{
    std::vector<std::pair<std::string, fs::path>> stored;
    for (const MailAttachment& attachment : attachments) {
        std::error_code error;
        if (attachment.localPath && fs::is_regular_file(*attachment.localPath, error))
            stored.emplace_back(attachment.filename, fs::path(*attachment.localPath));
    }
    if (stored.empty()) {
        showToast(
            zirnText("Attachments are metadata-only previews", "Bu ekler yalnızca önizleme kaydı içeriyor", *language),
            true);
        return;
    }
    if (!m_desktop.fileChooser)
        return;
    const auto folder
        = m_desktop.fileChooser->chooseFolder(zirnText("Save All Here", "Tümünü Buraya Kaydet", *language));
    if (!folder)
        return;
    std::int64_t saved = 0;
    for (const auto& [filename, source] : stored) {
        // Nothing in the folder is ever replaced: two attachments of one name, or a file the
        // person already keeps there, lead to "name (2).ext" and so on.
        const fs::path name = MIMEParserEngine::sanitizeFilename(filename);
        std::error_code error;
        bool copied = false;
        for (std::size_t attempt = 0; attempt < maxUniqueNameAttempts && !copied; ++attempt) {
            const fs::path target = *folder / numberedName(name, attempt);
            error.clear();
            copied = fs::copy_file(source, target, fs::copy_options::none, error);
            if (!copied && error == std::errc::file_exists)
                continue;
            if (!copied) {
                // No file was there, so whatever the failed copy left is its own half: it goes.
                std::error_code ignored;
                fs::remove(target, ignored);
                break;
            }
        }
        if (copied) {
            ++saved;
        } else {
            const std::string description = error ? error.message() : std::string("no free file name");
            m_logger->log(reruvaz::ZirnLogLevel::error, "attachments", "Attachment save error: " + description);
        }
    }
    if (saved > 0) {
        const std::string count = std::to_string(saved);
        showToast(zirnText("Saved " + count + " attachment(s)", count + " ek başarıyla kaydedildi", *language), false);
    }
}

// ---- print ----

std::string DuruVuvezoViewModel::printableText(const MailMessage& message) const
{
    std::string to;
    for (const MailAddress& address : message.to) {
        if (!to.empty())
            to += ", ";
        to += address.displayFormatted();
    }
    return "Subject: " + message.subject + "\nFrom: " + message.from.displayFormatted() + "\nTo: " + to
        + "\nDate: " + reruvaz::text::formatLongDateShortTime(message.date, reruvaz::locale(*language), "") + "\n"
        + std::string(60, '-') + "\n\n" + message.plainTextBody.value();
}

void DuruVuvezoViewModel::printMessage(const MailMessage& message)
{
    if (!m_desktop.printer)
        return;
    ViewModelPrintJob job;
    job.title = message.subject;
    try {
        job.text = printableText(message);
    } catch (const MailStoredTextError& error) {
        reportUnreadableStoredText(error.what());
        return;
    }
    // The print panel is the person's feedback; a cancel prints nothing and says nothing.
    (void)m_desktop.printer->printText(job);
}

} // namespace zevezazi
