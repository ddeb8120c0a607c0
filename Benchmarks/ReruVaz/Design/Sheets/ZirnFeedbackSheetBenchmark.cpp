// The feedback sheet's screenshot intake and painting, each against a reference in the same run:
// - adding a PNG of almost 5 MiB from a file (bounded read, checks, one decode, scale to the
//   thumbnail) against QImageReader decoding that file: kept at most 1.5 times;
// - building and first painting the sheet with five screenshots attached against a plain widget of
//   the same size: the repaint kept at most 60 times (it decodes nothing: the thumbnails are kept).
// Run under QT_QPA_PLATFORM=offscreen; prints the times and their ratios.
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ReruVaz/Design/Sheets/ZirnFeedbackSheet.h"

namespace {

using namespace reruvaz;
using Stopwatch = std::chrono::steady_clock;

double since(Stopwatch::time_point start) { return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count(); }

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const auto folder = std::filesystem::temp_directory_path() / ("zevezazi-feedback-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const QString path = QString::fromStdString((folder / "screenshot.png").string());

    // Noise barely compresses: about 4.6 MB of PNG, under the 5 MiB limit.
    QImage noise(1400, 1100, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    noise.save(path, "PNG");
    const auto size = std::filesystem::file_size(folder / "screenshot.png");

    constexpr int rounds = 15;
    double intake = 1e300;
    double reader = 1e300;
    ZirnFeedbackSheet sheet("ZeveZazi", { "1.0.0", "100" }, ZirnProductPalette::deepCobalt, ZirnLanguage::en, std::nullopt, {});
    sheet.resize(620, 900);
    for (int round = 0; round < rounds; ++round) {
        auto start = Stopwatch::now();
        sheet.addScreenshotFiles({ path });
        intake = std::min(intake, since(start));
        if (sheet.state().screenshots.size() != 1 || sheet.thumbnails().front().second.isNull()) {
            std::fprintf(stderr, "the screenshot was not taken\n");
            return 1;
        }
        sheet.removeScreenshot(sheet.state().screenshots.front().id);

        start = Stopwatch::now();
        QImageReader plainReader(path);
        const QImage decoded = plainReader.read();
        reader = std::min(reader, since(start));
        if (decoded.isNull())
            return 1;
    }

    double build = 1e300;
    double repaint = 1e300;
    double plain = 1e300;
    for (int round = 0; round < rounds; ++round) {
        auto start = Stopwatch::now();
        ZirnFeedbackSheet five("ZeveZazi", { "1.0.0", "100" }, ZirnProductPalette::deepCobalt, ZirnLanguage::en, std::nullopt, {});
        five.resize(620, 900);
        five.addScreenshotFiles({ path, path, path, path, path });
        five.ensurePolished();
        QImage target(five.size(), QImage::Format_ARGB32_Premultiplied);
        five.render(&target);
        const double withIntake = since(start);
        start = Stopwatch::now();
        five.render(&target);
        repaint = std::min(repaint, since(start));
        build = std::min(build, withIntake);

        QWidget reference;
        reference.resize(620, 900);
        QImage referenceTarget(reference.size(), QImage::Format_ARGB32_Premultiplied);
        start = Stopwatch::now();
        reference.render(&referenceTarget);
        plain = std::min(plain, since(start));
    }
    std::printf("PNG of %ju bytes: intake %.2f ms, QImageReader %.2f ms, ratio %.2f (kept at most 1.5)\n",
        static_cast<std::uintmax_t>(size), intake, reader, intake / reader);
    std::printf("sheet with five screenshots: build, intake and first paint %.2f ms, repaint %.2f ms\n", build, repaint);
    std::printf("plain widget of the same size: %.3f ms; ratio %.1f (kept at most 60)\n", plain, repaint / plain);
    std::filesystem::remove_all(folder);
    return intake / reader <= 1.5 && repaint / plain <= 60 ? 0 : 1;
}
