#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ZeveZaziCore/Models/MailAttachment.h"
#include "ZeveZaziCore/Models/MailMessage.h"

namespace zevezazi {

class DuruVuvezoViewModel;

// The view model's files: ".eml" files and mbox archives imported on a worker and landed in the
// order they were asked for, the receipts CSV and one message exported atomically, a message's
// attachments saved into a folder, and the print text. Owned by the view model, whose messages
// it adds to and whose desktop services (file panels, printer) it uses; it lives exactly as long
// as the view model, so a result posted back to a living view model finds it too. Main thread
// only, but for what it hands to workers itself.
class DuruVuvezoViewModelFiles {
public:
    explicit DuruVuvezoViewModelFiles(DuruVuvezoViewModel& owner);
    ~DuruVuvezoViewModelFiles();
    DuruVuvezoViewModelFiles(const DuruVuvezoViewModelFiles&) = delete;
    DuruVuvezoViewModelFiles& operator=(const DuruVuvezoViewModelFiles&) = delete;

    // ---- import (see the view model's operations of the same names) ----
    void presentImportMailFilesPanel();
    void importMailFiles(const std::vector<std::filesystem::path>& urls);
    // Starts reading the front import unless the stored messages are still being read.
    void startNextImport();
    bool isImporting() const { return !m_imports.empty(); }

    // ---- export and print ----
    void exportReceiptsCSVPanel();
    void exportMessageEML(const MailMessage& message);
    void saveAllAttachments(const std::vector<MailAttachment>& attachments);
    void printMessage(const MailMessage& message);
    std::string printableText(const MailMessage& message) const;
    // Logs why an action could not read a message's content back from the store (its file changed
    // on disk, a read error) and says so in an error toast. `what` is the error's description.
    void reportUnreadableStoredText(std::string_view what);

private:
    struct ImportJob;
    // Has the list the import makes, and its summary, made on a worker from the list as it
    // stands, then lands the import.
    void prepareImportLanding(const std::shared_ptr<ImportJob>& job);
    void landImport(ImportJob& job);

    DuruVuvezoViewModel& m_viewModel;
    // Imports in the order they were asked for; the front one is being read.
    std::deque<std::shared_ptr<ImportJob>> m_imports;
};

} // namespace zevezazi
