#pragma once

#include <cstdint>
#include <optional>

#include "ReruVaz/Vision/GreyImage.h"

namespace reruvaz::vision {

// A whole-pixel translation in top-left image coordinates (x right, y down): the content at
// (x, y) in one image is found at (x + dx, y + dy) in the other.
struct PixelShift {
    std::int32_t dx = 0;
    std::int32_t dy = 0;

    friend bool operator==(const PixelShift&, const PixelShift&) = default;
};

// The shift that best lays `from` onto `to`, judged by the normalised cross-correlation of the
// overlapping pixels. Only shifts that keep at least half of the smaller image's width and height
// overlapping are considered, so a sliver of overlap cannot win by chance. None when either image
// is empty or no overlap has any contrast in both images (a flat image).
//
// Both images are averaged down to at most 64 pixels a side and every shift is tried there;
// the best one is then refined level by level, trying the 5 x 5 shifts around it at each finer
// level up to full resolution. Phase correlation would find the shift in one FFT, but it assumes
// the image wraps around at its edges and needs an FFT library; this search costs about 25 passes
// over the full-size image, about half a second for a 12-megapixel photo. Content that repeats
// (a tiled pattern, evenly spaced stripes) can be matched a whole period off: the coarse level
// keeps only its single best shift.
std::optional<PixelShift> estimateTranslation(const GreyImage& from, const GreyImage& to);

} // namespace reruvaz::vision
