#include "ZeveZaziApp/App/QtDesktopServices.h"

#include <QApplication>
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

namespace {

QString nameFilter(const std::vector<std::string>& extensions)
{
    QString filter;
    for (const auto& extension : extensions)
        filter += (filter.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("*.") + QString::fromStdString(extension);
    return filter;
}

} // namespace

std::optional<std::filesystem::path> QtFileChooserService::chooseFileToOpen(
    const std::string& title, const std::vector<std::string>& extensions)
{
    const QString chosen = QFileDialog::getOpenFileName(
        m_parentWindow ? m_parentWindow() : nullptr, QString::fromStdString(title), QString(), nameFilter(extensions));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

std::vector<std::filesystem::path> QtFileChooserService::chooseFilesToOpen(
    const std::string& title, const std::vector<std::string>& extensions)
{
    const QStringList chosen = QFileDialog::getOpenFileNames(
        m_parentWindow ? m_parentWindow() : nullptr, QString::fromStdString(title), QString(), nameFilter(extensions));
    std::vector<std::filesystem::path> paths;
    for (const QString& path : chosen)
        paths.emplace_back(path.toStdString());
    return paths;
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

bool QtPrinterService::printText(const ViewModelPrintJob& job)
{
    QPrinter printer;
    printer.setDocName(QString::fromStdString(job.title));
    QPrintDialog dialog(&printer, m_parentWindow ? m_parentWindow() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Plain text only: nothing in the mail is read as markup.
    QTextDocument document;
    QFont font = QApplication::font();
    font.setPointSizeF(job.fontPointSize);
    document.setDefaultFont(font);
    document.setPlainText(QString::fromStdString(job.text));
    // Laid out at the job's page width and paginated downwards at its height.
    document.setPageSize(QSizeF(job.pageWidthPoints, job.pageHeightPoints));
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
