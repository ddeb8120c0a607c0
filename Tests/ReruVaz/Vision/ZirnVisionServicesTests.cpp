#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "ReruVaz/Vision/ZirnVisionServices.h"
#include "Support/TempDir.h"
#include "TestImages.h"

namespace reruvaz {
namespace {

using test::renderText;
using test::TextRun;
using test::toZirnImage;

std::vector<std::string> lowercaseWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) {
        std::string cleaned;
        for (const char c : word) {
            if (std::isalnum(static_cast<unsigned char>(c)))
                cleaned += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (!cleaned.empty())
            words.push_back(cleaned);
    }
    return words;
}

// How many of the expected words the recogniser did not produce.
int missingWords(const std::string& expected, const std::string& recognised)
{
    auto found = lowercaseWords(recognised);
    int missing = 0;
    for (const auto& word : lowercaseWords(expected)) {
        const auto hit = std::find(found.begin(), found.end(), word);
        if (hit == found.end())
            ++missing;
        else
            found.erase(hit);
    }
    return missing;
}

ZirnImage loadedThroughPng(const QImage& image, const test::TempDir& folder)
{
    const auto path = folder.path() / "page.png";
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    auto loaded = ZirnImage::load(path);
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().what());
    return loaded.ok() ? std::move(loaded).value() : ZirnImage {};
}

constexpr const char* sentence = "The quick brown fox jumps over the lazy dog";

struct SentenceCase {
    const char* name;
    bool accurate;
    QColor background;
};

TEST(ZirnVisionServices, ReadsARenderedSentenceWithItsBox)
{
    const SentenceCase cases[] = {
        { "accurate", true, Qt::white },
        { "fast", false, Qt::white },
        // Black text on fully transparent black: read as a viewer shows it, over white.
        { "transparent-background", true, QColor(0, 0, 0, 0) },
    };
    const QPoint baseline(30, 100);
    test::ensureGuiApplication();
    QFont font("DejaVu Sans");
    font.setPixelSize(40);
    const QRect inkBox = QFontMetrics(font).tightBoundingRect(sentence).translated(baseline);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        const auto drawn = renderText(1000, 160, { { sentence, baseline } }, 40, c.background);
        const auto result = ZirnVisionServices::recognizeText(loadedThroughPng(drawn, folder), { "en" }, c.accurate);

        ASSERT_EQ(result.lines.size(), 1u) << result.fullText();
        EXPECT_LE(missingWords(sentence, result.fullText()), 1) << result.fullText();
        const auto& line = result.lines.front();
        EXPECT_GT(line.confidence, 0.5f);
        EXPECT_LE(line.confidence, 1.0f);
        // The box is normalised with its origin at the lower left.
        const double tolerance = 0.04;
        EXPECT_NEAR(line.boundingBox.x, inkBox.left() / 1000.0, tolerance);
        EXPECT_NEAR(line.boundingBox.width, inkBox.width() / 1000.0, tolerance);
        EXPECT_NEAR(line.boundingBox.y, (160.0 - (inkBox.top() + inkBox.height())) / 160.0, tolerance);
        EXPECT_NEAR(line.boundingBox.height, inkBox.height() / 160.0, tolerance);
    }
}

TEST(ZirnVisionServices, ReadsTwoLinesTopToBottom)
{
    const auto image
        = renderText(900, 300, { { "Invoice number 4711", { 40, 90 } }, { "Payment due on Friday", { 40, 220 } } });
    const auto result = ZirnVisionServices::recognizeText(toZirnImage(image), {}, true);

    ASSERT_EQ(result.lines.size(), 2u) << result.fullText();
    EXPECT_LE(missingWords("Invoice number 4711", result.lines[0].text), 1) << result.lines[0].text;
    EXPECT_LE(missingWords("Payment due on Friday", result.lines[1].text), 1) << result.lines[1].text;
    EXPECT_GT(result.lines[0].boundingBox.y, result.lines[1].boundingBox.y + result.lines[1].boundingBox.height);
    EXPECT_EQ(result.fullText(), result.lines[0].text + "\n" + result.lines[1].text);
}

TEST(ZirnVisionServices, ImagesWithoutTextGiveNoLines)
{
    test::ensureGuiApplication();
    QImage blank(640, 480, QImage::Format_RGBA8888);
    blank.fill(Qt::white);
    QImage grey(320, 200, QImage::Format_Grayscale8);
    grey.fill(128);
    const std::pair<const char*, ZirnImage> cases[] = {
        { "white", toZirnImage(blank) },
        { "grey8", toZirnImage(grey) },
        { "empty", ZirnImage {} },
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const auto result = ZirnVisionServices::recognizeText(image, { "en" }, true);
        EXPECT_TRUE(result.lines.empty());
        EXPECT_EQ(result.fullText(), "");
    }
}

TEST(ZirnVisionServices, MissingRecognitionDataIsAnError)
{
    test::TempDir emptyData;
    test::ScopedEnv prefix("TESSDATA_PREFIX", emptyData.path().c_str());
    const auto image = renderText(600, 100, { { "Hello", { 20, 70 } } });
    try {
        (void)ZirnVisionServices::recognizeText(toZirnImage(image), { "en" }, true);
        FAIL() << "recognition without data succeeded";
    } catch (const ZirnVisionError& error) {
        EXPECT_EQ(error.errorCase(), ZirnVisionError::Case::recognitionDataMissing);
        EXPECT_NE(std::string(error.what()).find(emptyData.path().string()), std::string::npos) << error.what();
    }
}

TEST(ZirnVisionServices, PagesBeyondTheRecognisersSizeLimitAreAnError)
{
    // Tesseract keeps coordinates in 16 bits and fails on wider pages; that must not read as "no text".
    const ZirnImage strip { 32768, 2, ZirnPixelFormat::grey8, 32768, std::vector<std::uint8_t>(65536, 255) };
    try {
        (void)ZirnVisionServices::recognizeText(strip, { "en" }, false);
        FAIL() << "an oversized page gave a result";
    } catch (const ZirnVisionError& error) {
        EXPECT_EQ(error.errorCase(), ZirnVisionError::Case::recognitionFailed);
    }
}

} // namespace
} // namespace reruvaz
