// The file operations besides imports: exporting the receipts CSV and one message as ".eml",
// saving a message's attachments into a folder, and printing a message.

#include "ZeveZaziApp/ViewModels/Files/DuruVuvezoViewModelFiles.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ReruVaz/Files/FileIO.h"
#include "ReruVaz/Localization/ZirnText.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Text/LocalDateFormat.h"
#include "ZeveZaziApp/ViewModels/DuruVuvezoViewModel.h"
#include "ZeveZaziCore/Composer/MIMEComposer.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"
#include "ZeveZaziCore/Store/MailStore.h"

namespace zevezazi {

namespace fs = std::filesystem;
using reruvaz::zirnText;

namespace {

constexpr std::size_t maxUniqueNameAttempts = 10'000;

// "name (2).ext", "name (3).ext", … for the `attempt`-th name after the first.
fs::path numberedName(const fs::path& name, std::size_t attempt)
{
    if (attempt == 0)
        return name;
    return fs::path(name.stem().string() + " (" + std::to_string(attempt + 1) + ")" + name.extension().string());
}

} // namespace

// ---- exports ----

void DuruVuvezoViewModelFiles::exportReceiptsCSVPanel()
{
    std::vector<MailMessage> invoices;
    for (const SharedMailMessage& message : m_viewModel.allInvoiceMessages())
        invoices.push_back(*message);
    const std::string csv = MailStore::exportReceiptsCSV(invoices);
    if (!m_viewModel.m_desktop.fileChooser)
        return;
    const auto target = m_viewModel.m_desktop.fileChooser->chooseFileToSave("", "ZeveZazi-Receipts.csv");
    if (!target)
        return;
    // Atomic: a failed write leaves whatever was at the target as it was.
    if (const std::error_code error = reruvaz::writeFileAtomically(*target, csv)) {
        const std::string description = error.message();
        m_viewModel.showToast(zirnText("CSV export failed: " + description, "CSV aktarımı başarısız: " + description,
                                  *m_viewModel.language),
            true);
        return;
    }
    m_viewModel.showToast(
        zirnText("Receipts CSV exported", "Faturalar CSV olarak dışa aktarıldı", *m_viewModel.language), false);
}

void DuruVuvezoViewModelFiles::reportUnreadableStoredText(std::string_view what)
{
    m_viewModel.m_logger->warn("Could not read a message's body from the store: " + std::string(what), "storage");
    m_viewModel.showToast(zirnText("This message's content could not be read from the mail store",
                              "Bu iletinin i\u00e7eri\u011fi posta deposundan okunamad\u0131", *m_viewModel.language),
        true);
}

void DuruVuvezoViewModelFiles::exportMessageEML(const MailMessage& message)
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
    if (!m_viewModel.m_desktop.fileChooser)
        return;
    const auto target = m_viewModel.m_desktop.fileChooser->chooseFileToSave("", name);
    if (!target)
        return;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const std::error_code error = reruvaz::writeFileAtomically(*target, content)) {
        const std::string description = error.message();
        m_viewModel.showToast(
            zirnText("Export failed: " + description, "Dışa aktarma başarısız: " + description, *m_viewModel.language),
            true);
        return;
    }
    m_viewModel.showToast(zirnText("Exported .eml file", ".eml dosyası dışa aktarıldı", *m_viewModel.language), false);
}

void DuruVuvezoViewModelFiles::saveAllAttachments(const std::vector<MailAttachment>& attachments)
{
    std::vector<std::pair<std::string, fs::path>> stored;
    for (const MailAttachment& attachment : attachments) {
        std::error_code error;
        if (attachment.localPath && fs::is_regular_file(*attachment.localPath, error))
            stored.emplace_back(attachment.filename, fs::path(*attachment.localPath));
    }
    if (stored.empty()) {
        m_viewModel.showToast(zirnText("Attachments are metadata-only previews",
                                  "Bu ekler yalnızca önizleme kaydı içeriyor", *m_viewModel.language),
            true);
        return;
    }
    if (!m_viewModel.m_desktop.fileChooser)
        return;
    const auto folder = m_viewModel.m_desktop.fileChooser->chooseFolder(
        zirnText("Save All Here", "Tümünü Buraya Kaydet", *m_viewModel.language));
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
            m_viewModel.m_logger->log(
                reruvaz::ZirnLogLevel::error, "attachments", "Attachment save error: " + description);
        }
    }
    if (saved > 0) {
        const std::string count = std::to_string(saved);
        m_viewModel.showToast(
            zirnText("Saved " + count + " attachment(s)", count + " ek başarıyla kaydedildi", *m_viewModel.language),
            false);
    }
}

// ---- print ----

std::string DuruVuvezoViewModelFiles::printableText(const MailMessage& message) const
{
    std::string to;
    for (const MailAddress& address : message.to) {
        if (!to.empty())
            to += ", ";
        to += address.displayFormatted();
    }
    return "Subject: " + message.subject + "\nFrom: " + message.from.displayFormatted() + "\nTo: " + to
        + "\nDate: " + reruvaz::text::formatLongDateShortTime(message.date, reruvaz::locale(*m_viewModel.language), "")
        + "\n" + std::string(60, '-') + "\n\n" + message.plainTextBody.value();
}

void DuruVuvezoViewModelFiles::printMessage(const MailMessage& message)
{
    if (!m_viewModel.m_desktop.printer)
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
    (void)m_viewModel.m_desktop.printer->printText(job);
}

// ---- the view model's operations ----

void DuruVuvezoViewModel::exportReceiptsCSVPanel() { m_files->exportReceiptsCSVPanel(); }
void DuruVuvezoViewModel::exportMessageEML(const MailMessage& message) { m_files->exportMessageEML(message); }
void DuruVuvezoViewModel::saveAllAttachments(const std::vector<MailAttachment>& attachments)
{
    m_files->saveAllAttachments(attachments);
}
void DuruVuvezoViewModel::printMessage(const MailMessage& message) { m_files->printMessage(message); }
std::string DuruVuvezoViewModel::printableText(const MailMessage& message) const
{
    return m_files->printableText(message);
}

} // namespace zevezazi
