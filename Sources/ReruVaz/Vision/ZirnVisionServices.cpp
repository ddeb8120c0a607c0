#include "ReruVaz/Vision/ZirnVisionServices.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "ReruVaz/Text/Text.h"
#include "ReruVaz/Vision/GreyImage.h"
#include "ReruVaz/Vision/ImageRegistration.h"
#include "ReruVaz/Vision/TesseractLanguages.h"

namespace reruvaz::ZirnVisionServices {

namespace {

// Tesseract keeps coordinates in 16-bit boxes and refuses larger pages.
constexpr std::int32_t maxRecognitionSide = 32767;

double clampedUnit(double value) { return std::clamp(value, 0.0, 1.0); }

// Tesseract's box: pixel corners, origin at the top left, right and bottom exclusive.
ZirnRect normalisedBox(int left, int top, int right, int bottom, const vision::GreyImage& image)
{
    const double width = image.width;
    const double height = image.height;
    ZirnRect box;
    box.x = clampedUnit(left / width);
    box.y = clampedUnit((height - bottom) / height);
    box.width = clampedUnit((right - left) / width);
    box.height = clampedUnit((bottom - top) / height);
    return box;
}

std::string withoutTrailingLineBreaks(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

ZirnOCRResult recognizeOnce(const vision::GreyImage& image, const std::filesystem::path& folder,
    const std::string& languages, tesseract::OcrEngineMode engine)
{
    tesseract::TessBaseAPI api;
    // Tesseract reports resolution guesses and empty pages on stderr through its debug file.
    api.SetVariable("debug_file", "/dev/null");
    if (api.Init(folder.c_str(), languages.c_str(), engine) != 0)
        throw ZirnVisionError::recognitionDataMissing(languages, folder);
    // The default treats the page as one block of text; a screenshot or a scanned letter has
    // several, which only the automatic layout analysis finds.
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
    if (api.Recognize(nullptr) != 0)
        throw ZirnVisionError::recognitionFailed("Tesseract could not analyse the image");

    ZirnOCRResult result;
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (!iterator || iterator->Empty(tesseract::RIL_TEXTLINE))
        return result;
    do {
        const std::unique_ptr<char[]> raw(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!raw || !iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        auto text = withoutTrailingLineBreaks(raw.get());
        if (text::trimWhitespaceAndNewlines(text).empty())
            continue;
        ZirnOCRLine line;
        line.text = std::move(text);
        line.boundingBox = normalisedBox(left, top, right, bottom, image);
        line.confidence = static_cast<float>(clampedUnit(iterator->Confidence(tesseract::RIL_TEXTLINE) / 100.0));
        result.lines.push_back(std::move(line));
    } while (iterator->Next(tesseract::RIL_TEXTLINE));
    return result;
}

} // namespace

ZirnOCRResult recognizeText(const ZirnImage& image, const std::vector<std::string>& languages, bool accurate)
{
    const auto grey = vision::toGrey(image);
    if (grey.isEmpty())
        return {};
    if (grey.width > maxRecognitionSide || grey.height > maxRecognitionSide)
        throw ZirnVisionError::recognitionFailed("the image is wider or taller than 32767 pixels");

    const auto folder = vision::findTessdataFolder();
    const auto languageList = vision::tesseractLanguages(languages, folder);
    const auto chosen = accurate ? tesseract::OEM_LSTM_ONLY : tesseract::OEM_DEFAULT;
    const tesseract::OcrEngineMode attempts[] = { chosen, chosen, tesseract::OEM_DEFAULT };
    std::optional<ZirnVisionError> lastError;
    for (const auto engine : attempts) {
        try {
            return recognizeOnce(grey, folder, languageList, engine);
        } catch (const ZirnVisionError& error) {
            lastError = error;
        }
    }
    throw *lastError;
}

ZirnFeaturePrint featurePrint(const ZirnImage& image)
{
    const auto grey = vision::toGrey(image);
    if (grey.isEmpty())
        throw ZirnVisionError::featurePrintUnavailable();

    // Cell (cx, cy) averages the pixels [cx * W / 16, (cx + 1) * W / 16); an image narrower than
    // 16 pixels repeats its columns instead of leaving cells empty.
    constexpr auto side = static_cast<std::int64_t>(ZirnFeaturePrint::side);
    const auto cellRange = [](std::int64_t cell, std::int64_t length) {
        const auto begin = cell * length / side;
        return std::pair { begin, std::max(begin + 1, (cell + 1) * length / side) };
    };
    ZirnFeaturePrint print;
    double mean = 0;
    for (std::int64_t cy = 0; cy < side; ++cy) {
        const auto [y0, y1] = cellRange(cy, grey.height);
        for (std::int64_t cx = 0; cx < side; ++cx) {
            const auto [x0, x1] = cellRange(cx, grey.width);
            std::uint64_t sum = 0;
            for (auto y = y0; y < y1; ++y)
                for (auto x = x0; x < x1; ++x)
                    sum += grey.at(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            const double value = static_cast<double>(sum) / static_cast<double>((x1 - x0) * (y1 - y0)) / 255.0;
            print.elements[static_cast<std::size_t>(cy * side + cx)] = static_cast<float>(value);
            mean += value;
        }
    }
    mean /= static_cast<double>(print.elements.size());
    double lengthSquared = 0;
    for (auto& element : print.elements) {
        element = static_cast<float>(element - mean);
        lengthSquared += static_cast<double>(element) * element;
    }
    // Below this the image is flat up to rounding; scaling its noise up would invent a pattern.
    constexpr double flatLengthSquared = 1e-8;
    const double length = std::sqrt(lengthSquared);
    for (auto& element : print.elements)
        element = lengthSquared < flatLengthSquared ? 0.0f : static_cast<float>(element / length);
    return print;
}

ZirnVector translationalOffset(const ZirnImage& from, const ZirnImage& to)
{
    const auto fromGrey = vision::toGrey(from);
    const auto toGrey = vision::toGrey(to);
    const auto shift = vision::estimateTranslation(fromGrey, toGrey);
    if (!shift)
        return {};
    // The search works with y pointing down from the top edge; turn that into y up from the
    // bottom edge, where the two bottoms differ by the difference in height.
    return { static_cast<double>(shift->dx), static_cast<double>(toGrey.height - fromGrey.height - shift->dy) };
}

} // namespace reruvaz::ZirnVisionServices
