#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ReruVaz/Design/Emblems/ZirnEmblemRenderer.h"

namespace {

using namespace reruvaz;

// Compared pixel by pixel, allowing antialiasing to differ a little between Qt builds: at most
// 0.5 % of the pixels may be off, each by more than 2/255 in some channel.
int pixelsOff(const QImage& actual, const QImage& golden)
{
    int off = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb g = golden.pixel(x, y);
            const int most = std::max({ std::abs(qRed(a) - qRed(g)), std::abs(qGreen(a) - qGreen(g)),
                std::abs(qBlue(a) - qBlue(g)), std::abs(qAlpha(a) - qAlpha(g)) });
            off += most > 2 ? 1 : 0;
        }
    }
    return off;
}

// Goldens are rewritten only on request (ZEVEZAZI_UPDATE_GOLDEN=1), after a look at the contact
// sheet in the test-artifacts folder; never in CI.
TEST(ZirnEmblemGoldens, EveryEmblemMatchesItsPictureAt32And128Pixels)
{
    const std::filesystem::path folder = std::filesystem::path(ZEVEZAZI_TEST_DATA_DIR) / "Design" / "Emblems";
    const char* update = std::getenv("ZEVEZAZI_UPDATE_GOLDEN");
    const bool rewrite = update && std::string(update) == "1";
    for (const auto identity : appIdentity::allCases()) {
        for (const int pixels : { 32, 128 }) {
            const std::string name = std::string(appIdentity::toRaw(identity)) + "-" + std::to_string(pixels) + ".png";
            SCOPED_TRACE(name);
            const QImage actual = ZirnEmblemRenderer::bitmap(identity, pixels).convertToFormat(QImage::Format_ARGB32);
            const auto path = folder / name;
            if (rewrite) {
                std::filesystem::create_directories(folder);
                ASSERT_TRUE(actual.save(QString::fromStdString(path.string()), "PNG"));
                continue;
            }
            QImage golden(QString::fromStdString(path.string()));
            ASSERT_FALSE(golden.isNull()) << "no golden picture at " << path << " (ZEVEZAZI_UPDATE_GOLDEN=1 writes it)";
            golden = golden.convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(golden.size(), actual.size());
            EXPECT_LE(pixelsOff(actual, golden), pixels * pixels / 200);
        }
    }
}

} // namespace
