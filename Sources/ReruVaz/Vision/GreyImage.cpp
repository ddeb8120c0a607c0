#include "ReruVaz/Vision/GreyImage.h"

#include <algorithm>

namespace reruvaz::vision {

namespace {

std::uint8_t luma(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    // ITU-R BT.601 weights, the usual choice for recognising text.
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

void checkLayout(const ZirnImage& image, std::size_t bytesPerPixel)
{
    if (static_cast<std::int64_t>(image.width) * image.height > ZirnImage::maxPixelCount)
        throw ZirnVisionError::imageTooLarge(image.width, image.height);
    const auto rowBytes = static_cast<std::size_t>(image.width) * bytesPerPixel;
    if (image.bytesPerRow < rowBytes)
        throw ZirnVisionError::invalidImage("the row stride is shorter than a row of pixels");
    const auto needed = image.bytesPerRow * static_cast<std::size_t>(image.height - 1) + rowBytes;
    if (image.pixels.size() < needed)
        throw ZirnVisionError::invalidImage("the pixel buffer is smaller than the image");
}

} // namespace

GreyImage toGrey(const ZirnImage& image)
{
    if (image.width < 0 || image.height < 0)
        throw ZirnVisionError::invalidImage("negative width or height");
    if (image.isEmpty())
        return {};
    const std::size_t bytesPerPixel = image.format == ZirnPixelFormat::rgba8 ? 4 : 1;
    checkLayout(image, bytesPerPixel);

    GreyImage grey;
    grey.width = image.width;
    grey.height = image.height;
    grey.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
        std::uint8_t* out = grey.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(grey.width);
        switch (image.format) {
        case ZirnPixelFormat::grey8:
            std::copy(row, row + image.width, out);
            break;
        case ZirnPixelFormat::rgba8:
            for (std::int32_t x = 0; x < image.width; ++x) {
                const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
                const std::uint32_t alpha = p[3];
                out[x] = static_cast<std::uint8_t>((luma(p[0], p[1], p[2]) * alpha + 255 * (255 - alpha) + 127) / 255);
            }
            break;
        }
    }
    return grey;
}

GreyImage halved(const GreyImage& image, bool halveWidth, bool halveHeight)
{
    const std::int32_t stepX = halveWidth && image.width > 1 ? 2 : 1;
    const std::int32_t stepY = halveHeight && image.height > 1 ? 2 : 1;
    GreyImage out;
    out.width = (image.width + stepX - 1) / stepX;
    out.height = (image.height + stepY - 1) / stepY;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (std::int32_t y = 0; y < out.height; ++y) {
        const std::int32_t y0 = y * stepY;
        const std::int32_t y1 = std::min(y0 + stepY, image.height);
        for (std::int32_t x = 0; x < out.width; ++x) {
            const std::int32_t x0 = x * stepX;
            const std::int32_t x1 = std::min(x0 + stepX, image.width);
            std::uint32_t sum = 0;
            for (std::int32_t sy = y0; sy < y1; ++sy)
                for (std::int32_t sx = x0; sx < x1; ++sx)
                    sum += image.at(sx, sy);
            const auto count = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0));
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)]
                = static_cast<std::uint8_t>((sum + count / 2) / count);
        }
    }
    return out;
}

} // namespace reruvaz::vision
