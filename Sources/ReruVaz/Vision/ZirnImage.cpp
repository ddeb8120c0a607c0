#include "ReruVaz/Vision/ZirnImage.h"

#include <leptonica/allheaders.h>

#include <memory>
#include <string>

#include "ReruVaz/Files/FileIO.h"

namespace reruvaz {

namespace {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using UniquePix = std::unique_ptr<PIX, PixDeleter>;

ZirnImage greyFromPix(PIX* pix)
{
    ZirnImage image;
    image.width = pixGetWidth(pix);
    image.height = pixGetHeight(pix);
    image.format = ZirnPixelFormat::grey8;
    image.bytesPerRow = static_cast<std::size_t>(image.width);
    image.pixels.resize(image.bytesPerRow * static_cast<std::size_t>(image.height));
    const l_uint32* data = pixGetData(pix);
    const auto wordsPerLine = static_cast<std::size_t>(pixGetWpl(pix));
    for (std::int32_t y = 0; y < image.height; ++y) {
        const l_uint32* line = data + static_cast<std::size_t>(y) * wordsPerLine;
        std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
        for (std::int32_t x = 0; x < image.width; ++x)
            out[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
    }
    return image;
}

ZirnImage rgbaFromPix(PIX* pix)
{
    ZirnImage image;
    image.width = pixGetWidth(pix);
    image.height = pixGetHeight(pix);
    image.format = ZirnPixelFormat::rgba8;
    image.bytesPerRow = static_cast<std::size_t>(image.width) * 4;
    image.pixels.resize(image.bytesPerRow * static_cast<std::size_t>(image.height));
    // A 32-bit pix with three samples per pixel leaves the alpha byte undefined.
    const bool hasAlpha = pixGetSpp(pix) == 4;
    const l_uint32* data = pixGetData(pix);
    const auto wordsPerLine = static_cast<std::size_t>(pixGetWpl(pix));
    for (std::int32_t y = 0; y < image.height; ++y) {
        const l_uint32* line = data + static_cast<std::size_t>(y) * wordsPerLine;
        std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
        for (std::int32_t x = 0; x < image.width; ++x) {
            l_int32 r = 0, g = 0, b = 0, a = 0;
            extractRGBAValues(line[x], &r, &g, &b, &a);
            out[4 * x] = static_cast<std::uint8_t>(r);
            out[4 * x + 1] = static_cast<std::uint8_t>(g);
            out[4 * x + 2] = static_cast<std::uint8_t>(b);
            out[4 * x + 3] = hasAlpha ? static_cast<std::uint8_t>(a) : 255;
        }
    }
    return image;
}

bool exceedsPixelBound(std::int64_t width, std::int64_t height) { return width * height > ZirnImage::maxPixelCount; }

} // namespace

Result<ZirnImage, ZirnVisionError> ZirnImage::load(const std::filesystem::path& path)
{
    // The file is read once into memory so that the size checked in the header is the size of
    // the pixels decoded afterwards, even if the file is replaced in between.
    auto bytes = readFile(path, maxFileBytes);
    if (!bytes)
        return fail(ZirnVisionError::imageUnreadable(path, bytes.error().message()));
    const auto* data = reinterpret_cast<const l_uint8*>(bytes->data());

    l_int32 format = 0, width = 0, height = 0;
    if (pixReadHeaderMem(data, bytes->size(), &format, &width, &height, nullptr, nullptr, nullptr) != 0)
        return fail(ZirnVisionError::imageUnreadable(path, "not an image in a supported format"));
    if (width <= 0 || height <= 0)
        return fail(ZirnVisionError::imageUnreadable(path, "the image has no pixels"));
    if (exceedsPixelBound(width, height))
        return fail(ZirnVisionError::imageTooLarge(width, height));

    UniquePix pix(pixReadMem(data, bytes->size()));
    if (!pix)
        return fail(ZirnVisionError::imageUnreadable(path, "the image data is damaged"));
    if (exceedsPixelBound(pixGetWidth(pix.get()), pixGetHeight(pix.get())))
        return fail(ZirnVisionError::imageTooLarge(pixGetWidth(pix.get()), pixGetHeight(pix.get())));

    if (pixGetDepth(pix.get()) == 8 && pixGetColormap(pix.get()) == nullptr)
        return greyFromPix(pix.get());
    UniquePix converted(pixConvertTo32(pix.get()));
    if (!converted)
        return fail(ZirnVisionError::imageUnreadable(path, "the pixel format is not supported"));
    return rgbaFromPix(converted.get());
}

} // namespace reruvaz
