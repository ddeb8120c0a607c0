// Building and first painting the version-and-logs sheet (720 × 560, 120 rows of a 2 MiB log, 30
// releases) against the same content built from plain Qt widgets by hand in the same run: the same
// log and release records read the same way, a read-only text view for the log rows and one
// wrapped label for the releases (the sheet has one painted list for each), the same titles,
// buttons and chips, in a scroll area of the same size. A plain widget painted blank is printed
// beside them for the record. Run under QT_QPA_PLATFORM=offscreen; prints the times and the ratio
// to the plain build (kept at most 1: see the target below).
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ReruVaz/Design/Sheets/ZirnVersionAndLogsView.h"
#include "ReruVaz/Files/ZirnBundle.h"
#include "ReruVaz/Logging/ZirnAppLogger.h"
#include "ReruVaz/Logging/ZirnLogEntry.h"
#include "ReruVaz/Versions/ZirnReleaseLog.h"
#include "StockSheet.h"
#include "Support/BenchmarkVerdict.h"

namespace {

using namespace reruvaz;
using Stopwatch = std::chrono::steady_clock;

class QuietMirror final : public LogMirror {
public:
    void send(ZirnLogLevel, std::string_view, std::string_view) noexcept override { }
};

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The sheet's content as a person would lay it out with stock widgets: three framed cards in a
// scroll area, a label per text, a push button per button.
std::unique_ptr<QWidget> plainSheet(ZirnAppLogger& logger)
{
    const auto releases = ZirnReleaseLogReader::loadBundled(std::string_view("ZeveZazi"));
    const auto entries = logger.recentEntries(ZirnVersionAndLogsView::maxListedEntries, ZirnLogLevel::debug);
    StockSheet sheet;
    auto* column = sheet.column();
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("ZeveZazi · Version & Logs")));
    header->addStretch(1);
    header->addWidget(new QPushButton(QStringLiteral("Close")));
    column->addLayout(header);

    auto* summary = sheet.group();
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Version & Release Info")));
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("v1.0.0 (100)")));
    summary->addLayout(top);
    summary->addWidget(stockWrappedLabel(QStringLiteral(
        "Application version details, full release changelog from initial release to latest, and runtime logs.")));
    auto* chips = new QHBoxLayout;
    chips->addWidget(new QLabel(QStringLiteral("Version: v1.0.0")));
    chips->addWidget(new QLabel(QStringLiteral("Build: #100")));
    chips->addStretch(1);
    chips->addWidget(new QPushButton(QStringLiteral("Send Feedback & Ideas")));
    chips->addWidget(new QLabel(qs(logger.currentLogFileURL().filename().string())));
    summary->addLayout(chips);

    auto* history = sheet.group();
    history->addWidget(new QLabel(QStringLiteral("Release History (CHANGELOG)")));
    QString releaseText;
    for (const auto& record : releases) {
        releaseText += QStringLiteral("v%1   Build %2 · %3/%4   %5\n%6\n")
                           .arg(qs(record.toVersion))
                           .arg(record.toBuild)
                           .arg(qs(record.bumpKind), qs(record.section), qs(record.shortDate()),
                               qs(record.localizedSummary(ZirnLanguage::en)));
        for (const auto& detail : record.localizedDetails(ZirnLanguage::en))
            releaseText += QStringLiteral("• ") + qs(detail) + QStringLiteral("\n");
    }
    history->addWidget(stockWrappedLabel(releaseText));

    auto* logs = sheet.group();
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Rotating Runtime Logs")));
    bar->addStretch(1);
    for (const char* caption : { "All", "INFO+", "WARN+", "ERROR", "Refresh", "Copy", "Folder", "Clear" })
        bar->addWidget(new QPushButton(QString::fromLatin1(caption)));
    logs->addLayout(bar);
    QString logText;
    for (const auto& entry : entries) {
        const auto level = label(entry.level);
        logText += qs(entry.timestamp).mid(11, 8) + QStringLiteral("  ")
            + QString::fromLatin1(level.data(), static_cast<qsizetype>(level.size())) + QStringLiteral("  [")
            + qs(entry.category) + QStringLiteral("]  ") + qs(entry.message) + QStringLiteral("\n");
    }
    auto* logView = new QPlainTextEdit(logText);
    logView->setReadOnly(true);
    logs->addWidget(logView);
    return sheet.finish();
}

double paintOnce(QWidget& widget)
{
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // Touched first: a fresh image's pages would otherwise be faulted in inside the timing.
    target.fill(Qt::transparent);
    const auto start = Stopwatch::now();
    widget.render(&target);
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const auto folder = std::filesystem::temp_directory_path() / ("zevezazi-sheet-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "Resources");
    {
        std::ofstream releases(folder / "Resources" / "release-log.jsonl");
        for (int i = 1; i <= 30; ++i)
            releases << R"({"app":"ZeveZazi","timestamp":"2026-01-01T10:00:00Z","toVersion":"1.)" << i
                     << R"(.0","toBuild":)" << 100 + i
                     << R"(,"summary":"Release notes","details":["One","Two","Three"]})"
                     << "\n";
    }
    ZirnBundle bundle;
    bundle.resourceDirectory = folder / "Resources";
    ZirnBundle::setMain(bundle);
    ZirnAppLogger logger(
        "ZeveZazi", folder / "logs", 8u * 1024 * 1024, 5,
        [] {
            return ZirnAppVersion { "1.0.0", "100" };
        },
        reruvaz::Clock::system(), std::make_shared<QuietMirror>());
    const std::string padding(180, 'x');
    while (!std::filesystem::exists(logger.currentLogFileURL())
        || std::filesystem::file_size(logger.currentLogFileURL()) < 2u * 1024 * 1024)
        logger.info("synchronised the inbox " + padding, "Sync");

    constexpr int rounds = 20;
    // The best of the rounds: the first one also loads fonts and icons for the whole process.
    double sheet = 1e300;
    double built = 1e300;
    double blank = 1e300;
    for (int round = 0; round < rounds; ++round) {
        auto start = Stopwatch::now();
        ZirnVersionAndLogsView view(
            "ZeveZazi", { "1.0.0", "100" }, logger, ZirnProductPalette::deepCobalt, ZirnLanguage::en, {}, [] {});
        view.resize(720, 560);
        view.reloadAll();
        view.ensurePolished();
        QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&target);
        sheet = std::min(sheet, std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());
        if (round == 0)
            std::printf("widgets: the sheet %lld, ", static_cast<long long>(view.findChildren<QWidget*>().size()));

        start = Stopwatch::now();
        const auto reference = plainSheet(logger);
        reference->resize(720, 560);
        reference->ensurePolished();
        QImage referenceTarget(reference->size(), QImage::Format_ARGB32_Premultiplied);
        reference->render(&referenceTarget);
        built = std::min(built, std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());
        if (round == 0)
            std::printf("the plain build %lld\n", static_cast<long long>(reference->findChildren<QWidget*>().size()));

        QWidget empty;
        empty.resize(720, 560);
        blank = std::min(blank, paintOnce(empty));
    }
    // Target: the sheet opens no slower than the same records shown with stock widgets, though it
    // also paints its glass ground and cards. It was held to a blank widget before (at most 150
    // times), which paints one opaque rectangle: no file read, no text layout, none of the
    // translucent fills Qt's raster engine hands to its thread pool. Against it the sheet measured
    // 170-330 times on a shared machine, and from 0.06 to 7 ms for the blank paint alone,
    // depending on whether the target image's pages were already mapped; against the plain build
    // it measured 0.4-0.6 times (ten runs).
    constexpr double bound = 1;
    std::printf("version-and-logs sheet, build and first paint: %.2f ms\n", sheet);
    std::printf("the same content in plain Qt widgets:          %.2f ms\n", built);
    std::printf("blank widget of the same size, paint:          %.3f ms (%.0f times)\n", blank, sheet / blank);
    std::printf(
        "ratio %.2f (target at most %.0f) %s\n", sheet / built, bound, reruvaz::test::verdict(sheet / built <= bound));
    std::filesystem::remove_all(folder);
    return reruvaz::test::exitStatusOfTargets();
}
