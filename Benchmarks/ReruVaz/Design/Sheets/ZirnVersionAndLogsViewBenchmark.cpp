// Building and first painting the version-and-logs sheet (720 × 560, 120 rows of a 2 MiB log, 30
// releases) against a plain widget of the same size painted in the same run. Run under
// QT_QPA_PLATFORM=offscreen; prints the times and their ratio (kept at most 150).
#include <QApplication>
#include <QImage>
#include <QPainter>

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

namespace {

using namespace reruvaz;
using Stopwatch = std::chrono::steady_clock;

class QuietMirror final : public LogMirror {
public:
    void send(ZirnLogLevel, std::string_view, std::string_view) noexcept override { }
};

double paintOnce(QWidget& widget)
{
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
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
                     << R"(.0","toBuild":)" << 100 + i << R"(,"summary":"Release notes","details":["One","Two","Three"]})" << "\n";
    }
    ZirnBundle bundle;
    bundle.resourceDirectory = folder / "Resources";
    ZirnBundle::setMain(bundle);
    ZirnAppLogger logger("ZeveZazi", folder / "logs", 8u * 1024 * 1024, 5, [] { return ZirnAppVersion { "1.0.0", "100" }; },
        reruvaz::Clock::system(), std::make_shared<QuietMirror>());
    const std::string padding(180, 'x');
    while (!std::filesystem::exists(logger.currentLogFileURL()) || std::filesystem::file_size(logger.currentLogFileURL()) < 2u * 1024 * 1024)
        logger.info("synchronised the inbox " + padding, "Sync");

    constexpr int rounds = 20;
    // The best of the rounds: the first one also loads fonts and icons for the whole process.
    double sheet = 1e300;
    double plain = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Stopwatch::now();
        ZirnVersionAndLogsView view("ZeveZazi", { "1.0.0", "100" }, logger, ZirnProductPalette::deepCobalt, ZirnLanguage::en, {},
            [] { });
        view.resize(720, 560);
        view.reloadAll();
        view.ensurePolished();
        QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&target);
        sheet = std::min(sheet, std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());

        QWidget reference;
        reference.resize(720, 560);
        plain = std::min(plain, paintOnce(reference));
    }
    std::printf("version-and-logs sheet, build and first paint: %.2f ms\n", sheet);
    std::printf("plain widget of the same size, paint:         %.3f ms\n", plain);
    std::printf("ratio %.1f (kept at most 150)\n", sheet / plain);
    std::filesystem::remove_all(folder);
    return sheet / plain <= 150 ? 0 : 1;
}
