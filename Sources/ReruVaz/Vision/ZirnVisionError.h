#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace reruvaz {

// Why an image could not be read or analysed. what() is English: these errors reach logs and
// developers, not the mail reader's own texts.
class ZirnVisionError : public std::runtime_error {
public:
    enum class Case {
        // The file is missing, unreadable, too big to read or not an image leptonica decodes.
        imageUnreadable,
        // The image is larger than ZirnImage::maxPixelCount.
        imageTooLarge,
        // A ZirnImage whose size, row stride and pixel buffer do not fit together.
        invalidImage,
        // The recognition data for the requested languages could not be loaded.
        recognitionDataMissing,
        // Tesseract was set up but failed on the image.
        recognitionFailed,
        // No feature print can be made (an empty image).
        featurePrintUnavailable,
    };

    static ZirnVisionError imageUnreadable(const std::filesystem::path& path, std::string_view reason);
    static ZirnVisionError imageTooLarge(std::int64_t width, std::int64_t height);
    static ZirnVisionError invalidImage(std::string_view reason);
    static ZirnVisionError recognitionDataMissing(std::string_view languages, const std::filesystem::path& folder);
    static ZirnVisionError recognitionFailed(std::string_view reason);
    static ZirnVisionError featurePrintUnavailable();

    Case errorCase() const { return m_case; }

private:
    ZirnVisionError(Case errorCase, const std::string& message);

    Case m_case = Case::recognitionFailed;
};

} // namespace reruvaz
