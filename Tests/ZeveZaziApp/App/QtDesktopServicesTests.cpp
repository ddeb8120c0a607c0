#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ReruVaz/Processes/ZirnProcessRunner.h"
#include "Support/TempDir.h"
#include "Support/WidgetArtifacts.h"
#include "ZeveZaziApp/App/QtDesktopServices.h"

namespace {

using namespace zevezazi;

TEST(QtDesktopServices, ACopiedCodeIsHintedSecretAndClearedOnlyIfUnchanged)
{
    reruvaz::test::widgetApplication();
    QClipboard* clipboard = QGuiApplication::clipboard();
    QtClipboardService service;

    service.setText("482913", true);
    EXPECT_EQ(clipboard->text(), QStringLiteral("482913"));
    EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
    service.expireSecretNow();
    EXPECT_TRUE(clipboard->text().isEmpty());

    // Something copied since then stays.
    service.setText("111222", true);
    clipboard->setText(QStringLiteral("the user's own text"));
    service.expireSecretNow();
    EXPECT_EQ(clipboard->text(), QStringLiteral("the user's own text"));

    // Plain text is neither hinted nor cleared.
    service.setText("hello", false);
    EXPECT_FALSE(clipboard->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
    service.expireSecretNow();
    EXPECT_EQ(clipboard->text(), QStringLiteral("hello"));
}

// A file panel in the Turkish interface spoke English ("Open", "Look in:", "Cancel"): Qt's own
// texts now follow the interface language, and go back to English with it.
TEST(QtDesktopServices, QtsOwnTextsFollowTheInterfaceLanguage)
{
    reruvaz::test::widgetApplication();
    struct Case {
        reruvaz::ZirnLanguage language;
        const char* lookIn;
        const char* cancel;
    };
    const Case cases[] = {
        { reruvaz::ZirnLanguage::tr, "Arama konumu:", "İptal" },
        { reruvaz::ZirnLanguage::en, "Look in:", "Cancel" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.language));
        ASSERT_TRUE(useQtTextsFor(c.language));
        QFileDialog panel;
        panel.setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(panel.labelText(QFileDialog::LookIn).toStdString(), c.lookIn);
        const auto* buttons = panel.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')).toStdString(), c.cancel);
    }
}

TEST(QtDesktopServices, AProposedFileNameStaysOneName)
{
    struct Row {
        const char* suggested;
        const char* proposed;
    };
    const Row rows[] = {
        { "Quarterly report.eml", "Quarterly report.eml" },
        { "../../.bashrc.eml", "bashrc.eml" },
        { "Re: a/b.eml", "b.eml" },
        { "..", "attachment.bin" },
        { "invoice\xE2\x80\xAE"
          "lmx.eml",
            "invoicelmx.eml" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.suggested);
        const std::string proposed = QtFileChooserService::proposedName(row.suggested);
        EXPECT_EQ(proposed.find('/'), std::string::npos);
        EXPECT_NE(proposed, "..");
        EXPECT_EQ(proposed, row.proposed);
    }
}

// ---- printing ----

// A poppler tool's standard output (poppler-utils, installed by scripts/install-deps.sh).
std::string poppler(const std::string& tool, const std::vector<std::string>& arguments)
{
    const auto result = reruvaz::ZirnProcessRunner::run(
        "/usr/bin/" + tool, arguments, { .captureFullStdout = true, .timeout = std::chrono::seconds(60) });
    EXPECT_EQ(result.exitCode, 0) << tool << ": " << result.stderrString();
    return result.stdoutString();
}

// One word as pdftotext -bbox places it, in points from the page's top left.
struct PlacedWord {
    double xMin = 0;
    double xMax = 0;
};

std::optional<PlacedWord> placedWord(const std::string& bboxHtml, const std::string& word)
{
    const std::size_t end = bboxHtml.find(">" + word + "</word>");
    if (end == std::string::npos)
        return std::nullopt;
    const std::size_t start = bboxHtml.rfind("<word ", end);
    const std::string tag = bboxHtml.substr(start, end - start);
    const auto attribute = [&](const std::string& name) {
        const std::size_t at = tag.find(name + "=\"") + name.size() + 2;
        return std::stod(tag.substr(at, tag.find('"', at) - at));
    };
    return PlacedWord { attribute("xMin"), attribute("xMax") };
}

struct PrintedPdf {
    std::string info; // pdfinfo
    std::string text; // pdftotext, lines as laid out, pages ended by form feeds
    std::string bbox; // pdftotext -bbox
    int pages = 0;
    std::string pageSize; // "540 x 720 pts"

    // One "Name:   value" line of pdfinfo.
    std::string infoField(const std::string& name) const
    {
        const std::size_t at = info.starts_with(name + ":") ? 0 : info.find("\n" + name + ":");
        if (at == std::string::npos)
            return {};
        const std::size_t start = info.find_first_not_of(' ', at + (at == 0 ? 0 : 1) + name.size() + 1);
        return info.substr(start, info.find('\n', start) - start);
    }
};

PrintedPdf printToPdf(const reruvaz::test::TempDir& dir, const ViewModelPrintJob& job,
    const std::optional<QPageSize>& paperChosenInPanel = std::nullopt, std::optional<std::pair<int, int>> range = {})
{
    const std::string file = (dir.path() / "printed.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    QtPrinterService::preparePage(printer, job);
    if (paperChosenInPanel)
        printer.setPageSize(*paperChosenInPanel);
    if (range) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(range->first, range->second);
    }
    EXPECT_TRUE(QtPrinterService::render(printer, job));
    PrintedPdf pdf;
    pdf.info = poppler("pdfinfo", { file });
    // Laid out as printed: the plain mode would join a line that ends in a hyphen to the next.
    pdf.text = poppler("pdftotext", { "-layout", "-enc", "UTF-8", file, "-" });
    pdf.bbox = poppler("pdftotext", { "-bbox", "-enc", "UTF-8", file, "-" });
    const std::string pages = pdf.infoField("Pages");
    pdf.pages = pages.empty() ? 0 : std::stoi(pages);
    pdf.pageSize = pdf.infoField("Page size");
    return pdf;
}

// The advance of `text` in points in the job's font, as the printer measures it.
double advanceInPoints(const std::string& text, double pointSize)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    QFont font = QApplication::font();
    font.setPointSizeF(pointSize);
    return QFontMetricsF(font, &printer).horizontalAdvance(QString::fromStdString(text)) * 72.0 / printer.logicalDpiX();
}

TEST(QtDesktopServices, APrintedMessageIsItsPlainTextInElevenAndAHalfPointsFittedToThePaperWidth)
{
    reruvaz::test::widgetApplication();
    ViewModelPrintJob job;
    job.title = "Plan";
    job.text = "Subject: Plan\nFrom: Ada <ada@example.org>\nTo: bob@example.org\nDate: March 2, 2026 at 9:00 AM\n"
        + std::string(60, '-') + "\n\n<b>not bold</b> &amp; as written";
    struct Row {
        const char* name;
        std::optional<QPageSize> paper;
        const char* pageSize;
        double widthPoints;
    };
    const Row rows[] = {
        { "the message's own page", std::nullopt, "540 x 720 pts", 540 },
        { "A4 picked in the panel", QPageSize(QPageSize::A4), "595 x 842 pts (A4)", 595 },
    };
    const double subjectAdvance = advanceInPoints("Subject:", 11.5);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        reruvaz::test::TempDir dir;
        const PrintedPdf pdf = printToPdf(dir, job, row.paper);
        EXPECT_EQ(pdf.pages, 1);
        EXPECT_EQ(pdf.pageSize, row.pageSize);
        for (const std::string line : { "Subject: Plan", "From: Ada <ada@example.org>", "To: bob@example.org",
                 "Date: March 2, 2026 at 9:00 AM", "<b>not bold</b> &amp; as written" })
            EXPECT_NE(pdf.text.find(line + "\n"), std::string::npos) << line << "\n" << pdf.text;
        EXPECT_NE(pdf.text.find("\n" + std::string(60, '-') + "\n"), std::string::npos) << pdf.text;
        // The word is as wide as 11.5-point type makes it, scaled with the page's width.
        const auto subject = placedWord(pdf.bbox, "Subject:");
        ASSERT_TRUE(subject);
        const double scale = row.widthPoints / 540;
        EXPECT_NEAR(subject->xMax - subject->xMin, subjectAdvance * scale, subjectAdvance * scale * 0.03);
        // Inside the page, off its very edge.
        EXPECT_GT(subject->xMin, 2 * scale);
        EXPECT_LT(subject->xMin, 12 * scale);
    }
}

TEST(QtDesktopServices, ALongMessageGoesOnOverPagesWithEveryLineWhole)
{
    reruvaz::test::widgetApplication();
    ViewModelPrintJob job;
    job.title = "Long";
    std::string body;
    constexpr int lineCount = 150;
    const auto lineText = [](int n) {
        char text[32];
        std::snprintf(text, sizeof text, "Line %03d of the body", n);
        return std::string(text);
    };
    for (int n = 1; n <= lineCount; ++n)
        body += lineText(n) + "\n";
    job.text = "Subject: Long\n" + std::string(60, '-') + "\n\n" + body;

    reruvaz::test::TempDir dir;
    const PrintedPdf pdf = printToPdf(dir, job);
    EXPECT_GE(pdf.pages, 3);
    EXPECT_EQ(pdf.pageSize, "540 x 720 pts");
    // Every line once, whole, in order, however the pages fall.
    std::size_t at = 0;
    for (int n = 1; n <= lineCount; ++n) {
        const std::size_t found = pdf.text.find(lineText(n) + "\n", at);
        ASSERT_NE(found, std::string::npos) << lineText(n);
        at = found + 1;
    }
    std::vector<std::string> pages;
    for (std::size_t start = 0, end; (end = pdf.text.find('\f', start)) != std::string::npos; start = end + 1)
        pages.push_back(pdf.text.substr(start, end - start));
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(pdf.pages));
    EXPECT_NE(pages.back().find(lineText(lineCount)), std::string::npos);

    // A range picked in the panel prints only those pages.
    reruvaz::test::TempDir rangeDir;
    const PrintedPdf second = printToPdf(rangeDir, job, std::nullopt, std::pair { 2, 2 });
    EXPECT_EQ(second.pages, 1);
    EXPECT_EQ(second.text, pages[1] + "\f");
}

} // namespace
