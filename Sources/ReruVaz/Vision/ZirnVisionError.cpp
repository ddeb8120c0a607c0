#include "ReruVaz/Vision/ZirnVisionError.h"

#include <string>

#include "ReruVaz/Basics/NumberFormat.h"
#include "ReruVaz/Vision/ZirnImage.h"

namespace reruvaz {

ZirnVisionError::ZirnVisionError(Case errorCase, const std::string& message)
    : std::runtime_error(message)
    , m_case(errorCase)
{
}

ZirnVisionError ZirnVisionError::imageUnreadable(const std::filesystem::path& path, std::string_view reason)
{
    return ZirnVisionError(
        Case::imageUnreadable, "Could not read the image \"" + path.string() + "\": " + std::string(reason) + ".");
}

ZirnVisionError ZirnVisionError::imageTooLarge(std::int64_t width, std::int64_t height)
{
    return ZirnVisionError(Case::imageTooLarge,
        "The image is " + number::formatInteger(width) + " x " + number::formatInteger(height)
            + " pixels; images above " + number::formatInteger(ZirnImage::maxPixelCount / 1'000'000)
            + " megapixels are not processed.");
}

ZirnVisionError ZirnVisionError::invalidImage(std::string_view reason)
{
    return ZirnVisionError(Case::invalidImage, "Invalid image: " + std::string(reason) + ".");
}

ZirnVisionError ZirnVisionError::recognitionDataMissing(std::string_view languages, const std::filesystem::path& folder)
{
    return ZirnVisionError(Case::recognitionDataMissing,
        "Could not load the text recognition data \"" + std::string(languages) + "\" from \"" + folder.string()
            + "\".");
}

ZirnVisionError ZirnVisionError::recognitionFailed(std::string_view reason)
{
    return ZirnVisionError(Case::recognitionFailed, "Text recognition failed: " + std::string(reason) + ".");
}

ZirnVisionError ZirnVisionError::featurePrintUnavailable()
{
    return ZirnVisionError(Case::featurePrintUnavailable, "Could not compute image feature print.");
}

} // namespace reruvaz
