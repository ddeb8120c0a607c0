#include "ZeveZaziApp/App/QtDesktopServices.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi {

QtClipboardService::QtClipboardService(QObject* parent) : QObject(parent)
{
    m_expiry.setSingleShot(true);
    m_expiry.setInterval(secretLifetime);
    connect(&m_expiry, &QTimer::timeout, this, &QtClipboardService::expireSecretNow);
}

void QtClipboardService::setText(const std::string& text, bool isSecret)
{
    auto* data = new QMimeData;
    const QString value = QString::fromStdString(text);
    data->setText(value);
    m_expiry.stop();
    m_secret.clear();
    if (isSecret) {
        // The hint KDE's and other clipboard managers read to leave an entry out of the history.
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        m_secret = value;
        m_expiry.start();
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

void QtClipboardService::expireSecretNow()
{
    m_expiry.stop();
    if (m_secret.isEmpty())
        return;
    // Only what we put there: a text copied since then stays.
    if (QGuiApplication::clipboard()->text() == m_secret)
        QGuiApplication::clipboard()->clear();
    m_secret.clear();
}

QtFileChooserService::QtFileChooserService(std::function<QWidget*()> parentWindow) : m_parentWindow(std::move(parentWindow)) { }

std::optional<std::filesystem::path> QtFileChooserService::chooseFileToOpen(
    const std::string& title, const std::vector<std::string>& extensions)
{
    QString filter;
    for (const auto& extension : extensions)
        filter += (filter.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("*.") + QString::fromStdString(extension);
    const QString chosen = QFileDialog::getOpenFileName(m_parentWindow ? m_parentWindow() : nullptr,
        QString::fromStdString(title), QString(), filter.isEmpty() ? QString() : filter);
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

std::string QtFileChooserService::proposedName(const std::string& suggestedName)
{
    // The attachment-name rules: no separators, no control or direction characters, no dot names.
    return MIMEParserEngine::sanitizeFilename(suggestedName);
}

std::optional<std::filesystem::path> QtFileChooserService::chooseFileToSave(
    const std::string& title, const std::string& suggestedName)
{
    const QString chosen = QFileDialog::getSaveFileName(m_parentWindow ? m_parentWindow() : nullptr,
        QString::fromStdString(title), QString::fromStdString(proposedName(suggestedName)));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

std::optional<std::filesystem::path> QtFileChooserService::chooseFolder(const std::string& title)
{
    const QString chosen
        = QFileDialog::getExistingDirectory(m_parentWindow ? m_parentWindow() : nullptr, QString::fromStdString(title));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

QtPrinterService::QtPrinterService(std::function<QWidget*()> parentWindow) : m_parentWindow(std::move(parentWindow)) { }

bool QtPrinterService::printHTML(const std::string& title, const std::string& html)
{
    QPrinter printer;
    printer.setDocName(QString::fromStdString(title));
    QPrintDialog dialog(&printer, m_parentWindow ? m_parentWindow() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Qt's rich text fetches nothing from the network, so remote images stay out of the print.
    QTextDocument document;
    document.setHtml(QString::fromStdString(html));
    document.print(&printer);
    return true;
}

ViewModelDesktopServices makeApplicationDesktopServices(std::function<QWidget*()> parentWindow)
{
    ViewModelDesktopServices services = makeSessionDesktopServices();
    services.clipboard = std::make_shared<QtClipboardService>();
    services.fileChooser = std::make_shared<QtFileChooserService>(parentWindow);
    services.printer = std::make_shared<QtPrinterService>(parentWindow);
    return services;
}

} // namespace zevezazi
