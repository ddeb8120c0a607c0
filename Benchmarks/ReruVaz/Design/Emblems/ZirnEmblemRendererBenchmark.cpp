// All 75 emblems rendered cold at 64 and 128 pixels against a plain widget of the same size
// painted as often (each one's best of seven rounds), a cached request, and the cache's memory at
// its bound. Run under QT_QPA_PLATFORM=offscreen; prints the times and ratios (kept at most 120 at
// 64 px, 200 at 128 px).
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "ReruVaz/Design/Emblems/ZirnEmblemRenderer.h"
#include "Support/BenchmarkVerdict.h"

namespace {

using namespace reruvaz;
using Stopwatch = std::chrono::steady_clock;

double millisecondsSince(Stopwatch::time_point start)
{
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    for (const auto& [pixels, bound] : { std::pair { 64, 120.0 }, std::pair { 128, 200.0 } }) {
        // Each emblem and each reference paint keeps its best round, and the bests are added up:
        // one pass over all 75 takes long enough that on a shared machine nearly every pass is
        // preempted somewhere: best passes there came to 1.5 to 2 times the sum of their parts,
        // and the ratio measured the neighbours more than the emblems.
        std::vector<double> emblems(appIdentity::count, 1e300);
        std::vector<double> plain(appIdentity::count, 1e300);
        QWidget reference;
        reference.resize(pixels, pixels);
        QImage target(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        for (int round = 0; round < 7; ++round) {
            ZirnEmblemRenderer::clearCache();
            for (std::size_t i = 0; i < appIdentity::count; ++i) {
                const auto start = Stopwatch::now();
                (void)ZirnEmblemRenderer::image(appIdentity::allCases()[i], pixels, 1, false);
                emblems[i] = std::min(emblems[i], millisecondsSince(start));
            }
            for (std::size_t i = 0; i < appIdentity::count; ++i) {
                const auto start = Stopwatch::now();
                reference.render(&target);
                plain[i] = std::min(plain[i], millisecondsSince(start));
            }
        }
        const double emblemTotal = std::accumulate(emblems.begin(), emblems.end(), 0.0);
        const double plainTotal = std::accumulate(plain.begin(), plain.end(), 0.0);
        std::printf("75 emblems cold at %d px: %.2f ms; plain widget painted 75 times: %.3f ms; ratio %.1f (target "
                    "at most %.0f) %s\n",
            pixels, emblemTotal, plainTotal, emblemTotal / plainTotal, bound,
            reruvaz::test::verdict(emblemTotal / plainTotal <= bound));
    }

    (void)ZirnEmblemRenderer::image(ZirnAppIdentity::zeveZazi, 32, 2, false);
    constexpr int lookups = 200000;
    const auto start = Stopwatch::now();
    for (int i = 0; i < lookups; ++i)
        (void)ZirnEmblemRenderer::image(ZirnAppIdentity::zeveZazi, 32, 2, false);
    const double perLookup = millisecondsSince(start) * 1000 / lookups;
    std::printf("cached request: %.3f µs (target under 2) %s\n", perLookup, reruvaz::test::verdict(perLookup < 2));

    ZirnEmblemRenderer::clearCache();
    for (std::size_t i = 0; i < 2 * ZirnEmblemRenderer::maxCachedImages; ++i)
        (void)ZirnEmblemRenderer::image(
            appIdentity::allCases()[i % appIdentity::count], 10 + static_cast<double>(i % 90), 1, false);
    std::printf("cache at its count bound: %zu images, %.1f MiB\n", ZirnEmblemRenderer::cachedImageCount(),
        ZirnEmblemRenderer::cachedBytes() / 1048576.0);
    for (int points = 10; points < 400; ++points)
        (void)ZirnEmblemRenderer::image(ZirnAppIdentity::zirnKill, points, 3, false);
    std::printf("cache at its byte bound: %zu images, %.1f MiB (bounds %zu images, %.0f MiB)\n",
        ZirnEmblemRenderer::cachedImageCount(), ZirnEmblemRenderer::cachedBytes() / 1048576.0,
        ZirnEmblemRenderer::maxCachedImages, ZirnEmblemRenderer::maxCachedBytes / 1048576.0);
    return reruvaz::test::exitStatusOfTargets();
}
