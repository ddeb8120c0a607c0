#include "ZeveZaziApp/App/QtDesktopServices.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTranslator>

#include <algorithm>

#include "ReruVaz/Design/Glass/ZirnFileDialogs.h"
#include "ZeveZaziApp/Views/Common/MailFilesPanel.h"
#include "ZeveZaziCore/MIME/MIMEHeaderDecoding.h"

namespace zevezazi {

QtClipboardService::QtClipboardService(QObject* parent)
    : QObject(parent)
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

QtFileChooserService::QtFileChooserService(std::function<QWidget*()> parentWindow)
    : m_parentWindow(std::move(parentWindow))
{
}

namespace {

QString nameFilter(const std::vector<std::string>& extensions)
{
    QString filter;
    for (const auto& extension : extensions)
        filter += (filter.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("*.")
            + QString::fromStdString(extension);
    return filter;
}

} // namespace

std::optional<std::filesystem::path> QtFileChooserService::chooseFileToOpen(
    const std::string& title, const std::vector<std::string>& extensions)
{
    QFileDialog panel(
        m_parentWindow ? m_parentWindow() : nullptr, QString::fromStdString(title), QString(), nameFilter(extensions));
    reruvaz::ZirnFileDialogs::prepare(panel);
    panel.setFileMode(QFileDialog::ExistingFile);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(panel.selectedFiles().constFirst().toStdString());
}

std::vector<std::filesystem::path> QtFileChooserService::chooseFilesToOpen(
    const std::string& title, const std::vector<std::string>& extensions)
{
    MailFilesPanel panel(
        m_parentWindow ? m_parentWindow() : nullptr, QString::fromStdString(title), nameFilter(extensions));
    if (panel.exec() != QDialog::Accepted)
        return {};
    std::vector<std::filesystem::path> paths;
    for (const QString& path : panel.chosenFiles())
        paths.emplace_back(path.toStdString());
    return paths;
}

bool useQtTextsFor(reruvaz::ZirnLanguage language)
{
    // One translator for the program's life, loaded anew when the language changes.
    static QTranslator* translator = nullptr;
    static std::optional<reruvaz::ZirnLanguage> loaded;
    if (!translator)
        translator = new QTranslator(QCoreApplication::instance());
    QCoreApplication::removeTranslator(translator);
    // Qt's own texts are English already.
    if (language == reruvaz::ZirnLanguage::en)
        return true;
    if (loaded != language) {
        loaded.reset();
        const QString name = QStringLiteral("qtbase_") + QString::fromUtf8(reruvaz::toRaw(language));
        if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            return false;
        loaded = language;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

std::string QtFileChooserService::proposedName(const std::string& suggestedName)
{
    // The attachment-name rules: no separators, no control or direction characters, no dot names.
    return MIMEParserEngine::sanitizeFilename(suggestedName);
}

std::optional<std::filesystem::path> QtFileChooserService::chooseFileToSave(
    const std::string& title, const std::string& suggestedName)
{
    QFileDialog panel(m_parentWindow ? m_parentWindow() : nullptr, QString::fromStdString(title));
    reruvaz::ZirnFileDialogs::prepare(panel);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.selectFile(QString::fromStdString(proposedName(suggestedName)));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(panel.selectedFiles().constFirst().toStdString());
}

std::optional<std::filesystem::path> QtFileChooserService::chooseFolder(const std::string& title)
{
    QFileDialog panel(m_parentWindow ? m_parentWindow() : nullptr, QString::fromStdString(title));
    reruvaz::ZirnFileDialogs::prepare(panel);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(panel.selectedFiles().constFirst().toStdString());
}

QtPrinterService::QtPrinterService(std::function<QWidget*()> parentWindow)
    : m_parentWindow(std::move(parentWindow))
{
}

namespace {

// The text stays clear of the page's edges by about the width of a letter.
constexpr double textInsetPoints = 5;

} // namespace

void QtPrinterService::preparePage(QPrinter& printer, const ViewModelPrintJob& job)
{
    const QPageSize page(
        QSizeF(job.pageWidthPoints, job.pageHeightPoints), QPageSize::Point, QString(), QPageSize::ExactMatch);
    printer.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
}

bool QtPrinterService::render(QPrinter& printer, const ViewModelPrintJob& job)
{
    // The layout is made in the printer's own units, so the font's points are the printer's points
    // and nothing is rounded to a screen's pixels.
    const qreal unitsPerPoint = printer.logicalDpiX() / 72.0;
    QTextDocument document;
    document.documentLayout()->setPaintDevice(&printer);
    QFont font = QApplication::font();
    font.setPointSizeF(job.fontPointSize);
    document.setDefaultFont(font);
    // The inset is left out of the layout and added when painting: the layout would read a
    // document margin as screen pixels and grow it with the printer's resolution.
    document.setDocumentMargin(0);
    // Plain text only: nothing in the mail is read as markup.
    document.setPlainText(QString::fromStdString(job.text));

    // The text is as wide as the job's page; that width is fitted to the printable width of
    // whatever paper was chosen, and the height of a page follows from the same scale.
    const qreal viewWidth = job.pageWidthPoints * unitsPerPoint;
    const qreal inset = textInsetPoints * unitsPerPoint;
    const qreal scale = printer.width() / viewWidth;
    const qreal pageHeight = printer.height() / scale;
    const QSizeF textPage(viewWidth - 2 * inset, pageHeight - 2 * inset);
    document.setPageSize(textPage);

    int first = 1;
    int last = document.pageCount();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(first, printer.fromPage());
        last = std::min(last, printer.toPage() > 0 ? printer.toPage() : last);
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    bool firstPrinted = true;
    for (int page = first; page <= last; ++page) {
        if (!firstPrinted && !printer.newPage())
            return false;
        firstPrinted = false;
        const qreal top = (page - 1) * textPage.height();
        painter.save();
        painter.scale(scale, scale);
        painter.translate(inset, inset - top);
        document.drawContents(&painter, QRectF(QPointF(0, top), textPage));
        painter.restore();
    }
    return painter.end();
}

bool QtPrinterService::printText(const ViewModelPrintJob& job)
{
    QPrinter printer(QPrinter::HighResolution);
    // The printer first: choosing one brings its own default paper, which the kept choice replaces.
    if (!m_printerName.isEmpty())
        printer.setPrinterName(m_printerName);
    if (m_pageLayout)
        printer.setPageLayout(*m_pageLayout);
    else
        preparePage(printer, job);
    printer.setDocName(QString::fromStdString(job.title));
    QPrintDialog dialog(&printer, m_parentWindow ? m_parentWindow() : nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (printer.outputFormat() == QPrinter::NativeFormat)
        m_printerName = printer.printerName();
    m_pageLayout = printer.pageLayout();
    return render(printer, job);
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

// Meta-object code here, not in the library's one moc file: a program links only the views it uses.
#include "moc_QtDesktopServices.cpp"
