#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "ReruVaz/Basics/Result.h"
#include "ReruVaz/Vision/ZirnVisionError.h"

namespace reruvaz {

enum class ZirnPixelFormat {
    // One byte per pixel, 0 black to 255 white.
    grey8,
    // Four bytes per pixel in the order red, green, blue, alpha; alpha is straight (not
    // premultiplied), 255 opaque.
    rgba8,
};

// A decoded raster image: what the vision services read. Rows run from the top of the image down;
// each row starts `bytesPerRow` bytes after the previous one, so padded rows of other libraries
// can be copied as they are.
struct ZirnImage {
    // 100 megapixels: a photo from any current camera fits, while a small file whose header
    // claims 60000 x 60000 pixels cannot make us allocate gigabytes.
    static constexpr std::int64_t maxPixelCount = 100'000'000;
    // A compressed image within the pixel bound is far smaller; only uncompressed giants are refused.
    static constexpr std::size_t maxFileBytes = 256u * 1024u * 1024u;

    std::int32_t width = 0;
    std::int32_t height = 0;
    ZirnPixelFormat format = ZirnPixelFormat::grey8;
    std::size_t bytesPerRow = 0;
    std::vector<std::uint8_t> pixels;

    bool isEmpty() const { return width <= 0 || height <= 0; }

    // Reads a PNG, JPEG or any other format leptonica decodes. Palette, 1-bit and 16-bit images
    // become rgba8; plain 8-bit grey stays grey8. Fails with imageUnreadable (missing file, not an
    // image, damaged data, file over maxFileBytes) or imageTooLarge (over maxPixelCount, checked
    // from the header before the pixels are decoded).
    static Result<ZirnImage, ZirnVisionError> load(const std::filesystem::path& path);

    friend bool operator==(const ZirnImage&, const ZirnImage&) = default;
};

} // namespace reruvaz
