#pragma once

#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "ReruVaz/Localization/ZirnLanguage.h"
#include "ZeveZaziApp/ViewModels/ViewModelDesktopServices.h"

class QPrinter;
class QWidget;

namespace zevezazi {

// The clipboard. A secret (a one-time code) is marked so that clipboard managers keep it out of
// their history, and is cleared after a minute unless something else was copied meanwhile.
class QtClipboardService final : public QObject, public ViewModelClipboard {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds secretLifetime { 60'000 };

    explicit QtClipboardService(QObject* parent = nullptr);
    void setText(const std::string& text, bool isSecret) override;
    // Ends the secret's time at once (tests, and quitting).
    void expireSecretNow();

private:
    QTimer m_expiry;
    QString m_secret;
};

// Modal file panels over the studio window. A proposed file name stays one plain name: folder
// separators, control characters and names like ".." do not survive into the panel.
class QtFileChooserService final : public ViewModelFileChooser {
public:
    explicit QtFileChooserService(std::function<QWidget*()> parentWindow);
    std::optional<std::filesystem::path> chooseFileToOpen(
        const std::string& title, const std::vector<std::string>& extensions) override;
    std::vector<std::filesystem::path> chooseFilesToOpen(
        const std::string& title, const std::vector<std::string>& extensions) override;
    std::optional<std::filesystem::path> chooseFileToSave(
        const std::string& title, const std::string& suggestedName) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;

    static std::string proposedName(const std::string& suggestedName);

private:
    std::function<QWidget*()> m_parentWindow;
};

// Qt's own texts (the file panels' buttons and labels, the text fields' context menus, the
// standard message boxes) in the interface's language, from Qt's translations (Debian package
// qt6-translations-l10n); English when the language is English. False, and Qt's English, when no
// translation of Qt's is there for the language.
bool useQtTextsFor(reruvaz::ZirnLanguage language);

// Printing a plain-text document through the print panel. The printer and the paper the person
// picked stay chosen for the next message.
class QtPrinterService final : public ViewModelPrinter {
public:
    explicit QtPrinterService(std::function<QWidget*()> parentWindow);
    bool printText(const ViewModelPrintJob& job) override;

    // The page a new set-up proposes: the job's page size, without margins of its own.
    static void preparePage(QPrinter& printer, const ViewModelPrintJob& job);
    // Lays the text out as a page of the job's width with its font, scales that width to fit
    // the printer's printable width and goes on over as many pages as the text needs. Honours a
    // page range chosen in the panel. False when the printer could not be started.
    static bool render(QPrinter& printer, const ViewModelPrintJob& job);

private:
    std::function<QWidget*()> m_parentWindow;
    QString m_printerName;
    std::optional<QPageLayout> m_pageLayout;
};

// The session's services with the clipboard, file panels and printing of this application.
ViewModelDesktopServices makeApplicationDesktopServices(std::function<QWidget*()> parentWindow);

} // namespace zevezazi
