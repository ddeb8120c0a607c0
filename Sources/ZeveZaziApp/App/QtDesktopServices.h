#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

#include "ZeveZaziApp/ViewModels/ViewModelDesktopServices.h"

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
    std::optional<std::filesystem::path> chooseFileToSave(const std::string& title, const std::string& suggestedName) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;

    static std::string proposedName(const std::string& suggestedName);

private:
    std::function<QWidget*()> m_parentWindow;
};

// Printing a plain-text document through the print panel.
class QtPrinterService final : public ViewModelPrinter {
public:
    explicit QtPrinterService(std::function<QWidget*()> parentWindow);
    bool printText(const ViewModelPrintJob& job) override;

private:
    std::function<QWidget*()> m_parentWindow;
};

// The session's services with the clipboard, file panels and printing of this application.
ViewModelDesktopServices makeApplicationDesktopServices(std::function<QWidget*()> parentWindow);

} // namespace zevezazi
