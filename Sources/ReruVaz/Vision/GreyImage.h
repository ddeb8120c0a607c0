#pragma once

#include <cstdint>
#include <vector>

#include "ReruVaz/Vision/ZirnImage.h"

namespace reruvaz::vision {

// A tightly packed 8-bit grey raster, top row first: the form every analysis here works on.
struct GreyImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::uint8_t at(std::int32_t x, std::int32_t y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Converts to grey, laying transparent pixels over white (how a viewer shows them, and what keeps
// dark text on a transparent background readable). An empty image gives an empty GreyImage.
// Throws ZirnVisionError::invalidImage when the size, stride and buffer do not fit together, and
// imageTooLarge above ZirnImage::maxPixelCount.
GreyImage toGrey(const ZirnImage& image);

// Halves the width and/or the height by averaging neighbouring pixels; a side of 1 stays 1 and an
// odd last row or column is averaged on its own.
GreyImage halved(const GreyImage& image, bool halveWidth, bool halveHeight);

} // namespace reruvaz::vision
